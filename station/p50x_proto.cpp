/*
 * Builds the requests for two station types and turns their answers into values, negative error
 * codes or status text. Binary requests come without the leading "x", which wire puts in front,
 * while the Tams text commands already contain it. The length and prompt tests tell a caller when
 * an answer is whole, and the interpret and decode functions then read it. Nothing is kept between
 * calls: the locomotive and accessory templates belong to the caller, and accPatch alone changes
 * one in place.
 */
#include "station/p50x_proto.h"

#include "station/bytes.h"

#include <algorithm>

namespace velkor::p50x {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Positions count from 1 and must exist, so each caller tests the size first.
uint8_t at(const QByteArray& a, int pos1) { return static_cast<uint8_t>(a.at(pos1 - 1)); }

// A number field of a text command: one blank, then the decimal digits.
QByteArray field(int n) { return ' ' + QByteArray::number(n); }

QString hex2(uint8_t b) { return QString::number(b, 16).toUpper().rightJustified(2, QLatin1Char('0')); }

}  // namespace

const Variant* variantFor(int type) {
  for (const Variant& v : kVariants)
    if (v.type == type) return &v;
  return nullptr;
}

QByteArray wire(const QByteArray& command) { return 'x' + command; }

QByteArray versionRequest() { return bytes({kVersion}); }
QByteArray stateRequest() { return bytes({kState}); }
QByteArray resultRequest() { return bytes({kResult}); }
QByteArray resendLeadIn() { return "\r"; }
QByteArray closeRequest() { return bytes({kClose}); }

QByteArray readRequest(int cv, int dProg) {
  const int lo = cv % 256, hi = cv / 256;
  if (dProg == 1) return bytes({0xEE, lo, hi});
  if (dProg == 2) return bytes({0xEC, lo, 0x00});
  return bytes({0xF2, lo, hi});
}

std::optional<QByteArray> writeRequest(int cv, int value, int mode) {
  const int lo = cv % 256, hi = cv / 256;
  if (mode == 1) return bytes({0xEF, lo, hi, value});
  if (mode == 2) {
    if (cv > 255) return std::nullopt;
    return bytes({0xED, cv, 0x00, value});
  }
  return bytes({0xF1, lo, hi, value});
}

QByteArray writeMainRequest(int cv, int value, int addr, int progAddr) {
  int adLo = progAddr & 0xFF, adHi = 0;
  // From 128 on, progAddr only selects the two-byte form and addr is sent instead: 1000 goes as E8
  // 03.
  if (progAddr >= 128) {
    adLo = addr % 256;
    adHi = addr / 256;
  }
  return bytes({0xDE, adLo, adHi, cv % 256, cv / 256, value});
}

QByteArray tamsReadCommand(int cv, int dProg) {
  const char* cmd = dProg == 1 ? "xPTRP" : dProg == 2 ? "xPTRR" : "xPTRB";
  return QByteArray(cmd) + field(cv) + '\r';
}

QByteArray tamsWriteCommand(int cv, int value, int dProg) {
  const char* cmd = dProg == 1 ? "xPTWP" : dProg == 2 ? "xPTWR" : "xPTWD";
  // The comma is followed by the blank from field: CV 29 and value 6 give "xPTWD 29, 6" and a CR.
  return QByteArray(cmd) + field(cv) + ',' + field(value) + '\r';
}

QByteArray tamsWriteMainCommand(int addr, int cv, int value) {
  return QByteArray("xPD") + field(addr) + ',' + field(cv) + ',' + field(value) + '\r';
}

bool accepted(const QByteArray& a) { return !a.isEmpty() && at(a, 1) == 0; }
bool notDone(const QByteArray& a) { return !a.isEmpty() && at(a, 1) == kNotDone; }

int resultBytesMissing(const QByteArray& a) {
  if (a.isEmpty()) return 1;
  // The count leaves itself out, hence the 1: a first byte of 2 with two bytes received means one
  // is missing. A surplus also gives 0, so only oneResult shows that nothing was run together.
  const int missing = at(a, 1) + 1 - a.size();
  return missing > 0 ? missing : 0;
}

