#include "decoder/DecFile.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <cmath>

namespace velkor::dec {

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Basic's Trim and LTrim: blanks only.
QStringView trimBlanks(QStringView s) {
  qsizetype b = 0, e = s.size();
  while (b < e && s[b] == u' ') ++b;
  while (e > b && s[e - 1] == u' ') --e;
  return s.mid(b, e - b);
}
QStringView ltrimBlanks(QStringView s) {
  qsizetype b = 0;
  while (b < s.size() && s[b] == u' ') ++b;
  return s.mid(b);
}

// Digits as a number, saturating far above anything a CV or a 16-bit value can hold.
long long digitsValue(QStringView digits) {
  long long v = 0;
  for (QChar c : digits) {
    v = v * 10 + (c.unicode() - u'0');
    if (v > 1'000'000'000LL) return 1'000'000'000LL;
  }
  return v;
}

// Length of the number at the start of `s` ([+-]digits[.digits]); 0 when there is none.
qsizetype numberPrefix(QStringView s) {
  qsizetype i = 0;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
  const qsizetype digitsFrom = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  if (i == digitsFrom) return 0;
  if (i < s.size() && s[i] == u'.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i;
  }
  return i;
}

std::optional<int16_t> roundTo16(QStringView number, bool* overflow) {
  double v;
  if (number.size() <= 9 && !number.contains(u'.')) {
    // Whole numbers, the usual case, without a conversion through text.
    long long n = 0;
    for (QChar c : number)
      if (isDigit(c)) n = n * 10 + (c.unicode() - u'0');
    v = double(number.startsWith(u'-') ? -n : n);
  } else {
    v = std::nearbyint(number.toString().toDouble());  // C locale; ties to even
  }
  if (!(v >= -32768.0 && v <= 32767.0)) {
    if (overflow) *overflow = true;
    return std::nullopt;
  }
  return static_cast<int16_t>(v);
}

// The leading number of a key part ("48_2" gives 48); 0 when it starts with none.
std::optional<int16_t> leadingNumber(QStringView s, bool* overflow) {
  s = ltrimBlanks(s);
  const qsizetype len = numberPrefix(s);
  if (len == 0) return int16_t(0);
  return roundTo16(s.left(len), overflow);
}

bool flagValue(QStringView value) {
  if (value.isEmpty()) return false;
  const QChar c = value[0].toUpper();
  return c == u'Y' || c == u'J';
}

struct NumberKey {
  const char* key;
  int min, max;
  int16_t Capabilities::*field;
};
constexpr NumberKey kNumberKeys[] = {
    {"MAXADDRESS", 1, 10239, &Capabilities::dMaxAddress},
    {"TYPE", 0, 3, &Capabilities::dType},
    {"PROGMODE", 0, 2, &Capabilities::dProg},
    {"FAMILY", 0, 2, &Capabilities::dFamily},
    {"INTERNALSTEPS", 1, 255, &Capabilities::dInternalSteps},
    {"FUNCTIONS", 1, 12, &Capabilities::dFunctions},
    {"FUNCSHIFT", 1, 4, &Capabilities::dFuncShift},
    {"FUNCCOUNT", 1, 8, &Capabilities::dFuncCount},
    {"MAPCVA", 1, 255, &Capabilities::dMapCvA},
    {"MAPSTART", 1, 1023, &Capabilities::dMapStart},
    {"MAPLENGTH", 1, 255, &Capabilities::dMapLength},
};

struct FlagKey {
  const char* key;
  bool Capabilities::*field;
};
constexpr FlagKey kFlagKeys[] = {
    {"DIRECTION", &Capabilities::dDirection},   {"ANALOGMODE", &Capabilities::dAnalogMode},
    {"SPEEDTABLE", &Capabilities::dSpeedTable}, {"EXTADDRESS", &Capabilities::dExtAddress},
    {"CONSADDRESS", &Capabilities::dConsAddress}, {"DETECTPULSE", &Capabilities::dDetectPulse},
    {"MANBIT", &Capabilities::dManBit},         {"RAILCOM", &Capabilities::dRailCom},
    {"PROGMAIN", &Capabilities::dProgMain},     {"FUNCMAP", &Capabilities::dFuncMap},
};

bool fixedControlCv(int i) { return i == 7 || i == 8 || i == 17 || i == 18 || i == 19 || i == 29; }

// The SPEEDTABVALUES walk: digits collect, a comma closes a number; everything else is skipped.
// An empty field stores nothing and uses up no entry.
void readSpeedTabValues(Description& d, QStringView value) {
  d.speedTabSeen = true;
  const int count = speedTableLength(d.caps);
  int stored = 0;
  QString digits;
  auto close = [&] {
    if (!digits.isEmpty()) {
      const long long v = std::min<long long>(digitsValue(digits), d.caps.dInternalSteps);
      if (stored < count) d.speedTab[stored++] = static_cast<int16_t>(v);
    }
    digits.clear();
  };
  for (QChar c : value) {
    if (isDigit(c)) digits += c;
    else if (c == u',') close();
  }
  close();
}

// Returns false when the line cannot be converted (the reading ends there).
bool applyCvLine(Description& d, const QString& key, QStringView value, int lineNo, int logicalIndex) {
  const QStringView rest = QStringView(key).mid(3);
  bool overflow = false;
  const int16_t n = leadingNumber(rest, &overflow).value_or(0);
  if (overflow) return false;
  int16_t bank = 0;
  const qsizetype us = rest.indexOf(u'_');
  if (us >= 0 && us + 1 < rest.size()) {
    const int16_t k = leadingNumber(rest.mid(us + 1), &overflow).value_or(0);
    if (overflow) return false;
    bank = (k >= 1 && k <= 3) ? k : 0;
  }
  int32_t internal = n;
  if (bank >= 2) internal = int32_t(n) + int32_t(bank - 1) * d.caps.dMapLength;
  if (internal > 32767) return false;

  CvLine cl;
  cl.line = lineNo;
  cl.logicalIndex = logicalIndex;
  cl.cvNumber = n;
  cl.bank = bank;
  cl.bankPart = us >= 0;
  cl.progMain = d.caps.dProgMain;
  cl.internal = internal;
  cl.accepted = internal >= 2 && internal <= 1023 && !fixedControlCv(internal) &&
                !(internal >= 67 && internal <= 94 && d.caps.dType != 3);
  if (cl.accepted) {
    const QStringList f = GetStrParts(value);
    CvDescription& e = cl.desc;
    e.name = fieldAt(f, 0);
    if (e.name.isEmpty())
      e.name = bank > 0 ? QStringLiteral("CV %1 (%2)").arg(n).arg(bank) : QStringLiteral("CV %1").arg(internal);
    e.values = fieldAt(f, 1);
    if (e.values.isEmpty()) e.values = QStringLiteral("0-255");
    e.bank = bank;
    e.cvNumber = n;
    if (internal == 2 || internal == 5 || internal == 6) {
      const auto lo = GetMinMax(e.values, false);
      const auto hi = GetMinMax(e.values, true);
      if (!lo || !hi) return false;
      e.minValue = *lo;
      e.maxValue = *hi;
    }
    overflow = false;
    e.defaultValue = decNumber(fieldAt(f, 2), &overflow).value_or(0);
    if (overflow) return false;
    const int16_t page = decNumber(fieldAt(f, 3)).value_or(0);
    e.page = (page >= 1 && page <= 6) ? page : 0;
    e.toolTip = fieldAt(f, 4);
    e.bitText = fieldAt(f, 5);
    d.cvDesc[internal] = e;
  }
  d.cvLines.push_back(std::move(cl));
  return true;
}

bool applyLine(Description& d, QStringView line, int lineNo, int logicalIndex) {
  const qsizetype eq = line.indexOf(u'=');
  if (eq < 0) return true;
  const QString key = trimBlanks(line.left(eq)).toString().toUpper();
  const QStringView value = ltrimBlanks(line.mid(eq + 1));
  if (key.startsWith(QLatin1String("CV_"))) return applyCvLine(d, key, value, lineNo, logicalIndex);

  Capabilities& c = d.caps;
  bool overflow = false;
  const bool mapA = key.startsWith(QLatin1String("MAPVALA_"));
  if (mapA || key.startsWith(QLatin1String("MAPVALB_"))) {
    const int16_t k = leadingNumber(QStringView(key).mid(8), &overflow).value_or(0);
    if (overflow) return false;
    if (k < 1 || k > 3) return true;
    const int16_t v = decNumber(value, &overflow).value_or(0);
    if (overflow) return false;
    d.keysSeen.insert(key);
    (mapA ? c.dMapVal[k].valA : c.dMapVal[k].valB) = v;
    return true;
  }
  for (const FlagKey& f : kFlagKeys) {
    if (key == QLatin1String(f.key)) {
      d.keysSeen.insert(key);
      c.*(f.field) = flagValue(value);
      return true;
    }
  }
  if (key == QLatin1String("SPEEDTABVALUES")) {
    d.keysSeen.insert(key);
    readSpeedTabValues(d, value);
    return true;
  }
  auto number = [&]() -> std::optional<int> {
    const int16_t v = decNumber(value, &overflow).value_or(0);
    if (overflow) return std::nullopt;
    d.keysSeen.insert(key);
    return v;
  };
  if (key == QLatin1String("SPEEDSTEPS")) {
    auto v = number();
    if (!v) return false;
    if (*v == 126) *v = 128;
    if (*v == 0 || *v == 14 || *v == 28 || *v == 128) c.dSpeedSteps = int16_t(*v);
    return true;
  }
  if (key == QLatin1String("MAPCVB")) {
    auto v = number();
    if (!v) return false;
    if (*v >= 1 && *v <= 255 && c.dMapCvA > 0) c.dMapCvB = int16_t(*v);
    return true;
  }
  for (const NumberKey& k : kNumberKeys) {
    if (key == QLatin1String(k.key)) {
      auto v = number();
      if (!v) return false;
      if (*v >= k.min && *v <= k.max) c.*(k.field) = int16_t(*v);
      return true;
    }
  }
  return true;  // a key the window does not know
}

}  // namespace

std::optional<int16_t> decNumber(QStringView text, bool* overflow) {
  const QStringView t = text.trimmed();
  const qsizetype len = numberPrefix(t);
  if (len == 0 || len != t.size()) return std::nullopt;
  return roundTo16(t, overflow);
}

QStringList GetStrParts(const QString& list) { return GetStrParts(QStringView(list)); }

QStringList GetStrParts(QStringView list) {
  QStringList out;
  const qsizetype n = list.size();
  qsizetype pos = 0;
  while (pos < n) {
    const qsizetype start = pos;
    bool quoted = false, hadQuote = false;
    while (pos < n && (list[pos] != u',' || quoted)) {
      if (list[pos] == u'"') {
        quoted = !quoted;
        hadQuote = true;
      }
      ++pos;
    }
    QStringView raw = list.mid(start, pos - start);
    ++pos;
    if (!hadQuote) {
      out.append(trimBlanks(raw).toString());
      continue;
    }
    QString field;
    field.reserve(raw.size());
    for (QChar c : raw)
      if (c != u'"') field += c;
    out.append(trimBlanks(field).toString());
  }
  return out;
}

std::optional<int16_t> GetMinMax(const QString& list, bool wantMax) {
  long long smallest = 255, largest = 0;
  QString digits;
  auto close = [&]() -> bool {
    const long long v = digitsValue(digits);
    digits.clear();
    if (v > 32767) return false;
    smallest = std::min(smallest, v);
    largest = std::max(largest, v);
    return true;
  };
  for (QChar c : list) {
    if (isDigit(c)) digits += c;
    else if ((c == u'-' || c == u',') && !close()) return std::nullopt;
  }
  if (!close()) return std::nullopt;
  if (largest > 255) largest = 255;
  if (smallest < 0) smallest = 0;
  if (smallest > largest) smallest = largest;
  if (largest == 0) largest = 255;
  return static_cast<int16_t>(wantMax ? largest : smallest);
}

bool valueInList(long long value, const QString& list) {
  QString digits;
  std::optional<long long> from;
  auto close = [&]() -> bool {
    const long long b = digitsValue(digits);
    digits.clear();
    const bool ok = from ? (*from <= value && value <= b) : value == b;
    from.reset();
    return ok;
  };
  for (QChar c : list) {
    if (isDigit(c)) {
      digits += c;
    } else if (c == u'-') {
      from = digitsValue(digits);
      digits.clear();
    } else if (c == u',' && close()) {
      return true;
    }
  }
  return close();
}

Description readDescription(const QByteArray& bytes) {
  Description d;
  // Opening a converter by name is far dearer than a whole file's decoding: one per thread.
  thread_local QStringDecoder decoder("windows-1252");
  decoder.resetState();
  const QString text = decoder(bytes);
  QList<QStringView> lines;
  qsizetype from = 0;
  while (from < text.size()) {
    qsizetype nl = text.indexOf(u'\n', from);
    const qsizetype end = nl < 0 ? text.size() : nl;
    QStringView l = QStringView(text).mid(from, end - from);
    if (l.endsWith(u'\r')) l.chop(1);
    lines.append(l);
    from = nl < 0 ? text.size() : nl + 1;
  }
  QString joined;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const int lineNo = int(i) + 1;
    QStringView line = lines[i];
    if (line.endsWith(u'-')) {
      if (i + 1 >= lines.size()) {
        d.faultyLine = lineNo;
        break;
      }
      joined = line.chopped(1).toString();
      joined.append(ltrimBlanks(lines[++i]));
      line = joined;
    }
    if (!applyLine(d, line, lineNo, d.logicalLines)) {
      d.faultyLine = lineNo;
      break;
    }
    ++d.logicalLines;
  }
  return d;
}

