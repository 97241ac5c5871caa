#pragma once
// A program folder with the template and a vehicle database made from it, the shared state at
// its start values, and every message box answered and recorded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "state/MainState.h"
#include "app/VehicleDb.h"
#include "app/dlgLookupGrid.h"
#include "platform/msgbox.h"
#include "tests/app/test_progdir_fixture.h"

namespace hktest {

class HousekeepingTest : public apptest::ProgramFolderTest {
 protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    if (HasFatalFailure()) return;
    dbPath = dir.filePath("DB/VELKORV3.MDB");
    ASSERT_TRUE(QFile::copy(dir.filePath("EMPTY.MDB"), dbPath));
    QFile::setPermissions(dbPath, QFile::permissions(dbPath) | QFileDevice::WriteOwner);
    velkor::state().dbFilename = dbPath;
  }

  // Runs statements on the database through a connection of its own.
  void exec(const QString& sql, const QVariantList& params = {}) {
    auto db = dao::Database::open(dbPath);
    db->Execute(sql, params);
    db->Close();
  }
  QVariant scalar(const QString& sql, const QVariantList& params = {}) {
    auto db = dao::Database::open(dbPath);
    const QVariant v = db->scalar(sql, params);
    db->Close();
    return v;
  }
  int count(const QString& sql, const QVariantList& params = {}) { return scalar(sql, params).toInt(); }

  QString path(const QString& rel) const { return QDir(dir.path()).filePath(rel); }
  bool exists(const QString& rel) const { return QFileInfo::exists(path(rel)); }
  void mkdir(const QString& rel) { ASSERT_TRUE(QDir().mkpath(path(rel))); }
  void write(const QString& rel, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path(rel)).path());
    QFile f(path(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
  }
  QByteArray read(const QString& rel) const {
    QFile f(path(rel));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // The names in the grid's second column, top to bottom, and the row of one of them (-1: none).
  static QStringList names(const velkor::LookupGrid& g) {
    QStringList out;
    for (int r = 0; r < g.recordCount(); ++r) out << g.text(r, 1);
    return out;
  }
  static int rowOf(const velkor::LookupGrid& g, const QString& name) {
    for (int r = 0; r < g.recordCount(); ++r)
      if (g.text(r, 1) == name) return r;
    return -1;
  }

  // Runs `action` on the next modal dialog once it is up (tests of menu commands that exec()).
  static void onModal(std::function<void(QWidget*)> action) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w) return;
      timer->stop();
      timer->deleteLater();
      action(w);
    });
    timer->start();
  }

  QString dbPath;
  msgbox::Recorder rec;
};

}  // namespace hktest
