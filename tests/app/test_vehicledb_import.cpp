// Previous-version rows mapped into the vehicle table, and Access files converted into new
// SQLite files.
#include "platform/ini.h"
#include "platform/jet.h"
#include "tests/app/test_vehicledb_fixture.h"
#include "tests/support/jet_fake.h"

namespace {

using namespace vdbtest;
using velkor::state;

class Import : public VehicleDbTest {
 protected:
  static QVariant value(const QList<QPair<QString, QVariant>>& row, const char* field) {
    for (const auto& p : row)
      if (p.first == QLatin1String(field)) return p.second;
    return QVariant(QStringLiteral("<missing>"));
  }
  // Stores mapped rows through a record set, as the import does.
  static void store(dao::Database& db, const QList<QList<QPair<QString, QVariant>>>& rows) {
    auto rs = db.OpenRecordset(velkor::kData1Source);
    for (const auto& row : rows) {
      rs->AddNew();
      for (const auto& [field, v] : row) rs->setValue(field, v);
      rs->Update();
    }
  }
};

TEST_F(Import, MappingOfPreviousVersionRows) {
  const QStringList cols = {"DC_RECNO", "DC_ADR", "ST_SNAME", "FZ_LNAME", "DC_CV", "DC_CV_ST"};
  QByteArray cv256(256, '\0');
  for (int i = 0; i < 256; ++i) cv256[i] = char(i);
  dao::MemoryRows rows(cols, {{7, 3, "E94", QString(""), cv256, QVariant()},
                              {8, 4, "V200", QVariant(), QVariant(), QByteArray(2000, '1')},
                              {9, 5, "BR01", "Dampflok", QVariant(), QVariant()}});
  const QStringList target = velkor::vehicleColumns();
  QList<QList<QPair<QString, QVariant>>> mapped;
  QVector<QVariant> row;
  int recno = 0;
  while (rows.next(row)) mapped << velkor::mapPreviousVersionRow(cols, row, ++recno, target);
  ASSERT_EQ(mapped.size(), 3);
  const auto& a = mapped[0];
  EXPECT_EQ(value(a, "DC_RECNO").toInt(), 1);  // numbered on, not taken from the source
  EXPECT_EQ(value(a, "DC_ADR").toInt(), 3);
  EXPECT_EQ(value(a, "DC_COLL").typeId(), QMetaType::QString);
  EXPECT_TRUE(value(a, "DC_COLL").toString().isEmpty());
  EXPECT_EQ(value(a, "FZ_LNAME").toString(), "...");
  EXPECT_FALSE(value(mapped[1], "FZ_LNAME").isValid());  // Null stays Null
  EXPECT_EQ(value(mapped[2], "FZ_LNAME").toString(), "Dampflok");
  const QByteArray cv = value(a, "DC_CV").toByteArray();
  EXPECT_EQ(cv.size(), 1025);
  EXPECT_EQ(cv.left(256), cv256);
  EXPECT_EQ(cv.mid(256), QByteArray(769, '\0'));
  EXPECT_EQ(value(a, "DC_CV_ST").toByteArray(), QByteArray(1025, '\0'));
  EXPECT_EQ(value(mapped[1], "DC_CV_ST").toByteArray(), QByteArray(1025, '1'));
  EXPECT_EQ(value(a, "DC_CV_NAME").toString(), "Set 1");
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(value(a, QStringLiteral("DC_CV_NAME_%1").arg(k).toLatin1()).toString(), QStringLiteral("Set %1").arg(k + 1));
    EXPECT_EQ(value(a, QStringLiteral("DC_CV_%1").arg(k).toLatin1()).toByteArray(), QByteArray(1025, '\0'));
    EXPECT_EQ(value(a, QStringLiteral("DC_CV_%1_ST").arg(k).toLatin1()).toByteArray(), QByteArray(1025, '\0'));
  }

  // The mapped rows fit the vehicle table.
  const QString path = makeDb("ziel.mdb", {});
  auto db = dao::Database::open(path);
  store(*db, mapped);
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM LOCO_DAT").toInt(), 3);
  EXPECT_EQ(db->scalar("SELECT length(DC_CV_4_ST) FROM LOCO_DAT WHERE DC_ADR = 5").toInt(), 1025);
}

TEST_F(Import, CollectionOfTheSourceReplacesTheEmptyText) {
  const QStringList cols = {"DC_ADR", "DC_COLL"};
  auto m = velkor::mapPreviousVersionRow(cols, {1, QStringLiteral("Alt")}, 1, velkor::vehicleColumns());
  EXPECT_EQ(value(m, "DC_COLL").toString(), "Alt");
  m = velkor::mapPreviousVersionRow(cols, {1, QVariant()}, 1, velkor::vehicleColumns());
  EXPECT_FALSE(value(m, "DC_COLL").isValid());
}

TEST_F(Import, RowsThatEndTheImport) {
  auto code = [](const QStringList& cols, const QVector<QVariant>& row, int recno) {
    try {
      velkor::mapPreviousVersionRow(cols, row, recno, velkor::vehicleColumns());
    } catch (const dao::Error& e) {
      return e.number();
    }
    return 0;
  };
  EXPECT_EQ(code({"DC_ADR", "ST_SNAME"}, {QVariant(), "x"}, 1), dao::errNoCurrentRecord);  // no address
  EXPECT_EQ(code({"DC_ADR", "UNBEKANNT"}, {1, "x"}, 1), dao::errItemNotFound);            // no namesake
  EXPECT_EQ(code({"DC_ADR"}, {1}, 32768), dao::errNumericOverflow);                        // number too large
  EXPECT_EQ(code({"DC_ADR"}, {1}, 32767), 0);
}

