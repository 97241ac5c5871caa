#include "station/mx1text_proto.h"

#include "station/bytes.h"

namespace velkor::mx1text {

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
