/*
 * Builds XpressNet frames and turns the answers into CV results, status text, locomotive state and
 * accessory state. Requests get their check byte from withCheck as the last step. Drive and
 * accessory templates are kept by the caller without one: the frame functions change the template
 * in place and return a checked copy, so the next change builds on the last. The programming and
 * main-track readers expect answers already passed through stripPrefix, whereas the version,
 * locomotive and accessory readers take the raw bytes and remove the USB prefix themselves.
 */
#include "station/xpressnet_proto.h"

#include "station/bytes.h"

#include <QStringList>
#include <algorithm>

namespace velkor::xpressnet {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

uint8_t at(const QByteArray& a, int pos1) { return static_cast<uint8_t>(a.at(pos1 - 1)); }

bool startsWith(const QByteArray& a, uint8_t b1, uint8_t b2) {
  return a.size() >= 2 && at(a, 1) == b1 && at(a, 2) == b2;
}

// Byte 4 of a result answer, when it is whole and its check byte is right.
std::optional<int> resultValue(const QByteArray& a) {
  if (!isResultHeader(a) || a.size() < 5) return std::nullopt;
  // Only the first five bytes are checked, so anything behind them is ignored: 63 14 1D 06 6C
  // gives 6 for CV 29.
  if (!checkOk(a.left(5))) return std::nullopt;
  return at(a, 4);
}

}  // namespace

const Variant* variantFor(int type) {
  for (const Variant& v : kVariants)
    if (v.type == type) return &v;
  return nullptr;
}

uint8_t checkByte(const QByteArray& b) {
  uint8_t x = 0;
  for (char c : b) x ^= static_cast<uint8_t>(c);
  return x;
}

// Works on its own copy, so a template passed in stays without a check byte and can be changed and
// sent again.
QByteArray withCheck(QByteArray b) {
  b.append(char(checkByte(b)));
  return b;
}

bool checkOk(const QByteArray& frame) {
  return frame.size() >= 2 && checkByte(frame.left(frame.size() - 1)) == uint8_t(frame.back());
}

// The header's low four bits count the data bytes; header and check byte come on top, so 0x63
// means 5 bytes.
int frameLength(uint8_t header) { return 1 + (header & 0x0F) + 1; }

QByteArray usbWire(const QByteArray& frame) { return bytes({0xFF, 0xFE}) + frame; }

QByteArray versionRequest() { return withCheck(bytes({0x21, 0x21})); }
QByteArray statusRequest() { return withCheck(bytes({0x21, 0x24})); }
QByteArray resultRequest() { return withCheck(bytes({0x21, 0x10})); }
QByteArray resumeRequest() { return withCheck(bytes({0x21, 0x81})); }
QByteArray stopAllRequest() { return withCheck(bytes({0x80})); }

namespace {

// Version 3.6 form: h selects the block of 256 CVs, CV 1024 goes as h 0, l 0.
void splitV36(int cv, int& h, int& l) {
  // CV 300 gives h 1 and l 44. CV 1024 needs the special case because 1024 / 256 is 4, which would
  // push the command code out of its block of four; 0 and 0 are free, as no CV is numbered 0.
  h = (cv >= 1024) ? 0 : cv / 256;
  l = (cv >= 1024) ? 0 : cv - 256 * h;
}

}  // namespace

std::optional<QByteArray> readRequest(int cv, int dProg, bool v36) {
  if (cv < 1 || cv > 1024) return std::nullopt;
  if (dProg == 1) {
    if (cv > 255) return std::nullopt;
    return withCheck(bytes({0x22, 0x14, cv}));
  }
  if (v36) {
    int h, l;
    splitV36(cv, h, l);
    return withCheck(bytes({0x22, 0x18 + h, l}));
  }
  // One byte holds 256 different CVs, and 0 is free to stand for 256.
  if (cv > 256) return std::nullopt;
  return withCheck(bytes({0x22, 0x15, cv & 0xFF}));  // CV 256 goes as 0
}

std::optional<QByteArray> writeRequest(int cv, int value, int mode, bool v36) {
  if (cv < 1 || cv > 1024) return std::nullopt;
  // Without v36 a write stops at 255, one CV earlier than a read, so the mask in the last line
  // leaves cv unchanged.
  if (cv >= 256 && !v36) return std::nullopt;
  if (mode == 1) {
    if (cv > 255) return std::nullopt;
    return withCheck(bytes({0x23, 0x17, cv, value}));
  }
  if (v36) {
    int h, l;
    splitV36(cv, h, l);
    return withCheck(bytes({0x23, 0x1C + h, l, value}));
  }
  return withCheck(bytes({0x23, 0x16, cv & 0xFF, value}));
}

