#pragma once
// Messages written as their byte values, as the protocol documents list them, and the hex fields
// of the text stations' messages.
#include <QByteArray>
#include <cstdint>
#include <initializer_list>

namespace velkor {

// Each value's low byte, in order.
inline QByteArray bytes(std::initializer_list<int> list) {
  QByteArray b;
  b.reserve(qsizetype(list.size()));
  for (int v : list) b.append(char(v & 0xFF));
  return b;
}

// A hexadecimal field of a text reply: characters pos..pos+len-1 (1-based) read from the left up
// to the first character that is not a hex digit; a field that starts with such a character (or
// lies beyond the text) reads as 0.
int hexField(const QByteArray& text, int pos, int len);
// Upper-case hex with at least `digits` digits.
QByteArray hexText(int value, int digits = 2);

// Byte `pos` (1-based) of a message; 0 beyond its end.
inline uint8_t byteAt(const QByteArray& b, int pos) { return pos >= 1 && pos <= b.size() ? uint8_t(b.at(pos - 1)) : 0; }
// Sets byte `pos` (1-based) to the low byte of v; a message too short for it stays as it is.
inline void putByte(QByteArray& b, int pos, int v) {
  if (pos >= 1 && pos <= b.size()) b[pos - 1] = char(v & 0xFF);
}
// Sets the two hex characters at `pos` (1-based) of a text message to the low byte of v; a message
// too short for them stays as it is.
inline void putHexField(QByteArray& t, int pos, int v) {
  if (pos >= 1 && pos + 1 <= t.size()) t.replace(pos - 1, 2, hexText(v & 0xFF, 2));
}

}  // namespace velkor
