#include "station/bytes.h"

namespace velkor {
int hexField(const QByteArray& text, int pos, int len) {
  int v = 0;
  for (int i = pos - 1; i < pos - 1 + len && i < text.size() && i >= 0; ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else break;
    v = v * 16 + d;
  }
  return v;
}

QByteArray hexText(int value, int digits) {
  return QByteArray::number(value, 16).toUpper().rightJustified(digits, '0');
}
}  // namespace velkor