QByteArray writeMainRequest(int cv, int value, int addr, int progAddr) {
  int ah = 0, al = progAddr & 0xFF;
  // progAddr only decides the form here; from 100 on the address sent is addr, with 0xC0 marking
  // the long form: 1000 goes as C3 E8.
  if (progAddr >= 100) {
    ah = 0xC0 + ((addr >> 8) & 0x3F);
    al = addr & 0xFF;
  }
  // This request counts CVs from 0, unlike those for the programming track: CV 29 goes as EC 1C
  // and CV 257 as ED 00.
  const int h = (cv - 1) / 256, l = (cv - 1) % 256;
  return withCheck(bytes({0xE6, 0x30, ah, al, 0xEC + h, l, value}));
}

QByteArray stripPrefix(const QByteArray& answer, int type) {
  const Variant* v = variantFor(type);
  // The two bytes are cut without being compared, so this must be applied only once to an answer.
  if (v && v->usbPrefix && answer.size() > 2) return answer.mid(2);
  return answer;
}

bool isResultHeader(const QByteArray& a) {
  if (a.size() < 2 || at(a, 1) != 0x63) return false;
  const uint8_t h = at(a, 2);
  // The second byte must be tested as well, because a version answer can also begin with 0x63,
  // followed by 0x21.
  return h == 0x10 || h == 0x14 || h == 0x15 || h == 0x16 || h == 0x17;
}

bool resultForOtherCv(const QByteArray& a, const QByteArray& request) {
  // Request and result both carry the CV's low byte in third place. False does not prove a match:
  // an answer that is too short or no result gives false too.
  return isResultHeader(a) && a.size() >= 3 && request.size() >= 3 && a.at(2) != request.at(2);
}

int resultBytesMissing(const QByteArray& a) {
  if (a.isEmpty() || at(a, 1) != 0x63 || a.size() >= 5) return 0;
  return 5 - a.size();
}

QByteArray cutToResult(QByteArray a) {
  if (a.size() <= 5) return a;
  const int last = a.size() - 4;  // bound fixed before the loop; later matches cut the cut
  // In 01 04 05 63 14 1D 06 6C the match at position 4 leaves the last five bytes. After a cut the
  // array is shorter than the fixed bound assumes, hence the size test at the top of the loop.
  for (int p = 1; p <= last; ++p) {
    if (p + 1 > a.size()) break;
    if (at(a, p) != 0x63) continue;
    const uint8_t h = at(a, p + 1);
    if (h == 0x17 || h == 0x10 || h == 0x16 || h == 0x15 || h == 0x14) a = a.mid(p - 1, 5);
  }
  return a;
}

ReadOutcome interpretRead(const QByteArray& a) {
  if (const auto v = resultValue(a)) return {true, *v};
  // 61 02 only acknowledges the request, so it is reported as unusable and readCV tries again;
  // other 61 answers are final errors.
  if (a.size() >= 2 && at(a, 1) == 0x61 && at(a, 2) != 0x02) return {true, ReadErrorBase - at(a, 2)};
  return {false, WrongAnswer};
}

QByteArray cutToAck(QByteArray a) {
  if (a.size() <= 3) return a;
  const int last = a.size() - 2;
  for (int p = 1; p <= last; ++p) {
    if (p + 1 > a.size()) break;
    if (at(a, p) == 0x61 && at(a, p + 1) == 0x02) a = a.mid(p - 1, 3);
  }
  return a;
}

// The third byte is the check byte of 61 02, their XOR, and not the start of a result.
bool isWriteAck(const QByteArray& a) { return a.size() >= 3 && startsWith(a, 0x61, 0x02) && at(a, 3) == 0x63; }

int interpretWrite(const QByteArray& a) {
  // Success returns the value found in the answer, which need not be the one that was sent.
  if (const auto v = resultValue(a)) return *v;
  if (a.size() >= 2 && at(a, 1) == 0x61) return -at(a, 2);
  return WrongAnswer;
}

bool isCommandSent(const QByteArray& a) { return startsWith(a, 0x01, 0x04); }

int interpretMain(const QByteArray& a, int value) {
  if (isCommandSent(a)) return value;
  if (a.size() >= 2 && at(a, 1) == 0x61) return -at(a, 2);
  return WrongAnswer;
}

