#pragma once
// Stand-ins around the Access reader process: a file the program takes for an Access file, the
// copy a reader writes (with any content a test needs, no Access file required), and reader
// programs that misbehave.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include "platform/dao.h"
#include "platform/jet.h"
#include "platform/jet_internal.h"

namespace jettest {

// A file with an Access (Jet 3) header and nothing else a reader could use.
inline void writeJetHeader(const QString& path) {
  QByteArray head(0x800, '\0');
  head.replace(4, 15, "Standard Jet DB");
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(head);
}

struct Table {
  QString name;
  QList<jet::Column> columns;
  QList<QVector<QVariant>> rows;
};

// A copy in the layout the reader writes.
inline void writeCopy(const QString& path, const QList<Table>& tables, int version = int(jet::Version::Jet3)) {
  QFile::remove(path);
  auto db = dao::Database::create(path);
  db->Execute(QString::fromLatin1(jet::copy::kInfoTable));
  db->Execute(QString::fromLatin1(jet::copy::kTablesTable));
  db->Execute(QString::fromLatin1(jet::copy::kColumnsTable));
  for (int ti = 0; ti < tables.size(); ++ti) {
    const Table& t = tables[ti];
    QStringList defs, marks;
    for (int ci = 0; ci < t.columns.size(); ++ci) {
      const jet::Column& c = t.columns[ci];
      defs << jet::copy::columnName(ci) + u' ' + jet::sqliteType(c);
      marks << QStringLiteral("?");
      db->Execute("INSERT INTO jet_columns VALUES (?, ?, ?, ?, ?)", {ti, ci, c.name, c.mdbType, c.size});
    }
    db->Execute(QStringLiteral("CREATE TABLE %1 (%2)").arg(jet::copy::tableName(ti), defs.join(u',')));
    for (const auto& r : t.rows)
      db->Execute(QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(jet::copy::tableName(ti), marks.join(u',')),
                  QVariantList(r.begin(), r.end()));
    db->Execute("INSERT INTO jet_tables VALUES (?, ?, ?)", {ti, t.name, qlonglong(t.rows.size())});
  }
  db->Execute("INSERT INTO jet_info VALUES (?, ?, 1)", {version, qlonglong(tables.size())});
  db->Close();
}

inline jet::Column column(const QString& name, int type, int size = 0) {
  return jet::Column{name, type, size, jet::fieldType(type)};
}

// A reader program: a shell script that gets SOURCE and TARGET as $1 and $2.
inline QString writeReader(const QString& path, const QByteArray& body) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write("#!/bin/sh\n" + body + "\n");
  f.close();
  QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
  return path;
}

// Another reader program (and limits) for the life of the object.
class ReaderOverride {
 public:
  explicit ReaderOverride(const QString& program, const jet::Limits& limits = jet::Limits())
      : program_(jet::readerProgram()), limits_(jet::readerLimits()) {
    jet::setReaderProgram(program);
    jet::readerLimits() = limits;
  }
  ~ReaderOverride() {
    jet::setReaderProgram(program_);
    jet::readerLimits() = limits_;
  }
  ReaderOverride(const ReaderOverride&) = delete;
  ReaderOverride& operator=(const ReaderOverride&) = delete;

 private:
  QString program_;
  jet::Limits limits_;
};

}  // namespace jettest
