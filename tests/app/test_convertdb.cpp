// The import of a previous-version database: the mapping loop on rows in memory (record numbers,
// CV sets, duplicates, addresses, texts), its single transaction, and the whole command in the
// progress dialog on an SQLite file and on an Access file.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "records/ConvertDB.h"
#include "platform/dao_rows.h"
#include "comm/dlg_comm.h"
#include "tests/app/test_housekeeping_fixture.h"

namespace {

using namespace hktest;

struct RecordingDisplay : velkor::ImportDisplay {
  void begin() override { ++begun; }
  void status(const QString& t) override { texts << t; }
  void progress(float p) override { progresses << p; }
  void setBar(int v) override { bar = v; }
  void finished() override { done = true; }
  bool cancelled() override { return stopAfter >= 0 && int(progresses.size()) >= stopAfter; }
  int begun = 0;
  QStringList texts;
  QList<float> progresses;
  int bar = -1;
  bool done = false;
  int stopAfter = -1;
};

const QStringList kCols = {"DC_RECNO", "DC_ADR", "ST_SNAME", "FZ_LNAME", "DC_CV", "DC_CV_ST"};

class Convert : public HousekeepingTest {
 protected:
  velkor::ImportCounts import(const QList<QVector<QVariant>>& rows, RecordingDisplay& display,
                              const QStringList& cols = kCols) {
    dao::MemoryRows source(cols, rows);
    auto db = dao::Database::open(dbPath);
    const auto c = velkor::importRows(source, rows.size(), *db, display);
    db->Close();
    return c;
  }
  // A previous-version file: one CV set per vehicle.
  QString previousVersion(const QList<QVector<QVariant>>& rows) {
    const QString file = path("alt.mdb");
    auto db = dao::Database::create(file);
    db->Execute("CREATE TABLE LOCO_DAT (DC_RECNO INTEGER, DC_ADR SMALLINT, ST_SNAME VARCHAR(6), FZ_LNAME VARCHAR(40), "
                "DC_CV BLOB, DC_CV_ST BLOB)");
    for (const auto& r : rows) db->Execute("INSERT INTO LOCO_DAT VALUES (?, ?, ?, ?, ?, ?)", QVariantList(r.begin(), r.end()));
    db->Close();
    return file;
  }
  void bindRecordForm() {
    auto& d1 = velkor::mainData().Data1;
    d1.setDatabaseName(dbPath);
    d1.setRecordSource(velkor::kData1Source);
    d1.Refresh();
  }
};

TEST_F(Convert, ThreeRowsIntoAnEmptyTarget) {
  QByteArray cv(256, '\0');
  for (int i = 0; i < 256; ++i) cv[i] = char(i);
  RecordingDisplay display;
  const auto c = import({{17, 3, "E94", QString(""), cv, QVariant()},
                         {18, 4, "V200", QVariant(), QVariant(), QByteArray(1100, '1')},
                         {19, 5, "BR01", "Dampflok", QVariant(), QVariant()}},
                        display);
  EXPECT_EQ(c.imported, 3);
  EXPECT_EQ(c.failed, 0);
  EXPECT_EQ(c.duplicates, 0);
  EXPECT_EQ(scalar("SELECT group_concat(DC_RECNO) FROM (SELECT DC_RECNO FROM LOCO_DAT ORDER BY DC_ADR)").toString(), "1,2,3");
  EXPECT_EQ(scalar("SELECT FZ_LNAME FROM LOCO_DAT WHERE DC_ADR = 3").toString(), "...");
  EXPECT_FALSE(scalar("SELECT FZ_LNAME FROM LOCO_DAT WHERE DC_ADR = 4").isValid());
  EXPECT_EQ(scalar("SELECT DC_CV FROM LOCO_DAT WHERE DC_ADR = 3").toByteArray(), cv + QByteArray(769, '\0'));
  EXPECT_EQ(scalar("SELECT DC_CV_ST FROM LOCO_DAT WHERE DC_ADR = 4").toByteArray(), QByteArray(1025, '1'));
  EXPECT_EQ(scalar("SELECT DC_CV_ST FROM LOCO_DAT WHERE DC_ADR = 5").toByteArray(), QByteArray(1025, '\0'));
  EXPECT_EQ(scalar("SELECT DC_CV_NAME || ',' || DC_CV_NAME_1 || ',' || DC_CV_NAME_2 || ',' || DC_CV_NAME_3 || ',' || "
                   "DC_CV_NAME_4 FROM LOCO_DAT WHERE DC_ADR = 5").toString(),
            "Set 1,Set 2,Set 3,Set 4,Set 5");
  EXPECT_EQ(scalar("SELECT length(DC_CV_4) FROM LOCO_DAT WHERE DC_ADR = 5").toInt(), 1025);
  EXPECT_EQ(scalar("SELECT DC_COLL FROM LOCO_DAT WHERE DC_ADR = 5").toString(), "");

  ASSERT_EQ(display.texts.size(), 3);
  EXPECT_EQ(display.texts[2], "Importiere Tabelle LOCO_DAT...\r\rSatz 3 von 3");
  ASSERT_EQ(display.progresses.size(), 3);
  EXPECT_NEAR(display.progresses[0], 33.33, 0.01);
  EXPECT_FLOAT_EQ(display.progresses[2], 100);
  EXPECT_EQ(display.bar, 99);
  EXPECT_EQ(velkor::importResultText(c), QStringLiteral("Import erfolgreich abgeschlossen,\r 3 Datensätze importiert!"));
  EXPECT_EQ(velkor::importStatusText(3, 120), "Importiere Tabelle LOCO_DAT...\r\rSatz 3 von 120");
}

TEST_F(Convert, DuplicatesAndAddressesOutsideTheRangeAreCounted) {
  exec("INSERT INTO LOCO_DAT (DC_RECNO, DC_ADR, ST_SNAME) VALUES (7, 4, 'Alt')");
  RecordingDisplay display;
  const auto c = import({{1, 3, "A", "a", QVariant(), QVariant()},
                         {2, 4, "B", "b", QVariant(), QVariant()},
                         {3, 5, "C", "c", QVariant(), QVariant()},
                         {4, 5, "D", "d", QVariant(), QVariant()},
                         {5, 0, "E", "e", QVariant(), QVariant()},
                         {6, 10240, "F", "f", QVariant(), QVariant()}},
                        display);
  EXPECT_EQ(c.imported, 2);
  EXPECT_EQ(c.duplicates, 2);
  EXPECT_EQ(c.failed, 2);
  EXPECT_EQ(scalar("SELECT DC_RECNO FROM LOCO_DAT WHERE DC_ADR = 3").toInt(), 8);
  EXPECT_EQ(scalar("SELECT DC_RECNO FROM LOCO_DAT WHERE DC_ADR = 5").toInt(), 9);
  EXPECT_EQ(scalar("SELECT ST_SNAME FROM LOCO_DAT WHERE DC_ADR = 5").toString(), "C");
  EXPECT_EQ(scalar("SELECT ST_SNAME FROM LOCO_DAT WHERE DC_ADR = 4").toString(), "Alt");
  EXPECT_EQ(velkor::importResultText(c), QStringLiteral("Import abgeschlossen,\r 2 Datensätze importiert,\r 2 Datensätze "
                                                        "nicht importiert!\r(2 Datensätze doppelt)"));
  EXPECT_EQ(velkor::importResultText({1, 0, 1}), QStringLiteral("Import erfolgreich abgeschlossen,\r 1 Datensätze importiert!\r(1 Datensätze doppelt)"));
}

TEST_F(Convert, AnErrorEndsTheImportAndLeavesTheDatabaseAsItWas) {
  struct Case {
    QList<QVector<QVariant>> rows;
    int step;
  };
  const Case cases[] = {
      {{{1, QVariant(), "A", "a", QVariant(), QVariant()}}, 10},
      {{{1, 3, "A", "a", QVariant(), QVariant()}, {2, QVariant(), "B", "b", QVariant(), QVariant()}}, 24},
      {{{1, 3, "A", "a", QVariant(), QVariant()}, {2, QString("  "), "B", "b", QVariant(), QVariant()}}, 24},
  };
  for (const auto& c : cases) {
    RecordingDisplay display;
    try {
      import(c.rows, display);
      ADD_FAILURE() << "no error for step " << c.step;
    } catch (const velkor::ImportError& e) {
      EXPECT_EQ(e.step, c.step);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM LOCO_DAT"), 0) << c.step;
  }
  // A source field the vehicle table does not have.
  RecordingDisplay display;
  try {
    import({QVector<QVariant>{3, QString("x")}}, display, {"DC_ADR", "ALT_FELD"});
    ADD_FAILURE();
  } catch (const velkor::ImportError& e) {
    EXPECT_EQ(e.step, 13);
    EXPECT_TRUE(e.description.contains("ALT_FELD"));
  }
  // The largest record number is taken: the first new row overflows.
  exec("INSERT INTO LOCO_DAT (DC_RECNO, DC_ADR, ST_SNAME) VALUES (32767, 9, 'Z')");
  try {
    import({{1, 3, "A", "a", QVariant(), QVariant()}}, display);
    ADD_FAILURE();
  } catch (const velkor::ImportError& e) {
    EXPECT_EQ(e.step, 10);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM LOCO_DAT"), 1);
  EXPECT_EQ(velkor::importErrorText(10, "Überlauf"),
            QStringLiteral("Fehler bei Import (10)\rÜberlauf\r\rAbbruch...\rEs wurden keine Datensätze übernommen."));
}

// A row with a value its field cannot take is skipped and counted; the good rows come in.
TEST_F(Convert, OneBadRowAmongGoodOnesIsSkipped) {
  const QStringList cols = {"DC_RECNO", "DC_ADR", "ST_SNAME", "DC_MANUF", "ST_GROUP", "FZ_MAXSPEED"};
  RecordingDisplay display;
  const auto c = import({{1, 3, "A", 145, 1, 120},
                         {2, 4, "TOOLONG", 145, 1, 120},     // longer than the field
                         {3, 5, "C", "Zimo", 1, 120},         // no number
                         {4, 6, "D", 300, 1, 120},            // manufacturer beyond 255
                         {5, 7, "E", 145, 150, 120},          // group beyond two digits
                         {6, 8, "F", 145, -1, 120},           // negative group
                         {7, 9, "G", 0, QVariant(), QVariant()}},
                        display, cols);
  EXPECT_EQ(c.imported, 2);
  EXPECT_EQ(c.failed, 5);
  EXPECT_EQ(c.duplicates, 0);
  EXPECT_EQ(scalar("SELECT group_concat(DC_ADR || ':' || DC_RECNO) FROM (SELECT * FROM LOCO_DAT ORDER BY DC_ADR)").toString(),
            "3:1,9:7");
  EXPECT_EQ(velkor::importResultText(c), QStringLiteral("Import abgeschlossen,\r 2 Datensätze importiert,\r 5 Datensätze "
                                                        "nicht importiert!"));
  EXPECT_EQ(display.texts.last(), "Importiere Tabelle LOCO_DAT...\r\rSatz 7 von 7");
}

// Each damaged Access file: the error in the program's own words, the database as it was, the
// record form on its record.
TEST_F(Convert, DamagedAccessFileEndsTheImportWithNothingChanged) {
  exec("INSERT INTO LOCO_DAT (DC_RECNO, DC_ADR, ST_SNAME) VALUES (1, 4, 'Alt')");
  bindRecordForm();
  for (const char* name : {"damaged/hostile-loco.mdb", "damaged/nullmap.mdb", "damaged/hang.mdb"}) {
    const QString file = QDir(QStringLiteral(VELKOR_MDB_FIXTURES)).filePath(name);
    ASSERT_TRUE(QFile::exists(file));
    velkor::ConvertDB(file);
    auto& d = velkor::dlgComm();
    EXPECT_EQ(d.lblCommStatus->text(), "Fehler bei Import (3)\nDie Datei " + file +
                                           " ist beschädigt oder keine Access-Datenbank.\n\nAbbruch...\n"
                                           "Es wurden keine Datensätze übernommen.");
    EXPECT_EQ(d.cmdCancel->text(), "Abbruch");
    d.cmdCancel->click();
    EXPECT_EQ(count("SELECT COUNT(*) FROM LOCO_DAT"), 1);
    EXPECT_EQ(velkor::mainData().Data1.Recordset().value("ST_SNAME").toString(), "Alt");
  }
}

TEST_F(Convert, StopBetweenRowsKeepsWhatWasImported) {
  RecordingDisplay display;
  display.stopAfter = 1;
  const auto c = import({{1, 3, "A", "a", QVariant(), QVariant()}, {2, 4, "B", "b", QVariant(), QVariant()}}, display);
  EXPECT_EQ(c.imported, 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM LOCO_DAT"), 1);
  EXPECT_EQ(display.bar, 99);
}

TEST_F(Convert, WholeCommandInTheProgressDialog) {
  bindRecordForm();
  const QString file = previousVersion({{5, 30, "E94", "Krokodil", QByteArray(10, '\x03'), QVariant()},
                                        {6, 10, "V200", "", QVariant(), QVariant()},
                                        {7, 20, "BR01", "Dampf", QVariant(), QVariant()}});
  velkor::ConvertDB(file);
  auto& d = velkor::dlgComm();
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.lblCommStatus->text(), QStringLiteral("Import erfolgreich abgeschlossen,\n 3 Datensätze importiert!"));
  EXPECT_EQ(d.panProgress->value(), 99);
  EXPECT_TRUE(d.panProgress->isVisible());
  EXPECT_EQ(d.cmdCancel->text(), "OK");
  EXPECT_EQ(velkor::state().comDo, 99);
  auto& rs = velkor::mainData().Data1.Recordset();
  EXPECT_EQ(rs.RecordCount(), 3);
  EXPECT_EQ(rs.value("DC_ADR").toInt(), 10);  // the record form is on its first vehicle
  d.cmdCancel->click();
  EXPECT_FALSE(d.isVisible());
  d.cmdCancel->setText("Abbruch");
}

TEST_F(Convert, NothingToImportAndMissingRecordForm) {
  const QString empty = previousVersion({});
  RecordingDisplay display;
  velkor::ConvertDB(empty, display);  // the record form has no record set (start-up)
  ASSERT_FALSE(display.texts.isEmpty());
  EXPECT_TRUE(display.texts.last().startsWith("Fehler bei Import (1)\r"));
  EXPECT_FALSE(display.done);

  bindRecordForm();
  RecordingDisplay again;
  velkor::ConvertDB(empty, again);
  EXPECT_EQ(again.texts.last(), velkor::importEmptyText());
  EXPECT_TRUE(again.texts.last().startsWith("Nichts zu importieren"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM LOCO_DAT"), 0);
}

TEST_F(Convert, AccessFileWithoutVehicleTable) {
  const QString nwind = QDir(QStringLiteral(VELKOR_MDB_FIXTURES)).filePath("nwind-jet3.mdb");
  if (!QFile::exists(nwind)) GTEST_SKIP() << "nwind-jet3.mdb not present";
  bindRecordForm();
  RecordingDisplay display;
  velkor::ConvertDB(nwind, display);
  EXPECT_TRUE(display.texts.last().startsWith("Fehler bei Import (3)\r"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM LOCO_DAT"), 0);
}

}  // namespace
