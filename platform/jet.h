#pragma once
// Reading Access (Jet 3 and Jet 4) files through libmdb from mdbtools. A Jet file is only ever
// read: converting one writes a new SQLite file beside it.
//
// Values: text and memo as QString (decoded by libmdb: Jet 3 from windows-1252, Jet 4 from
// UTF-16), numbers as int / qlonglong / double, currency and decimals as double, dates as
// QDateTime (UTC, the file's wall-clock time), yes/no as bool, binary and OLE columns as
// QByteArray; Null as an invalid QVariant.
#include "platform/dao.h"
#include "platform/dao_rows.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace jet {

enum class Version { None, Jet3, Jet4, Ace };
// The Jet version the header names; None for anything else (no libmdb needed).
Version probe(const QString& path);

struct Column {
  QString name;
  int mdbType = 0;        // libmdb's column type code
  int size = 0;           // declared width (text: characters)
  dao::FieldType type = dao::FieldType::Unknown;
};

class File {
 public:
  // Opens the file read-only. Throws dao::Error (3024 missing, 3343 not a Jet file).
  static std::shared_ptr<File> open(const QString& path);
  ~File();

  QString path() const;
  Version version() const;
  // The user tables (system tables left out), in catalogue order.
  QStringList tables() const;
  bool hasTable(const QString& table) const;  // case-insensitive
  // Columns of a table; throws dao::Error(3078) when there is no such table.
  QList<Column> columns(const QString& table) const;
  // The rows of a table in table order (the file stays open while the source lives).
  std::unique_ptr<dao::RowSource> rows(const QString& table) const;
  qint64 rowCount(const QString& table) const;

  struct Impl;

 private:
  explicit File(std::unique_ptr<Impl> d);
  std::shared_ptr<Impl> d;
};

// SQLite declared type for a Jet column (VARCHAR(n) for text, SMALLINT, BLOB, ...).
QString sqliteType(const Column& column);

// Copies every user table of `source` into `target`: into a table of the same name when the
// target has one (columns matched by name, others skipped), else into a new table made from the
// Jet columns. All in one transaction. Throws dao::Error.
void copyInto(const File& source, dao::Database& target);

// A free file name beside `jetPath` for its converted copy: <name>-konvertiert.MDB, then
// <name>-konvertiert-2.MDB, ... (an existing file is never chosen).
QString convertedName(const QString& jetPath);

}  // namespace jet
