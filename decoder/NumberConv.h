#pragma once
// The number converter's rules without widgets: one byte as decimal, hexadecimal and binary text,
// and which typed characters each of its fields takes.
#include <QChar>
#include <QString>
#include <optional>

namespace velkor::dec::calc {

enum class Field { Dec, Hex, Bin };

// Two upper-case hexadecimal digits and eight binary digits (most significant bit first).
QString hex2(int v);
QString bin8(int v);

// The decimal field changed: the other two texts, or nothing when the number lies outside
// 0..255. An empty text gives "00" and "00000000".
struct Others {
  QString first, second;
};
std::optional<Others> fromDec(const QString& text);
// The hexadecimal field changed: decimal and binary ("0" and "00000000" when empty).
Others fromHex(const QString& text);
// The binary field changed: decimal and hexadecimal ("0" and "00" when empty); every character
// but "1" counts as 0.
Others fromBin(const QString& text);

// The character a typed key puts into a field, or nothing when the field refuses it. The
// hexadecimal field takes a to f as A to F.
std::optional<QChar> typed(Field field, QChar c);

}  // namespace velkor::dec::calc
