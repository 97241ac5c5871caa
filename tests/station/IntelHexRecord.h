#pragma once
// One Intel HEX record (":", count, offset, type, data, check sum, LF) for generated test files.
#include <QByteArray>
#include <cstdint>

namespace hextest {

inline QByteArray record(int type, int offset, const QByteArray& data) {
  QByteArray bytes;
  bytes.append(char(data.size()));
  bytes.append(char(offset >> 8));
  bytes.append(char(offset & 0xFF));
  bytes.append(char(type));
  bytes.append(data);
  uint8_t sum = 0;
  for (char b : bytes) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(b));
  bytes.append(char(0x100 - sum));
  return ":" + bytes.toHex().toUpper() + "\r\n";
}

}  // namespace hextest
