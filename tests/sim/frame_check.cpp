#include "tests/sim/frame_check.h"

#include <QRegularExpression>
#include <algorithm>

#include "tests/sim/wire.h"

namespace velkor::sim {

namespace {

uint8_t at(const QByteArray& a, int i) { return uint8_t(a.at(i)); }

// Upper-case hex digits as the program writes numbers: at least `minDigits`, no leading zero
// beyond them. -1 for anything else.
int canonicalHex(const QByteArray& text, int minDigits = 2) {
  bool ok = false;
  const int v = text.toInt(&ok, 16);
  if (!ok || v < 0 || text != QByteArray::number(v, 16).toUpper().rightJustified(minDigits, '0')) return -1;
  return v;
}

// A decimal number as the program writes it (no sign, no leading zero); -1 for anything else.
int canonicalDec(const QByteArray& text) {
  bool ok = false;
  const int v = text.toInt(&ok, 10);
  return ok && v >= 0 && text == QByteArray::number(v) ? v : -1;
}

bool matches(const QRegularExpression& re, const QByteArray& line, QRegularExpressionMatch* m = nullptr) {
  const QRegularExpressionMatch r = re.match(QString::fromLatin1(line));
  if (m) *m = r;
  return r.hasMatch();
}
QByteArray cap(const QRegularExpressionMatch& m, int n) { return m.captured(n).toLatin1(); }

// ---- MX1 text ---------------------------------------------------------------------------------

class Mx1TextChecker : public FrameChecker {
 public:
  Mx1TextChecker() : FrameChecker("mx1text") {}

 protected:
  static constexpr int kLongestLine = 40;
  static constexpr int kLoaderLine = 21;

  Step scan(const QByteArray& buf) override {
    const char c = buf.at(0);
    if (c == '\r') return between(1);  // the opening CR, the second CR after "Download"
    if (c == '.' && dots_ > 0) {       // the end marks of the boot loader
      if (--dots_ == 0) loader_ = false;
      return between(1);
    }
    if (c == '!' && loader_ && dots_ == kDots) {
      if (buf.size() < kLoaderLine) return needMore();
      return frame(kLoaderLine, loaderLine(buf.left(kLoaderLine)));
    }
    const int cr = int(buf.indexOf('\r'));
    if (cr < 0) return buf.size() > kLongestLine ? frame(kLongestLine, "length") : needMore();
    const QByteArray line = buf.left(cr);
    if (line == "Download") {
      loader_ = true;
      dots_ = kDots;
    }
    return frame(cr + 1, known(line) ? QByteArray() : "unknown");
  }

 private:
  static constexpr int kDots = 3;

  // "!", bank, address high and low, 16 bytes, the sum of the bytes from the bank on.
  static QByteArray loaderLine(const QByteArray& l) {
    uint8_t sum = 0;
    for (int i = 1; i < kLoaderLine - 1; ++i) sum = uint8_t(sum + at(l, i));
    if (sum != at(l, kLoaderLine - 1)) return "check";
    if (at(l, 1) > 1 || at(l, 2) >= 0x80 || (at(l, 3) & 0x0F)) return "unknown";
    return {};
  }

  static bool known(const QByteArray& line) {
    static const QRegularExpression kFixed("^(Z|SS|SE|REN|RE|Download)$");
    static const QRegularExpression kTwoHex("^(AFN|AWN)[0-9A-F]{2}$");
    static const QRegularExpression kIndex("^E[0-9A-F]{4}$");
    static const QRegularExpression kRead("^QN([0-9A-F]{2,3})$");
    static const QRegularExpression kWrite("^RN([0-9A-F]{2,3})([0-9A-F]{2})$");
    // On the main: the instruction byte EC..EF and the CV index below 256, or EC with all of it.
    static const QRegularExpression kMain(
        "^L([0-9A-F]{2})(14\\1|15([0-9A-F]{2})[0-9A-F]{2})E([C-F])([0-9A-F]{2,3})[0-9A-F]{2}$");
    // A drive command: "F", three characters of the station's answer (or "N" and the address),
    // speed, flag byte, F1..F8 and, in the 12-function form, F9..F12.
    static const QRegularExpression kDrive("^F[0-9A-FN]{3}[0-9A-F]{6}([0-9A-F]{2})?$");
    // An output switched (08..0F), or the panel's command prefix resent unchanged after a "???"
    // that came before its first switch ("00").
    static const QRegularExpression kSwitch("^MN[0-9A-F]{2}(0[089A-F])$");
    QRegularExpressionMatch m;
    if (matches(kFixed, line) || matches(kTwoHex, line) || matches(kIndex, line) || matches(kDrive, line) ||
        matches(kSwitch, line))
      return true;
    if (matches(kRead, line, &m) || matches(kWrite, line, &m)) {
      const int cv = canonicalHex(cap(m, 1));
      return cv >= 1 && cv <= 1024;
    }
    if (matches(kMain, line, &m)) {
      const QByteArray hh = cap(m, 3);
      const int index = canonicalHex(cap(m, 5));
      if (!hh.isEmpty() && hh.toInt(nullptr, 16) < 0xC0) return false;
      return index >= 0 && (cap(m, 4) == "C" ? index < 1024 : index < 256);
    }
    return false;
  }

