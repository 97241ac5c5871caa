#include "station/mx1text_proto.h"

#include "station/bytes.h"

namespace velkor::mx1text {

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

}  // namespace velkor::mx1text
