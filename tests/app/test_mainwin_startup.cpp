// Start-up of the main window in a program folder: help file, settings, database, caption.
#include "test_mainwin_fixture.h"

#include "app/frmSplash.h"
#include "platform/vb.h"
#include "comm/dlg_comm.h"

#include <QImage>
#include <QTest>
#include <QTimer>

using velkor::state;

// Texts in failure messages as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QString kNotFound = "Datenbankdatei %1 nicht gefunden\roder Zugriff nicht möglich!\r"
                          "Programmneuinstallation kann erforderlich sein.";

TEST_F(MainWinTest, FreshFolderStartsOnANewRecordWithTheFileNameInTheCaption) {
  ProgramFolder folder;
  folder.addHelp();
  main_win& w = start(folder);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(" | ").toStdString();
  EXPECT_EQ(w.windowTitle(), "V.E.l.Kor. V3.50 - VELKORV3.MDB");
  EXPECT_EQ(state().dbFilename, folder.dbFile());
  EXPECT_EQ(modInclude::progDir, folder.path);
  EXPECT_EQ(modInclude::iniFile, folder.path + "/VELKOR.INI");
  EXPECT_EQ(modInclude::bmpDir, folder.path);
  // An empty vehicle table: the form stands on a new record.
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditAdd);
  EXPECT_EQ(w.Data1->caption(), "neuer Satz");
  EXPECT_FALSE(state().dbInit);
  EXPECT_FALSE(state().dbRefresh);
  EXPECT_EQ(w.pos(), QPoint(vb::TwipsToPixelsX(800), vb::TwipsToPixelsY(640)));
  EXPECT_GT(state().ver, 6);
  EXPECT_FALSE(w.ToolTip->isVisible());
  EXPECT_FALSE(w.Timer1->isActive());
  // Start-up leaves the menu commands of this window in place, with their captions.
  EXPECT_EQ(w.mnuDbOpen->text(), "Datenbank ö&ffnen...");
  EXPECT_EQ(w.mnuDbNew->text(), "&Neue Datenbank anlegen...");
  EXPECT_EQ(w.mnuFileQuit->text(), "&Beenden");
  EXPECT_TRUE(w.mnuHelpContents->isEnabled());
  EXPECT_FALSE(w.mnuEditInsert->isEnabled());
}

TEST_F(MainWinTest, SplashIsUpBeforeTheDatabaseIsOpenedAndLeavesTheWindowTheKeyboard) {
  ProgramFolder folder;
  folder.addHelp();
  main_win& w = start(folder);
  ASSERT_TRUE(loaded);
  // Shown by the start-up itself, before the window: titled, centred on where the window will be.
  frmEntry* s = currentSplash();
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->isVisible());
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(s->lblTitle->text(), "V.E.l.Kor. V3.50");
  EXPECT_EQ(s->pos(), centredOn(w.frameGeometry(), s->size()));
  w.show();
  QApplication::setActiveWindow(&w);
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.lookupListsFilled(); }, 10000)) << "the start-up did not end";
  EXPECT_TRUE(s->isVisible());
  EXPECT_EQ(s->pos(), centredOn(w.frameGeometry(), s->size()));
  EXPECT_EQ(QApplication::activeWindow(), &w);

  // A database that cannot be opened is reported while the splash is up (a missing help file,
  // looked for before, is reported before it); the splash goes with the program.
  s->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ProgramFolder empty;
  QFile::remove(empty.dbFile());
  QStringList shownWith;
  msgbox::setResponder([&](const msgbox::Message& m) {
    shownWith << m.text.section('\r', 0, 0) + (currentSplash() && currentSplash()->isVisible() ? " (splash up)" : "");
    return msgbox::defaultAnswer(m.buttons);
  });
  start(empty);
  EXPECT_FALSE(loaded);
  EXPECT_EQ(shownWith,
            (QStringList{"Hilfe-Datei nicht gefunden!", "Datenbankdatei " + empty.dbFile() + " nicht gefunden (splash up)"}));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(currentSplash(), nullptr);
}

struct HelpCase {
  const char* name;
  const char* file;  // relative to the program folder; nullptr: no help file
  bool found;
};