  bool loader_ = false;  // "Download" was sent: boot loader lines may follow
  int dots_ = 0;         // end marks still to come
};

// ---- Zimo binary ------------------------------------------------------------------------------

class ZimoBinChecker : public FrameChecker {
 public:
  ZimoBinChecker() : FrameChecker("zimobin") {}

 protected:
  static constexpr int kLongestFrame = 40;  // stuffed, markers included

  Step scan(const QByteArray& buf) override {
    using namespace zimowire;
    if (at(buf, 0) != kStart) {
      const int next = int(buf.indexOf(char(kStart)));
      return garbage(next < 0 ? int(buf.size()) : next);
    }
    if (buf.size() < 2) return needMore();
    if (at(buf, 1) != kStart) return garbage(1);
    for (int i = 2; i < buf.size(); ++i) {
      if (i >= kLongestFrame) return frame(i, "length");
      if (at(buf, i) == kStart) return frame(i, "incomplete");  // the next frame begins
      if (at(buf, i) == kEnd) return frame(i + 1, content(buf.mid(2, i - 2)));
    }
    return needMore();
  }

 private:
  static QByteArray content(const QByteArray& stuffed) {
    using namespace zimowire;
    const std::optional<QByteArray> u = unstuff(stuffed);
    if (!u) return "stuffing";
    const QByteArray& c = *u;
    if (c.size() < 4) return "length";  // sequence, type, command, check byte
    if (crc8(c.chopped(1)) != at(c, int(c.size()) - 1)) return "check";
    return message(at(c, 1), c.mid(2, c.size() - 3));
  }

  static QByteArray message(uint8_t type, const QByteArray& b) {
    using namespace zimowire;
    const uint8_t code = at(b, 0);
    const int n = int(b.size());
    if (type == kTypeAck) return code == kCodeCv && n == 3 && at(b, 2) == 0 ? QByteArray() : "unknown";
    if (type != kTypeMessage) return "unknown";
    int want = -1;  // bytes of the message with this code; -1 for two lengths or none
    switch (code) {
      case 0x00: want = 1; break;                     // opening
      case kCodeMode: return n == 3 && at(b, 1) == 0x04 && at(b, 2) <= 1 ? QByteArray() : "unknown";
      case kCodeStatus: return n == 2 && at(b, 1) == 0 ? QByteArray() : "unknown";
      case kCodeStationStatus:                        // status query, stop, release
        return n == 2 && (at(b, 1) == 0x03 || at(b, 1) == 0x00 || at(b, 1) == 0x02) ? QByteArray() : "unknown";
      case kCodeCv: {
        if (n != 5 && n != 6) return "length";
        const int cv = at(b, 3) * 256 + at(b, 4);
        const bool prog = at(b, 1) == 0x80 && at(b, 2) == 0;
        if (!(at(b, 1) & 0x80) || cv < 1 || cv > 1024 || (n == 5 && !prog)) return "unknown";
        return {};
      }
      case 0x08: case 0x09: want = 3; break;          // locomotive and accessory queries
      case 0x07:                                      // accessory output
        if (n != 4) return "length";
        return at(b, 3) >= 8 && at(b, 3) <= 15 ? QByteArray() : "unknown";
      case 0x03: return n == 6 || n == 7 ? QByteArray() : "length";  // drive
      default: return "unknown";
    }
    return n == want ? QByteArray() : "length";
  }
};

// ---- P50X -------------------------------------------------------------------------------------

class P50xChecker : public FrameChecker {
 public:
  P50xChecker() : FrameChecker("p50x") {}

 protected:
  static constexpr int kLongestText = 32;

  Step scan(const QByteArray& buf) override {
    const char c = buf.at(0);
    if (c == '\r') return between(1);  // what the Intellibox status test writes before it asks again
    if (c != 'x') {
      int next = 1;
      while (next < buf.size() && buf.at(next) != 'x' && buf.at(next) != '\r') ++next;
      return garbage(next);
    }
    if (buf.size() < 2) return needMore();
    const uint8_t code = at(buf, 1);
    if (code >= 0x80) {
      const int args = argCount(code);
      if (args < 0) return frame(2, "unknown");
      if (buf.size() < 2 + args) return needMore();
      return frame(2 + args, binary(buf.mid(1, 1 + args)));
    }
    const int cr = int(buf.indexOf('\r'));
    if (cr < 0) return buf.size() > kLongestText ? frame(kLongestText, "length") : needMore();
    return frame(cr + 1, text(buf.left(cr)) ? QByteArray() : "unknown");
  }

