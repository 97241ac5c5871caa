#pragma once
// A program folder with the template and a vehicle database made from it, the shared state at
// its start values, and every message box answered and recorded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "state/MainState.h"
#include "records/VehicleDb.h"
#include "app/dlgLookupGrid.h"
#include "platform/msgbox.h"
#include "tests/app/test_progdir_fixture.h"
#include "tests/support/KeyInput.h"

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

  // The user at the keyboard: a dialog shown and active, keys to whatever has the focus.
  static void showActive(QWidget& w) {
    w.show();
    QApplication::setActiveWindow(&w);
    QCoreApplication::processEvents();
  }
  static void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { keyinput::press(key, mods); }
  static void typeKeys(const QString& text) { keyinput::typeKeys(text); }
  // A click on a cell: it becomes current and the grid has the focus.
  static void clickCell(velkor::LookupGrid& g, int row, int col) {
    const QModelIndex index = g.model()->index(row, col);
    g.scrollTo(index);
    QTest::mouseClick(g.viewport(), Qt::LeftButton, Qt::NoModifier, g.visualRect(index).center());
    QCoreApplication::processEvents();
  }
  // Every row of a table as text, to show that nothing changed.
  QStringList dump(const QString& table) {
    auto db = dao::Database::open(dbPath);
    auto rs = db->OpenRecordset("SELECT * FROM " + table + " ORDER BY rowid", dao::RecordsetType::Snapshot);
    QStringList out;
    for (; rs->hasCurrent(); rs->MoveNext()) {
      QStringList row;
      for (int i = 0; i < rs->Fields().size(); ++i) row << rs->value(i).toString();
      out << row.join('|');
    }
    rs->Close();
    db->Close();
    return out;
  }

  QString dbPath;
  msgbox::Recorder rec;
};

}  // namespace hktest
