// The vehicle tables: layout, the template, record orders, the unique address, CV fields.
#include <QRegularExpression>

#include "tests/app/test_vehicledb_fixture.h"

namespace {

using namespace vdbtest;
using velkor::mainData;

// These tests reach their files through dao::Database directly and never open a database through
// the application's shared state, so each one depends only on the file it writes or names itself.
class Schema : public VehicleDbTest {};

// Reads one column in the recordset's own order, which is how the order tests see sorting. It
// moves the current record to the end, so a caller must position the recordset again before
// editing.
QStringList names(dao::Recordset& rs, const char* field) {
  QStringList out;
  // With no records there is no first one to move to, so the empty list is returned before
  // MoveFirst.
  if (rs.RecordCount() == 0) return out;
  rs.MoveFirst();
  while (!rs.Eof()) {
    // An invalid QVariant stands for Null. Calling toString on it would give an empty string, and
    // an empty collection could no longer be told from a missing one.
    out << (rs.value(field).isValid() ? rs.value(field).toString() : QStringLiteral("<Null>"));
    rs.MoveNext();
  }
  return out;
}

// The shipped template offers a starter set in every lookup list, in the lists' standard order,
// and still no vehicle.
TEST_F(Schema, ShippedTemplateCarriesStarterLookupLists) {
  const QString path = dir.filePath("SHIPPED.MDB");
  velkor::writeTemplate(path, /*withStarterLookups=*/true);
  auto db = dao::Database::open(path, dao::OpenMode::ReadOnly);
  for (const char* t : {"FTYPES", "LINES", "ERAS", "MANUFS", "MOTORS"})
    EXPECT_GT(db->scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(t)).toInt(), 0) << t;
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM LOCO_DAT").toInt(), 0);
  auto eras = db->OpenRecordset(velkor::kErasSource);
  EXPECT_EQ(names(*eras, "FZ_ERA"), (QStringList{"I", "II", "III", "IV", "V", "VI"}));
  db->Close();
}

TEST_F(Schema, TemplateHasTheEightTablesAndTheManufacturers) {
  // `shipped`: the program folder's template, which also carries the starter lookup lists.
  auto check = [](const QString& path, bool shipped) {
    auto db = dao::Database::open(path, dao::OpenMode::ReadOnly);
    QStringList tables = db->TableNames();
    // Both table lists are sorted because only the set of tables counts. The columns further down
    // are compared unsorted, so their order in LOCO_DAT is part of the check.
    tables.sort();
    QStringList expected = velkor::vehicleTables();
    expected.sort();
    EXPECT_EQ(tables, expected);
    QStringList cols;
    for (const auto& f : db->Columns("LOCO_DAT")) cols << f.name;
    EXPECT_EQ(cols, velkor::vehicleColumns());
    for (const char* t : {"LOCO_DAT", "DECODERS"})
      EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(t)).toInt(), 0) << t;
    // One comparison serves both templates: the count being above zero must equal the flag. An
    // empty ERAS passes for the plain template and fails for the shipped one.
    for (const char* t : {"FTYPES", "LINES", "ERAS", "MANUFS", "MOTORS"})
      EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(t)).toInt() > 0, shipped) << t;
    // Manufacturer names are folder names of at most 8 characters without the characters the
    // manufacturers dialog refuses.
    const QRegularExpression forbidden(QStringLiteral("[\"^°!§$%&/()=?\\\\`´+*#':.;,<>|~{\\[\\]}]"));
    auto rs = db->OpenRecordset("DCMANUFS");
    QMap<int, QString> manufs;
    // The loop starts without MoveFirst and relies on a newly opened recordset standing on its
    // first record.
    while (!rs->Eof()) {
      const QString name = rs->value("DC_MANUF_TEXT").toString();
      EXPECT_GE(name.size(), 1);
      EXPECT_LE(name.size(), 8) << name.toStdString();
      EXPECT_FALSE(forbidden.match(name).hasMatch()) << name.toStdString();
      // The position must be Null, not 0; reading it with toInt would hide the difference.
      EXPECT_FALSE(rs->value("DC_MANUF_SEQ").isValid());
      // The map is keyed by manufacturer number, so two rows sharing a number collapse into one
      // entry and the size comparison at the end comes out one short.
      manufs.insert(rs->value("DC_MANUF").toInt(), name);
      rs->MoveNext();
    }
    EXPECT_TRUE(manufs.contains(0));
    EXPECT_EQ(manufs.value(145), "Zimo");
    EXPECT_EQ(manufs.value(99), "Lenz");
    EXPECT_EQ(manufs.value(151), "ESU");
    EXPECT_EQ(manufs.value(62), "Tams");
    EXPECT_EQ(manufs.value(129), "Digitrax");
    EXPECT_EQ(manufs.size(), velkor::templateManufacturers().size());
  };
  check(dir.filePath("EMPTY.MDB"), false);
  // The one the build put into the program folder.
  const QString built = QDir(qEnvironmentVariable("VELKOR_PROG_DIR")).filePath("EMPTY.MDB");
  // The build's copy is checked only if it exists; otherwise the test covers just the template in
  // the test directory.
  if (QFile::exists(built)) check(built, true);
}

