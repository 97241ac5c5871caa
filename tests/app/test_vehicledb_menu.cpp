// The database menu commands after their file dialogs: opening another database (and going back
// when it fails), creating one from the template, saving a pending edit first.
#include "tests/app/test_vehicledb_fixture.h"

namespace {

using namespace vdbtest;
using velkor::mainData;
using velkor::state;

class Menu : public VehicleDbTest {
 protected:
  void openFirst() {
    msgbox::Recorder quiet(msgbox::Answer::OK);
    first = makeDb("DB/VELKORV3.MDB", {{1, "a", "eins"}, {2, "a", "zwei"}, {3, "b", "drei"}});
    state().dbFilename = first;
    ASSERT_EQ(velkor::InitDB(), 0);
  }
  QString first;
};

TEST_F(Menu, OpenAnotherDatabase) {
  openFirst();
  msgbox::Recorder boxes(msgbox::Answer::Yes);
  const QString second = makeDb("DB/ZWEI.MDB", {{0, QVariant(), "null"}, {8, QVariant(), "acht"}});
  EXPECT_EQ(velkor::openDatabase(second), 0);
  // After the start the first record without an address is offered for deletion too.
  EXPECT_EQ(boxes.texts(), QStringList{"Datensatz wirklich löschen?"});
  EXPECT_EQ(state().dbFilename, second);
  EXPECT_EQ(currentName(), "acht");
  EXPECT_EQ(velkor::openDatabase(QString()), std::nullopt);  // dialog cancelled
  EXPECT_EQ(state().dbFilename, second);
}

TEST_F(Menu, FailedOpenRestoresThePreviousDatabaseCompletely) {
  openFirst();
  // A filter on the record form and the second of its records current.
  auto& md = mainData();
  md.Data1.setRecordset(md.Data1.Database()->OpenRecordset("SELECT * FROM LOCO_DAT", dao::Condition("DC_COLL", QStringLiteral("a"))));
  state().glbQuery = "DC_COLL=\"a\"";
  state().glbQueryRep = "{LOCO_DAT.DC_COLL}='a'";
  md.Data1.Recordset().MoveNext();
  ASSERT_EQ(currentName(), "zwei");

  struct Case {
    const char* name;
    QByteArray content;
  } cases[] = {{"kaputt.mdb", QByteArray("kein Datenbankinhalt").repeated(100)},
               {"fremd.mdb", QByteArray()},
               {"halb.mdb", QByteArray()}};
  for (const auto& c : cases) {
    QString bad = writeFile(c.name, c.content);
    if (QByteArray(c.name) == "fremd.mdb") {  // an SQLite file of some other program
      QFile::remove(bad);
      auto db = dao::Database::create(bad);
      db->Execute("CREATE TABLE OTHER (X INTEGER)");
      db->Close();
    } else if (QByteArray(c.name) == "halb.mdb") {
      // Looks like a vehicle database, but binding fails half-way (after the first lookups).
      bad = makeDb("halb.mdb", {{5, QVariant(), "fuenf"}});
      auto db = dao::Database::open(bad);
      db->Execute("DROP TABLE ERAS");
      db->Execute("CREATE TABLE ERAS (X INTEGER)");
      db->Close();
    }
    msgbox::Recorder boxes(msgbox::Answer::Yes);
    EXPECT_EQ(velkor::openDatabase(bad), 1) << c.name;
    EXPECT_EQ(state().dbFilename, first);
    for (auto* ctl : {&md.Data1, &md.Data2, &md.datFTypes, &md.datDcManufs, &md.datDcDecoders})
      EXPECT_EQ(ctl->DatabaseName(), first) << ctl->Name.toStdString();
    EXPECT_EQ(state().glbQuery, "DC_COLL=\"a\"");
    EXPECT_EQ(md.Data1.Recordset().RecordCount(), 2);  // still the filter
    EXPECT_EQ(currentName(), "zwei");
  }
}

TEST_F(Menu, PendingEditIsSavedOrHoldsTheCommand) {
  openFirst();
  auto& rs = mainData().Data1.Recordset();
  rs.Edit();
  rs.setValue("ST_SNAME", QStringLiteral("neu"));
  EXPECT_TRUE(velkor::savePendingEdit());
  EXPECT_EQ(mainData().Data1.Database()->scalar("SELECT COUNT(*) FROM LOCO_DAT WHERE ST_SNAME = 'neu'").toInt(), 1);

  // The record check refuses: nothing further happens, the record stays in edit.
  mainData().Data1.Validate = [](int& action, bool&) {
    state().dbValErr = 2;
    action = dao::ActionCancel;
  };
  rs.Edit();
  rs.setValue("ST_SNAME", QString());
  EXPECT_FALSE(velkor::savePendingEdit());
  EXPECT_EQ(rs.EditMode(), dao::Recordset::EditInProgress);
}

TEST_F(Menu, NewDatabaseFromTheTemplate) {
  openFirst();
  msgbox::Recorder boxes(msgbox::Answer::OK);
  const QString chosen = dir.filePath("DB/NEUE_DB");
  EXPECT_TRUE(velkor::newDatabase(chosen));
  EXPECT_TRUE(boxes.messages().isEmpty());
  EXPECT_EQ(state().dbFilename, chosen + ".MDB");
  EXPECT_TRUE(QFile::exists(chosen + ".MDB"));
  EXPECT_EQ(mainData().Data1.Caption(), "neuer Satz");
  EXPECT_EQ(mainData().Data1.Recordset().EditMode(), dao::Recordset::EditAdd);
  EXPECT_EQ(mainData().datDcManufs.Recordset().RecordCount(), velkor::templateManufacturers().size());
}

TEST_F(Menu, NewDatabaseNames) {
  EXPECT_EQ(velkor::newDatabaseName("/x/NEUE_DB"), "/x/NEUE_DB.MDB");
  EXPECT_EQ(velkor::newDatabaseName("/x/neu.db"), "/x/neu.db");
  EXPECT_EQ(velkor::newDatabaseName("/x/Daten.alt/NEU"), "/x/Daten.alt/NEU.MDB");
  EXPECT_EQ(velkor::newDatabaseName("/x/.versteckt"), "/x/.versteckt");
}

TEST_F(Menu, NewDatabaseRefusals) {
  openFirst();
  {  // an existing file is never overwritten
    const QString existing = makeDb("DB/DA.MDB", {{4, QVariant(), "vier"}});
    const QByteArray before = digest(existing);
    msgbox::Recorder boxes(msgbox::Answer::OK);
    EXPECT_FALSE(velkor::newDatabase(existing));
    EXPECT_EQ(boxes.texts(), QStringList{"Datenbankdatei " + existing + " exisitiert bereits\roder Zugriff nicht möglich!"});
    EXPECT_EQ(digest(existing), before);
    EXPECT_EQ(state().dbFilename, first);
  }
  {  // a template that cannot be opened as a database
    const QString tpl = dir.filePath("EMPTY.MDB");
    QFile::remove(tpl);
    writeFile("EMPTY.MDB", "kaputt");
    msgbox::Recorder boxes(msgbox::Answer::OK);
    const int beepsBefore = beeps;
    EXPECT_FALSE(velkor::newDatabase(dir.filePath("DB/NEU.MDB")));
    EXPECT_EQ(boxes.texts(), QStringList{"Fehler beim Kopieren der Datenbank!"});
    EXPECT_EQ(beeps, beepsBefore + 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("DB/NEU.MDB")));
    EXPECT_EQ(state().dbFilename, first);
    EXPECT_EQ(mainData().Data1.DatabaseName(), first);
    EXPECT_EQ(currentName(), "eins");
  }
  {  // no template at all
    QFile::remove(dir.filePath("EMPTY.MDB"));
    msgbox::Recorder boxes(msgbox::Answer::OK);
    EXPECT_FALSE(velkor::newDatabase(dir.filePath("DB/NEU.MDB")));
    EXPECT_EQ(boxes.texts(),
              QStringList{"Datenbankdatei " + dir.filePath("EMPTY.MDB") + " nicht gefunden\roder Zugriff nicht möglich!"});
    EXPECT_FALSE(QFile::exists(dir.filePath("DB/NEU.MDB")));
  }
}

}  // namespace
