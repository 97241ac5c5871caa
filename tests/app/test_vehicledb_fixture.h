#pragma once
// A program folder with a fresh template, the shared state at its start values, and every
// message box answered and recorded.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "state/MainState.h"
#include "records/VehicleDb.h"
#include "platform/msgbox.h"
#include "tests/app/test_progdir_fixture.h"

namespace vdbtest {

struct Vehicle {
  QVariant adr;
  QVariant coll;
  QString sname;
};

inline QByteArray digest(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

inline QString fixture(const char* name) {
  const QString p = QDir(QStringLiteral(VELKOR_MDB_FIXTURES)).filePath(QString::fromLatin1(name));
  return QFile::exists(p) ? p : QString();
}

class VehicleDbTest : public apptest::ProgramFolderTest {
 protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    if (HasFatalFailure()) return;
    resetHooks();
  }
  void TearDown() override {
    ProgramFolderTest::TearDown();
    resetHooks();
  }
  static void resetHooks() {
    velkor::resetRecordFormHooks();
    velkor::convertDbHook() = nullptr;
    velkor::databaseExaminer() = velkor::examineDatabase;
    velkor::jetConverter() = velkor::convertJetDatabase;
  }

  // A vehicle database from the template with the given vehicles.
  QString makeDb(const QString& name, const QList<Vehicle>& vehicles) {
    const QString path = QDir(dir.path()).filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(dir.filePath("EMPTY.MDB"), path));
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
    auto db = dao::Database::open(path);
    for (const auto& v : vehicles)
      db->Execute("INSERT INTO LOCO_DAT (DC_ADR, DC_COLL, ST_SNAME) VALUES (?, ?, ?)", {v.adr, v.coll, v.sname});
    db->Close();
    return path;
  }
  QString writeFile(const QString& name, const QByteArray& data) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return f.fileName();
  }
  static QString currentName() {
    return velkor::mainData().Data1.Recordset().value("ST_SNAME").toString();
  }

};

}  // namespace vdbtest
