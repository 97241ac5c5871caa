#pragma once
// A program folder in a temporary directory (template, database, help, settings file) and a
// main window started in it, with every message box answered and recorded.
#include "state/MainState.h"
#include "app/Settings.h"
#include "records/VehicleDb.h"
#include "app/frmSplash.h"
#include "app/main_win.h"
#include "platform/msgbox.h"
#include "platform/shell.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class ProgramFolder {
 public:
  // `sub`: a folder below the temporary directory (for long program paths).
  explicit ProgramFolder(const QString& sub = QString()) {
    path = sub.isEmpty() ? tmp.path() : tmp.path() + "/" + sub;
    QDir().mkpath(path + "/DB");
    velkor::writeTemplate(path + "/EMPTY.MDB");
    QFile::copy(path + "/EMPTY.MDB", dbFile());
  }
  QString dbFile() const { return path + "/DB/VELKORV3.MDB"; }
  QString iniFile() const { return path + "/VELKOR.INI"; }
  void addHelp() const {
    QDir().mkpath(path + "/HELP");
    write(path + "/HELP/index.html", "<html><body>Hilfe</body></html>");
  }
  void writeIni(const QByteArray& text) const { write(iniFile(), text); }
  static void write(const QString& file, const QByteArray& text) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  // Adds a vehicle to a database file (the program's own database by default).
  struct Vehicle {
    QVariant adr;
    QString sname;
    QVariant coll;
    QByteArray cv;           // set 1 values
    QVariant manuf;
  };
  void addVehicles(const QList<Vehicle>& vehicles, QString file = QString()) const {
    if (file.isEmpty()) file = dbFile();
    auto db = dao::Database::open(file);
    for (const auto& v : vehicles)
      db->Execute("INSERT INTO LOCO_DAT (DC_ADR, ST_SNAME, DC_COLL, DC_CV, DC_MANUF, DC_TYPE) VALUES (?, ?, ?, ?, ?, 1)",
                  {v.adr, v.sname, v.coll, v.cv.isNull() ? QVariant() : QVariant(v.cv), v.manuf});
    db->Close();
  }
  static qint64 vehicleCount(const QString& file) {
    auto db = dao::Database::open(file);
    const qint64 n = db->scalar("SELECT COUNT(*) FROM LOCO_DAT").toLongLong();
    db->Close();
    return n;
  }

  QTemporaryDir tmp;
  QString path;
};

class MainWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    msgbox::setBeepHook([this] { ++beeps; });
    previousOpener = shell::setOpener([this](const QUrl& u) {
      opened << u;
      return true;
    });
  }
  void TearDown() override {
    if (win) win->hide();
    win.reset();
    main_win::setFileDialog({});
    if (frmEntry* s = currentSplash()) s->close();
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto& d = velkor::mainData();
    for (dao::DataControl* c : {&d.Data1, &d.Data2, &d.datFTypes, &d.datLines, &d.datEras, &d.datManufs, &d.datMotors,
                                &d.datDcManufs, &d.datDcDecoders})
      c->Close();
    msgbox::setBeepHook({});
    shell::setOpener(previousOpener);
  }
  // A main window started in `folder`; `loaded` tells what Form_Load returned. `ahead`: its
  // database opened ahead, as the program does while the window is built.
  main_win& start(const ProgramFolder& folder, bool ahead = false) {
    if (ahead) velkor::openDatabaseAhead(velkor::startupDatabase(folder.path));
    win = std::make_unique<main_win>();
    loaded = win->Form_Load(folder.path);
    return *win;
  }
  dao::Recordset& data1() { return velkor::mainData().Data1.Recordset(); }

  msgbox::Recorder answers;  // every box answered with its default button unless queued
  std::unique_ptr<main_win> win;
  bool loaded = false;
  int beeps = 0;
  QList<QUrl> opened;
  shell::Opener previousOpener;
};
