/*
 * Checks the names and numbers of manufacturers and decoder types, and turns accepted names into
 * paths below the program folder. The path functions test the name first and return an empty
 * string for a refused one, so callers must check for that. Otherwise findEntry looks for what is
 * already on disk in whatever case, and a new path is composed only when it finds nothing.
 */
#include "records/NameRule.h"

#include <QDir>
#include <QFileInfo>

#include "platform/vb.h"

namespace velkor::names {

const QString kForbiddenChars = QStringLiteral("^°!§$%&/()=?\\`´+*#':.;,<>|~{[]}");

NameCheck checkName(const QString& name) {
  if (name.size() < 1 || name.size() > 8) return NameCheck::BadLength;
  for (const QChar c : name)
    if (c == u'"' || kForbiddenChars.contains(c)) return NameCheck::BadChar;
  return NameCheck::Ok;
}

QString manufNameMessage(NameCheck check) {
  switch (check) {
    case NameCheck::BadLength:
      return QStringLiteral("Die Länge der Herstellerbezeichnung muß zwischen 1 und 8 Zeichen liegen!");
    case NameCheck::BadChar:
      return QStringLiteral("Die Herstellerbezeichnung enthält ungültige Zeichen!");
    default:
      return QString();
  }
}

QString decoderNameMessage(NameCheck check) {
  switch (check) {
    case NameCheck::BadLength:
      return QStringLiteral("Die Länge der Decoderbezeichnung muß zwischen 1 und 8 Zeichen liegen!");
    case NameCheck::BadChar:
      return QStringLiteral("Die Decoderbezeichnung enthält ungültige Zeichen!");
    default:
      return QString();
  }
}

// The range is tested after rounding: 255.4 becomes 255 and passes, 255.5 becomes 256 and is out
// of range, -0.5 becomes 0 and passes. On failure number keeps its old value.
NumberCheck checkManufNumber(const QString& cell, int* number) {
  if (!vb::IsNumeric(cell)) return NumberCheck::NotANumber;
  const auto value = vb::ParseGermanNumber(cell);
  if (!value) return NumberCheck::NotANumber;
  const double r = vb::RoundHalfEven(*value);
  if (r < 0 || r > 255) return NumberCheck::OutOfRange;
  if (number) *number = int(r);
  return NumberCheck::Ok;
}

namespace {
// A separator in the name would let QDir::filePath point outside the folder being searched.
bool plainFileName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0));
}
}  // namespace

QString findEntry(const QString& dir, const QString& name) {
  if (dir.isEmpty() || !plainFileName(name)) return QString();
  const QDir d(dir);
  // On a file system that ignores case this already succeeds for another spelling, and the path
  // then carries the caller's spelling.
  if (QFileInfo::exists(d.filePath(name))) return d.filePath(name);
  const QStringList entries =
      d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& e : entries)
    if (e.compare(name, Qt::CaseInsensitive) == 0) return d.filePath(e);
  return QString();
}

QString manufFolder(const QString& progDir, const QString& manufName) {
  if (!validName(manufName)) return QString();
  const QString found = findEntry(progDir, manufName);
  return found.isEmpty() ? QDir(progDir).filePath(manufName) : found;
}

QString existingManufFolder(const QString& progDir, const QString& manufName) {
  if (!validName(manufName)) return QString();
  const QString f = findEntry(progDir, manufName);
  // findEntry matches plain files too, hence the isDir test; an empty path fails it as well.
  return QFileInfo(f).isDir() ? f : QString();
}

QString decoderFile(const QString& progDir, const QString& manufName, const QString& decoderName) {
  if (!validName(decoderName)) return QString();
  const QString folder = manufFolder(progDir, manufName);
  if (folder.isEmpty()) return QString();
  // The suffix is added after the name check, because checkName refuses a dot.
  const QString file = decoderName + QStringLiteral(".dec");
  const QString found = findEntry(folder, file);
  return found.isEmpty() ? QDir(folder).filePath(file) : found;
}

}  // namespace velkor::names
