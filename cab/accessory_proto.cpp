#include "cab/accessory_proto.h"

#include "state/MainState.h"
#include "station/Framing.h"
#include "station/bytes.h"
#include "station/xpressnet_proto.h"

namespace velkor::cab {

namespace {

uint8_t at(const QByteArray& a, int i) { return uint8_t(a.at(i)); }

QByteArray hexByte(int v) { return hexText(v & 0xFF, 2); }

}  // namespace

bool accessoryReachable(int comType, int address) {
  int last = 0;
  switch (comType) {
    case MX1: case MX1V25: last = 255; break;
    case IBX: case TAMSMC: last = 510; break;
    case LI100: case LI100V3: case LIUSB: last = 256; break;
    case MX1BIN: case MX1ULF: case MX10: case MX10IP: last = 10239; break;
    default: return false;
  }
  return address >= 1 && address <= last;
}

// ---- MX1 text ------------------------------------------------------------------------------------

QByteArray mx1AccQuery(int address) { return "AWN" + hexByte(address) + '\r'; }

QByteArray mx1AccCmdBuf(int address) { return "MN" + hexByte(address) + "00\r"; }

std::optional<uint16_t> mx1AccState(const QByteArray& answer) {
  if (answer.size() != kMx1AccAnswerLength) return std::nullopt;
  bool ok = false;
  const QByteArray field = answer.mid(7, 2);
  const int v = field.toInt(&ok, 16);
  // toInt takes a sign or blanks; the field is two hex digits or nothing usable.
  const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
  if (!ok || !isHex(field[0]) || !isHex(field[1])) return std::nullopt;
  return uint16_t(v);
}

void mx1AccPatch(QByteArray& cmdBuf, int i, bool on) {
  if (cmdBuf.size() < 6) return;
  cmdBuf.replace(4, 2, hexByte(switchCode(i, on)));
}

bool mx1AccRefused(const QByteArray& waiting) { return waiting.startsWith("???"); }

// ---- Zimo binary ---------------------------------------------------------------------------------

QByteArray zbinAccQuery(int address) { return bytes({kZbinAccQuery, address / 256, address % 256}); }

QByteArray zbinAccCmdBuf(int address) { return bytes({kZbinAccSwitch, address / 256, address % 256}); }

ZbinAccAnswer zbinAccClassify(const QByteArray& reply) {
  if (reply.size() >= 2 && at(reply, 0) == kZbinAccQuery && at(reply, 1) == 0x04) return ZbinAccAnswer::Busy;
  if (reply.size() >= 6 && at(reply, 0) == kZbinAccQuery && at(reply, 1) == 0x00) return ZbinAccAnswer::Good;
  return ZbinAccAnswer::Other;
}

std::optional<ZbinAccState> zbinAccState(const QByteArray& reply) {
  if (zbinAccClassify(reply) != ZbinAccAnswer::Good) return std::nullopt;
  return ZbinAccState{at(reply, 5), bytes({kZbinAccSwitch, at(reply, 2), at(reply, 3)})};
}

QByteArray zbinAccSwitch(const QByteArray& cmdBuf, int i, bool on) { return cmdBuf + char(switchCode(i, on)); }

// ---- P50X ----------------------------------------------------------------------------------------

QByteArray p50xAccQuery(int address) { return bytes({kP50xAccQuery, (address - 1) / 2 + 1}); }

std::optional<uint16_t> p50xAccState(const QByteArray& reply, int address) {
  if (reply.size() < 2 || at(reply, 0) != 0) return std::nullopt;
  const uint8_t group = at(reply, 1);
  const int base = address % 2 == 1 ? 0 : 4;
  uint16_t word = 0;
  for (int i = 0; i < 4; ++i) word |= uint16_t(1u << (2 * i + ((group >> (base + i)) & 1)));
  return word;
}

QByteArray p50xAccCmdBuf(int address) {
  const int t = (address - 1) * 4 + 1;
  return bytes({kP50xAccSwitch, t % 256, t / 256});
}

void p50xAccPatch(QByteArray& cmdBuf, int address, int i, bool on) {
  if (cmdBuf.size() < 3) return;
  const int t = (address - 1) * 4 + i + 1;
  cmdBuf[1] = char(t % 256);
  cmdBuf[2] = char(t / 256 + 64 + (on ? 128 : 0));
}

bool p50xAccTaken(const QByteArray& answer) { return answer.size() == 1 && answer[0] == '\0'; }

// ---- XpressNet -----------------------------------------------------------------------------------

QByteArray xnAccQuery(int address, bool upperHalf) {
  return xpressnet::withCheck(bytes({0x42, address - 1, upperHalf ? 0x81 : 0x80}));
}

int xnAccAnswerLength(int comType) { return comType == LIUSB ? 6 : 4; }

std::optional<uint8_t> xnAccNibble(const QByteArray& received, int comType) {
  if (received.size() < xnAccAnswerLength(comType)) return std::nullopt;
  const QByteArray a = xpressnet::stripPrefix(received, comType);
  if (at(a, 0) != 0x42) return std::nullopt;
  return uint8_t(at(a, 2) & 0x0F);
}

QByteArray xnAccCmdBuf(int address) { return bytes({0x52, address - 1, 0x80}); }

QByteArray xnAccSwitch(QByteArray& cmdBuf, int i, bool on) {
  if (cmdBuf.size() < 3) return {};
  cmdBuf[2] = char(0x88 + 2 * i + (on ? 1 : 0));
  return xpressnet::withCheck(cmdBuf);
}

}  // namespace velkor::cab