TEST_F(Import, PreviousVersionRowsFromAnSqliteFile) {
  const QString path = dir.filePath("alt.db");
  {
    auto db = dao::Database::create(path);
    db->Execute("CREATE TABLE LOCO_DAT (DC_RECNO INTEGER, DC_ADR SMALLINT, ST_SNAME VARCHAR(6))");
    db->Execute("INSERT INTO LOCO_DAT VALUES (1, 10, 'a'), (2, 11, 'b')");
  }
  auto source = velkor::openPreviousVersionRows(path);
  EXPECT_EQ(source.count, 2);
  auto& rows = source.rows;
  EXPECT_EQ(rows->columns(), (QStringList{"DC_RECNO", "DC_ADR", "ST_SNAME"}));
  QVector<QVariant> row;
  QList<int> adrs;
  while (rows->next(row)) adrs << row[1].toInt();
  EXPECT_EQ(adrs, (QList<int>{10, 11}));
  const auto ex = velkor::examineDatabase(path);
  EXPECT_EQ(ex.kind, velkor::DbKind::PreviousVersion);
  EXPECT_EQ(ex.vehicles, 2);
}

TEST_F(Import, ConvertAnAccessFileBesideIt) {
  const QString nwind = fixture("nwind-jet3.mdb");
  if (nwind.isEmpty()) GTEST_SKIP() << "nwind-jet3.mdb not present";
  const QString copy = dir.filePath("DB/nwind.mdb");
  ASSERT_TRUE(QFile::copy(nwind, copy));
  const QByteArray before = digest(copy);
  EXPECT_EQ(velkor::examineDatabase(copy).kind, velkor::DbKind::Other);
  const QString made = velkor::convertJetDatabase(copy);
  EXPECT_EQ(made, dir.filePath("DB/nwind-konvertiert.mdb"));
  EXPECT_EQ(digest(copy), before);
  auto db = dao::Database::open(made);
  for (const QString& t : velkor::vehicleTables()) EXPECT_TRUE(db->hasTable(t)) << t.toStdString();
  EXPECT_TRUE(db->hasTable(QStringLiteral("Umsätze")));
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM Employees").toInt(), 9);
  EXPECT_EQ(QDir(dir.filePath("DB")).entryList(QDir::Files).size(), 2);  // no temporary file left
  // A second conversion never overwrites the first.
  EXPECT_EQ(velkor::convertJetDatabase(copy), dir.filePath("DB/nwind-konvertiert-2.mdb"));
}

// An Access vehicle database whose record numbers the vehicle table cannot take as they are:
// missing, 0 (an Access number field's default) and taken twice. No such Access file exists to
// test with; the reader is stood in for by one that hands over a copy with these rows.
class RecordNumbers : public Import {
 protected:
  void SetUp() override {
    Import::SetUp();
    jetFile = dir.filePath("DB/LOKS.MDB");
    jettest::writeJetHeader(jetFile);
    QList<jet::Column> cols;
    for (const QString& c : velkor::vehicleColumns())
      cols << jettest::column(c, c == "DC_RECNO" ? jet::colLongInt
                                 : c == "DC_ADR" ? jet::colInt
                                 : c.startsWith("DC_CV") && !c.startsWith("DC_CV_NAME") ? jet::colOle
                                                                                       : jet::colText,
                              50);
    const QVariant recnos[] = {0, 0, QVariant(), 5, 5, 2};
    QList<QVector<QVariant>> rows;
    for (int i = 0; i < 6; ++i) {
      QVector<QVariant> row(cols.size());
      row[0] = recnos[i];
      row[1] = 10 + i;  // DC_ADR
      row[4] = QStringLiteral("L%1").arg(i);  // ST_SNAME
      rows << row;
    }
    const QString copy = dir.filePath("copy.sqlite");
    jettest::writeCopy(copy, {{"LOCO_DAT", cols, rows}});
    reader = std::make_unique<jettest::ReaderOverride>(
        jettest::writeReader(dir.filePath("reader.sh"), "cp '" + copy.toUtf8() + "' \"$2\""));
  }
  static QString numbers(const QString& db) {
    auto d = dao::Database::open(db);
    const QString out = d->scalar("SELECT group_concat(DC_ADR || ':' || DC_RECNO, ' ') FROM (SELECT * FROM LOCO_DAT ORDER BY DC_ADR)").toString();
    d->Close();
    return out;
  }
  QString jetFile;
  std::unique_ptr<jettest::ReaderOverride> reader;
};

TEST_F(RecordNumbers, MissingZeroAndDuplicateNumbersAreNumberedOnAfterTheLargest) {
  const QString made = velkor::convertJetDatabase(jetFile);
  // 5 and 2 are kept (the first 5 only); the others follow 5 in table order.
  EXPECT_EQ(numbers(made), "10:6 11:7 12:8 13:5 14:9 15:2");
}

TEST_F(RecordNumbers, TheConversionAtStartUpOpensTheNewFile) {
  msgbox::Recorder boxes(msgbox::Answer::Yes);
  state().dbFilename = jetFile;
  EXPECT_EQ(velkor::InitDB(), 0);
  const QString made = dir.filePath("DB/LOKS-konvertiert.MDB");
  EXPECT_EQ(state().dbFilename, made);
  EXPECT_EQ(velkor::mainData().Data1.Recordset().RecordCount(), 6);
  EXPECT_EQ(numbers(made), "10:6 11:7 12:8 13:5 14:9 15:2");
  EXPECT_EQ(ini::getString(modInclude::iniFile, "VELKOR", "DBPath", QString()), made);
}

}  // namespace
