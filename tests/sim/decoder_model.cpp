#include "tests/sim/decoder_model.h"

namespace sim {

namespace {
constexpr uint8_t kLongAddressBit = 0x20;
constexpr uint8_t kKeptBits = 0x08 | 0x40 | 0x80;
bool validCv(int n) { return n >= 1 && n <= 1024; }
}  // namespace

uint8_t& Decoder::cell(int n) {
  if (!banked(n)) return cvs_.at(size_t(n - 1));
  const int a = bankA_ > 0 ? cv(bankA_) : 0, b = bankB_ > 0 ? cv(bankB_) : 0;
  return banks_[{a, b, n}];
}

uint8_t Decoder::bankedCv(int n, int a, int b) const {
  auto it = banks_.find({a, b, n});
  return it == banks_.end() ? 0 : it->second;
}

bool Decoder::answers(int n) {
  if (onAsked) onAsked(n);
  if (behaviour_ == Behaviour::GoneFrom && n == argCv_) gone_ = true;
  return !gone_;
}

std::optional<uint8_t> Decoder::read(int n) {
  if (!validCv(n) || !answers(n)) return std::nullopt;
  if (behaviour_ == Behaviour::ReadsOther && n == argCv_) return argValue_;
  return cell(n);
}

std::optional<uint8_t> Decoder::write(int n, uint8_t v) {
  if (!validCv(n) || !answers(n)) return std::nullopt;
  writes_.append({n, v});
  uint8_t& c = cell(n);
  if (n == 29 && behaviour_ == Behaviour::NoLongAddress) v = uint8_t(v & ~kLongAddressBit);
  if (n == 29 && behaviour_ == Behaviour::KeepsBits) v = uint8_t((v & ~kKeptBits) | (c & kKeptBits));
  c = v;
  written_.at(size_t(n - 1)) = true;
  return read(n);
}

int Decoder::registerCv(int reg) {
  switch (reg) {
    case 1: case 2: case 3: case 4: case 7: case 8: return reg;
    case 5: return 29;
    default: return 0;
  }
}

std::optional<uint8_t> Decoder::readRegister(int reg) {
  if (reg == 6) return gone_ ? std::nullopt : std::optional<uint8_t>(pageRegister_);
  const int n = registerCv(reg);
  return n ? read(n) : std::nullopt;
}

std::optional<uint8_t> Decoder::writeRegister(int reg, uint8_t v) {
  if (reg == 6) {
    if (gone_) return std::nullopt;
    pageRegister_ = v;
    return v;
  }
  const int n = registerCv(reg);
  return n ? write(n, v) : std::nullopt;
}

void Decoder::setBankWindow(int cvA, int cvB, int start, int length) {
  bankA_ = cvA;
  bankB_ = cvB;
  bankStart_ = start;
  bankLength_ = length;
}

bool Decoder::setBehaviour(QStringView spec) {
  const qsizetype colon = spec.indexOf(u':');
  const QStringView name = colon < 0 ? spec : spec.left(colon);
  const QStringView arg = colon < 0 ? QStringView() : spec.mid(colon + 1);
  bool ok = true;
  if (name == u"normal" && arg.isEmpty()) {
    behaviour_ = Behaviour::Normal;
  } else if (name == u"nolong" && arg.isEmpty()) {
    behaviour_ = Behaviour::NoLongAddress;
  } else if (name == u"keepbits" && arg.isEmpty()) {
    behaviour_ = Behaviour::KeepsBits;
  } else if (name == u"readsother") {
    const qsizetype eq = arg.indexOf(u'=');
    bool okCv = false, okValue = false;
    const int n = eq < 0 ? 0 : arg.left(eq).toInt(&okCv);
    const int v = eq < 0 ? 0 : arg.mid(eq + 1).toInt(&okValue);
    ok = okCv && okValue && validCv(n) && v >= 0 && v <= 255;
    if (ok) {
      behaviour_ = Behaviour::ReadsOther;
      argCv_ = n;
      argValue_ = uint8_t(v);
    }
  } else if (name == u"gonefrom") {
    const int n = arg.toInt(&ok);
    ok = ok && validCv(n);
    if (ok) {
      behaviour_ = Behaviour::GoneFrom;
      argCv_ = n;
      gone_ = n == 1;
    }
  } else {
    ok = false;
  }
  if (ok && behaviour_ != Behaviour::GoneFrom) gone_ = false;  // a decoder put back on the track
  return ok;
}

QByteArray Decoder::dump() const {
  QByteArray out;
  for (int n = 1; n <= 1024; ++n)
    if (!banked(n) && (cv(n) != 0 || written_.at(size_t(n - 1))))
      out += QByteArray::number(n) + '=' + QByteArray::number(cv(n)) + '\n';
  for (const auto& [key, v] : banks_) {
    const auto [a, b, n] = key;
    out += QByteArray::number(n) + '[' + QByteArray::number(a) + ',' + QByteArray::number(b) + "]=" +
           QByteArray::number(v) + '\n';
  }
  return out;
}

}  // namespace sim
