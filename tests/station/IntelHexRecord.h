#pragma once
// One Intel HEX record (":", count, offset, type, data, check sum, LF) for generated test files,
// and files of a generated pattern.
#include <QByteArray>
#include <cstdint>
#include <initializer_list>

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

inline QByteArray endRecord() { return record(1, 0, {}); }

// A pattern at each address: n bytes a+i (mod 256) xor the address's high byte.
inline QByteArray pattern(int address, int n = 16) {
  QByteArray b(n, 0);
  for (int i = 0; i < n; ++i) b[i] = char(((address + i) ^ (address >> 8)) & 0xFF);
  return b;
}

// A HEX file with 16-byte data records of the pattern at the given addresses.
inline QByteArray hexFile(std::initializer_list<int> addresses) {
  QByteArray out;
  for (int a : addresses) out += record(0, a, pattern(a));
  return out + endRecord();
}

}  // namespace hextest
