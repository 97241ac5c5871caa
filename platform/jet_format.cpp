// What the program knows of the Access file format without libmdb: the header, the column
// type codes, and the names of converted copies.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/jet.h"
#include "platform/jet_internal.h"

namespace jet {

dao::FieldType fieldType(int mdbType) {
  switch (mdbType) {
    case colBool: return dao::FieldType::Boolean;
    case colByte: return dao::FieldType::Byte;
    case colInt: return dao::FieldType::Integer;
    case colLongInt: return dao::FieldType::Long;
    case colMoney: return dao::FieldType::Currency;
    case colFloat: return dao::FieldType::Single;
    case colDouble: return dao::FieldType::Double;
    case colDateTime: return dao::FieldType::Date;
    case colBinary: return dao::FieldType::Binary;
    case colText: return dao::FieldType::Text;
    case colOle: return dao::FieldType::LongBinary;
    case colMemo: return dao::FieldType::Memo;
    case colRepId: return dao::FieldType::Text;
    case colNumeric: return dao::FieldType::Double;
    case colComplex: return dao::FieldType::Long;
    default: return dao::FieldType::Unknown;
  }
}

Version probe(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return Version::None;
  const QByteArray head = f.read(0x18);
  if (head.size() < 0x18) return Version::None;
  const QByteArray magic = head.mid(4, 15);
  if (magic != QByteArrayLiteral("Standard Jet DB") && magic != QByteArrayLiteral("Standard ACE DB")) return Version::None;
  switch (static_cast<unsigned char>(head[0x14])) {
    case 0: return Version::Jet3;
    case 1: return Version::Jet4;
    default: return Version::Ace;
  }
}

QString sqliteType(const Column& c) {
  switch (c.mdbType) {
    case colBool: return QStringLiteral("BOOLEAN");
    case colByte: return QStringLiteral("TINYINT");
    case colInt: return QStringLiteral("SMALLINT");
    case colLongInt: case colComplex: return QStringLiteral("INTEGER");
    case colMoney: return QStringLiteral("CURRENCY");
    case colFloat: return QStringLiteral("FLOAT");
    case colDouble: return QStringLiteral("DOUBLE");
    case colDateTime: return QStringLiteral("DATETIME");
    case colBinary: return QStringLiteral("VARBINARY(%1)").arg(c.size);
    case colText: return QStringLiteral("VARCHAR(%1) COLLATE NOCASE").arg(c.size);
    case colOle: return QStringLiteral("BLOB");
    case colMemo: return QStringLiteral("TEXT COLLATE NOCASE");
    case colRepId: return QStringLiteral("VARCHAR(38)");
    case colNumeric: return QStringLiteral("DECIMAL");
    default: return QStringLiteral("BLOB");
  }
}

QString convertedName(const QString& jetPath) {
  const QFileInfo fi(jetPath);
  const QString suffix = fi.suffix().isEmpty() ? QStringLiteral("MDB") : fi.suffix();
  const QString base = fi.dir().filePath(fi.completeBaseName() + QStringLiteral("-konvertiert"));
  QString name = base + u'.' + suffix;
  for (int n = 2; QFileInfo::exists(name); ++n) name = base + u'-' + QString::number(n) + u'.' + suffix;
  return name;
}

}  // namespace jet