 private:
  // Bytes after each binary command code the program sends; -1 for any other code.
  static int argCount(uint8_t code) {
    switch (code) {
      case 0xA0: case 0xA2: case 0xA5: case 0xA7: case 0xCE: case 0xE2: return 0;
      case 0x95: return 1;
      case 0x84: case 0x8C: case 0x90: case 0xEE: case 0xF2: case 0xEC: return 2;
      case 0x88: case 0xEF: case 0xF1: case 0xED: return 3;
      case 0x80: return 4;
      case 0xDE: return 5;
      default: return -1;
    }
  }

  static QByteArray binary(const QByteArray& c) {
    auto cvAt = [&](int i) { return at(c, i) + 256 * at(c, i + 1); };
    auto cvOk = [](int cv) { return cv >= 1 && cv <= 1024; };
    bool ok = true;
    switch (at(c, 0)) {
      case 0xEE: case 0xF2: case 0xEF: case 0xF1: ok = cvOk(cvAt(1)); break;
      case 0xDE: ok = cvOk(cvAt(3)); break;
      case 0xEC: case 0xED: ok = at(c, 2) == 0; break;  // register mode: one byte, then 0
      case 0x80: ok = at(c, 3) <= 127; break;           // speed 0..127
      default: break;
    }
    return ok ? QByteArray() : "unknown";
  }

  // Tams MC text commands: every number after one blank, in decimal.
  static bool text(const QByteArray& line) {
    static const QRegularExpression kRead("^xPTR[BPR] (\\d+)$");
    static const QRegularExpression kWrite("^xPTW[DPR] (\\d+), (\\d+)$");
    static const QRegularExpression kMain("^xPD (\\d+), (\\d+), (\\d+)$");
    QRegularExpressionMatch m;
    auto in = [&](int n, int lo, int hi) {
      const int v = canonicalDec(cap(m, n));
      return v >= lo && v <= hi;
    };
    if (matches(kRead, line, &m)) return in(1, 1, 1024);
    if (matches(kWrite, line, &m)) return in(1, 1, 1024) && in(2, 0, 255);
    if (matches(kMain, line, &m)) return in(1, 1, 10239) && in(2, 1, 1024) && in(3, 0, 255);
    return false;
  }
};

// ---- XpressNet --------------------------------------------------------------------------------

class XpressNetChecker : public FrameChecker {
 public:
  explicit XpressNetChecker(bool usb) : FrameChecker("xpressnet"), usb_(usb) {}

 protected:
  Step scan(const QByteArray& buf) override {
    if (buf.size() < 2 && at(buf, 0) == 0xFF) return needMore();
    const bool prefixed = buf.startsWith(xnetwire::kUsbPrefix);
    if (usb_ && !prefixed && at(buf, 0) == 0xFF) return garbage(1);
    const int p = prefixed ? 2 : 0;
    if (buf.size() <= p) return needMore();
    const int len = xnetwire::frameLength(at(buf, p));
    if (buf.size() < p + len) return needMore();
    const QByteArray f = buf.mid(p, len);
    QByteArray reason;
    if (prefixed != usb_) reason = "prefix";
    else if (!xnetwire::xorOk(f)) reason = "check";
    else if (!known(f.left(len - 1))) reason = "unknown";
    return frame(p + len, reason);
  }

 private:
  static bool known(const QByteArray& d) {
    const int n = int(d.size());
    auto b = [&](int i) { return at(d, i); };
    auto addrHighOk = [](uint8_t ah) { return ah == 0 || ah >= 0xC0; };
    switch (b(0)) {
      case 0x21: return b(1) == 0x21 || b(1) == 0x24 || b(1) == 0x10 || b(1) == 0x81;
      case 0x22: return (b(1) == 0x14 || b(1) == 0x15 || (b(1) >= 0x18 && b(1) <= 0x1B));
      case 0x23: return (b(1) == 0x16 || b(1) == 0x17 || (b(1) >= 0x1C && b(1) <= 0x1F));
      case 0xE6: return b(1) == 0x30 && addrHighOk(b(2)) && b(4) >= 0xEC && b(4) <= 0xEF;
      case 0xE3: return b(1) == 0x00 && addrHighOk(b(2));
      case 0xA2: return b(2) == 0x00;
      case 0xE4:
        return addrHighOk(b(2)) && ((b(1) >= 0x10 && b(1) <= 0x13) || b(1) == 0x20 || b(1) == 0x21);
      case 0xB3: return true;
      case 0x80: return n == 1;  // stop all locomotives: 80 80
      case 0x42: return b(2) == 0x80 || b(2) == 0x81;
      case 0x52: return b(2) >= 0x88 && b(2) <= 0x8F;
      default: return false;
    }
  }

