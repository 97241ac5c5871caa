/*
 * Builds the ASCII requests of a text protocol and reads the answers by fixed character position,
 * sending nothing and keeping no state between calls. The locomotive and accessory questions judge
 * an answer whole by running its decoder, so the two cannot disagree. A decoded locomotive answer
 * also yields a drive command that the patch functions change in place, so their positions must
 * match the layout built by decodeLocoAnswer and locoTemplate. Positions given to hexField and
 * hexPair count from 1, those given to mid, at and replace from 0.
 */
#include "station/mx1text_proto.h"

#include <algorithm>

#include "station/bytes.h"

namespace velkor::mx1text {

bool endsCvReply(QByteArrayView segment) {
  // Only the last nine bytes are examined, so noise before the reply still ends the wait;
  // interpretWhole then turns the overlong reply down by its length.
  return segment.size() >= kCvReplyLen && segment.endsWith('\r') && segment.sliced(segment.size() - kCvReplyLen).startsWith("QN");
}

bool beginsCvReply(QByteArrayView bytes) {
  if (bytes.isEmpty() || bytes.size() >= kCvReplyLen || bytes.contains('\r') || bytes.front() != 'Q') return false;
  return bytes.size() < 2 || bytes.at(1) == 'N';
}

QByteArray opening() { return "\r"; }

QByteArray statusRequest() { return "Z\r"; }

QByteArray readRequest(int cv) { return "QN" + hexText(cv) + "\r"; }

QByteArray writeRequest(int cv, int value) { return "RN" + hexText(cv) + hexText(value) + "\r"; }

QByteArray mainWriteRequest(int progAddr, int addr, int cv, int value) {
  const int cvIndex = cv - 1;
  const QByteArray ii = hexText(progAddr);
  // CV 300 has index 299 (0x12B), which gives "ED" "2B". The mask keeps two high bits, so indexes
  // from 1024 on wrap.
  const QByteArray tail = hexText(0xEC + ((cvIndex >> 8) & 0x03)) + hexText(cvIndex & 0xFF) + hexText(value) + "\r";
  if (addr < 128) return "L" + ii + "14" + ii + tail;
  // Address 1000 gives "C3" "E8": 1000 / 256 + 192 = 195, and the remainder is 232.
  return "L" + ii + "15" + hexText(addr / 256 + 192) + hexText(addr & 255) + tail;
}

QList<QByteArray> endProgrammingRequests() { return {QByteArray("REN\r"), QByteArray("RE\r")}; }

QByteArray addrIndexRequest(int16_t address) {
  // Without the unsigned step a negative address would give a negative high byte; -1 becomes
  // 65535, sent as "FFFF".
  const int a = static_cast<uint16_t>(address);
  return "E" + hexText(a / 256) + hexText(a & 255) + "\r";
}

int32_t addrIndexFromReply(const QByteArray& reply) {
  const int idx = hexField(reply, 2, 2);
  return idx >= 0x80 ? idx : -1;
}

QByteArray stopRequest(bool release) { return release ? QByteArray("SE\r") : QByteArray("SS\r"); }


// ---- Locomotives -------------------------------------------------------------------------------

QByteArray locoStateRequest(int number) { return "AFN" + hexText(number, 2) + "\r"; }
QByteArray locoTemplate(int number) { return "FN" + hexText(number, 2) + "000400\r"; }
int locoAnswerLength(bool indexed) { return indexed ? 26 : 16; }

namespace {
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// Characters pos and pos + 1 (1-based) of `text` are hex digits.
bool hexPair(const QByteArray& text, int pos) {
  // The size test comes first because at(pos) is the pair's second character.
  return text.size() >= pos + 1 && isHexDigit(text.at(pos - 1)) && isHexDigit(text.at(pos));
}
}  // namespace

std::optional<LocoAnswer> decodeLocoAnswer(const QByteArray& received, int expected, int comType, int comFcts) {
  const int n = int(received.size());
  if (n != expected && n != expected + 2) return std::nullopt;
  QByteArray r = received;
  // Of 26 or 28 characters 16 or 18 remain, so the positions below fit both forms.
  if (r.startsWith('E')) r = r.right(n - 10);
  const bool high = comType == 5 && r.size() >= 17;
  if (!r.endsWith('\r') || !hexPair(r, 6) || !hexPair(r, 8) || !hexPair(r, 10) || (high && !hexPair(r, 16)))
    return std::nullopt;
  LocoAnswer a;
  zimobin::takeFlags(a, hexField(r, 8, 2));
  a.speed = hexField(r, 6, 2);
  // The shift leaves bit 0 to F0: a pair of 0x05 becomes 0x0A, which is F1 and F3.
  a.functions |= uint16_t(hexField(r, 10, 2) << 1);
  a.carried |= 0x1FE;
  if (high) {
    a.functions |= uint16_t((hexField(r, 16, 2) & 0x0F) << 9);
    a.carried |= 0x1E00;
  }
  const bool twelve = comFcts != 8 && comType != 1;
  // The result has 13 characters with twelve functions, else 11; hasHighFunctions tells the forms
  // apart by that size alone.
  a.driveCommand = "F" + r.mid(2, twelve ? 11 : 9) + "\r";
  return a;
}

Question locoStateQuestion(int number, bool indexed, int comType) {
  const int expected = locoAnswerLength(indexed);
  Question q;
  q.carrier = Carrier::Text;
  q.request = locoStateRequest(number);
  // The longer form is awaited only when the expected count does not end the answer.
  q.length = [expected](const QByteArray& got) {
    const qsizetype n = got.size();
    if (n < expected) return expected;
    if (n == expected && got.endsWith('\r')) return expected;
    // Never less than what has already come: 16 characters without a closing CR ask for 18, and 20
    // stay 20.
    return std::max<int>(int(n), expected + 2);
  };
  q.whole = [expected, comType](const QByteArray& answer) {
    // The 12 only shapes the drive command, which is discarded here, so it cannot affect the
    // verdict.
    return decodeLocoAnswer(answer, expected, comType, 12).has_value();
  };
  return q;
}

bool hasHighFunctions(const QByteArray& drive) { return drive.size() >= 13; }

uint8_t driveFlags(const QByteArray& drive) { return uint8_t(hexField(drive, 7, 2)); }

void patchSpeed(QByteArray& drive, int speed) { putHexField(drive, 5, speed); }

void patchFlag(QByteArray& drive, uint8_t bit, bool on) {
  const int v = hexField(drive, 7, 2);
  putHexField(drive, 7, on ? (v | bit) : (v & ~bit));
}

bool patchFunction(QByteArray& drive, int index, bool on) {
  int pos = 0, bit = 0;
  if (index == 0) {
    patchFlag(drive, zimobin::kFlagLight, on);
    return true;
  }
  // F9 to F12 need the longer form: in the 11-character command position 11 is the CR, which a
  // patch would overwrite. F10 is bit 0x02 of the pair at 11.
  if (index >= 1 && index <= 8) {
    pos = 9;
    bit = 1 << (index - 1);
  } else if (index >= 9 && index <= 12 && hasHighFunctions(drive)) {
    pos = 11;
    bit = 1 << (index - 9);
  } else {
    return false;
  }
  const int v = hexField(drive, pos, 2);
  putHexField(drive, pos, on ? (v | bit) : (v & ~bit));
  return true;
}

// ---- Accessory decoders ------------------------------------------------------------------------

QByteArray accQuery(int address) { return "AWN" + hexText(address & 0xFF, 2) + '\r'; }

QByteArray accCmdBuf(int address) { return "MN" + hexText(address & 0xFF, 2) + "00\r"; }

std::optional<uint16_t> accState(const QByteArray& answer) {
  if (answer.size() != kAccAnswerLength || !answer.endsWith('\r') || !hexPair(answer, 8)) return std::nullopt;
  return uint16_t(hexField(answer, 8, 2));
}

Question accQuestion(int address) {
  Question q;
  q.carrier = Carrier::Text;
  q.request = accQuery(address);
  q.length = [](const QByteArray&) { return kAccAnswerLength; };
  q.whole = [](const QByteArray& answer) { return accState(answer).has_value(); };
  return q;
}

void accPatch(QByteArray& cmdBuf, int i, bool on) {
  if (cmdBuf.size() < 6) return;
  // Two digits replace two, so the length stays the same and the buffer can be patched again.
  cmdBuf.replace(4, 2, hexText(zimobin::accSwitchCode(i, on), 2));
}

bool accRefused(const QByteArray& waiting) { return waiting.startsWith("???"); }

}  // namespace velkor::mx1text
