#include "decoder/FuncMapRules.h"

namespace velkor::dec::funcmap {

int rowShift(int row, const Shape& s) {
  if (row < s.count) return 0;
  if (row < 2 * s.count) return s.shift;
  return 2 * s.shift;
}

Ticks fill(const QByteArray& values, const Shape& s) {
  Ticks t{};
  for (int i = 0; i < visibleRows(s) && i < kRows; ++i) {
    const uint8_t v = uint8_t(values[32 + i]);
    if (v != 0) {
      for (int j = 0; j < 8; ++j) t[8 * i + j] = (v >> j) & 1;
    } else if (const int d = defaultBit(i, s); d >= 0 && d <= 7) {
      t[8 * i + d] = true;
    }
  }
  return t;
}

std::vector<int> values(const Ticks& ticks, const QByteArray& current, const Shape& s) {
  std::vector<int> out;
  for (int i = 0; i < visibleRows(s) && i < kRows; ++i) {
    int v = 0;
    for (int j = 0; j < 8; ++j)
      if (ticks[8 * i + j]) v += 1 << j;
    const int d = defaultBit(i, s);
    if (uint8_t(current[32 + i]) == 0 && d >= 0 && d <= 7 && v == (1 << d)) v = 0;
    out.push_back(v);
  }
  return out;
}

}  // namespace velkor::dec::funcmap
