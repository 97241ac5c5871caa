// InitDB: binding, the first record without an address, the files it must refuse, the previous
// version, Access files and long paths.
#include "platform/ini.h"
#include "platform/jet.h"
#include "tests/app/test_vehicledb_fixture.h"

namespace {

using namespace vdbtest;
using velkor::mainData;
using velkor::state;

class InitDb : public VehicleDbTest {};

const QString kPreviousQuestion =
    QStringLiteral("Die Datenbank is noch im Format von V.E.l.Kor V2.\rIn aktuelle V3-Datenbank importieren?");

TEST_F(InitDb, MissingFileGivesTheMessageAndResultOne) {
  msgbox::Recorder boxes(msgbox::Answer::OK);
  const QString path = dir.filePath("DB/VELKORV3.MDB");
  state().dbFilename = path;
  EXPECT_EQ(velkor::InitDB(), 1);
  ASSERT_EQ(boxes.messages().size(), 1);
  EXPECT_EQ(boxes.messages()[0].text,
            QStringLiteral("Datenbankdatei ") + path +
                QStringLiteral(" nicht gefunden\roder Zugriff nicht möglich!\rProgrammneuinstallation kann erforderlich sein."));
  EXPECT_EQ(boxes.messages()[0].buttons, msgbox::Buttons::OK);
  EXPECT_FALSE(mainData().Data1.hasRecordset());
  EXPECT_TRUE(state().dbInit);
  EXPECT_EQ(state().dbFilename, path);
}

TEST_F(InitDb, EmptyTableStartsANewRecord) {
  msgbox::Recorder boxes(msgbox::Answer::OK);
  const QString path = makeDb("DB/VELKORV3.MDB", {});
  state().dbFilename = path;
  state().glbQuery = "DC_ADR=3";
  state().glbQueryRep = "{LOCO_DAT.DC_ADR}=3";
  EXPECT_EQ(velkor::InitDB(), 0);
  EXPECT_TRUE(boxes.messages().isEmpty());
  auto& md = mainData();
  EXPECT_EQ(md.Data1.Recordset().EditMode(), dao::Recordset::EditAdd);
  EXPECT_EQ(md.Data1.Recordset().AbsolutePosition(), -1);
  for (auto* c : {&md.Data1, &md.Data2, &md.datFTypes, &md.datLines, &md.datEras, &md.datManufs, &md.datMotors,
                  &md.datDcManufs, &md.datDcDecoders}) {
    EXPECT_EQ(c->DatabaseName(), path) << c->Name.toStdString();
    EXPECT_TRUE(c->hasRecordset()) << c->Name.toStdString();
  }
  EXPECT_EQ(md.datDcManufs.Recordset().RecordCount(), velkor::templateManufacturers().size());
  EXPECT_EQ(md.Data1.RecordSource(), velkor::kData1Source);
  EXPECT_FALSE(state().dbInit);
  EXPECT_FALSE(state().dbRefresh);
  EXPECT_TRUE(state().glbQuery.isEmpty());
  EXPECT_TRUE(state().glbQueryRep.isEmpty());
}

TEST_F(InitDb, ShowsTheFirstVehicleOfTheStandardOrder) {
  msgbox::Recorder boxes(msgbox::Answer::OK);
  state().dbFilename = makeDb("DB/VELKORV3.MDB", {{4, QVariant(), "ohne"}, {9, "Sammlung", "erste"}, {2, "Sammlung", "zweite"}});
  QStringList loads;
  mainData().Data1.Reposition = [&] {
    auto& rs = mainData().Data1.Recordset();
    loads << (rs.hasCurrent() ? rs.value("ST_SNAME").toString() : QStringLiteral("-"));
  };
  EXPECT_EQ(velkor::InitDB(), 0);
  EXPECT_EQ(currentName(), "zweite");
  EXPECT_EQ(mainData().Data1.Recordset().RecordCount(), 3);
  EXPECT_EQ(loads.last(), "zweite");
  EXPECT_TRUE(boxes.messages().isEmpty());
}

TEST_F(InitDb, FirstRecordWithoutAddressIsOfferedForDeletionAlsoAtStartUp) {
  struct Case {
    QVariant adr;
    msgbox::Answer answer;
    bool kept;
  } cases[] = {{0, msgbox::Answer::No, true}, {0, msgbox::Answer::Yes, false}, {QVariant(), msgbox::Answer::Yes, false}};
  for (const auto& c : cases) {
    clearControls();
    velkor::resetState();
    state().dbFilename = makeDb("DB/VELKORV3.MDB", {{c.adr, QString(""), "leer"}, {5, "x", "fuenf"}});
    ASSERT_TRUE(state().dbInit);  // start-up
    msgbox::Recorder boxes(c.answer);
    EXPECT_EQ(velkor::InitDB(), 0);
    EXPECT_EQ(boxes.texts(), QStringList{"Datensatz wirklich löschen?"});
    EXPECT_EQ(boxes.messages().value(0).buttons, msgbox::Buttons::YesNo);
    auto db = dao::Database::open(state().dbFilename);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM LOCO_DAT WHERE ST_SNAME = 'leer'").toInt(), c.kept ? 1 : 0);
    EXPECT_EQ(currentName(), c.kept ? "leer" : "fuenf");
  }
}

TEST_F(InitDb, RecordFormDeleteRunsWithTheQuestionSwitchedOn) {
  msgbox::Recorder boxes(msgbox::Answer::No);
  state().dbFilename = makeDb("DB/VELKORV3.MDB", {{0, QVariant(), "null"}});
  bool askedWithInit = true;
  velkor::recordFormHooks().deleteCurrent = [&] { askedWithInit = state().dbInit; };
  EXPECT_EQ(velkor::InitDB(), 0);
  EXPECT_FALSE(askedWithInit);
}

TEST_F(InitDb, NotADatabaseGivesResultOneWithoutMessage) {
  msgbox::Recorder boxes(msgbox::Answer::Yes);
  state().dbFilename = writeFile("notes.mdb", QByteArray("Dies ist keine Datenbank.\n").repeated(200));
  EXPECT_EQ(velkor::InitDB(), 1);
  EXPECT_TRUE(boxes.messages().isEmpty());
  EXPECT_FALSE(mainData().Data1.hasRecordset());
}

TEST_F(InitDb, LockedOrDamagedIsNotTakenForThePreviousVersion) {
  const int timeout = dao::Database::busyTimeout();
  dao::Database::setBusyTimeout(50);
  {
    const QString path = makeDb("DB/LOCKED.MDB", {{1, QVariant(), "a"}});
    auto holder = dao::Database::open(path);
    holder->Execute("PRAGMA locking_mode = EXCLUSIVE");
    holder->Execute("BEGIN EXCLUSIVE");
    holder->Execute("UPDATE LOCO_DAT SET ST_SNAME = 'b'");
    msgbox::Recorder boxes(msgbox::Answer::Yes);
    state().dbFilename = path;
    EXPECT_EQ(velkor::InitDB(), 1);
    ASSERT_EQ(boxes.messages().size(), 1);
    EXPECT_TRUE(boxes.messages()[0].text.contains("gesperrt"));
    EXPECT_NE(boxes.messages()[0].text, kPreviousQuestion);
    holder->Execute("ROLLBACK");
  }
  dao::Database::setBusyTimeout(timeout);
  {
    QByteArray damaged("SQLite format 3\0", 16);
    damaged += QByteArray(8000, '\x5a');
    msgbox::Recorder boxes(msgbox::Answer::Yes);
    state().dbFilename = writeFile("damaged.mdb", damaged);
    EXPECT_EQ(velkor::InitDB(), 1);
    ASSERT_EQ(boxes.messages().size(), 1);
    EXPECT_TRUE(boxes.messages()[0].text.contains("beschädigt"));
  }
}

class PreviousVersion : public VehicleDbTest {
 protected:
  QString makeOld(const char* name, int vehicles) {
    const QString path = dir.filePath(name);
    auto db = dao::Database::create(path);
    db->Execute("CREATE TABLE LOCO_DAT (DC_RECNO INTEGER, DC_ADR SMALLINT, ST_SNAME VARCHAR(6), DC_CV BLOB, DC_CV_ST BLOB)");
    for (int i = 1; i <= vehicles; ++i) db->Execute("INSERT INTO LOCO_DAT (DC_RECNO, DC_ADR, ST_SNAME) VALUES (?, ?, 'alt')", {i, i});
    db->Close();
    return path;
  }
  void openCurrent() {
    msgbox::Recorder quiet(msgbox::Answer::OK);
    current = makeDb("DB/VELKORV3.MDB", {{3, QVariant(), "drei"}});
    state().dbFilename = current;
    ASSERT_EQ(velkor::InitDB(), 0);
  }
  QString current;
};

TEST_F(PreviousVersion, QuestionAndNoImportAvailable) {
  openCurrent();
  const QString old = makeOld("ALT.MDB", 2);
  msgbox::Recorder boxes(msgbox::Answer::Yes);
  state().dbFilename = old;
  EXPECT_EQ(velkor::InitDB(), std::nullopt);
  ASSERT_EQ(boxes.messages().size(), 2);
  EXPECT_EQ(boxes.messages()[0].text, kPreviousQuestion);
  EXPECT_EQ(boxes.messages()[0].buttons, msgbox::Buttons::YesNo);
  EXPECT_TRUE(boxes.messages()[1].text.contains("nicht verfügbar"));
  EXPECT_EQ(state().dbFilename, current);
  EXPECT_EQ(mainData().Data1.DatabaseName(), current);
  EXPECT_EQ(mainData().datFTypes.DatabaseName(), current);
  EXPECT_EQ(currentName(), "drei");
}

TEST_F(PreviousVersion, InstalledImportRunsOnYesOnly) {
  openCurrent();
  const QString old = makeOld("ALT.MDB", 1);
  QStringList imported;
  velkor::convertDbHook() = [&](const QString& f) {
    imported << f;
    return true;
  };
  for (auto answer : {msgbox::Answer::No, msgbox::Answer::Yes}) {
    msgbox::Recorder boxes(answer);
    state().dbFilename = old;
    EXPECT_EQ(velkor::InitDB(), std::nullopt);
    EXPECT_EQ(boxes.texts(), QStringList{kPreviousQuestion});
    EXPECT_EQ(state().dbFilename, current);
  }
  EXPECT_EQ(imported, QStringList{old});
}

TEST_F(PreviousVersion, WithoutVehiclesItIsAFailedOpen) {
  openCurrent();
  msgbox::Recorder boxes(msgbox::Answer::Yes);
  state().dbFilename = makeOld("LEER.MDB", 0);
  EXPECT_EQ(velkor::InitDB(), 1);
  EXPECT_TRUE(boxes.messages().isEmpty());
}

TEST_F(PreviousVersion, AtStartUpThereIsNoPreviousDatabase) {
  msgbox::Recorder boxes(msgbox::Answer::No);
  state().dbFilename = makeOld("ALT.MDB", 1);
  EXPECT_EQ(velkor::InitDB(), std::nullopt);
  EXPECT_TRUE(state().dbFilename.isEmpty());
}

TEST_F(InitDb, AccessFileOfAnotherKindIsNeitherWrittenNorOpened) {
  const QString nwind = fixture("nwind-jet3.mdb");
  if (nwind.isEmpty()) GTEST_SKIP() << "nwind-jet3.mdb not present";
  const QString copy = dir.filePath("nwind.mdb");
  ASSERT_TRUE(QFile::copy(nwind, copy));
  const QByteArray before = digest(copy);
  msgbox::Recorder boxes(msgbox::Answer::Yes);
  state().dbFilename = copy;
  EXPECT_EQ(velkor::InitDB(), 1);
  EXPECT_TRUE(boxes.messages().isEmpty());
  EXPECT_EQ(digest(copy), before);
  EXPECT_EQ(QDir(dir.path()).entryList({"nwind*"}), QStringList{"nwind.mdb"});
}

TEST_F(InitDb, AccessVehicleDatabaseIsConvertedIntoANewFile) {
  // No Access file of the vehicle layout exists to test with: the examination and the
  // conversion are stood in for here (each is tested on real Access files elsewhere); what is
  // tested is what InitDB does with them.
  QByteArray jetHeader(2048, '\0');
  jetHeader.replace(4, 15, "Standard Jet DB");
  const QString jetPath = writeFile("DB/LOKS.MDB", jetHeader);
  const QByteArray before = digest(jetPath);
  velkor::databaseExaminer() = [&](const QString& p) {
    if (p == jetPath) return velkor::DbExamination{velkor::DbKind::JetCurrent, 2};
    return velkor::examineDatabase(p);
  };
  QString made;
  velkor::jetConverter() = [&](const QString& p) {
    made = jet::convertedName(p);
    const QString filled = makeDb("filled.mdb", {{7, QVariant(), "sieben"}});
    EXPECT_TRUE(QFile::rename(filled, made));
    return made;
  };

  {
    msgbox::Recorder boxes(msgbox::Answer::No);
    state().dbFilename = jetPath;
    EXPECT_EQ(velkor::InitDB(), 1);
    EXPECT_EQ(boxes.messages().size(), 1);
    EXPECT_TRUE(made.isEmpty());
  }
  msgbox::Recorder boxes(msgbox::Answer::Yes);
  EXPECT_EQ(velkor::InitDB(), 0);
  EXPECT_EQ(made, dir.filePath("DB/LOKS-konvertiert.MDB"));
  ASSERT_EQ(boxes.messages().size(), 2);
  EXPECT_TRUE(boxes.messages()[0].text.contains("Access-Datenbank"));
  EXPECT_TRUE(boxes.messages()[1].text.contains(made));
  EXPECT_EQ(state().dbFilename, made);
  EXPECT_EQ(mainData().Data1.DatabaseName(), made);
  EXPECT_EQ(currentName(), "sieben");
  EXPECT_EQ(digest(jetPath), before);
  // At start-up the new file becomes the configured database.
  EXPECT_EQ(ini::getString(modInclude::iniFile, "VELKOR", "DBPath", QString()), made);
}

TEST_F(InitDb, LongPathIsUsedWhole) {
  msgbox::Recorder boxes(msgbox::Answer::OK);
  const QString path = makeDb("Eine sehr lange Ordnerbezeichnung für die Sammlung der Fahrzeuge/Unterordner/VELKORV3.MDB",
                              {{1, QVariant(), "lang"}});
  ASSERT_GT(path.size(), 63);
  state().dbFilename = path;
  EXPECT_EQ(velkor::InitDB(), 0);
  EXPECT_EQ(state().dbFilename, path);
  EXPECT_EQ(mainData().Data1.DatabaseName(), path);
  EXPECT_EQ(currentName(), "lang");
  EXPECT_TRUE(boxes.messages().isEmpty());
}

}  // namespace
