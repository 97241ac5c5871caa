#include "platform/vb.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace vb {
namespace {

// Val skips blanks, tabs and line feeds wherever they stand.
bool isSkipped(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

int hexDigit(QChar c) {
  if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
  if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  return -1;
}

// A decimal text out of a double's range: infinity when its first nonzero digit stands at a
// positive power of ten, zero when at a negative one.
double tooLargeOrSmall(const char* p, const char* last) {
  long long power = 0;  // of the first nonzero digit
  bool found = false, point = false;
  for (; p != last && ((*p >= '0' && *p <= '9') || *p == '.'); ++p) {
    if (*p == '.') {
      point = true;
    } else if (found) {
      if (!point) ++power;
    } else if (*p != '0') {
      found = true;
      if (point) --power;
    } else if (point) {
      --power;
    }
  }
  long long exponent = 0;
  if (p != last && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool minus = p != last && *p == '-';
    if (p != last && (*p == '-' || *p == '+')) ++p;
    for (; p != last && *p >= '0' && *p <= '9'; ++p) exponent = std::min(exponent * 10 + (*p - '0'), 1000000LL);
    if (minus) exponent = -exponent;
  }
  return power + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

// Reads a plain decimal text ("12.5", "-3e4") with "." as its point whatever the process locale
// says: strtod follows LC_NUMERIC, which Qt sets from the user's environment (German there).
// Out of range gives infinity, or zero for a value too small to hold, as strtod did.
double decimalValue(const std::string& text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  bool negative = false;
  if (first != last && (*first == '-' || *first == '+')) negative = *first++ == '-';
  double v = 0;
  const std::errc ec = std::from_chars(first, last, v, std::chars_format::general).ec;
  if (ec == std::errc::result_out_of_range) v = tooLargeOrSmall(first, last);
  else if (ec != std::errc()) v = 0;
  return negative ? -v : v;
}

// &H and &O numbers: up to 16 bits they are Integers, up to 32 bits Longs, so the top bit
// makes them negative (Val("&HFFFF") = -1).
double radixValue(const QString& s, qsizetype i, int radix) {
  unsigned long long n = 0;
  int digits = 0;
  for (; i < s.size(); ++i) {
    if (isSkipped(s[i])) continue;
    int d = hexDigit(s[i]);
    if (d < 0 || d >= radix) break;
    if (n <= (std::numeric_limits<unsigned long long>::max() >> 4)) n = n * radix + d;
    ++digits;
  }
  if (digits == 0) return 0;
  if (n <= 0xFFFF) return static_cast<double>(static_cast<int16_t>(n));
  if (n <= 0xFFFFFFFFull) return static_cast<double>(static_cast<int32_t>(n));
  return static_cast<double>(n);
}

}  // namespace

double Val(const QString& s) {
  qsizetype i = 0;
  while (i < s.size() && isSkipped(s[i])) ++i;
  if (i + 1 < s.size() && s[i] == u'&') {
    QChar r = s[i + 1].toUpper();
    if (r == u'H') return radixValue(s, i + 2, 16);
    if (r == u'O') return radixValue(s, i + 2, 8);
  }
  // Collect the number's characters without the blanks, then read them as one decimal text.
  std::string text;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) text += static_cast<char>(s[i++].unicode());
  bool digits = false, point = false;
  for (; i < s.size(); ++i) {
    QChar c = s[i];
    if (isSkipped(c)) continue;
    if (isDigit(c)) {
      text += static_cast<char>(c.unicode());
      digits = true;
    } else if (c == u'.' && !point) {
      text += '.';
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  // Exponent: E or D, optional sign, digits; without digits it is not part of the number.
  if (i < s.size() && (s[i].toUpper() == u'E' || s[i].toUpper() == u'D')) {
    std::string exp = "e";
    qsizetype j = i + 1;
    while (j < s.size() && isSkipped(s[j])) ++j;
    if (j < s.size() && (s[j] == u'-' || s[j] == u'+')) exp += static_cast<char>(s[j++].unicode());
    bool expDigits = false;
    for (; j < s.size(); ++j) {
      if (isSkipped(s[j])) continue;
      if (!isDigit(s[j])) break;
      exp += static_cast<char>(s[j].unicode());
      expDigits = true;
    }
    if (expDigits) text += exp;
  }
  return decimalValue(text);
}

QString Str(double v) {
  if (std::isnan(v)) return QStringLiteral("NaN");
  if (std::isinf(v)) return v < 0 ? QStringLiteral("-Inf") : QStringLiteral(" Inf");
  if (v == 0) return QStringLiteral(" 0");
  // Fifteen significant digits, as Basic prints a Double; to_chars writes "." whatever the locale.
  char buf[64];
  const auto written = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 14);
  const std::string s(buf, written.ptr);
  const std::string::size_type e = s.find('e');
  int exponent = 0;
  const char* expFirst = s.data() + e + 1;
  if (*expFirst == '+') ++expFirst;
  std::from_chars(expFirst, s.data() + s.size(), exponent);
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out;
  if (exponent >= 15 || exponent < -4) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    const int magnitude = std::abs(exponent);
    out += exponent < 0 ? "E-" : "E+";
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
  } else if (exponent < 0) {
    out = "." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else {
    size_t intLen = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= intLen) {
      out = digits + std::string(intLen - digits.size(), '0');
    } else {
      out = digits.substr(0, intLen) + "." + digits.substr(intLen);
    }
  }
  return QString::fromLatin1((v < 0 ? "-" : " ") + out);
}

double RoundHalfEven(double v) {
  if (!std::isfinite(v)) return v;
  double f = std::floor(v);
  double diff = v - f;
  if (diff < 0.5) return f;
  if (diff > 0.5) return f + 1;
  return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

std::optional<int16_t> CInt(double v) {
  double r = RoundHalfEven(v);
  if (!(r >= -32768.0 && r <= 32767.0)) return std::nullopt;
  return static_cast<int16_t>(r);
}

std::optional<int32_t> CLng(double v) {
  double r = RoundHalfEven(v);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return std::nullopt;
  return static_cast<int32_t>(r);
}

QString Hex(long long v) {
  unsigned long long u;
  if (v >= 0) {
    u = static_cast<unsigned long long>(v);
  } else if (v >= std::numeric_limits<int32_t>::min()) {
    u = static_cast<uint32_t>(static_cast<int32_t>(v));
  } else {
    u = static_cast<unsigned long long>(v);
  }
  return QString::number(u, 16).toUpper();
}

QString Hex(long long v, int digits) { return Hex(v).rightJustified(digits, u'0'); }

std::optional<double> ParseGermanNumber(const QString& s) {
  QString t = s.trimmed();
  qsizetype i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
  std::string text;
  bool digits = false, comma = false;
  for (; i < t.size(); ++i) {
    QChar c = t[i];
    if (isDigit(c)) {
      text += static_cast<char>(c.unicode());
      digits = true;
    } else if (c == u'.' && !comma && i > 0 && isDigit(t[i - 1]) && i + 1 < t.size() && isDigit(t[i + 1])) {
      // thousands separator: only between digits of the whole part
    } else if (c == u',' && !comma) {
      text += '.';
      comma = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  const double v = decimalValue(text);
  return negative ? -v : v;
}

bool IsNumeric(const QString& s) { return ParseGermanNumber(s).has_value(); }

// Qt's device-independent pixels stand for 1/96 inch, so 15 twips make one.
namespace {
constexpr int kTwipsPerPixel = 15;
int toPixels(int twips) {
  return static_cast<int>(RoundHalfEven(static_cast<double>(twips) / kTwipsPerPixel));
}
}  // namespace

int TwipsToPixelsX(int twips) { return toPixels(twips); }
int TwipsToPixelsY(int twips) { return toPixels(twips); }
int PixelsToTwipsX(int pixels) { return pixels * kTwipsPerPixel; }
int PixelsToTwipsY(int pixels) { return pixels * kTwipsPerPixel; }

}  // namespace vb
