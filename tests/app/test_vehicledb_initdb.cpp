// InitDB: binding, the first record without an address, the files it must refuse, the previous
// version, Access files and long paths.
#include <QProcess>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ini.h"
#include "platform/jet.h"
#include "tests/app/test_vehicledb_fixture.h"

namespace {

using namespace vdbtest;
using velkor::mainData;
using velkor::resetState;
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

// Every file that cannot be the vehicle database is refused in German, through the menu with
// the database that was open kept, and at start-up with the place to choose another; the file
// itself is never written.
TEST_F(InitDb, FilesThatAreNoVehicleDatabaseAreRefusedInGerman) {
  {
    auto other = dao::Database::create(dir.filePath("adressen.db"));
    other->Execute("CREATE TABLE Adressen (Name TEXT)");
    other->Close();
  }
  struct Case {
    QString file;
    QString why;        // after "Die Datei <file> "
    bool atStartUp;     // also tried at start-up (the damaged files are there in the main window's tests)
  };
  const QString notVehicles = QStringLiteral(" ist keine Fahrzeug-Datenbank.");
  const QString damaged = QStringLiteral(" ist beschädigt oder keine Access-Datenbank.");
  QList<Case> cases = {
      {writeFile("notes.mdb", QByteArray("Dies ist keine Datenbank.\n").repeated(200)), notVehicles, true},
      {writeFile("leer.mdb", QByteArray()), notVehicles, true},
      {dir.filePath("adressen.db"), notVehicles, true},
      {fixture("nwind-jet3.mdb"), notVehicles, false},
      {fixture("datetest-jet4.mdb"), notVehicles, true},
      {fixture("damaged/hostile-loco.mdb"), damaged, true},
      {fixture("damaged/nullmap.mdb"), damaged, false},
      {fixture("damaged/hang.mdb"), damaged, false},
  };
  const QString hint = QStringLiteral("\r\rDie Datenbank wird in der Datei\r") + modInclude::iniFile +
                       QStringLiteral("\rmit dem Eintrag DBPath gewählt. Bitte tragen Sie dort\reine Fahrzeug-Datenbank ein.");
  const QString current = makeDb("DB/VELKORV3.MDB", {{3, QVariant(), "drei"}});
  for (const Case& c : cases) {
    ASSERT_FALSE(c.file.isEmpty());
    const QByteArray before = digest(c.file);
    if (c.atStartUp) {  // at start-up: no database open yet
      resetState();
      clearControls();
      msgbox::Recorder boxes(msgbox::Answer::OK);
      state().dbFilename = c.file;
      EXPECT_EQ(velkor::InitDB(), 1) << c.file.toStdString();
      EXPECT_EQ(boxes.texts(), QStringList{"Die Datei " + c.file + c.why + hint});
      EXPECT_FALSE(mainData().Data1.hasRecordset());
    }
    {  // through the menu: the open database stays, on its record
      msgbox::Recorder quiet(msgbox::Answer::OK);
      state().dbFilename = current;
      ASSERT_EQ(velkor::InitDB(), 0);
      msgbox::Recorder boxes(msgbox::Answer::OK);
      EXPECT_EQ(velkor::openDatabase(c.file), 1);
      EXPECT_EQ(boxes.texts(), QStringList{"Die Datei " + c.file + c.why});
      EXPECT_EQ(state().dbFilename, current);
      EXPECT_EQ(mainData().Data1.DatabaseName(), current);
      EXPECT_EQ(mainData().datFTypes.DatabaseName(), current);
      EXPECT_EQ(currentName(), "drei");
    }
    EXPECT_EQ(digest(c.file), before) << c.file.toStdString();
  }
  EXPECT_EQ(QDir(dir.path()).entryList({"*konvertiert*"}), QStringList());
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

// A writer killed half-way through a transaction: the file holds part of the change, the journal
// beside it what the file held before.
void leaveInterruptedWrite(const QString& path, const QString& sql) {
  QProcess writer;
  writer.start(QStringLiteral(VELKOR_INTERRUPTED_WRITE), {path, sql});
  ASSERT_TRUE(writer.waitForStarted());
  ASSERT_TRUE(writer.waitForReadyRead(60000)) << writer.readAllStandardError().toStdString();
  ASSERT_EQ(writer.readLine().trimmed(), "bereit") << writer.readAllStandardError().toStdString();
  ::kill(pid_t(writer.processId()), SIGKILL);
  ASSERT_TRUE(writer.waitForFinished());
  ASSERT_GT(QFileInfo(path + "-journal").size(), 0);
}

const char* const kKilledCopy = "UPDATE LOCO_DAT SET ST_SNAME = 'neu', DC_CV = zeroblob(1025), DC_CV_ST = zeroblob(1025)";
const QByteArray kCvs(1025, '\x31');

class InterruptedWrite : public InitDb {
 protected:
  // Vehicles "alt" with CV sets: enough pages that a change of all of them goes into the file
  // before its end.
  QString makeVehicles(const QString& name, int count) {
    const QString path = makeDb(name, {});
    auto db = dao::Database::open(path);
    db->BeginTrans();
    for (int a = 1; a <= count; ++a)
      db->Execute("INSERT INTO LOCO_DAT (DC_ADR, DC_COLL, ST_SNAME, DC_CV, DC_CV_ST) VALUES (?, 'Sammlung', 'alt', ?, ?)",
                  {a, kCvs, kCvs});
    db->CommitTrans();
    db->Close();
    return path;
  }
  static int oldVehicles(const QString& path) {
    auto db = dao::Database::open(path, dao::OpenMode::ReadOnly);
    EXPECT_EQ(db->scalar("PRAGMA integrity_check").toString(), "ok");
    const int n = db->scalar("SELECT COUNT(*) FROM LOCO_DAT WHERE ST_SNAME = 'alt' AND DC_CV = ? AND DC_CV_ST = ?", {kCvs, kCvs}).toInt();
    db->Close();
    return n;
  }
};

TEST_F(InterruptedWrite, IsRolledBackAtTheNextStart) {
  const QString path = makeVehicles("DB/VELKORV3.MDB", 2000);
  const QByteArray before = digest(path);
  // At start-up the file is examined and opened ahead, in a thread; through the menu in turn.
  for (const bool ahead : {true, false}) {
    SCOPED_TRACE(ahead ? "opened ahead" : "opened in turn");
    resetState();
    clearControls();
    leaveInterruptedWrite(path, kKilledCopy);
    EXPECT_NE(digest(path), before);  // part of the change went into the file
    msgbox::Recorder boxes(msgbox::Answer::OK);
    state().dbFilename = path;
    if (ahead) velkor::openDatabaseAhead(path);
    EXPECT_EQ(velkor::InitDB(), 0);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join("|").toStdString();
    EXPECT_FALSE(QFile::exists(path + "-journal"));
    EXPECT_EQ(mainData().Data1.Recordset().RecordCount(), 2000);
    EXPECT_EQ(oldVehicles(path), 2000);
  }
}

// The examination in a child process, as a user other than root where the test runs as root
// (root may write anywhere); the kind it found.
velkor::DbKind examineAsUser(const QString& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
    ::_exit(int(velkor::examineDatabase(path).kind));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? velkor::DbKind(WEXITSTATUS(status)) : velkor::DbKind(-1);
}

// In a write-protected place the user learns what happened to the cut-off write: in a
// write-protected file it cannot be rolled back; in a write-protected folder it is rolled back,
// but its journal stays. The file is not called damaged, and once it may be written it opens
// with its old data.
TEST_F(InterruptedWrite, InAWriteProtectedPlaceIsNoDamage) {
  struct Case {
    const char* name;
    QFile::Permissions file, folder;
    velkor::DbKind kind;
    QString message;
    bool rolledBack;
  };
  const auto rw = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
  const auto ro = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
  const auto x = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
  const Case cases[] = {
      {"write-protected file", ro, rw | x, velkor::DbKind::ReadOnly,
       "ist schreibgeschützt. Eine unterbrochene Änderung kann darum nicht zurückgenommen werden.\r"
       "Bitte erlauben Sie das Schreiben in die Datei und in ihren Ordner.",
       false},
      {"write-protected folder", rw, ro | x, velkor::DbKind::JournalKept,
       "liegt in einem schreibgeschützten Ordner. Eine unterbrochene Änderung wurde zurückgenommen,\r"
       "aber ihre Journaldatei kann dort nicht gelöscht werden.\r"
       "Bitte erlauben Sie das Schreiben in den Ordner der Datei.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir place;
    const QString path = place.filePath("VELKORV3.MDB");
    ASSERT_TRUE(QFile::copy(makeVehicles("DB/SCHUTZ.MDB", 500), path));
    QFile::setPermissions(path, rw);
    const QByteArray before = digest(path);
    leaveInterruptedWrite(path, kKilledCopy);
    EXPECT_NE(digest(path), before);
    QFile::setPermissions(path + "-journal", rw);
    QFile::setPermissions(path, c.file);
    QFile::setPermissions(place.path(), c.folder);
    EXPECT_EQ(examineAsUser(path), c.kind);
    // What the message says of the change is what the file holds.
    EXPECT_EQ(digest(path) == before, c.rolledBack);
    EXPECT_TRUE(QFile::exists(path + "-journal"));

    velkor::databaseExaminer() = [](const QString& p) {
      velkor::DbExamination ex;
      ex.kind = examineAsUser(p);
      return ex;
    };
    msgbox::Recorder boxes(msgbox::Answer::OK);
    state().dbFilename = path;
    EXPECT_EQ(velkor::InitDB(), 1);
    ASSERT_EQ(boxes.messages().size(), 1);
    EXPECT_TRUE(boxes.messages()[0].text.startsWith("Die Datenbankdatei " + path + "\r" + c.message))
        << boxes.messages()[0].text.toStdString();
    EXPECT_EQ(boxes.messages()[0].icon, msgbox::Icon::Critical);
    resetHooks();

    QFile::setPermissions(place.path(), rw | x);
    QFile::setPermissions(path, rw);
    EXPECT_EQ(examineAsUser(path), velkor::DbKind::Current);
    EXPECT_EQ(oldVehicles(path), 500);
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
  // The import only notes the files it was given.
  void recordImports() {
    velkor::convertDbHook() = [this](const QString& f) {
      imported << f;
      return true;
    };
  }
  QString current;
  QStringList imported;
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
  recordImports();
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
  const QString old = makeOld("LEER.MDB", 0);
  state().dbFilename = old;
  EXPECT_EQ(velkor::InitDB(), 1);
  EXPECT_EQ(boxes.texts(), QStringList{"Die Datei " + old + " ist eine Datenbank von V.E.l.Kor V2\rohne Fahrzeuge: es gibt nichts zu importieren."});
}

// At start-up no database is open that could take the vehicles: after "Ja" the user is told so,
// and no import runs.
TEST_F(PreviousVersion, AtStartUpThereIsNoPreviousDatabase) {
  const QString old = makeOld("ALT.MDB", 1);
  recordImports();
  for (auto answer : {msgbox::Answer::No, msgbox::Answer::Yes}) {
    msgbox::Recorder boxes(answer);
    state().dbFilename = old;
    EXPECT_EQ(velkor::InitDB(), std::nullopt);
    EXPECT_TRUE(state().dbFilename.isEmpty());
    EXPECT_FALSE(mainData().Data1.hasRecordset());
    ASSERT_EQ(boxes.texts().size(), answer == msgbox::Answer::Yes ? 2 : 1);
    EXPECT_EQ(boxes.texts()[0], kPreviousQuestion);
    if (answer == msgbox::Answer::Yes) {
      EXPECT_EQ(boxes.texts()[1], "Es ist keine V3-Datenbank geöffnet, in die die Fahrzeuge aus\r" + old +
                                      "\rimportiert werden könnten. Es wurden keine Daten übernommen.\r\r"
                                      "Bitte öffnen oder erstellen Sie zuerst eine V3-Datenbank\r"
                                      "(Menü \"Datei\") und öffnen Sie dann die alte Datenbank\r"
                                      "mit \"Datenbank öffnen...\", um sie zu importieren.");
    }
  }
  EXPECT_TRUE(imported.isEmpty());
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
    if (p == jetPath) {
      velkor::DbExamination jet;
      jet.kind = velkor::DbKind::JetCurrent;
      jet.vehicles = 2;
      return jet;
    }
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