TEST_F(Schema, ColumnWidthsAreReadable) {
  const QString path = makeDb("w.mdb", {{1, QVariant(), "a"}});
  auto db = dao::Database::open(path);
  auto rs = db->OpenRecordset(velkor::kData1Source);
  struct W {
    const char* field;
    dao::FieldType type;
    int size;
  } widths[] = {{"DC_COLL", dao::FieldType::Text, 16},  {"ST_SNAME", dao::FieldType::Text, 6},
                {"FZ_LNAME", dao::FieldType::Text, 40}, {"FZ_CODE", dao::FieldType::Text, 12},
                {"FZ_OPCODE", dao::FieldType::Text, 8}, {"MD_CATNO", dao::FieldType::Text, 16},
                {"MD_INFO", dao::FieldType::Text, 240}, {"MD_USER_2", dao::FieldType::Text, 40},
                {"DC_ADR", dao::FieldType::Integer, 2}, {"ST_GROUP", dao::FieldType::Integer, 2},
                {"MD_PRICE", dao::FieldType::Currency, 8}, {"DC_CV", dao::FieldType::LongBinary, 0},
                {"MD_PIC", dao::FieldType::LongBinary, 0}};
  for (const auto& w : widths) {
    // Stops the test at an unknown field name, since the next two lines dereference the result.
    ASSERT_TRUE(rs->field(w.field)) << w.field;
    EXPECT_EQ(rs->field(w.field)->type, w.type) << w.field;
    EXPECT_EQ(rs->field(w.field)->size, w.size) << w.field;
  }
  EXPECT_EQ(db->Column("DCMANUFS", "DC_MANUF_TEXT")->size, 8);
  EXPECT_EQ(db->Column("DECODERS", "DC_DECODER")->size, 8);
}

TEST_F(Schema, StandardOrderOfTheRecordForm) {
  // The rows go in out of order so that only sorting can give the expected list. Alt with address
  // 9 precedes bahn with address 3, so the collection decides before the address. Address 3
  // precedes 7 although one is spelled bahn and the other Bahn, so case is ignored; a
  // case-sensitive sort would put Bahn first.
  const QString path = makeDb("o.mdb", {{5, QVariant(), "null5"},
                                        {7, "Bahn", "bahn7"},
                                        {2, QString(""), "leer2"},
                                        {3, "bahn", "bahn3"},
                                        {1, QVariant(), "null1"},
                                        {9, "Alt", "alt9"}});
  auto db = dao::Database::open(path);
  auto rs = db->OpenRecordset(velkor::kData1Source);
  // an empty collection is a value and comes first; Null comes last; within: address
  EXPECT_EQ(names(*rs, "ST_SNAME"), (QStringList{"leer2", "alt9", "bahn3", "bahn7", "null1", "null5"}));
  auto coll = db->OpenRecordset(velkor::kData2Source);
  // Here Null comes first, unlike in the record form's order. The gap between the two commas is
  // the empty collection. Lower case is applied because either spelling may represent the merged
  // Bahn group.
  EXPECT_EQ(names(*coll, "DC_COLL").join(',').toLower(), "<null>,,alt,bahn");  // Bahn = bahn
}

TEST_F(Schema, LookupOrderWithEqualAndClearedPositions) {
  const QString path = makeDb("l.mdb", {});
  auto db = dao::Database::open(path);
  for (auto [seq, name] : QList<QPair<QVariant, QString>>{{2, "Ep III"}, {1, "Ep II"}, {2, "Ep I"}, {QVariant(), "Ep VI"}, {QVariant(), "Ep IV"}, {3, "Ep V"}})
    db->Execute("INSERT INTO ERAS (FZ_ERA_SEQ, FZ_ERA) VALUES (?, ?)", {seq, name});
  auto rs = db->OpenRecordset(velkor::kErasSource);
  EXPECT_EQ(names(*rs, "FZ_ERA"), (QStringList{"Ep II", "Ep I", "Ep III", "Ep V", "Ep IV", "Ep VI"}));
  // Clearing a position moves the row behind all rows with one.
  rs->FindFirst(dao::Condition("FZ_ERA", QStringLiteral("ep ii")));  // names compare ignoring case
  // Without a match there is no right record to edit, so the test must stop before Edit.
  ASSERT_FALSE(rs->NoMatch());
  rs->Edit();
  rs->setValue("FZ_ERA_SEQ", QVariant());
  rs->Update();
  // The order comes from the query, so it is run again before the moved row is looked for. Ep II
  // now has no position and sorts by name ahead of Ep IV.
  rs->Requery();
  EXPECT_EQ(names(*rs, "FZ_ERA"), (QStringList{"Ep I", "Ep III", "Ep V", "Ep II", "Ep IV", "Ep VI"}));
}