// Searches the whole input, because other messages may stand before the confirmation.
bool hasResumed(const QByteArray& a) { return a.contains(bytes({0x61, 0x01})); }

// Each half of the byte is written in decimal: 0x36 gives "3.6" and 0x3A gives "3.10".
QString versionText(uint8_t v) { return QString::number(v / 16) + QLatin1Char('.') + QString::number(v % 16); }

QString kindText(int k) {
  switch (k) {
    case 0: return QStringLiteral("LZ100");
    case 1: return QStringLiteral("LH200");
    case 2: return QStringLiteral("res.");
    case 3: return QStringLiteral("compact");
    default: return {};
  }
}

VersionInfo readVersionAnswer(const QByteArray& raw, int configuredType) {
  VersionInfo info;
  info.type = int16_t(configuredType);
  const QByteArray a = stripPrefix(raw, configuredType);
  if (!startsWith(a, 0x62, 0x21) && !startsWith(a, 0x63, 0x21)) {
    info.text = QStringLiteral("Ungültige Antwort vom LI100");
    return info;
  }
  info.valid = true;
  if (a.size() > 2) {
    info.version = versionText(at(a, 3));
    info.text = QStringLiteral("Lenz Zentrale Version ") + info.version;
  }
  // Tested on raw, as a has lost its prefix by now, and before the header test, since a USB answer
  // may carry 0x63 too and would then count as type 3.
  if (startsWith(raw, 0xFF, 0xFE)) {
    info.type = 6;
    // Text order, as the settings have always compared it ("3.10" sorts below "3.6").
    info.v36 = info.version >= QStringLiteral("3.6");
  } else if (at(a, 1) == 0x63) {
    info.type = 3;
  } else {
    info.type = 2;
  }
  const Variant* v = variantFor(info.type);
  if (a.size() > 3 && v && v->showsKind) {
    const QString kind = kindText(at(a, 4));
    if (!kind.isEmpty()) info.text += kCrLf + kind;
  }
  return info;
}

QString stationStatusText(const QByteArray& a) {
  if (!startsWith(a, 0x62, 0x22) || a.size() < 3) return {};
  const uint8_t s = at(a, 3);
  QStringList lines;
  // The first two bits give a line either way, the other two only when set. The leading line break
  // lets the caller append the text to the version lines.
  lines << (s & 0x08 ? QStringLiteral("Programmiermodus ein") : QStringLiteral("Programmiermodus aus"));
  lines << (s & 0x04 ? QStringLiteral("Startmodus automatisch") : QStringLiteral("Startmodus manuell"));
  if (s & 0x02) lines << QStringLiteral("Notaus aktiv");
  if (s & 0x01) lines << QStringLiteral("Nothalt aktiv");
  return kCrLf + lines.join(kCrLf);
}


// ---- Locomotives -------------------------------------------------------------------------------

uint8_t locoAddrHigh(int a) { return a >= 100 ? uint8_t(a / 256 + 0xC0) : 0; }
// Must change over at the same 100 as locoAddrHigh, since the two bytes form one address: 1000
// gives C3 and E8, 99 gives 0 and 99.
uint8_t locoAddrLow(int a) { return a >= 100 ? uint8_t(a & 255) : uint8_t(a); }

QByteArray locoStateRequest(int comType, int a) {
  if (comType == 2) return withCheck(bytes({0xA2, a, 0x00}));
  return withCheck(bytes({0xE3, 0x00, locoAddrHigh(a), locoAddrLow(a)}));
}

QByteArray locoTemplate(int comType, int a) {
  // Here byte 3 holds direction, light and speed, and byte 4 holds F1 to F4. In the other layout
  // bytes 3 and 4 are the address, while byte 2 names the kind of command and byte 5 its data,
  // both filled in later.
  if (comType == 2) return bytes({0xB3, a, 0x40, 0x00});
  return bytes({0xE4, 0x12, locoAddrHigh(a), locoAddrLow(a), 0x00});
}

int locoAnswerLength(int comType) { return comType == 6 ? 8 : 6; }

bool locoAnswerComplete(const QByteArray& received) { return received.size() >= 6; }

int acknowledgementBytes(const QByteArray& received, int comType) {
  const QByteArray ack = comType == 6 ? bytes({0xFF, 0xFE, 0x01, 0x04, 0x05}) : bytes({0x01, 0x04, 0x05});
  int n = 0;
  while (received.mid(n, ack.size()) == ack) n += int(ack.size());
  return n;
}

