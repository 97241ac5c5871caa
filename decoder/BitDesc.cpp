#include "decoder/BitDesc.h"

#include <algorithm>
#include <cmath>

namespace velkor::dec {

double leadingNumber(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  QString n;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) n += text[i++];
  bool point = false, digit = false;
  for (; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c >= u'0' && c <= u'9') {
      n += c;
      digit = true;
    } else if (c == u'.' && !point) {
      n += c;
      point = true;
    } else {
      break;
    }
  }
  if (!digit) return 0;
  bool ok = false;
  const double v = n.toDouble(&ok);
  return ok ? v : 0;
}

}  // namespace velkor::dec

namespace velkor::dec::bits {

namespace {

constexpr int kMaxSettings = 16;
constexpr int kTop = 32767;  // results and entries stay within signed 16 bits

int saturate16(double v) {
  if (!std::isfinite(v)) return 0;
  v = std::nearbyint(v);
  return int(std::clamp(v, -32768.0, 32767.0));
}

int kindOf(const QString& field, int previous) {
  if (field == QLatin1String("A")) return previous == -1 ? -2 : -3;
  if (field == QLatin1String("#")) return previous == -1 ? -2 : -1;
  return saturate16(leadingNumber(field));
}

// The largest entry of a bit field: its width's range, kept so that the entry at its bit stays
// within 16 bits.
int fieldMax(int width, int bit) {
  if (width <= 0 || bit >= 15) return 0;
  const int byWidth = width >= 15 ? kTop : (1 << width) - 1;
  return std::min(byWidth, kTop >> bit);
}

// The bits 0..14 a bit field covers.
uint32_t fieldMask(const Element& e) {
  uint32_t m = 0;
  const int from = e.firstBit();
  for (int b = from; b < 15 && b - from < e.width; ++b) m |= 1u << b;
  return m;
}

}  // namespace

std::vector<Element> parse(const QString& description) {
  const QString text = description + u'|';
  std::vector<Element> out;
  int previous = 0;
  long long p = 0;
  QString field, caption;
  QStringList names;
  int fieldNo = 1;
  bool kindSet = false;
  int kind = 0;
  for (const QChar c : text) {
    if (c == u',') {
      if (fieldNo == 1) {
        kind = kindOf(field, previous);
        kindSet = true;
      } else if (fieldNo == 2) {
        caption = field;
      } else if (names.size() < kMaxSettings) {
        names << field;
      }
      ++fieldNo;
      field.clear();
      continue;
    }
    if (c != u'|') {
      field += c;
      continue;
    }
    if (!kindSet) kind = kindOf(field, previous);
    Element e;
    e.kindNumber = kind;
    e.position = int(std::clamp<long long>(p, -1000000000LL, 1000000000LL));
    if (kind >= 0) e.width = kind;
    e.kind = kind >= 0 ? Kind::Field : kind == -3 ? Kind::Address : kind == -2 ? Kind::Tens : Kind::Ones;
    const bool groupShape = kind >= 0 && !names.isEmpty();
    if (groupShape) e.rowsCounted += int(std::min<qsizetype>(kMaxSettings, names.size() + 1));
    e.caption = caption;
    if (fieldNo > 1 && !field.isEmpty()) {
      e.shows = true;
      if (groupShape) {
        if (names.size() < kMaxSettings) names << field;
        e.group = true;
        // A setting whose number does not fit the field is not offered.
        e.settings = names.mid(0, std::min<qsizetype>(names.size(), fieldMax(e.width, e.firstBit()) + 1));
      } else if (fieldNo == 2) {
        e.caption = field;
      }
    }
    out.push_back(e);
    previous = kind;
    p += kind;
    field.clear();
    caption.clear();
    names.clear();
    fieldNo = 1;
    kindSet = false;
  }
  return out;
}

bool isAddressPair(const QString& description) {
  qsizetype i = 0;
  while (i < description.size() && description[i] != u',' && description[i] != u'|') ++i;
  return description.left(i) == QLatin1String("A");
}

int shownValue(const Element& e, int vl) {
  switch (e.kind) {
    case Kind::Field: {
      const int from = e.firstBit();
      if (from >= 16) return 0;
      const int w = std::min(e.width, 16);
      const uint32_t bits = (uint32_t(vl) & 0xFFFFu) >> from;
      return int(w >= 32 ? bits : bits & ((1u << w) - 1u));
    }
    case Kind::Address: return vl;
    case Kind::Tens: return vl / 10;
    case Kind::Ones: return vl % 10;
  }
  return 0;
}

Range accepted(const Element& e) {
  switch (e.kind) {
    case Kind::Field: return {0, fieldMax(e.width, e.firstBit())};
    case Kind::Address: return {128, 10239};
    case Kind::Tens:
    case Kind::Ones: return {0, 9};
  }
  return {};
}

std::optional<int> readEntry(const QString& text) {
  const double v = std::nearbyint(leadingNumber(text));
  if (!(v >= -32768 && v <= 32767)) return std::nullopt;
  return int(v);
}

Joined join(const std::vector<Element>& elements, int vl, const std::vector<int>& choices, const QStringList& texts) {
  long long sum = 0;
  uint32_t covered = 0;
  bool onlyFields = true;
  size_t group = 0;
  int field = 0;
  for (const Element& e : elements) {
    if (!e.shows) continue;
    if (e.kind != Kind::Field) onlyFields = false;
    if (e.group) {
      const int c = group < choices.size() ? choices[group] : -1;
      ++group;
      if (c > 0 && c < e.settings.size()) sum += (long long)c << e.firstBit();
      covered |= fieldMask(e);
      continue;
    }
    const std::optional<int> v = readEntry(texts.value(field));
    const Range r = accepted(e);
    if (!v || *v < r.low || *v > r.high) return {false, field, 0};
    switch (e.kind) {
      case Kind::Field:
        if (*v > 0) sum += (long long)*v << e.firstBit();
        covered |= fieldMask(e);
        break;
      case Kind::Address: sum += *v; break;
      case Kind::Tens: sum += 10LL * *v; break;
      case Kind::Ones: sum += *v; break;
    }
    ++field;
  }
  const long long kept = onlyFields ? (std::max(vl, 0) & kTop & ~covered) : 0;
  const long long value = kept + sum;
  // Overlapping fields can add up past 16 bits: refused at the last entry.
  if (value > kTop) return {false, field - 1, 0};
  return {true, -1, int(value)};
}

Layout layout(const std::vector<Element>& elements, int vl) {
  Layout l;
  for (const Element& e : elements) l.rows += e.rowsCounted;
  l.split = l.rows > 11 ? l.rows / 2 : 0;
  constexpr double kFrameWidth = 2295, kColumn = kFrameWidth + 240, kOkWidth = 1095;
  double x = 120, y = 80, firstEnd = 0;
  bool second = false;
  int placed = 0;
  for (size_t i = 0; i < elements.size(); ++i) {
    const Element& e = elements[i];
    if (!e.shows) continue;
    if (l.split > 0 && !second && placed >= l.split) {
      second = true;
      firstEnd = y;
      y = 80;
      x = kColumn;
      l.width += kColumn;
      l.ok.left = l.width / 4 - kOkWidth / 2;
      l.cancel.left = 3 * l.width / 4 - kOkWidth / 2;
    }
    const int f = shownValue(e, vl);
    if (e.group) {
      const int n = int(e.settings.size());
      l.items.push_back({Placed::Frame, int(i), {x, y, kFrameWidth, 270.0 * n + 210}, e.caption, false});
      ++placed;
      for (int k = 1; k <= n; ++k) {
        l.items.push_back({Placed::Option, int(i), {60, 230.0 + 250 * (k - 1), 2145, 195}, e.settings[k - 1], k - 1 == f});
        ++placed;
      }
      y += 270.0 * n + 210 + 80;
    } else {
      l.items.push_back({Placed::Label, int(i), {x, y + 40, 1935, 255}, e.caption, false});
      const bool address = e.kind == Kind::Address;
      l.items.push_back({Placed::Text, int(i), {x + (address ? 1745 : 1920), y, address ? 550.0 : 375.0, 285},
                         QString::number(f), false});
      ++placed;
      y += 285 + 80;
    }
  }
  if (second && firstEnd > y) y = firstEnd;
  l.height = y + 820;
  l.ok.top = l.cancel.top = y;
  return l;
}

}  // namespace velkor::dec::bits