TEST_F(Schema, DuplicateAddressIsRefusedWithTheTableUnchanged) {
  const QString path = makeDb("d.mdb", {{10, "a", "zehn"}, {11, "a", "elf"}});
  auto db = dao::Database::open(path);
  auto rs = db->OpenRecordset(velkor::kData1Source);
  rs->AddNew();
  rs->setValue("DC_ADR", 10);
  rs->setValue("ST_SNAME", QStringLiteral("dupl"));
  try {
    // The address 10 is already taken, so the save has to throw. If it returns, FAIL ends the test
    // at once.
    rs->Update();
    FAIL() << "saved";
  } catch (const dao::Error& e) {
    EXPECT_EQ(e.number(), dao::errDuplicateKey);
  }
  // The refused record stays in add mode, so its values can still be corrected and saved again.
  EXPECT_EQ(rs->EditMode(), dao::Recordset::EditAdd);
  // The count rules out an added row, and the search by name rules out that an existing row was
  // overwritten.
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM LOCO_DAT").toInt(), 2);
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM LOCO_DAT WHERE ST_SNAME = 'dupl'").toInt(), 0);
}

TEST_F(Schema, RecordNumbersCountOnAndAcceptExplicitNumbers) {
  const QString path = makeDb("n.mdb", {});
  auto db = dao::Database::open(path);
  auto rs = db->OpenRecordset(velkor::kData1Source);
  rs->AddNew();
  rs->setValue("DC_ADR", 1);
  rs->Update();
  rs->AddNew();
  // An explicit number is kept and moves the counter on: the first record gets 1, this one 40, and
  // the next 41 rather than 2.
  rs->setValue("DC_RECNO", 40);
  rs->setValue("DC_ADR", 2);
  rs->Update();
  rs->AddNew();
  rs->setValue("DC_ADR", 3);
  rs->Update();
  EXPECT_EQ(db->scalar("SELECT DC_RECNO FROM LOCO_DAT WHERE DC_ADR = 1").toInt(), 1);
  EXPECT_EQ(db->scalar("SELECT DC_RECNO FROM LOCO_DAT WHERE DC_ADR = 3").toInt(), 41);
  EXPECT_EQ(db->scalar("SELECT MAX(DC_RECNO) FROM LOCO_DAT").toInt(), 41);
}

TEST_F(Schema, CvFieldsKeepTheirBytesAndNull) {
  const QString path = makeDb("c.mdb", {{1, QVariant(), "a"}});
  auto db = dao::Database::open(path);
  QByteArray short256(256, '\0');
  // The bytes run from 255 down to 0, so each byte value occurs once and the last is zero. Any
  // text conversion or trimming at a zero byte would show up in the comparison.
  for (int i = 0; i < 256; ++i) short256[i] = char(255 - i);
  auto rs = db->OpenRecordset(velkor::kData1Source);
  rs->Edit();
  rs->setValue("DC_CV_1", short256);
  rs->Update();
  rs->Requery();
  EXPECT_EQ(rs->value("DC_CV_1").toByteArray(), short256);
  // The field that was not written stays Null and does not turn into an empty byte array.
  EXPECT_FALSE(rs->value("DC_CV").isValid());
  // What a reader of the sets makes of them: 1025 bytes, zero-filled.
  const QByteArray full = velkor::cvSetBytes(rs->value("DC_CV_1"));
  EXPECT_EQ(full.size(), 1025);
  EXPECT_EQ(full.left(256), short256);
  // The 256 stored bytes are followed by 769 zeros, which makes 1025.
  EXPECT_EQ(full.mid(256), QByteArray(769, '\0'));
  // A Null field gives the same bytes as a set full of zeros, so a caller that must tell them
  // apart has to test the field before converting it. Longer input, as in the next line, is cut to
  // 1025.
  EXPECT_EQ(velkor::cvSetBytes(rs->value("DC_CV")), QByteArray(1025, '\0'));
  EXPECT_EQ(velkor::cvSetBytes(QByteArray(2000, 'x')).size(), 1025);
}

TEST_F(Schema, ClassifyByTables) {
  const QStringList all = velkor::vehicleTables();
  const QStringList cols = velkor::vehicleColumns();
  // This short column list together with LOCO_DAT marks the previous version, even though most of
  // the current tables are absent.
  QStringList old = {"DC_RECNO", "DC_ADR", "ST_SNAME", "DC_CV", "DC_CV_ST"};
  EXPECT_EQ(velkor::classifyTables(all, cols), velkor::DbKind::Current);
  EXPECT_EQ(velkor::classifyTables({"LOCO_DAT", "MANUFS"}, old), velkor::DbKind::PreviousVersion);
  EXPECT_EQ(velkor::classifyTables({"Customers"}, {}), velkor::DbKind::Other);
  // The table name alone is not enough: LOCO_DAT with unrelated columns counts as another
  // program's database.
  EXPECT_EQ(velkor::classifyTables({"LOCO_DAT"}, {"NAME"}), velkor::DbKind::Other);
  EXPECT_EQ(velkor::classifyTables({"LOCO_DAT"}, cols), velkor::DbKind::Other);  // the other tables missing
}

}  // namespace