  bool usb_;
};

// ---- Lenz decoder programmer ------------------------------------------------------------------

class LenzDpChecker : public FrameChecker {
 public:
  LenzDpChecker() : FrameChecker("lenzdp") {}

 protected:
  static constexpr int kLongestLine = 16;

  Step scan(const QByteArray& buf) override {
    const int cr = int(buf.indexOf('\r'));
    if (cr < 0) return buf.size() > kLongestLine ? frame(kLongestLine, "length") : needMore();
    const QByteArray line = buf.left(cr);
    bool ok = line == "01";
    if ((line.size() == 6 || line.size() == 8) && (line.startsWith("0B") || line.startsWith("0A"))) {
      const bool write = line.startsWith("0A");
      const int index = canonicalHex(line.mid(2, 4), 4);
      ok = write == (line.size() == 8) && index >= 0 && index < 1024 && (!write || canonicalHex(line.mid(6)) >= 0);
    }
    return frame(cr + 1, ok ? QByteArray() : "unknown");
  }
};

}  // namespace

QByteArray BadFrame::line() const {
  constexpr int kShown = 256;  // a flood of garbage is cut in its report
  QByteArray hex = bytes.left(kShown).toHex(' ').toUpper();
  if (bytes.size() > kShown) hex += " ...";
  return "bad-frame " + family + ' ' + reason + ' ' + hex;
}

std::unique_ptr<FrameChecker> FrameChecker::forStation(const QString& station) {
  if (station == "mx1text") return std::make_unique<Mx1TextChecker>();
  if (station == "mx1bin" || station == "mxulf") return std::make_unique<ZimoBinChecker>();
  if (station == "ibx" || station == "tamsmc") return std::make_unique<P50xChecker>();
  if (station == "li100" || station == "li100v3") return std::make_unique<XpressNetChecker>(false);
  if (station == "liusb") return std::make_unique<XpressNetChecker>(true);
  if (station == "lidp") return std::make_unique<LenzDpChecker>();
  return nullptr;
}

void FrameChecker::report(QList<BadFrame>& out, const QByteArray& reason, const QByteArray& bytes) {
  ++bad_;
  out.append({family_, reason, bytes});
}

void FrameChecker::flushGarbage(QList<BadFrame>& out) {
  if (garbage_.isEmpty()) return;
  report(out, "garbage", garbage_);
  garbage_.clear();
}

QList<BadFrame> FrameChecker::feed(const QByteArray& bytes, qint64 nowMs) {
  buf_.append(bytes);
  for (qsizetype i = 0; i < bytes.size(); ++i) times_.append(nowMs);
  QList<BadFrame> out;
  while (!buf_.isEmpty()) {
    const Step s = scan(buf_);
    if (s.kind == Step::NeedMore) break;
    const int n = std::clamp(s.length, 1, int(buf_.size()));
    const QByteArray taken = buf_.left(n);
    const qint64 span = times_.at(n - 1) - times_.first();
    const int seen = std::min(reported_, n);  // of these bytes, reported already as a split frame
    reported_ -= seen;
    buf_.remove(0, n);
    times_.remove(0, n);
    if (s.kind == Step::Garbage) {
      garbage_ += taken.mid(seen);
      continue;
    }
    flushGarbage(out);
    if (s.kind == Step::Between || seen > 0) continue;
    QByteArray reason = s.reason;
    if (reason.isEmpty() && span > kMaxFrameSpanMs) reason = "split";
    if (reason.isEmpty())
      ++good_;
    else
      report(out, reason, taken);
  }
  flushGarbage(out);
  return out;
}

std::optional<qint64> FrameChecker::expiresAt() const {
  if (buf_.isEmpty() || reported_ > 0) return std::nullopt;
  return times_.first() + kMaxFrameSpanMs + 1;
}

QList<BadFrame> FrameChecker::expire(qint64 nowMs) {
  QList<BadFrame> out;
  if (const auto due = expiresAt(); due && nowMs >= *due) {
    report(out, "split", buf_);
    reported_ = int(buf_.size());
  }
  return out;
}

void FrameChecker::dropPartial() {
  buf_.clear();
  times_.clear();
  reported_ = 0;
}

}  // namespace velkor::sim