bool oneResult(const QByteArray& a) { return !a.isEmpty() && a.size() == at(a, 1) + 1; }

int interpretResult(const QByteArray& a, bool read, int value) {
  // More bytes than the count names are two answers run together: none of them is this result.
  if (a.size() < 2 || !oneResult(a)) return WrongAnswer;
  switch (at(a, 2)) {
    case 0x00:
      if (!read) return value;
      // 02 00 2A reads as 42. In 01 00 the status is good but no value byte follows, which is
      // enough for a write and not for a read.
      return a.size() >= 3 ? int(at(a, 3)) : int(WrongAnswer);
    case 0xFF: return NoAnswer;
    case 0xFE: return NoAck;
    case 0xFD: return ShortCircuit;
    case 0xFC: return NoDecoder;
    // The byte is widened to int before the sign changes, so this gives -1 to -251 and cannot meet
    // the codes from -1001 down.
    default: return -at(a, 2);
  }
}

int tamsReadResult(const QByteArray& a) {
  if (a.startsWith("Error")) return WrongAnswer;
  if (a.startsWith("No ack")) return NoAck;
  // Only the whole line counts: a digit, a letter or a stray byte before or after the value makes
  // the answer no value at all, never another number.
  if (!a.endsWith("\r]")) return WrongAnswer;
  const QByteArray line = a.chopped(2);
  qsizetype i = 0;
  while (i < line.size() && line.at(i) == ' ') ++i;
  // Counts whatever follows the blanks; the loop then refuses non-digits. At most three characters
  // keep value below 1000, and the last test drops 256 to 999.
  const qsizetype digits = line.size() - i;
  if (digits < 1 || digits > 3) return WrongAnswer;
  int value = 0;
  for (; i < line.size(); ++i) {
    const char c = line.at(i);
    if (c < '0' || c > '9') return WrongAnswer;
    value = value * 10 + (c - '0');
  }
  return value > 255 ? int(WrongAnswer) : value;
}

int tamsWriteResult(const QByteArray& a, int value) {
  if (a.startsWith("Ok")) return value;
  if (a.startsWith("No ack")) return NoAck;
  return WrongAnswer;  // "Error" and every other answer
}

bool tamsComplete(const QByteArray& a) { return a.endsWith("\r]"); }

bool endsTamsAnswer(QByteArrayView segment) {
  if (!segment.endsWith("\r]")) return false;
  QByteArrayView line = segment.chopped(2);
  // lastIndexOf gives -1 when nothing is found, and the added 1 then starts the line at 0.
  const qsizetype start = std::max(line.lastIndexOf('\r'), line.lastIndexOf('\n')) + 1;
  line = line.sliced(start);
  // Each position is tried, so stray bytes ahead of an answer do not hide its end: "#12" passes
  // here, though exactTamsAnswer refuses it. An empty line skips the loop and gives false.
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QByteArrayView rest = line.sliced(i);
    if ((rest.front() >= '0' && rest.front() <= '9') || rest.startsWith("Ok") || rest.startsWith("Error") ||
        rest.startsWith("No ack"))
      return true;
  }
  return false;
}

bool beginsTamsAnswer(QByteArrayView bytes) {
  if (bytes.isEmpty() || bytes.contains(']')) return false;
  // Nothing may follow the CR but the prompt.
  const qsizetype cr = bytes.indexOf('\r');
  if (cr >= 0 && cr != bytes.size() - 1) return false;
  const QByteArrayView line = cr >= 0 ? bytes.first(cr) : bytes;
  qsizetype i = 0;
  while (i < line.size() && line.at(i) == ' ') ++i;
  const QByteArrayView rest = line.sliced(i);
  bool digits = true;
  for (char c : rest) digits = digits && c >= '0' && c <= '9';
  // With nothing after the blanks, digits is still true: blanks alone may yet become a value, but
  // once the CR is there a digit must be too.
  if (digits) return cr < 0 || !rest.isEmpty();
  if (i > 0) return false;
  for (QByteArrayView word : {QByteArrayView("Ok"), QByteArrayView("Error"), QByteArrayView("No ack")}) {
    // "No" may still grow into "No ack", but "No" and a CR may not, since the CR has closed the
    // line before the word was complete.
    if (line.size() < word.size() ? word.startsWith(line) : line.startsWith(word)) return cr < 0 || line.size() >= word.size();
  }
  return false;
}

