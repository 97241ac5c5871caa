#pragma once
// Messages written as their byte values, as the protocol documents list them, and the hex fields
// of the text stations' messages.
#include <QByteArray>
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

}  // namespace velkor