class HelpFile : public MainWinTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(HelpFile, FoundOrReportedOnce) {
  const HelpCase& c = GetParam();
  ProgramFolder folder;
  if (c.file) {
    QDir().mkpath(QFileInfo(folder.path + "/" + c.file).path());
    ProgramFolder::write(folder.path + "/" + c.file, "<html></html>");
  }
  main_win& w = start(folder);
  ASSERT_TRUE(loaded);
  const QStringList help = answers.texts().filter("Hilfe-Datei");
  if (c.found) {
    EXPECT_TRUE(help.isEmpty());
    EXPECT_EQ(state().helpFile, folder.path + "/" + c.file);
  } else {
    ASSERT_EQ(help.size(), 1);
    EXPECT_EQ(help[0], "Hilfe-Datei nicht gefunden!");
    EXPECT_EQ(answers.messages()[0].buttons, msgbox::Buttons::OK);
    EXPECT_TRUE(state().helpFile.isEmpty());
  }
  EXPECT_EQ(w.mnuHelpContents->isEnabled(), c.found);
  EXPECT_EQ(w.mnuHelpSearch->isEnabled(), c.found);
  EXPECT_TRUE(w.mnuReadMe->isEnabled());
  EXPECT_TRUE(w.mnuHelpInfo->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Places, HelpFile,
                         ::testing::Values(HelpCase{"none", nullptr, false}, HelpCase{"sub", "HELP/index.html", true},
                                           HelpCase{"top", "VELKOR.html", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWinTest, MissingSettingsFileGivesTheFileDefaults) {
  ProgramFolder folder;
  start(folder);
  ASSERT_TRUE(loaded);
  const auto& s = state();
  EXPECT_EQ(s.comPort, 1);
  EXPECT_EQ(s.comTimeout, 1);
  EXPECT_TRUE(s.comV36);
  EXPECT_EQ(s.comType, velkor::MX1);
  EXPECT_TRUE(s.adrChk);
  EXPECT_TRUE(s.manufChk);
  EXPECT_EQ(s.allowResize, 1);
  EXPECT_EQ(s.repNameList, folder.path + "/repl_ger.rpt");
}

TEST_F(MainWinTest, SettingsFileIsReadIntoTheSharedState) {
  ProgramFolder folder;
  folder.writeIni("[VELKOR]\nBaseUnit=liusb\nLenzV36=0\nComPort=3\nTimeout=30\nAddressCheck=0\nResize=0\n");
  start(folder);
  ASSERT_TRUE(loaded);
  const auto& s = state();
  EXPECT_EQ(s.comType, velkor::LIUSB);
  EXPECT_FALSE(s.comV36);
  EXPECT_EQ(s.comPort, 3);
  EXPECT_EQ(s.comTimeout, 30);
  EXPECT_FALSE(s.adrChk);
  EXPECT_EQ(s.allowResize, 0);
  EXPECT_EQ(s.resizeFactorX, 1.0);
}

TEST_F(MainWinTest, MissingDatabaseEndsTheProgramBeforeTheWindowIsShown) {
  ProgramFolder folder;
  folder.addHelp();
  QFile::remove(folder.dbFile());
  main_win& w = start(folder);
  EXPECT_FALSE(loaded);
  EXPECT_FALSE(w.isVisible());
  ASSERT_EQ(answers.texts().size(), 1);
  EXPECT_EQ(answers.texts()[0], kNotFound.arg(folder.dbFile()));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(currentSplash(), nullptr);

  // The whole program run ends the same way, with a failure exit code and no window.
  answers.clear();
  EXPECT_EQ(main_win::runProgram(folder.path), 1);
  EXPECT_EQ(answers.texts(), QStringList{kNotFound.arg(folder.dbFile())});
  for (QWidget* t : QApplication::topLevelWidgets()) EXPECT_FALSE(qobject_cast<main_win*>(t) && t->isVisible());
}

// A DBPath that names a file of another kind, or a damaged Access file: the user is told which
// file and why, and where to choose another; then the program ends as for a missing database,
// and the file is as it was.
TEST_F(MainWinTest, FileThatIsNoDatabaseEndsTheProgramWithTheReason) {
  const QString fixtures = QStringLiteral(VELKOR_MDB_FIXTURES);
  struct Case {
    QString source;  // empty: a text file
    QString why;
  };
  const Case cases[] = {
      {QString(), " ist keine Fahrzeug-Datenbank."},
      {fixtures + "/damaged/hostile-loco.mdb", " ist beschädigt oder keine Access-Datenbank."},
      {fixtures + "/damaged/nullmap.mdb", " ist beschädigt oder keine Access-Datenbank."},
      {fixtures + "/damaged/hang.mdb", " ist beschädigt oder keine Access-Datenbank."},
  };
  for (const Case& c : cases) {
    for (const bool ahead : {false, true}) {
      SCOPED_TRACE(ahead ? "opened ahead" : "opened at start-up");
      ProgramFolder folder;
      folder.addHelp();
      const QString file = folder.path + "/DB/Fremd.mdb";
      if (c.source.isEmpty()) ProgramFolder::write(file, "Dies ist keine Datenbank.\n");
      else ASSERT_TRUE(QFile::copy(c.source, file));
      const QByteArray before = [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
      }();
      folder.writeIni("[VELKOR]\nDBPath=" + file.toUtf8() + "\n");
      answers.clear();
      main_win& w = start(folder, ahead);
      EXPECT_FALSE(loaded);
      EXPECT_FALSE(w.isVisible());
      EXPECT_EQ(answers.texts(), QStringList{"Die Datei " + file + c.why + "\r\rDie Datenbank wird in der Datei\r" +
                                             folder.iniFile() +
                                             "\rmit dem Eintrag DBPath gewählt. Bitte tragen Sie dort\reine Fahrzeug-Datenbank ein."});
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(f.readAll(), before);
      win.reset();
    }
  }
}

// A database of the previous version at start-up: after "Ja" there is nothing to import into.
// The user is told so in front of everything, and the window offers only what works without a
// database, until one is opened.
TEST_F(MainWinTest, PreviousVersionAtStartUpLeavesAWindowWithoutDatabase) {
  ProgramFolder folder;
  folder.addHelp();
  const QString old = folder.path + "/DB/ALT.MDB";
  {
    auto db = dao::Database::create(old);
    db->Execute("CREATE TABLE LOCO_DAT (DC_RECNO INTEGER, DC_ADR SMALLINT, ST_SNAME VARCHAR(6), DC_CV BLOB, DC_CV_ST BLOB)");
    db->Execute("INSERT INTO LOCO_DAT VALUES (1, 3, 'E94', NULL, NULL)");
    db->Close();
  }
  folder.writeIni("[VELKOR]\nDBPath=" + old.toUtf8() + "\n");
  answers.queue(msgbox::Answer::Yes);
  main_win& w = start(folder);
  ASSERT_TRUE(loaded);
  w.show();
  ASSERT_EQ(answers.texts().size(), 2);
  EXPECT_TRUE(answers.texts()[1].startsWith("Es ist keine V3-Datenbank geöffnet"));
  EXPECT_FALSE(velkor::dlgComm().isVisible());
  EXPECT_EQ(w.windowTitle(), "V.E.l.Kor. V3.50 - ");
  EXPECT_EQ(w.Data1->caption(), "keine Datenbank");
  EXPECT_FALSE(w.centralWidget()->isEnabled());
  EXPECT_FALSE(w.mnuEdit->menuAction()->isEnabled());
  for (QAction* a : {w.mnuImpDec, w.mnuUpdDB, w.mnuExpKVT, w.mnuDbPrint, w.mnuDcManufValues, w.mnuMotorValues})
    EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
  for (QAction* a : {w.mnuDbOpen, w.mnuDbNew, w.mnuParaOptions, w.mnuFileQuit, w.mnuHelpInfo})
    EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();

  // Opening a database brings the record form back.
  main_win::setFileDialog([&](QWidget*, const main_win::FileDialogRequest&) { return folder.dbFile(); });
  w.mnuDbOpen->trigger();
  EXPECT_EQ(w.windowTitle(), "V.E.l.Kor. V3.50 - VELKORV3.MDB");
  EXPECT_TRUE(w.centralWidget()->isEnabled());
  EXPECT_TRUE(w.mnuEdit->menuAction()->isEnabled());
  EXPECT_TRUE(w.mnuUpdDB->isEnabled());
  EXPECT_EQ(w.Data1->caption(), "neuer Satz");
}

// Opened ahead (while the window is built) or at start-up, the same first vehicle.
TEST_F(MainWinTest, DatabaseWithVehiclesShowsTheFirstInTheStandardOrder) {
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "opened ahead" : "opened at start-up");
    ProgramFolder folder;
    folder.addHelp();
    const auto manuf = velkor::templateManufacturers().constLast();
    QByteArray cv(256, 0);
    cv[0] = 3;
    cv[28] = 6;
    folder.addVehicles({{3, "OHNE", QVariant(), {}, QVariant()},
                        {7, "ZWEI", "Bahn B", {}, QVariant()},
                        {5, "ERST", "Bahn A", cv, manuf.number}});
    main_win& w = start(folder, ahead);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(answers.texts().isEmpty());
    EXPECT_EQ(w.dc_adr->text(), "5");
    EXPECT_EQ(w.st_sname->text(), "ERST");
    EXPECT_EQ(w.dc_coll->currentText(), "Bahn A");
    EXPECT_EQ(w.Data1->caption(), "Satz  1 von  3");
    EXPECT_TRUE(w.dc_type_1->isChecked());
    EXPECT_EQ(w.dc_manuf->text(), QString::fromLatin1(manuf.name));
    const auto& s = state();
    EXPECT_EQ(s.dcManuf, manuf.number);
    ASSERT_EQ(s.cvval.size(), velkor::kCvSetSize);
    EXPECT_EQ(s.cvval[0], 3);
    EXPECT_EQ(s.cvval[28], 6);
    EXPECT_EQ(s.cvval.mid(256), QByteArray(velkor::kCvSetSize - 256, 0));
    EXPECT_EQ(s.cvval_4, QByteArray(velkor::kCvSetSize, 0));
    EXPECT_EQ(data1().EditMode(), dao::Recordset::EditNone);
    // The collection list offers every collection (Null as the empty entry).
    EXPECT_GE(w.dc_coll->findText("Bahn B"), 0);
    TearDown();
  }
}

// A file opened ahead that start-up does not open (the settings name another by then) is left.
TEST_F(MainWinTest, DatabaseOpenedAheadIsLeftWhenStartUpOpensAnother) {
  ProgramFolder folder, other;
  folder.addHelp();
  folder.addVehicles({{5, "HIER", "A", {}, QVariant()}});
  other.addVehicles({{9, "DORT", "A", {}, QVariant()}});
  velkor::openDatabaseAhead(other.dbFile());
  main_win& w = start(folder);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(w.dc_adr->text(), "5");
  EXPECT_EQ(w.Data1->caption(), "Satz  1 von  1");
}

// The lookup lists are filled once the window has painted: the table's entries in their order,
// the vehicle's own value kept in the box.
TEST_F(MainWinTest, LookupListsOfferTheirTablesOnceTheWindowHasPainted) {
  ProgramFolder folder;
  folder.addHelp();
  {
    auto db = dao::Database::open(folder.dbFile());
    db->Execute("INSERT INTO FTYPES (FZ_FTYPE_SEQ, FZ_FTYPE) VALUES (2, 'Ellok'), (1, 'Dampflok'), (NULL, 'Sonstige')");
    db->Execute("INSERT INTO MOTORS (MD_MOTOR_SEQ, MD_MOTOR) VALUES (1, 'Glockenanker')");
    db->Execute("INSERT INTO LOCO_DAT (DC_ADR, ST_SNAME, DC_TYPE, FZ_FTYPE) VALUES (3, 'DREI', 1, 'Triebwagen')");
    db->Close();
  }
  main_win& w = start(folder, true);
  ASSERT_TRUE(loaded);
  w.show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.lookupListsFilled(); }, 10000));
  QStringList types;
  for (int i = 0; i < w.fz_ftype->count(); ++i) types << w.fz_ftype->itemText(i);
  EXPECT_EQ(types, (QStringList{"Dampflok", "Ellok", "Sonstige"}));
  EXPECT_EQ(w.fz_ftype->currentText(), "Triebwagen");
  ASSERT_EQ(w.md_motor->count(), 1);
  EXPECT_EQ(w.md_motor->itemText(0), "Glockenanker");
  EXPECT_EQ(w.md_motor->currentText(), "");
}

