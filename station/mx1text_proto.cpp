#include "station/mx1text_proto.h"

#include <cctype>

#include "station/bytes.h"

namespace velkor::mx1text {

bool endsCvReply(QByteArrayView segment) {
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
  const QByteArray tail = hexText(0xEC + ((cvIndex >> 8) & 0x03)) + hexText(cvIndex & 0xFF) + hexText(value) + "\r";
  if (addr < 128) return "L" + ii + "14" + ii + tail;
  return "L" + ii + "15" + hexText(addr / 256 + 192) + hexText(addr & 255) + tail;
}

QList<QByteArray> endProgrammingRequests() { return {QByteArray("REN\r"), QByteArray("RE\r")}; }

QByteArray addrIndexRequest(int16_t address) {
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

std::optional<LocoAnswer> decodeLocoAnswer(const QByteArray& received, int expected, int comType, int comFcts,
                                           int number) {
  const int n = int(received.size());
  if (n != expected && n != expected + 2) return std::nullopt;
  QByteArray r = received;
  if (r.startsWith('E')) r = r.right(n - 10);
  if (!r.startsWith("FN" + hexText(number, 2)) || !r.endsWith('\r')) return std::nullopt;
  for (qsizetype i = 2; i < r.size() - 1; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(r.at(i)))) return std::nullopt;
  LocoAnswer a;
  zimobin::takeFlags(a, hexField(r, 8, 2));
  a.speed = hexField(r, 6, 2);
  a.functions |= uint16_t(hexField(r, 10, 2) << 1);
  a.carried |= 0x1FE;
  if (comType == 5 && r.size() >= 17) {
    a.functions |= uint16_t((hexField(r, 16, 2) & 0x0F) << 9);
    a.carried |= 0x1E00;
  }
  const bool twelve = comFcts != 8 && comType != 1;
  a.driveCommand = "F" + r.mid(2, twelve ? 11 : 9) + "\r";
  return a;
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
  if (answer.size() != kAccAnswerLength) return std::nullopt;
  bool ok = false;
  const QByteArray field = answer.mid(7, 2);
  const int v = field.toInt(&ok, 16);
  // toInt takes a sign or blanks; the field is two hex digits or nothing usable.
  const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
  if (!ok || !isHex(field[0]) || !isHex(field[1])) return std::nullopt;
  return uint16_t(v);
}

bool beginsAccAnswer(QByteArrayView bytes) {
  if (bytes.isEmpty() || bytes.size() >= kAccAnswerLength || bytes.contains('\r') || bytes.front() != 'A') return false;
  return bytes.size() < 2 || bytes.at(1) == 'W';
}

bool accAnswerFor(const QByteArray& answer, int address) {
  return answer.startsWith("AW") && answer.endsWith('\r') && answer.count('\r') == 1 &&
         answer.mid(2, 2) == hexText(address & 0xFF, 2);
}

void accPatch(QByteArray& cmdBuf, int i, bool on) {
  if (cmdBuf.size() < 6) return;
  cmdBuf.replace(4, 2, hexText(zimobin::accSwitchCode(i, on), 2));
}

bool accRefused(const QByteArray& waiting) { return waiting.startsWith("???"); }

}  // namespace velkor::mx1text
