#include "decoder/NumberConv.h"

#include "decoder/BitDesc.h"

#include <cmath>

namespace velkor::dec::calc {

QString hex2(int v) { return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper(); }

QString bin8(int v) {
  QString s;
  for (int weight = 128; weight >= 1; weight /= 2) {
    if (v >= weight) {
      s += u'1';
      v -= weight;
    } else {
      s += u'0';
    }
  }
  return s;
}

std::optional<Others> fromDec(const QString& text) {
  if (text.isEmpty()) return Others{QStringLiteral("00"), QStringLiteral("00000000")};
  // The calling field's text may be any number, also with a fraction: taken to the nearest.
  const double v = std::nearbyint(leadingNumber(text));
  if (!(v >= 0 && v <= 255)) return std::nullopt;
  return Others{hex2(int(v)), bin8(int(v))};
}

Others fromHex(const QString& text) {
  if (text.isEmpty()) return {QStringLiteral("0"), QStringLiteral("00000000")};
  int v = 0;
  for (const QChar c : text) {
    const int d = c.isDigit() && c.unicode() < 128 ? c.unicode() - '0'
                  : (c.toUpper() >= u'A' && c.toUpper() <= u'F') ? c.toUpper().unicode() - 'A' + 10
                                                                 : -1;
    if (d < 0 || v > 0xFFFFF) break;
    v = v * 16 + d;
  }
  return {QString::number(v), bin8(v)};
}

Others fromBin(const QString& text) {
  if (text.isEmpty()) return {QStringLiteral("0"), QStringLiteral("00")};
  long long v = 0;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n && i < 31; ++i)
    if (text[n - 1 - i] == u'1') v += 1LL << i;
  return {QString::number(v), hex2(int(v))};
}

std::optional<QChar> typed(Field field, QChar c) {
  switch (field) {
    case Field::Dec:
      if (c >= u'0' && c <= u'9') return c;
      return std::nullopt;
    case Field::Hex: {
      if (c.unicode() >= 'a') c = QChar(char16_t(c.unicode() - 32));
      if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')) return c;
      return std::nullopt;
    }
    case Field::Bin:
      if (c == u'0' || c == u'1') return c;
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace velkor::dec::calc
