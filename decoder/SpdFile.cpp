#include "decoder/SpdFile.h"

#include <algorithm>

namespace velkor::dec::spd {

QByteArray format(const std::array<uint8_t, 28>& entries) {
  QByteArray out;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ',';
    out += QByteArray::number(entries[i]);
  }
  return out;
}

std::optional<std::vector<uint8_t>> parse(const QByteArray& bytes, int top, int maxEntries) {
  if (bytes.isEmpty()) return std::nullopt;
  qsizetype end = 0;
  while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
  std::vector<uint8_t> out;
  long number = 0;
  bool digits = false;
  // A comma after the line ends its last field.
  for (qsizetype i = 0; i <= end; ++i) {
    const char c = i < end ? bytes[i] : ',';
    if (c >= '0' && c <= '9') {
      digits = true;
      // Leading zeros cost nothing; a number past 32767 stays past it.
      if (number <= 32767) number = number * 10 + (c - '0');
    } else if (c == ',') {
      if (digits && int(out.size()) < maxEntries) {
        if (number > 32767) return std::nullopt;
        out.push_back(uint8_t(std::min<long>(number, top < 0 ? 0 : std::min(top, 255))));
      }
      number = 0;
      digits = false;
    }
  }
  return out;
}

QString withExtension(const QString& path) {
  return path.mid(path.lastIndexOf(u'/') + 1).contains(u'.') ? path : path + QStringLiteral(".spd");
}

}  // namespace velkor::dec::spd
