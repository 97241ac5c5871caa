// The Jet reader on real Access files (Jet 3 Northwind, a Jet 4 file with dates), and their
// conversion into a new SQLite file.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/jet.h"

namespace {

const QString kFixtures = QStringLiteral(VELKOR_MDB_FIXTURES);

QString fixture(const char* name) {
  const QString p = QDir(kFixtures).filePath(QString::fromLatin1(name));
  return QFile::exists(p) ? p : QString();
}

#define NEED_FIXTURE(var, name)                                              \
  const QString var = fixture(name);                                         \
  if (var.isEmpty()) GTEST_SKIP() << "test file " << name << " not present"

QByteArray digest(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The rows of a table as maps of column name to value.
QList<QVariantMap> readAll(const jet::File& file, const QString& table) {
  auto rows = file.rows(table);
  const QStringList cols = rows->columns();
  QList<QVariantMap> out;
  QVector<QVariant> row;
  while (rows->next(row)) {
    QVariantMap m;
    for (int i = 0; i < cols.size(); ++i) m.insert(cols[i], row[i]);
    out << m;
  }
  return out;
}

TEST(Jet, ProbeTellsVersions) {
  NEED_FIXTURE(nwind, "nwind-jet3.mdb");
  NEED_FIXTURE(dates, "datetest-jet4.mdb");
  EXPECT_EQ(jet::probe(nwind), jet::Version::Jet3);
  EXPECT_EQ(jet::probe(dates), jet::Version::Jet4);
  QTemporaryDir dir;
  QFile other(dir.filePath("x.mdb"));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write("not an access file at all, not even close");
  other.close();
  EXPECT_EQ(jet::probe(other.fileName()), jet::Version::None);
  EXPECT_THROW(jet::File::open(other.fileName()), dao::Error);
}

TEST(Jet, Jet3TablesColumnsAndValues) {
  NEED_FIXTURE(nwind, "nwind-jet3.mdb");
  const QByteArray before = digest(nwind);
  {
    auto file = jet::File::open(nwind);
    EXPECT_EQ(file->version(), jet::Version::Jet3);
    const QStringList tables = file->tables();
    EXPECT_EQ(tables.size(), 9);
    EXPECT_TRUE(tables.contains(QStringLiteral("Umsätze")));
    EXPECT_TRUE(file->hasTable(QStringLiteral("employees")));
    EXPECT_FALSE(file->hasTable(QStringLiteral("MSysObjects")));

    const auto cols = file->columns("Employees");
    ASSERT_EQ(cols.size(), 17);
    EXPECT_EQ(cols[1].name, "LastName");
    EXPECT_EQ(cols[1].type, dao::FieldType::Text);
    EXPECT_EQ(cols[1].size, 20);
    EXPECT_EQ(cols[14].type, dao::FieldType::LongBinary);
    EXPECT_EQ(cols[15].type, dao::FieldType::Memo);

    const auto emp = readAll(*file, "Employees");
    ASSERT_EQ(emp.size(), 9);
    EXPECT_EQ(file->rowCount("Employees"), 9);
    const QVariantMap& first = emp.first();
    EXPECT_EQ(first["EmployeeID"].toInt(), 1);
    EXPECT_EQ(first["LastName"].toString(), "Davolio");
    EXPECT_EQ(first["BirthDate"].toDateTime().date(), QDate(1948, 12, 8));
    EXPECT_EQ(first["Photo"].toByteArray().size(), 21626);
    const QString notes = first["Notes"].toString();
    EXPECT_TRUE(notes.startsWith("Education includes a BA in psychology from Colorado State University in 1970."));
    EXPECT_EQ(notes.size(), 175);

    // windows-1252 text with accents, a Null text and currency
    const auto sales = readAll(*file, QStringLiteral("Umsätze"));
    ASSERT_EQ(sales.size(), 830);
    const auto lilas = std::find_if(sales.begin(), sales.end(), [](const QVariantMap& m) { return m["OrderID"].toInt() == 10330; });
    ASSERT_NE(lilas, sales.end());
    EXPECT_EQ((*lilas)["ShipAddress"].toString(), QStringLiteral("Carrera 52 con Ave. Bolívar #65-98 Llano Largo"));
    EXPECT_DOUBLE_EQ((*lilas)["Freight"].toDouble(), 12.75);
    const auto bonap = std::find_if(sales.begin(), sales.end(), [](const QVariantMap& m) { return m["OrderID"].toInt() == 10331; });
    ASSERT_NE(bonap, sales.end());
    EXPECT_FALSE((*bonap)["ShipRegion"].isValid());

    // yes/no (kept in the null mask), currency, small integers
    const auto products = readAll(*file, "Products");
    ASSERT_EQ(products.size(), 77);
    EXPECT_EQ(std::count_if(products.begin(), products.end(), [](const QVariantMap& m) { return m["Discontinued"].toBool(); }), 8);
    EXPECT_EQ(products[0]["ProductName"].toString(), "Chai");
    EXPECT_FALSE(products[0]["Discontinued"].toBool());
    EXPECT_DOUBLE_EQ(products[0]["UnitPrice"].toDouble(), 18.0);
    EXPECT_EQ(products[4]["ProductName"].toString(), "Chef Anton's Gumbo Mix");
    EXPECT_TRUE(products[4]["Discontinued"].toBool());
  }
  EXPECT_EQ(digest(nwind), before);  // read only
}

TEST(Jet, Jet4Dates) {
  NEED_FIXTURE(dates, "datetest-jet4.mdb");
  auto file = jet::File::open(dates);
  EXPECT_EQ(file->tables(), QStringList{"DateTest"});
  const auto rows = readAll(*file, "DateTest");
  ASSERT_GE(rows.size(), 6);
  EXPECT_EQ(rows[0]["DateTimeCol"].toDateTime(), QDateTime(QDate(2021, 12, 2), QTime(0, 0), Qt::UTC));
  EXPECT_EQ(rows[0]["ShortTextCol"].toString(), "Hello");
  EXPECT_EQ(rows[1]["LongTextCol"].toString(), "Year 9999");
  EXPECT_EQ(rows[1]["DateTimeCol"].toDateTime().date().year(), 9999);
  EXPECT_LT(rows[2]["DateTimeCol"].toDateTime().date().year(), 1900);
  EXPECT_LT(rows[3]["DateTimeCol"].toDateTime().date().year(), 1000);
  EXPECT_EQ(rows[5]["LongTextCol"].toString(), "New line\r\nin field");
  EXPECT_EQ(file->columns("DateTest")[5].size, 255);
}

TEST(Jet, CopyIntoNewSqliteFile) {
  NEED_FIXTURE(nwind, "nwind-jet3.mdb");
  QTemporaryDir dir;
  const QString target = dir.filePath("nwind.db");
  auto file = jet::File::open(nwind);
  auto db = dao::Database::create(target);
  // A table the target has already keeps its own layout; the others are made from the file.
  db->Execute("CREATE TABLE Shippers (ShipperID INTEGER PRIMARY KEY, CompanyName VARCHAR(40))");
  jet::copyInto(*file, *db);
  EXPECT_EQ(db->TableNames().size(), 9);
  EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM \"Umsätze\"")).toInt(), 830);
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM \"Order Details\"").toInt(), 2155);
  EXPECT_EQ(db->scalar("SELECT length(Photo) FROM Employees WHERE EmployeeID = 1").toInt(), 21626);
  EXPECT_EQ(db->Column("Employees", "LastName")->size, 20);
  EXPECT_EQ(db->Columns("Shippers").size(), 2);
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM Shippers").toInt(), 3);
  // Dates and text come through; text compares ignore case as in Jet.
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM Employees WHERE LastName = 'DAVOLIO'").toInt(), 1);
  auto rs = db->OpenRecordset("SELECT * FROM Employees WHERE EmployeeID = 1");
  EXPECT_EQ(rs->value("BirthDate").toDateTime().date(), QDate(1948, 12, 8));
}

TEST(Jet, ConvertedNameIsFreeAndBeside) {
  QTemporaryDir dir;
  const QString src = dir.filePath("Loks.mdb");
  EXPECT_EQ(jet::convertedName(src), dir.filePath("Loks-konvertiert.mdb"));
  QFile taken(dir.filePath("Loks-konvertiert.mdb"));
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.close();
  EXPECT_EQ(jet::convertedName(src), dir.filePath("Loks-konvertiert-2.mdb"));
  EXPECT_EQ(jet::convertedName(dir.filePath("DATEN")), dir.filePath("DATEN-konvertiert.MDB"));
}

}  // namespace
