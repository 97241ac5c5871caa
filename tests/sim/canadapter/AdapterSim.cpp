#include "tests/sim/canadapter/AdapterSim.h"

namespace sim {

AdapterSim::AdapterSim() = default;
AdapterSim::~AdapterSim() { stop(); }

bool AdapterSim::start() {
  stop();
  pty_ = std::make_unique<Pty>();
  if (!pty_->ok()) return false;
  reader_.start(pty_->master(), false, [this](const std::vector<uint8_t>& b, uint32_t) { onData(b); });
  return true;
}

void AdapterSim::stop() {
  reader_.stop();
  pty_.reset();
  buf_.clear();
}

std::string AdapterSim::devicePath() const { return pty_ ? pty_->slavePath() : std::string(); }

void AdapterSim::setMode(Mode m) {
  std::lock_guard g(lock_);
  mode_ = m;
}
void AdapterSim::setFirmware(uint8_t byte) {
  std::lock_guard g(lock_);
  firmware_ = byte;
}
void AdapterSim::setBusyReplies(int n) {
  std::lock_guard g(lock_);
  busy_ = n;
}

std::vector<AdapterEvent> AdapterSim::events() const { return log_.events(); }
void AdapterSim::clearEvents() { log_.clear(); }
size_t AdapterSim::count(AdapterEvent::Kind kind) const { return log_.count(kind); }
bool AdapterSim::waitFor(const std::function<bool(const std::vector<AdapterEvent>&)>& pred,
                         std::chrono::milliseconds within) {
  return log_.waitFor(pred, within);
}

void AdapterSim::logKind(AdapterEvent::Kind kind, uint8_t code) {
  AdapterEvent e;
  e.kind = kind;
  e.code = code;
  log(std::move(e));
}

void AdapterSim::log(AdapterEvent e) { log_.add(std::move(e)); }

std::vector<uint8_t> AdapterSim::encodeFrame(uint16_t id, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> raw{static_cast<uint8_t>(0x20 + data.size()), static_cast<uint8_t>(id >> 8),
                           static_cast<uint8_t>(id)};
  raw.insert(raw.end(), data.begin(), data.end());
  std::vector<uint8_t> out{raw[0]};
  for (size_t i = 1; i < raw.size(); ++i) {
    if (raw[i] >= 0x20 && raw[i] <= 0x2F) {
      out.push_back('.');
      out.push_back(raw[i] & 0xDF);
    } else {
      out.push_back(raw[i]);
    }
  }
  return out;
}

void AdapterSim::sendRaw(const std::vector<uint8_t>& bytes) {
  std::lock_guard g(sendLock_);
  if (pty_) pty_->write(bytes);
}
void AdapterSim::sendMessage(uint16_t id, const std::vector<uint8_t>& data) { sendRaw(encodeFrame(id, data)); }
void AdapterSim::sendStatusRecord() { sendRaw({','}); }
void AdapterSim::sendRestart() { sendRaw({'.', '.', '.', '.'}); }
void AdapterSim::sendRestarts(size_t n) {
  std::vector<uint8_t> b(4 * n, '.');
  sendRaw(b);
}

void AdapterSim::jam() {
  reader_.stop();
  if (pty_) pty_->fillLine();
}

void AdapterSim::unjam() {
  if (!pty_) return;
  pty_->drain();
  buf_.clear();
  reader_.start(pty_->master(), false, [this](const std::vector<uint8_t>& b, uint32_t) { onData(b); });
}

void AdapterSim::reply(uint8_t b) {
  bool silent;
  {
    std::lock_guard g(lock_);
    silent = mode_ == Mode::Silent;
  }
  if (!silent) sendRaw({b});
}

void AdapterSim::onData(const std::vector<uint8_t>& bytes) {
  buf_.insert(buf_.end(), bytes.begin(), bytes.end());
  parse();
}

// Takes n bytes with the escapes undone, starting at pos; false when they have not all come.
bool AdapterSim::takeLogical(size_t& pos, size_t n, std::vector<uint8_t>& out) const {
  size_t p = pos;
  out.clear();
  while (out.size() < n) {
    if (p >= buf_.size()) return false;
    if (buf_[p] == '.') {
      if (p + 1 >= buf_.size()) return false;
      out.push_back(buf_[p + 1] | 0x20);
      p += 2;
    } else {
      out.push_back(buf_[p++]);
    }
  }
  pos = p;
  return true;
}

void AdapterSim::parse() {
  std::vector<uint8_t> v;
  while (!buf_.empty()) {
    const uint8_t b = buf_[0];
    size_t pos = 1;
    Mode mode;
    {
      std::lock_guard g(lock_);
      mode = mode_;
    }
    if (b == '.') {  // init frame: four full stops, "*", bit-rate code
      if (buf_.size() < 6) return;
      if (buf_[1] == '.' && buf_[2] == '.' && buf_[3] == '.' && buf_[4] == '*') {
        logKind(AdapterEvent::Init, buf_[5]);
        buf_.erase(buf_.begin(), buf_.begin() + 6);
        if (mode == Mode::WrongReply) {
          reply(')');
          reply('/');
        } else {
          reply('*');
        }
      } else {
        logKind(AdapterEvent::Junk);
        buf_.erase(buf_.begin());
      }
    } else if (b == '*') {  // close (00), status query (FF) or a bit-rate re-send
      if (buf_.size() < 2) return;
      const uint8_t c = buf_[1];
      buf_.erase(buf_.begin(), buf_.begin() + 2);
      if (c == 0x00) {
        logKind(AdapterEvent::Close);
        reply(')');
      } else if (c == 0xFF) {
        logKind(AdapterEvent::StatusQuery);
        reply('*');
      } else {
        logKind(AdapterEvent::BitrateResend, c);
        reply('*');
      }
    } else if (b >= 0x20 && b <= 0x28) {  // a message
      if (!takeLogical(pos, 2 + (b & 0x0F), v)) return;
      buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos));
      AdapterEvent e;
      e.kind = AdapterEvent::Message;
      e.id = static_cast<uint16_t>((v[0] << 8) | v[1]);
      e.data.assign(v.begin() + 2, v.end());
      log(e);
      bool busy;
      {
        std::lock_guard g(lock_);
        busy = mode_ == Mode::BusyForever || busy_ > 0;
        if (busy_ > 0) --busy_;
      }
      reply(busy ? '/' : ')');
    } else if (b == '+' || b == '-') {
      if (!takeLogical(pos, 4, v)) return;
      if (b == '-') {
        if (pos >= buf_.size()) return;
        ++pos;  // the closing 0xAA
      }
      buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos));
      AdapterEvent e;
      e.kind = b == '+' ? AdapterEvent::Plus : AdapterEvent::Minus;
      e.value = v[0] | (v[1] << 8) | (v[2] << 16) | (static_cast<uint32_t>(v[3]) << 24);
      log(e);
      if (mode == Mode::Silent) continue;
      if (b == '+') {
        // Nine answer bytes; only the ninth (the firmware byte) is specified, the rest are zero.
        uint8_t fw;
        {
          std::lock_guard g(lock_);
          fw = firmware_;
        }
        sendRaw({'+', 0, 0, 0, 0, 0, 0, 0, 0, fw});
      } else {
        // The minus answer is a 32-bit value; the simplest one is the value sent.
        sendRaw({'-', v[0], v[1], v[2], v[3]});
      }
    } else {
      logKind(AdapterEvent::Junk);
      buf_.erase(buf_.begin());
    }
  }
}

}  // namespace sim
