#pragma once
// A vehicle database in a temporary folder, with vehicles given as field -> value maps, for the
// tests of printing and the exports.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>

#include "records/VehicleDb.h"
#include "tests/support/PdfText.h"
#include "platform/dao.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class VehicleFolder {
 public:
  VehicleFolder() {
    path = tmp.path();
    QDir().mkpath(path + "/DB");
    auto db = dao::Database::create(dbFile());
    velkor::createSchema(*db);
    velkor::fillTemplateRows(*db);
    db->Close();
  }
  QString dbFile() const { return path + "/DB/VELKORV3.MDB"; }
  // Vehicles as field -> value maps (DC_TYPE 1 unless given).
  void add(const QList<QVariantMap>& vehicles) const {
    auto db = dao::Database::open(dbFile());
    db->BeginTrans();
    for (QVariantMap v : vehicles) {
      if (!v.contains("DC_TYPE")) v["DC_TYPE"] = 1;
      QStringList marks(v.size(), "?");
      db->Execute("INSERT INTO LOCO_DAT (" + v.keys().join(',') + ") VALUES (" + marks.join(',') + ")", v.values());
    }
    db->CommitTrans();
    db->Close();
  }
  void execute(const QString& sql, const QVariantList& params = {}) const {
    auto db = dao::Database::open(dbFile());
    db->Execute(sql, params);
    db->Close();
  }
  std::shared_ptr<dao::Database> open() const { return dao::Database::open(dbFile(), dao::OpenMode::ReadOnly); }
  // First column of every row of a query, as text.
  QStringList column(const QString& sql, const QVariantList& params = {}) const {
    auto db = open();
    auto rs = db->OpenRecordset(sql, dao::RecordsetType::Snapshot, params);
    QStringList out;
    for (; !rs->Eof(); rs->MoveNext()) out << rs->value(0).toString();
    return out;
  }
  static void write(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  static QByteArray read(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir tmp;
  QString path;
};