// A stored vehicle without an address is offered for deletion (the database layer asks also at
// start-up); the record form deletes it on Yes and keeps it on No.
TEST_F(MainWinTest, FirstRecordWithoutAddressIsOfferedForDeletion) {
  for (const auto answer : {msgbox::Answer::Yes, msgbox::Answer::No}) {
    ProgramFolder folder;
    folder.addHelp();
    folder.addVehicles({{QVariant(), "LEER", "A", {}, QVariant()}, {9, "NEUN", "B", {}, QVariant()}});
    answers.clear();
    answers.queue(answer);
    main_win& w = start(folder);
    ASSERT_TRUE(loaded) << answers.texts().join(" | ").toStdString();
    EXPECT_EQ(answers.texts(), QStringList{"Datensatz wirklich löschen?"});
    const bool deleted = answer == msgbox::Answer::Yes;
    EXPECT_EQ(w.dc_adr->text(), deleted ? "9" : "");
    EXPECT_EQ(w.Data1->caption(), deleted ? "Satz  1 von  1" : "Satz  1 von  2");
    EXPECT_EQ(ProgramFolder::vehicleCount(folder.dbFile()), deleted ? 1 : 2);
    TearDown();
  }
}

TEST_F(MainWinTest, LongProgramFolderStillFindsItsDatabase) {
  ProgramFolder folder("ein/recht/langer/Ordnername/fuer/das/Programm/VELKOR_Version_3_50");
  ASSERT_GT(folder.dbFile().size(), 63);
  folder.addHelp();
  main_win& w = start(folder);
  ASSERT_TRUE(loaded) << answers.texts().join(" | ").toStdString();
  EXPECT_EQ(state().dbFilename, folder.dbFile());
  EXPECT_EQ(w.windowTitle(), "V.E.l.Kor. V3.50 - VELKORV3.MDB");
}

