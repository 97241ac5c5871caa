// Access vehicle databases converted into new SQLite files, and previous-version vehicle rows
// mapped into the current vehicle table.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "records/VehicleDb.h"
#include "platform/jet.h"

namespace velkor {

// The order of steps matters: the source is read before any file is created, the tables exist
// before rows are copied in, and the new database is closed before it is renamed to the path that
// is returned.
QString convertJetDatabase(const QString& jetPath) {
  auto source = jet::Snapshot::read(jetPath);
  const QString target = jet::convertedName(jetPath);
  // Built under a temporary name first, so that a failure leaves no half-filled database.
  const QString temp = target + QStringLiteral(".%1.tmp").arg(QCoreApplication::applicationPid());
  // The process id keeps two running programs from sharing a temporary name. This check stands
  // before the try block, so the cleanup there cannot delete a file that this call did not create.
  if (QFileInfo::exists(temp))
    throw dao::Error(dao::errCannotOpen, QStringLiteral("Datei '%1' existiert bereits.").arg(temp));
  try {
    auto db = dao::Database::create(temp);
    createSchema(*db);
    // Record numbers the vehicle table cannot take (missing, 0, taken twice) are numbered anew.
    jet::copyInto(*source, *db, {QStringLiteral("LOCO_DAT"), QStringLiteral("DC_RECNO")});
    // Closing inside the try block lets an error on close remove the temporary file too, and some
    // systems refuse to rename a file that is still open.
    db->Close();
  } catch (...) {
    QFile::remove(temp);
    throw;
  }
  // An existing target is never overwritten. It ends like a failed rename: the temporary file is
  // removed and the caller gets the error.
  if (QFileInfo::exists(target) || !QFile::rename(temp, target)) {
    QFile::remove(temp);
    throw dao::Error(dao::errCannotOpen, QStringLiteral("Datei '%1' kann nicht angelegt werden.").arg(target));
  }
  return target;
}

PreviousVersionRows openPreviousVersionRows(const QString& path, const std::function<bool()>& cancelled) {
  PreviousVersionRows out;
  if (dao::fileFormat(path) == dao::FileFormat::Jet) {
    // The rows keep the copy of the file open.
    auto file = jet::Snapshot::read(path, cancelled);
    // Members are destroyed in reverse order, so the row reader goes before the snapshot it was
    // made from. Keep `file` declared first.
    struct Rows : dao::RowSource {
      std::shared_ptr<jet::Snapshot> file;
      std::unique_ptr<dao::RowSource> rows;
      QStringList columns() const override { return rows->columns(); }
      bool next(QVector<QVariant>& row) override { return rows->next(row); }
    };
    auto r = std::make_unique<Rows>();
    // The count and the reader are taken before the move below, which leaves the local pointer
    // empty.
    out.count = file->rowCount(QStringLiteral("LOCO_DAT"));
    r->rows = file->rows(QStringLiteral("LOCO_DAT"));
    r->file = std::move(file);
    out.rows = std::move(r);
    return out;
  }
  auto db = dao::Database::open(path, dao::OpenMode::ReadOnly);
  auto rs = db->OpenRecordset(QStringLiteral("LOCO_DAT"), dao::RecordsetType::Snapshot);
  out.count = rs->RecordCount();
  out.rows = std::make_unique<dao::RecordsetRows>(rs);
  return out;
}

// Fields outside the range table are ignored, and the first value that does not fit ends the
// check.
bool previousVersionValuesFit(const QList<QPair<QString, QVariant>>& values) {
  struct Range {
    const char* field;
    double low, high;
  };
  static const Range ranges[] = {{"DC_MANUF", 0, 255}, {"ST_GROUP", 0, 99}, {"FZ_MAXSPEED", 0, 999}};
  for (const auto& [field, v] : values) {
    for (const Range& r : ranges) {
      if (field.compare(QLatin1String(r.field), Qt::CaseInsensitive) != 0) continue;
      // A missing, null or blank value counts as fitting; the break goes on to the next field.
      if (!v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty())) break;
      // Bytes are refused here because QVariant would otherwise convert digits held in them to a
      // number.
      if (v.typeId() == QMetaType::QByteArray) return false;
      bool ok = false;
      const double d = v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
      // Text such as "nan" or "inf" parses as a number, so success alone is not enough. For
      // ST_GROUP, 99 fits, while 99.5 and 100 do not.
      if (!ok || !std::isfinite(d) || d != std::floor(d) || d < r.low || d > r.high) return false;
    }
  }
  return true;
}