bool exactTamsAnswer(QByteArrayView segment) {
  if (!segment.endsWith("\r]")) return false;
  const QByteArrayView line = segment.chopped(2);
  if (line.contains('\r') || line.contains('\n') || line.contains(']')) return false;
  if (line.startsWith("Ok") || line.startsWith("Error") || line.startsWith("No ack")) return true;
  // Values are 0 to 255 and the error codes are negative, so the sign alone decides.
  return tamsReadResult(segment.toByteArray()) >= 0;
}

QString twoByteVersion(uint8_t lo, uint8_t hi) {
  const QString hex = QString::number(hi, 16).toUpper() + hex2(lo);
  return hex.left(1) + QLatin1Char('.') + hex.right(3);
}

QString oneByteVersion(uint8_t b) {
  const QString hex = hex2(b);
  return hex.left(1) + QLatin1Char('.') + hex.mid(1, 1);
}

QString versionStatusText(int type, const QByteArray& a) {
  const Variant* v = variantFor(type);
  if (!v) return {};
  QString text = QString::fromLatin1(v->statusPrefix);
  // This also guards the fixed positions below, which reach 18 of 19 bytes or 5 of 10.
  if (a.size() < v->versionWait) return text;
  if (v->binaryProgramming) {
    text += QStringLiteral("SPU Version ") + twoByteVersion(at(a, 2), at(a, 3));
    text += QStringLiteral(" / KPU Version ") + twoByteVersion(at(a, 5), at(a, 6));
    text += kCrLf + QStringLiteral("PPU Version ") + oneByteVersion(at(a, 8));
    text += QStringLiteral(" / LIPU Version ") + oneByteVersion(at(a, 10));
    text += kCrLf + QStringLiteral("DNG Version ") + oneByteVersion(at(a, 12));
    text += kCrLf + QStringLiteral("IBX Serien-#: ");
    for (int p = 14; p <= 18; ++p) text += hex2(at(a, p));
  } else {
    text += QChar(48 + at(a, 2)) + QStringLiteral(".") + QChar(48 + at(a, 3)) + QStringLiteral(".") +
            QChar(48 + at(a, 4));
    if (at(a, 5) > 0x28) text += QChar(at(a, 5));
    text += kCrLf + QStringLiteral("MC Serien-#: ");
    // Counted from the end with the last byte left out: of ten bytes, the serial number is bytes 6
    // to 9.
    for (int p = a.size() - 4; p <= a.size() - 1; ++p) text += hex2(at(a, p));
  }
  return text;
}

QString stateText(uint8_t s) {
  QString text = kCrLf;
  text += s & 0x08 ? QStringLiteral("Power On ") : QStringLiteral("Power Off ");
  if (s & 0x04) text += QStringLiteral("Überhitzung! ");
  if (s & 0x10) text += QStringLiteral("Halt aktiv ");
  if (s & 0x40) text += QStringLiteral("N-Spur-Gleisspannung");
  return text;
}


// ---- Locomotives -------------------------------------------------------------------------------

QByteArray locoStateRequest(int a) { return bytes({0x84, a & 255, a / 256}); }
QByteArray locoFunctionRequest(int a) { return bytes({0x8C, a & 255, a / 256}); }
QByteArray locoTemplate(int a) { return bytes({0x80, a & 255, a / 256}); }