std::optional<QByteArray> readDescriptionBytes(const QString& path, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  // A byte more than allowed shows a file that grew after its size was asked.
  QByteArray bytes;
  if (f.size() <= kMaxDescriptionBytes) bytes = f.read(kMaxDescriptionBytes + 1);
  if (f.size() > kMaxDescriptionBytes || bytes.size() > kMaxDescriptionBytes) {
    if (tooLarge) *tooLarge = true;
    return std::nullopt;
  }
  return bytes;
}

QString descriptionTooLargeText(const QString& path) {
  return QStringLiteral("Decoderdatei %1 ist zu groß (mehr als %2 MB) und wird nicht gelesen!")
      .arg(QDir::toNativeSeparators(path))
      .arg(kMaxDescriptionBytes / (1024 * 1024));
}

std::optional<Description> readDescriptionFile(const QString& path, bool* tooLarge) {
  const auto bytes = readDescriptionBytes(path, tooLarge);
  if (!bytes) return std::nullopt;
  return readDescription(*bytes);
}

int speedTableLength(const Capabilities& caps) { return caps.dFamily == 1 ? 15 : 28; }

std::array<int16_t, kSpeedTableMax> defaultSpeedTable(const Description& d) {
  if (d.speedTabSeen) return d.speedTab;
  std::array<int16_t, kSpeedTableMax> t;
  t.fill(-1);
  const int n = speedTableLength(d.caps);
  for (int i = 1; i <= n; ++i)
    t[i - 1] = static_cast<int16_t>(std::nearbyint(double(d.caps.dInternalSteps) * i / n));
  return t;
}

