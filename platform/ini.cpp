#include "platform/ini.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <limits>
#include <optional>

namespace ini {
namespace {

// The file as raw lines. Only a line that a write changes is encoded anew; every other byte
// goes back to disk as it was read.
struct Line {
  QByteArray raw;  // without the line end
  QByteArray eol;  // "\r\n", "\n" or empty for a last line without one
};

enum class Kind { Other, Section, Key };

struct Parsed {
  Kind kind = Kind::Other;
  QString name;   // section or key name, blanks around removed
  QString value;  // key value, blanks around removed
};

struct Doc {
  bool exists = false;
  bool cp1252 = true;    // read and written as windows-1252, as the program's own files are
  QByteArray bom;        // a UTF-8 byte order mark, kept as found
  QByteArray eol = "\n"; // line end of new lines: the file's own, LF for a new file
  QList<Line> lines;
  // Each line decoded and parsed, made once on the first look-up.
  mutable QList<Parsed> parsed;
  mutable QList<bool> blank;
};

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

QString trimBlanks(QStringView s) {
  qsizetype b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return s.mid(b, e - b).toString();
}

// The file is UTF-8 only when all of it is well-formed UTF-8 and it holds at least one
// multi-byte character: a windows-1252 text whose last bytes happen to begin a UTF-8 sequence
// (a value ending in "ß" without a final line break) is windows-1252, and a text of plain ASCII
// is the same in both.
enum class Utf8 { Invalid, Ascii, MultiByte };
Utf8 utf8Kind(const QByteArray& bytes) {
  bool multiByte = false;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  for (qsizetype i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len = 0;
    char32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    else return Utf8::Invalid;
    if (i + len > n) return Utf8::Invalid;  // cut off at the end
    for (int k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return Utf8::Invalid;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return Utf8::Invalid;  // overlong, a surrogate, beyond Unicode
    multiByte = true;
    i += len;
  }
  return multiByte ? Utf8::MultiByte : Utf8::Ascii;
}

QString decode(const Doc& doc, const QByteArray& raw) {
  if (!doc.cp1252) return QString::fromUtf8(raw);
  // Opening a converter costs more than decoding a line: one per thread, kept.
  static thread_local QStringDecoder dec("windows-1252", QStringConverter::Flag::Stateless);
  return dec(raw);
}

Doc parseBytes(QByteArray data) {
  Doc doc;
  doc.exists = true;
  if (data.startsWith(kUtf8Bom)) {  // the mark says UTF-8, if the rest agrees
    doc.bom = kUtf8Bom;
    data.remove(0, kUtf8Bom.size());
    doc.cp1252 = utf8Kind(data) == Utf8::Invalid;
  } else {
    doc.cp1252 = utf8Kind(data) != Utf8::MultiByte;
  }
  doc.lines.reserve(data.count('\n') + 1);
  bool eolSeen = false;
  qsizetype pos = 0;
  while (pos < data.size()) {
    qsizetype nl = data.indexOf('\n', pos);
    Line line;
    if (nl < 0) {
      line.raw = data.mid(pos);
      pos = data.size();
      // A last line may end in the CR of a line end whose LF is missing: a line end still, so
      // adding a line after it does not change what the line reads.
      if (line.raw.endsWith('\r')) {
        line.raw.chop(1);
        line.eol = "\r";
      }
    } else {
      qsizetype end = nl;
      if (end > pos && data[end - 1] == '\r') --end;
      line.raw = data.mid(pos, end - pos);
      line.eol = data.mid(end, nl + 1 - end);
      pos = nl + 1;
      if (!eolSeen) {
        doc.eol = line.eol;
        eolSeen = true;
      }
    }
    doc.lines.append(line);
  }
  return doc;
}

Doc load(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return Doc();
  return parseBytes(f.readAll());
}

Parsed parse(const QString& text) {
  Parsed p;
  QString t = trimBlanks(text);
  if (t.isEmpty() || t.startsWith(u';')) return p;
  if (t.startsWith(u'[')) {
    qsizetype close = t.lastIndexOf(u']');
    if (close > 0) {
      p.kind = Kind::Section;
      p.name = trimBlanks(QStringView(t).mid(1, close - 1));
      return p;
    }
  }
  qsizetype eq = t.indexOf(u'=');
  if (eq <= 0) return p;
  p.name = trimBlanks(QStringView(t).left(eq));
  if (p.name.isEmpty()) return p;
  p.kind = Kind::Key;
  p.value = trimBlanks(QStringView(t).mid(eq + 1));
  return p;
}

bool sameName(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Where a section and a key stand in the file. Only the first section of a name counts,
// and in it the first line of the key.
struct Location {
  qsizetype section = -1;     // index of the section line
  qsizetype key = -1;         // index of the key line
  qsizetype lastContent = -1; // last non-blank line of the section (the header at least)
  Parsed keyLine;
};

void parseLines(const Doc& doc) {
  if (doc.parsed.size() == doc.lines.size()) return;
  doc.parsed.clear();
  doc.blank.clear();
  doc.parsed.reserve(doc.lines.size());
  doc.blank.reserve(doc.lines.size());
  for (const Line& l : doc.lines) {
    const QString text = decode(doc, l.raw);
    doc.parsed.append(parse(text));
    doc.blank.append(trimBlanks(text).isEmpty());
  }
}

Location locate(const Doc& doc, const QString& section, const QString& key) {
  Location loc;
  const QString wantSection = trimBlanks(section);
  const QString wantKey = trimBlanks(key);
  parseLines(doc);
  for (qsizetype i = 0; i < doc.lines.size(); ++i) {
    const Parsed& p = doc.parsed[i];
    if (p.kind == Kind::Section) {
      if (loc.section >= 0) break;  // end of the wanted section
      if (sameName(p.name, wantSection)) {
        loc.section = i;
        loc.lastContent = i;
      }
      continue;
    }
    if (loc.section < 0) continue;
    if (!doc.blank[i]) loc.lastContent = i;
    if (p.kind == Kind::Key && loc.key < 0 && sameName(p.name, wantKey)) {
      loc.key = i;
      loc.keyLine = p;
    }
  }
  return loc;
}

std::optional<QString> rawValue(const Doc& doc, const QString& section, const QString& key) {
  if (!doc.exists) return std::nullopt;
  Location loc = locate(doc, section, key);
  if (loc.key < 0) return std::nullopt;
  QString v = loc.keyLine.value;
  // A value in matching quotes is delivered without them.
  if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
    v = v.mid(1, v.size() - 2);
  return v;
}

bool hasLineBreak(const QString& s) {
  return s.contains(u'\r') || s.contains(u'\n');
}

// A windows-1252 file stays so unless the text has characters that encoding lacks: then the
// whole file becomes UTF-8, which the reader takes first, rather than losing them.
void prepareEncoding(Doc& doc, const QString& text) {
  if (!doc.cp1252) return;
  QStringEncoder enc("windows-1252");
  QByteArray ignored = enc(text);
  if (!enc.hasError()) return;
  for (Line& l : doc.lines) l.raw = decode(doc, l.raw).toUtf8();
  doc.cp1252 = false;
}

QByteArray encode(const Doc& doc, const QString& text) {
  if (!doc.cp1252) return text.toUtf8();
  QStringEncoder enc("windows-1252");
  return enc(text);
}

QString stringValue(const Doc& doc, const QString& section, const QString& key, const QString& def, int limit) {
  QString v;
  if (auto found = rawValue(doc, section, key)) {
    v = *found;
  } else {
    v = def;
    while (!v.isEmpty() && v.back() == u' ') v.chop(1);
  }
  if (limit >= 0 && v.size() > limit) v.truncate(limit);
  return v;
}

long long intValue(const Doc& doc, const QString& section, const QString& key, long long def) {
  auto found = rawValue(doc, section, key);
  if (!found || found->isEmpty()) return def;
  const QString& v = *found;
  qsizetype i = 0;
  bool negative = false;
  if (i < v.size() && (v[i] == u'+' || v[i] == u'-')) negative = v[i++] == u'-';
  // Saturates well outside any range the program accepts.
  constexpr long long kLimit = std::numeric_limits<long long>::max() / 10 - 10;
  long long n = 0;
  for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i) {
    if (n < kLimit) n = n * 10 + (v[i].unicode() - u'0');
  }
  return negative ? -n : n;
}

}  // namespace

QString getString(const QString& file, const QString& section, const QString& key,
                  const QString& def, int limit) {
  return stringValue(load(file), section, key, def, limit);
}

long long getInt(const QString& file, const QString& section, const QString& key, long long def) {
  return intValue(load(file), section, key, def);
}

bool hasKey(const QString& file, const QString& section, const QString& key) {
  return rawValue(load(file), section, key).has_value();
}

struct Document::Doc {
  ini::Doc doc;
};

std::optional<Document> Document::read(const QString& file) {
  Document d;
  auto held = std::make_shared<Doc>();
  held->doc = load(file);
  if (!held->doc.exists) return std::nullopt;
  d.doc_ = std::move(held);
  return d;
}

Document Document::fromBytes(const QByteArray& bytes) {
  Document d;
  auto held = std::make_shared<Doc>();
  held->doc = parseBytes(bytes);
  d.doc_ = std::move(held);
  return d;
}

QString Document::getString(const QString& section, const QString& key, const QString& def, int limit) const {
  return stringValue(doc_->doc, section, key, def, limit);
}

long long Document::getInt(const QString& section, const QString& key, long long def) const {
  return intValue(doc_->doc, section, key, def);
}

bool Document::hasKey(const QString& section, const QString& key) const {
  return rawValue(doc_->doc, section, key).has_value();
}

bool writeString(const QString& file, const QString& section, const QString& key, const QString& value) {
  const QString sec = trimBlanks(section);
  const QString k = trimBlanks(key);
  // A line break would split the entry and put foreign lines into the file.
  if (sec.isEmpty() || k.isEmpty() || hasLineBreak(sec) || hasLineBreak(k) || hasLineBreak(value) ||
      sec.contains(u']') || k.contains(u'=') || k.startsWith(u'[') || k.startsWith(u';'))
    return false;

  Doc doc = load(file);
  if (!doc.exists && QFile::exists(file)) return false;  // there but unreadable
  Location loc = locate(doc, sec, k);
  prepareEncoding(doc, sec + k + value);

  if (loc.key >= 0) {
    Line& line = doc.lines[loc.key];
    if (loc.keyLine.value == value) return true;  // already so: leave the file untouched
    // The key keeps its spelling and indentation; only the value changes.
    QString text = decode(doc, line.raw);
    qsizetype eq = text.indexOf(u'=');
    QString head = text.left(eq);
    while (!head.isEmpty() && isBlank(head.back())) head.chop(1);
    QByteArray raw = encode(doc, head + u'=' + value);
    doc.lines[loc.key].raw = raw;
  } else if (loc.section >= 0) {
    Line added{encode(doc, k + u'=' + value), doc.eol};
    Line& before = doc.lines[loc.lastContent];
    if (before.eol.isEmpty()) before.eol = doc.eol;
    else if (before.eol == "\r") before.eol = "\r\n";
    doc.lines.insert(loc.lastContent + 1, added);
  } else {
    if (!doc.lines.isEmpty() && doc.lines.back().eol.isEmpty()) doc.lines.back().eol = doc.eol;
    else if (!doc.lines.isEmpty() && doc.lines.back().eol == "\r") doc.lines.back().eol = "\r\n";
    QByteArray header = encode(doc, u'[' + sec + u']');
    QByteArray entry = encode(doc, k + u'=' + value);
    doc.lines.append(Line{header, doc.eol});
    doc.lines.append(Line{entry, doc.eol});
  }

  QByteArray out = doc.bom;
  for (const Line& l : doc.lines) out += l.raw + l.eol;
  // A windows-1252 file whose last bytes that are no UTF-8 were just replaced would read as
  // UTF-8 next time and change its other values: such a file becomes UTF-8 as a whole.
  if (doc.cp1252 && utf8Kind(out.mid(doc.bom.size())) == Utf8::MultiByte) {
    out = doc.bom;
    for (const Line& l : doc.lines) out += decode(doc, l.raw).toUtf8() + l.eol;
  }

  QSaveFile f(file);
  f.setDirectWriteFallback(true);  // a folder that allows no new files, but a writable file
  if (!f.open(QIODevice::WriteOnly)) return false;
  if (f.write(out) != out.size()) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

}  // namespace ini