std::optional<LocoAnswer> decodeLocoState(const QByteArray& a) {
  // Exactly its four bytes: one more is another answer's, run together with it.
  if (a.size() != 4 || byteAt(a, 1) != 0x00) return std::nullopt;
  const uint8_t b3 = byteAt(a, 3);
  LocoAnswer l;
  l.speed = byteAt(a, 2);
  l.reverse = !(b3 & 0x20);
  // Bit 0 is kept for the light, so F1 to F4 move up by one: 0x31 is forward with light and F1,
  // giving functions 3.
  l.functions = uint16_t(((b3 & 0x10) ? 1 : 0) | ((b3 & 0x0F) << 1));
  return l;
}

std::optional<uint16_t> decodeLocoFunctions(const QByteArray& b) {
  if (b.size() != 2 || byteAt(b, 1) != 0x00) return std::nullopt;
  // Bit 0 stays clear whatever the light does; decodeLocoState is what reports the light.
  return uint16_t((byteAt(b, 2) & 0x7F) << 1);
}

QByteArray driveCommand(const QByteArray& drive, int speed, bool light, bool reverse) {
  // 0x20 means forward, the opposite sense of reverse: light on and forward gives 0x70. F1 to F4
  // are not in these flags; functionCommand sends them.
  const int flags = 0x40 + (light ? 0x10 : 0) + (reverse ? 0 : 0x20);
  return bytes({0x80, byteAt(drive, 2), byteAt(drive, 3), speed, flags});
}

QByteArray functionCommand(const QByteArray& drive, uint16_t functions) {
  return bytes({0x88, byteAt(drive, 2), byteAt(drive, 3), (functions >> 1) & 0x7F});
}

QByteArray stopRequest(bool release) { return bytes({release ? 0xA7 : 0xA5}); }

// Stricter than accepted, which lets further bytes follow the 0.
bool commandTaken(const QByteArray& answer) { return answer.size() == 1 && answer[0] == '\0'; }

Question question(const QByteArray& request, int length) {
  Question q;
  q.carrier = Carrier::P50X;
  q.request = request;
  // Once a first byte other than 0 is in, the expected length drops to 1, so nobody waits for
  // bytes a refusal does not have. length is captured by copy because the function outlives this
  // call.
  q.length = [length](const QByteArray& got) { return got.isEmpty() || got[0] == '\0' ? length : 1; };
  // A refusal is whole with its first byte; what the decoders take is theirs to say.
  q.whole = [length](const QByteArray& answer) {
    return !answer.isEmpty() && (answer[0] != '\0' || answer.size() >= length);
  };
  return q;
}

// ---- Accessory decoders ------------------------------------------------------------------------

QByteArray accQuery(int address) { return bytes({kAccQuery, (address - 1) / 2 + 1}); }

std::optional<uint16_t> accState(const QByteArray& reply, int address) {
  if (reply.size() < 2 || reply.size() > kAccAnswerLength || byteAt(reply, 1) != 0) return std::nullopt;
  const uint8_t group = byteAt(reply, 2);
  const int base = address % 2 == 1 ? 0 : 4;
  uint16_t word = 0;
  // Each output sets exactly one bit of its pair, 2i when its group bit is clear and 2i + 1 when
  // it is set: with only output 0 on, the word is 0x56.
  for (int i = 0; i < 4; ++i) word |= uint16_t(1u << (2 * i + ((group >> (base + i)) & 1)));
  return word;
}

QByteArray accCmdBuf(int address) {
  // Addresses count from 1 and take four numbers each: address 100 gives 397, sent as 141 and 1.
  const int t = (address - 1) * 4 + 1;
  return bytes({kAccSwitch, t % 256, t / 256});
}

void accPatch(QByteArray& cmdBuf, int address, int i, bool on) {
  if (cmdBuf.size() < 3) return;
  // T is computed afresh, so one buffer can be patched repeatedly: address 100, output 2, on gives
  // 399, sent as 143 and 193. T must stay below 16384, or its high byte runs into the 64 and 128
  // added to it.
  const int t = (address - 1) * 4 + i + 1;
  cmdBuf[1] = char(t % 256);
  cmdBuf[2] = char(t / 256 + 64 + (on ? 128 : 0));
}

}  // namespace velkor::p50x
