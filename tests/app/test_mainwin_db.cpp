// The menu commands "Datenbank ö&ffnen..." and "&Neue Datenbank anlegen..." with their dialogs.
#include "test_mainwin_fixture.h"
#include "tests/support/KeyInput.h"

using velkor::mainData;
using velkor::state;

namespace {

class DbCommands : public MainWinTest {
 protected:
  void SetUp() override {
    MainWinTest::SetUp();
    folder.addHelp();
    folder.addVehicles({{5, "ERST", "A", {}, QVariant()}, {6, "ZWEI", "A", {}, QVariant()}});
    main_win& w = start(folder);
    ASSERT_TRUE(loaded);
    w.show();
    main_win::setFileDialog([this](QWidget*, const main_win::FileDialogRequest& r) {
      requests << r;
      return answer;
    });
  }
  // Another database with one vehicle.
  QString otherDatabase(const QString& name, int adr) {
    const QString file = folder.tmp.path() + "/" + name;
    QFile::copy(folder.path + "/EMPTY.MDB", file);
    folder.addVehicles({{adr, "ANDERS", QVariant(), {}, QVariant()}}, file);
    return file;
  }
  void expectStillOnTheProgramDatabase() {
    EXPECT_EQ(state().dbFilename, folder.dbFile());
    EXPECT_EQ(win->windowTitle(), "V.E.l.Kor. V3.50 - VELKORV3.MDB");
    auto& d = mainData();
    for (dao::DataControl* c : {&d.Data1, &d.Data2, &d.datFTypes, &d.datLines, &d.datEras, &d.datManufs,
                                &d.datMotors, &d.datDcManufs, &d.datDcDecoders})
      EXPECT_EQ(c->DatabaseName(), folder.dbFile());
    ASSERT_TRUE(d.Data1.hasRecordset());
    EXPECT_EQ(data1().RecordCount(), 2);
    EXPECT_EQ(win->dc_adr->text(), "5");
    EXPECT_EQ(win->Data1->caption(), "Satz  1 von  2");
  }

  ProgramFolder folder;
  QList<main_win::FileDialogRequest> requests;
  QString answer;
};

TEST_F(DbCommands, OpenAnotherDatabase) {
  answer = otherDatabase("Anlage.mdb", 77);
  win->mnuDbOpen->trigger();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].title, "Datenbank öffnen");
  EXPECT_EQ(requests[0].filter, "Access-Datenbanken|*.mdb|Alle Dateien (*.*)|*.*");
  EXPECT_TRUE(requests[0].fileName.isEmpty());
  EXPECT_EQ(requests[0].startDir, folder.path + "/DB");
  EXPECT_FALSE(requests[0].save);
  EXPECT_EQ(state().dbFilename, answer);
  EXPECT_EQ(win->windowTitle(), "V.E.l.Kor. V3.50 - Anlage.mdb");
  EXPECT_EQ(win->dc_adr->text(), "77");
  EXPECT_EQ(win->Data1->caption(), "Satz  1 von  1");
  EXPECT_EQ(mainData().datFTypes.DatabaseName(), answer);
}

TEST_F(DbCommands, CancelledDialogChangesNothing) {
  answer.clear();
  win->mnuDbOpen->trigger();
  win->mnuDbNew->trigger();
  EXPECT_EQ(requests.size(), 2);
  EXPECT_TRUE(answers.texts().isEmpty());
  expectStillOnTheProgramDatabase();
}

TEST_F(DbCommands, FailedOpenKeepsThePreviousDatabaseCompletely) {
  answer = folder.tmp.path() + "/kaputt.mdb";
  ProgramFolder::write(answer, "keine Datenbank");
  win->mnuDbOpen->trigger();
  expectStillOnTheProgramDatabase();

  // A file that does not exist: the message, and again nothing changes.
  answers.clear();
  answer = folder.tmp.path() + "/fehlt.mdb";
  win->mnuDbOpen->trigger();
  EXPECT_EQ(answers.texts(), QStringList{"Datenbankdatei " + answer +
                                         " nicht gefunden\roder Zugriff nicht möglich!\r"
                                         "Programmneuinstallation kann erforderlich sein."});
  expectStillOnTheProgramDatabase();
}