namespace {
bool knownLocoHeader(uint8_t h, int comType) { return h == 0xE4 || h == 0xA4 || h == 0x84 || (h == 0xE5 && comType != 2); }
}  // namespace

std::optional<LocoAnswer> decodeLocoAnswer(const QByteArray& received, int comType, int address) {
  QByteArray r = received;
  if (!locoAnswerComplete(r)) return std::nullopt;
  if (comType == 6 && r.size() > 2) r = r.mid(2);
  const uint8_t h = byteAt(r, 1);
  if (!knownLocoHeader(h, comType)) return std::nullopt;
  // The whole frame its header announces, its check byte right: a cut answer tells nothing.
  const qsizetype frame = 2 + (h & 0x0F);
  if (r.size() < frame || !checkOk(r.first(frame))) return std::nullopt;
  LocoAnswer l;
  int code = 0;
  if (comType == 2) {
    l.reverse = !(byteAt(r, 3) & 0x40);
    static constexpr int16_t kModes[] = {14, 27, 28, 28};
    l.steps = kModes[byteAt(r, 5) & 3];
    code = byteAt(r, 3) & 15;
    l.functions = uint16_t(((byteAt(r, 3) & 0x20) ? 1 : 0) | ((byteAt(r, 4) & 0x0F) << 1));
    l.carried = 0x1F;
    // Bytes 2 to 4 of the answer become the template, so later frames keep the direction, light
    // and functions the station reported until they are changed.
    l.driveCommand = char(0xB3) + r.mid(1, 3);
  } else {
    l.reverse = !(byteAt(r, 3) & 0x80);
    switch (byteAt(r, 2) & 7) {
      case 0: l.steps = 14; break;
      case 1: l.steps = 27; break;
      case 2: l.steps = 28; break;
      default: l.steps = 128; break;
    }
    code = byteAt(r, 3) & (l.steps == 128 ? 127 : 15);
    l.functions = uint16_t(((byteAt(r, 4) & 0x10) ? 1 : 0) | ((byteAt(r, 4) & 0x0F) << 1) | ((byteAt(r, 5) & 0x07) << 5));
    l.carried = 0xFF;
    l.driveCommand = locoTemplate(comType, address);
  }
  int s = 0;
  if (l.steps == 27 || l.steps == 28) {
    // The four-bit code counts pairs of steps and bit 0x10 picks the upper one: code 3 gives 4
    // with the bit and 3 without. Codes 0 and 1 both end as speed 0, the latter through the clamp
    // when the bit is clear.
    s = code > 0 ? (code - 1) * 2 : 0;
    if (!(byteAt(r, 3) & 0x10)) s -= 1;
    s = std::max(s, 0);
  } else {
    s = code > 0 ? code - 1 : 0;
  }
  l.speed = s;
  return l;
}

Question locoStateQuestion(int comType, int address) {
  Question q;
  q.carrier = Carrier::XpressNet;
  q.request = locoStateRequest(comType, address);
  q.length = [comType](const QByteArray& got) {
    const int prefix = comType == 6 ? 2 : 0;
    const uint8_t h = byteAt(got, prefix + 1);
    // Once a known header is in, its own length replaces the usual one: E5 on a USB line means 9
    // bytes instead of 8.
    return knownLocoHeader(h, comType) ? prefix + 2 + (h & 0x0F) : locoAnswerLength(comType);
  };
  q.whole = [comType, address](const QByteArray& answer) {
    return decodeLocoAnswer(answer, comType, address).has_value();
  };
  q.acknowledgements = [comType](const QByteArray& got) { return acknowledgementBytes(got, comType); };
  q.pauseMs = 100;
  return q;
}

// Reverses the speed reading in decodeLocoAnswer and skips code 1, which would read back as 0.
// With 28 steps, speed 3 gives 3, speed 4 gives 19 and speed 28 gives 31, the highest five bits
// can hold.
int speedCode(int steps, int s) {
  int c = 0;
  if (s == 0) c = 0;
  else if (steps == 14 || steps == 128) c = s + 1;
  else if (s % 2) c = (s + 1) / 2 + 1;
  else c = s / 2 + 1 + 16;
  return steps == 128 ? std::min(c, 127) : std::min(c, 31);
}

bool isE4Drive(const QByteArray& drive) { return byteAt(drive, 1) == 0xE4; }