QByteArray cvSetBytes(const QVariant& field) {
  QByteArray b = field.isValid() ? field.toByteArray() : QByteArray();
  // A 3-byte field gains 1022 zero bytes and a 2000-byte field loses its last 975.
  b.resize(1025, '\0');
  return b;
}

// Later writes replace earlier ones, so the order is defaults, then source fields, then the CV
// sets.
QList<QPair<QString, QVariant>> mapPreviousVersionRow(const QStringList& columns, const QVector<QVariant>& row,
                                                      int recordNumber, const QStringList& targetColumns) {
  auto targetName = [&](const QString& name) -> QString {
    for (const QString& t : targetColumns)
      if (t.compare(name, Qt::CaseInsensitive) == 0) return t;
    return QString();
  };
  // 32767 is the largest signed 16-bit number; 32768 throws.
  if (recordNumber > 32767 || recordNumber < 1)
    throw dao::Error(dao::errNumericOverflow, QStringLiteral("Überlauf der Datensatznummer (%1).").arg(recordNumber));
  int adr = -1;
  for (int i = 0; i < columns.size(); ++i)
    if (columns[i].compare(QLatin1String("DC_ADR"), Qt::CaseInsensitive) == 0) adr = i;
  // A row too short to reach the address column also yields an invalid value and throws; address 0
  // passes.
  if (adr < 0 || !row.value(adr).isValid())
    throw dao::Error(dao::errNoCurrentRecord, QStringLiteral("Datensatz ohne Adresse."));

  QList<QPair<QString, QVariant>> out;
  // Replaces a field's value in place, ignoring case, so that each field appears once in the
  // result.
  auto set = [&](const QString& field, const QVariant& v) {
    for (auto& p : out)
      if (p.first.compare(field, Qt::CaseInsensitive) == 0) {
        p.second = v;
        return;
      }
    out.append({field, v});
  };
  set(QStringLiteral("DC_RECNO"), recordNumber);
  set(QStringLiteral("DC_COLL"), QString(""));
  for (int i = 0; i < columns.size(); ++i) {
    if (columns[i].compare(QLatin1String("DC_RECNO"), Qt::CaseInsensitive) == 0) continue;
    const QString t = targetName(columns[i]);
    if (t.isEmpty())
      throw dao::Error(dao::errItemNotFound, QStringLiteral("Element in dieser Auflistung nicht gefunden (%1).").arg(columns[i]));
    set(t, row.value(i));
  }
  // A missing name also reads as empty text; the type check leaves it missing.
  for (auto& p : out)
    if (p.first == QLatin1String("FZ_LNAME") && p.second.typeId() == QMetaType::QString && p.second.toString().isEmpty())
      p.second = QStringLiteral("...");
  // A field the source lacks comes back invalid, which cvSetBytes turns into 1025 zeros.
  auto field = [&](const char* name) {
    for (const auto& p : out)
      if (p.first.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return p.second;
    return QVariant();
  };
  set(QStringLiteral("DC_CV"), cvSetBytes(field("DC_CV")));
  set(QStringLiteral("DC_CV_ST"), cvSetBytes(field("DC_CV_ST")));
  set(QStringLiteral("DC_CV_NAME"), QStringLiteral("Set 1"));
  const QByteArray empty(1025, '\0');
  // Set 1 uses the names without a number, so k = 1 fills DC_CV_1 and DC_CV_1_ST and names them
  // "Set 2".
  for (int k = 1; k <= 4; ++k) {
    set(QStringLiteral("DC_CV_%1").arg(k), empty);
    set(QStringLiteral("DC_CV_%1_ST").arg(k), empty);
    set(QStringLiteral("DC_CV_NAME_%1").arg(k), QStringLiteral("Set %1").arg(k + 1));
  }
  return out;
}

}  // namespace velkor