CabCvList cabCvList(const Description& d, int comType) {
  CabCvList c;
  c.progMain = d.caps.dProgMain;
  c.dProg = d.caps.dProg;
  if (!c.progMain) return c;
  const bool mx1Text = comType == 1 || comType == 5;
  for (const CvLine& l : d.cvLines) {
    // Only what the file allows on the main where the line stands; no banked CVs at all.
    if (!l.accepted || l.bankPart || !l.progMain) continue;
    const int n = l.internal;
    if (n >= 67 && n <= 94) continue;
    if (l.desc.defaultValue >= 256) continue;
    if (mx1Text && n >= 256) continue;
    if (c.entries.size() >= 1024) break;
    c.entries.append({l.desc.name, int16_t(n), l.desc.toolTip});
  }
  return c;
}

QList<SheetCvEntry> sheetCvList(const Description& d) {
  QList<SheetCvEntry> out;
  const bool speedTable = d.keysSeen.contains(QStringLiteral("SPEEDTABLE")) && d.caps.dSpeedTable;
  bool consist = d.keysSeen.contains(QStringLiteral("CONSADDRESS")) && d.caps.dConsAddress;
  bool versionPending = true, configPending = true, tablePending = speedTable;
  const int lastIndex = d.logicalLines - 1;
  auto add = [&](int cv, const QString& name, int def) {
    if (out.size() < 1024) out.append({int16_t(cv), name, int16_t(def)});
  };
  auto fixed = [&](int num, bool eof) {
    if (versionPending && (num > 7 || eof)) {
      add(7, QStringLiteral("Versionsnummer"), 0);
      versionPending = false;
    }
    if (consist && (num > 19 || eof)) {
      add(19, QStringLiteral("Verbundadresse"), 0);
      consist = false;
    }
    if (configPending && (num > 29 || eof)) {
      add(29, QStringLiteral("Grundeinstellungen"), 0);
      configPending = false;
    }
    if (tablePending && (num > 94 || eof)) {
      const int len = speedTableLength(d.caps);
      for (int k = 0; k < len; ++k) {
        const int v = d.speedTabSeen ? std::max<int>(0, d.speedTab[k]) : 0;
        add(kSpeedTableFirstCv + k, QStringLiteral("Geschw.-Tabelle Wert %1").arg(k + 1), v);
      }
      tablePending = false;
    }
  };
  for (const CvLine& l : d.cvLines) {
    fixed(l.internal, l.logicalIndex == lastIndex);
    if (l.accepted && !(l.internal >= 67 && l.internal <= 94)) add(l.internal, l.desc.name, l.desc.defaultValue);
  }
  if (d.logicalLines > 0 && (d.cvLines.empty() || d.cvLines.back().logicalIndex != lastIndex)) fixed(0, true);
  return out;
}

}  // namespace velkor::dec