// The three damaged Access files, an Access file of another kind and a text file: each refused
// in German, the database and the record the user was typing as they were, the window working.
TEST_F(DbCommands, FilesThatCannotBeOpenedAreRefusedAndTheTypedRecordStays) {
  const QString fixtures = QStringLiteral(VELKOR_MDB_FIXTURES);
  struct Case {
    QString file;
    QString why;
  };
  const QString text = folder.tmp.path() + "/notiz.mdb";
  ProgramFolder::write(text, "Einkaufsliste\n");
  const Case cases[] = {
      {fixtures + "/damaged/hostile-loco.mdb", " ist beschädigt oder keine Access-Datenbank."},
      {fixtures + "/damaged/nullmap.mdb", " ist beschädigt oder keine Access-Datenbank."},
      {fixtures + "/damaged/hang.mdb", " ist beschädigt oder keine Access-Datenbank."},
      {fixtures + "/datetest-jet4.mdb", " ist keine Fahrzeug-Datenbank."},
      {text, " ist keine Fahrzeug-Datenbank."},
  };
  QApplication::setActiveWindow(win.get());
  win->fz_lname->setFocus(Qt::MouseFocusReason);
  QCoreApplication::processEvents();
  keyinput::typeKeys("Krokodil");
  for (const Case& c : cases) {
    answers.clear();
    answer = c.file;
    win->mnuDbOpen->trigger();
    EXPECT_EQ(answers.texts(), QStringList{"Die Datei " + c.file + c.why});
    expectStillOnTheProgramDatabase();
    EXPECT_EQ(win->fz_lname->text(), "Krokodil");
    EXPECT_TRUE(win->mnuDbOpen->isEnabled());
    EXPECT_TRUE(win->centralWidget()->isEnabled());
  }
  EXPECT_EQ(data1().value("FZ_LNAME").toString(), "Krokodil");  // stored before the dialog, as always
  mainData().Data1.navigate(dao::ActionMoveNext);
  EXPECT_EQ(win->dc_adr->text(), "6");
}

TEST_F(DbCommands, RefusedPendingEditStopsBeforeTheDialog) {
  data1().Edit();
  win->dc_adr->setText("0");
  mainData().Data1.setDataChanged(true);
  answer = otherDatabase("Anlage.mdb", 77);
  win->mnuDbOpen->trigger();
  win->mnuDbNew->trigger();
  EXPECT_TRUE(requests.isEmpty());
  EXPECT_EQ(answers.texts(), QStringList({"Adresse ungültig", "Adresse ungültig"}));
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditInProgress);
  EXPECT_EQ(state().dbFilename, folder.dbFile());
}

TEST_F(DbCommands, NewDatabaseFromTheTemplate) {
  answer = folder.path + "/DB/Zweitanlage";
  win->mnuDbNew->trigger();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].title, "Neue Datenbank anlegen");
  EXPECT_EQ(requests[0].fileName, "NEUE_DB.MDB");
  EXPECT_EQ(requests[0].startDir, folder.path + "/DB");
  EXPECT_TRUE(requests[0].save);
  EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(" | ").toStdString();
  EXPECT_TRUE(QFileInfo::exists(answer + ".MDB"));
  EXPECT_EQ(state().dbFilename, answer + ".MDB");
  EXPECT_EQ(win->windowTitle(), "V.E.l.Kor. V3.50 - Zweitanlage.MDB");
  EXPECT_EQ(win->Data1->caption(), "neuer Satz");
  EXPECT_EQ(state().cvval, QByteArray(velkor::kCvSetSize, 0));
  EXPECT_EQ(state().dcManuf, 0);
}

TEST_F(DbCommands, ExistingFileIsNeverOverwritten) {
  answer = otherDatabase("Anlage.mdb", 77);
  const QByteArray before = [&] {
    QFile f(answer);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  win->mnuDbNew->trigger();
  EXPECT_EQ(answers.texts(),
            QStringList{"Datenbankdatei " + answer + " exisitiert bereits\roder Zugriff nicht möglich!"});
  QFile f(answer);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
  expectStillOnTheProgramDatabase();
}

TEST_F(DbCommands, FailedCopyReportsAndKeepsThePreviousDatabase) {
  answer = folder.tmp.path() + "/gibt/es/nicht/Neu.mdb";
  win->mnuDbNew->trigger();
  EXPECT_EQ(answers.texts(), QStringList{"Fehler beim Kopieren der Datenbank!"});
  EXPECT_GE(beeps, 1);
  expectStillOnTheProgramDatabase();
}

}  // namespace

namespace {

// The housekeeping commands hang on the menus and are ready to be chosen in browse mode.
TEST_F(DbCommands, HousekeepingCommandsAreOnTheMenus) {
  for (QAction* a : {win->mnuImpDec, win->mnuUpdDB, win->mnuDcManufValues, win->mnuDcTypeValues,
                     win->mnuFzTypeValues, win->mnuLineValues, win->mnuEraValues, win->mnuManufValues,
                     win->mnuMotorValues})
    EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();

  answers.clear();
  answers.queue(msgbox::Answer::Cancel);
  win->mnuUpdDB->trigger();
  ASSERT_FALSE(answers.texts().isEmpty());
  EXPECT_EQ(answers.texts().first(), "Neue Decoderhersteller und -typen einspielen?");
}

}  // namespace

namespace {

// The firmware download hangs on the Parameter menu; with another station it says what is needed.
TEST_F(DbCommands, FirmwareCommandIsOnTheParameterMenu) {
  EXPECT_TRUE(win->mnuPara->actions().contains(win->mnuParaFirmware));
  EXPECT_EQ(win->mnuParaFirmware->text(), "MX1-Firm&ware einspielen...");
  EXPECT_TRUE(win->mnuParaFirmware->isEnabled());
  state().comType = velkor::LI100;
  answers.clear();
  win->mnuParaFirmware->trigger();
  EXPECT_EQ(answers.texts(), QStringList{"Diese Funktion ist nur mit dem Zimo MX1-2000-Basisgerät möglich.\r"
                                         "Stellen Sie den Gerätetyp unter Parameter | Optionen entsprechend ein."});
}

}  // namespace