QByteArray speedFrame(QByteArray& c, int steps, int code, bool reverse) {
  if (isE4Drive(c)) {
    // Direction travels with the speed in this layout; in the other one reverse is ignored and
    // directionFrame sets it.
    if (!reverse) code += 0x80;
    switch (steps) {
      case 14: putByte(c, 2, 0x10); break;
      case 27: putByte(c, 2, 0x11); break;
      case 28: putByte(c, 2, 0x12); break;
      case 128: putByte(c, 2, 0x13); break;
      default: break;
    }
    putByte(c, 5, code);
    return withCheck(c.left(5));
  }
  // Keeps the top three bits, among them direction and light, and replaces the five speed bits, so
  // code must not exceed 31.
  putByte(c, 3, (byteAt(c, 3) & 0xE0) + code);
  return withCheck(c.left(4));
}

QByteArray directionFrame(QByteArray& c, bool reverse) {
  // Only for the four-byte layout: in an E4 template byte 3 is part of the address.
  putByte(c, 3, reverse ? (byteAt(c, 3) & 0xBF) : (byteAt(c, 3) | 0x40));
  return withCheck(c.left(4));
}

QByteArray functionFrame(QByteArray& c, int index, uint16_t functions) {
  if (isE4Drive(c)) {
    // A whole group goes out at once, so functions must hold the current state of its other
    // members too, or they would be switched along with this one.
    int group = 0;
    if (index >= 5) {
      group = (functions >> 5) & 0x07;
      putByte(c, 2, 0x21);
    } else {
      group = ((functions & 1) ? 0x10 : 0) | ((functions >> 1) & 0x0F);
      putByte(c, 2, 0x20);
    }
    putByte(c, 5, group);
    return withCheck(c.left(5));
  }
  // Here only the bit for index changes, and the rest stays as the template has it. An index above
  // 4 has no bit in this layout and leaves the template unchanged.
  const bool on = (functions >> index) & 1;
  auto flip = [on](int v, int bit) { return on ? (v | bit) : (v & ~bit); };
  if (index == 0) putByte(c, 3, flip(byteAt(c, 3), 0x20));
  else if (index <= 4) putByte(c, 4, flip(byteAt(c, 4), 1 << (index - 1)));
  return withCheck(c.left(4));
}

// ---- Accessory decoders ------------------------------------------------------------------------

QByteArray accQuery(int address, bool upperHalf) { return withCheck(bytes({0x42, address - 1, upperHalf ? 0x81 : 0x80})); }

int accAnswerLength(int comType) { return comType == 6 ? 6 : 4; }

std::optional<uint8_t> accNibble(const QByteArray& received, int comType) {
  if (received.size() < accAnswerLength(comType)) return std::nullopt;
  const QByteArray a = stripPrefix(received, comType);
  if (byteAt(a, 1) != 0x42) return std::nullopt;
  return uint8_t(byteAt(a, 3) & 0x0F);
}

bool accAnswerFor(const QByteArray& received, int comType, int address, bool upperHalf) {
  const QByteArray a = stripPrefix(received, comType);
  // Address and half must both match, so that a report about another decoder or the other four
  // outputs is not taken for this answer. Address 5 is expected as 4.
  return a.size() == 4 && byteAt(a, 1) == 0x42 && checkOk(a) && byteAt(a, 2) == ((address - 1) & 0xFF) &&
         bool(byteAt(a, 3) & 0x10) == upperHalf;
}

Question accQuestion(int comType, int address, bool upperHalf) {
  Question q;
  q.carrier = Carrier::XpressNet;
  q.request = accQuery(address, upperHalf);
  q.length = [comType](const QByteArray&) { return accAnswerLength(comType); };
  q.whole = [comType, address, upperHalf](const QByteArray& answer) {
    return accAnswerFor(answer, comType, address, upperHalf);
  };
  q.acknowledgements = [comType](const QByteArray& got) { return acknowledgementBytes(got, comType); };
  return q;
}

QByteArray accCmdBuf(int address) { return bytes({0x52, address - 1, 0x80}); }

QByteArray accSwitch(QByteArray& cmdBuf, int i, bool on) {
  if (cmdBuf.size() < 3) return {};
  // Output 2 switched on gives 0x8D. i must be 0 to 3, as larger values would spill into the next
  // bits.
  cmdBuf[2] = char(0x88 + 2 * i + (on ? 1 : 0));
  return withCheck(cmdBuf);
}

}  // namespace velkor::xpressnet