TEST_F(MainWinTest, DatabasePathFromTheSettingsFile) {
  ProgramFolder folder;
  folder.addHelp();
  const QString other = folder.tmp.path() + "/Sammlungen der Familie Mustermann/Modellbahn Keller/Loks.mdb";
  QDir().mkpath(QFileInfo(other).path());
  QFile::copy(folder.path + "/EMPTY.MDB", other);
  folder.addVehicles({{44, "KELLER", QVariant(), {}, QVariant()}}, other);
  folder.writeIni("[VELKOR]\nDBPath=" + other.toUtf8() + "\n");
  main_win& w = start(folder);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(state().dbFilename, other);
  EXPECT_EQ(w.windowTitle(), "V.E.l.Kor. V3.50 - Loks.mdb");
  EXPECT_EQ(w.dc_adr->text(), "44");
}

TEST_F(MainWinTest, BitmapsComeFromTheParentFolderWhenItHoldsThem) {
  ProgramFolder folder("prog");
  folder.addHelp();
  ProgramFolder::write(folder.tmp.path() + "/fahr_p.bmp", "BM");
  start(folder);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(modInclude::bmpDir, folder.path + "/..");
}

// Pictures read ahead (while the font configuration loads) are the ones the buttons show; a
// file replaced after that is read anew.
TEST_F(MainWinTest, ButtonsShowTheirPicturesAlsoWhenReadAhead) {
  ProgramFolder folder;
  folder.addHelp();
  const auto bitmap = [&](const QString& name, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    ASSERT_TRUE(img.save(folder.path + "/" + name, "BMP"));
  };
  bitmap("search_n.bmp", 40, 30);
  bitmap("fahr_n.bmp", 41, 31);
  main_win::preloadPictures(folder.path);
  bitmap("fahr_n.bmp", 44, 36);
  main_win& w = start(folder);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(w.butFind->picture().size(), QSize(40, 30));
  EXPECT_EQ(w.butDrive->picture().size(), QSize(44, 36));
}

}  // namespace
