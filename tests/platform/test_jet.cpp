// The Jet reader on real Access files (Jet 3 Northwind, a Jet 4 file with dates, three damaged
// files), the reader process with its limits and the program's checks of its copy, and the
// conversion into a new SQLite file.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/jet.h"
#include "platform/printer_file.h"
#include "tests/support/jet_fake.h"

#include <QDateTime>
#include <QtEndian>
#include <cmath>
#include <functional>

#if defined(__SANITIZE_ADDRESS__)
#define TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_ASAN 1
#endif
#endif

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
  auto file = jet::Snapshot::read(nwind);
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

// A value as both sides must agree on it: dates by their text, numbers as doubles.
QVariant comparable(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return QVariant();
  switch (v.typeId()) {
    case QMetaType::QDateTime: return v.toDateTime().toString("yyyy-MM-dd HH:mm:ss");
    case QMetaType::Bool: case QMetaType::Int: case QMetaType::LongLong: case QMetaType::Double: return v.toDouble();
    default: return v;
  }
}

TEST(Jet, TheReaderProcessCopiesEveryTableFaithfully) {
  for (const char* name : {"nwind-jet3.mdb", "datetest-jet4.mdb"}) {
    NEED_FIXTURE(path, name);
    auto file = jet::File::open(path);
    auto copy = jet::Snapshot::read(path);
    EXPECT_EQ(copy->version(), file->version());
    ASSERT_EQ(copy->tables(), file->tables()) << name;
    for (const QString& t : file->tables()) {
      const auto a = file->columns(t), b = copy->columns(t);
      ASSERT_EQ(a.size(), b.size());
      for (int i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].mdbType, b[i].mdbType);
        EXPECT_EQ(a[i].size, b[i].size);
      }
      const auto direct = readAll(*file, t);
      auto rows = copy->rows(t);
      EXPECT_EQ(rows->columns().size(), a.size());
      EXPECT_EQ(copy->rowCount(t), direct.size());
      QVector<QVariant> row;
      int n = 0;
      while (rows->next(row)) {
        ASSERT_LT(n, direct.size());
        for (int i = 0; i < a.size(); ++i)
          EXPECT_EQ(comparable(row[i]), comparable(direct[n][a[i].name])) << name << " " << t.toStdString() << " row " << n
                                                                          << " " << a[i].name.toStdString();
        ++n;
      }
      EXPECT_EQ(n, direct.size());
    }
  }
}

// Each damaged file once crashed the program or grew its memory without end.
TEST(Jet, DamagedFilesAreRefusedAndNothingIsLeftBehind) {
  QTemporaryDir tmp;  // the reader's copies go here, away from other tests'
  const QByteArray tmpBefore = qgetenv("TMPDIR");
  qputenv("TMPDIR", QFile::encodeName(tmp.path()));
  for (const char* name : {"damaged/hostile-loco.mdb", "damaged/nullmap.mdb", "damaged/hang.mdb"}) {
    NEED_FIXTURE(path, name);
    const QByteArray sum = digest(path);
    try {
      jet::Snapshot::read(path);
      ADD_FAILURE() << name << " read as sound";
    } catch (const dao::Error& e) {
      EXPECT_EQ(e.number(), dao::errDamaged) << name;
      EXPECT_EQ(e.description(), "Die Access-Datei ist beschädigt oder keine Access-Datenbank.");
    }
    EXPECT_EQ(digest(path), sum);
  }
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
  if (tmpBefore.isNull()) qunsetenv("TMPDIR");
  else qputenv("TMPDIR", tmpBefore);
}

// In the reader itself: what libmdb would take on trust is checked first.
TEST(Jet, ReaderRefusesWhatLibmdbWouldTakeOnTrust) {
  NEED_FIXTURE(loco, "damaged/hostile-loco.mdb");
  NEED_FIXTURE(nullmap, "damaged/nullmap.mdb");
  NEED_FIXTURE(hang, "damaged/hang.mdb");
  auto code = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const dao::Error& e) {
      return e.number();
    }
    return 0;
  };
  // LOCO_DAT is listed, but its column definitions cannot be read.
  auto file = jet::File::open(loco);
  EXPECT_TRUE(file->hasTable("LOCO_DAT"));
  EXPECT_EQ(code([&] { file->columns("LOCO_DAT"); }), dao::errDamaged);
  EXPECT_EQ(code([&] { file->rows("LOCO_DAT"); }), dao::errDamaged);
  // A table without a usage map: refused before libmdb reads through it.
  EXPECT_EQ(code([&] {
              auto f = jet::File::open(nullmap);
              for (const QString& t : f->tables()) readAll(*f, t);
            }),
            dao::errDamaged);
  // The catalogue's property chain that never ends is not followed.
  EXPECT_EQ(code([&] {
              auto f = jet::File::open(hang);
              for (const QString& t : f->tables()) readAll(*f, t);
            }),
            dao::errDamaged);
}

// The years of the file's dates.
QList<int> datesIn(const jet::File& file) {
  QList<int> years;
  for (const auto& row : readAll(file, "DateTest"))
    for (const char* col : {"DateTimeCol", "DateCol", "TimeCol"}) years << row[col].toDateTime().date().year();
  return years;
}

TEST(Jet, DatesOutsideTheCalendarAreDamage) {
  NEED_FIXTURE(dates, "datetest-jet4.mdb");
  QFile in(dates);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  const QByteArray original = in.readAll();
  // A date 2021-12-02: days since 1899-12-30 as a little-endian double.
  QByteArray day(8, '\0');
  qToLittleEndian(44532.0, day.data());
  const qsizetype at = original.indexOf(day);
  ASSERT_GT(at, 0);
  QTemporaryDir dir;
  struct Case {
    double value;
    bool sound;
  };
  const Case cases[] = {{1e300, false}, {std::nan(""), false}, {-700000.0, false}, {2958466.0, false},
                        {-657434.0, true}, {2958465.5, true}};
  for (const Case& c : cases) {
    QByteArray bytes = original;
    qToLittleEndian(c.value, bytes.data() + at);
    const QString path = dir.filePath("dates.mdb");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
    out.close();
    auto file = jet::File::open(path);
    if (c.sound) {
      // Rows lie from the end of their page backwards: the patched value is some row's.
      QList<int> expected = datesIn(*jet::File::open(dates));
      expected.removeOne(2021);
      expected << (c.value < 0 ? 100 : 9999);
      std::sort(expected.begin(), expected.end());
      QList<int> got = datesIn(*file);
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, expected) << c.value;
    } else {
      EXPECT_THROW(readAll(*file, "DateTest"), dao::Error) << c.value;
    }
  }
}

// The program takes nothing from a reader it cannot trust: one that fails, hangs, crashes or
// hands over a copy that does not add up.
TEST(Jet, ReaderThatMisbehavesMakesTheFileDamaged) {
  QTemporaryDir dir;
  const QString source = dir.filePath("Loks.mdb");
  jettest::writeJetHeader(source);
  const QString good = dir.filePath("good.sqlite");
  const jettest::Table loco{"LOCO_DAT", {jettest::column("DC_ADR", jet::colInt), jettest::column("ST_SNAME", jet::colText, 6)},
                            {{3, "E94"}, {4, "V200"}}};
  jettest::writeCopy(good, {loco});
  auto variant = [&](const char* name, const std::function<void(dao::Database&)>& change) {
    const QString p = dir.filePath(name);
    QFile::copy(good, p);
    auto db = dao::Database::open(p);
    change(*db);
    db->Close();
    return p;
  };
  const QString fewerRows = variant("fewer.sqlite", [](dao::Database& db) { db.Execute("DELETE FROM t0 WHERE c0 = 4"); });
  const QString incomplete = variant("incomplete.sqlite", [](dao::Database& db) { db.Execute("UPDATE jet_info SET complete = 0"); });
  const QString noTable = variant("notable.sqlite", [](dao::Database& db) { db.Execute("DROP TABLE t0"); });
  const QString twice = variant("twice.sqlite", [](dao::Database& db) {
    db.Execute("INSERT INTO jet_tables VALUES (1, 'loco_dat', 0)");
    db.Execute("UPDATE jet_info SET tables = 2");
    db.Execute("CREATE TABLE t1 (c0)");
    db.Execute("INSERT INTO jet_columns VALUES (1, 0, 'x', 3, 0)");
  });
  const QString gap = variant("gap.sqlite", [](dao::Database& db) { db.Execute("UPDATE jet_columns SET idx = 5 WHERE idx = 1"); });
  const QString otherVersion = variant("version.sqlite", [](dao::Database& db) { db.Execute("UPDATE jet_info SET version = 2"); });

  struct Case {
    const char* what;
    QByteArray script;
    int error;  // 0: read as sound
    // Its limit of real time: the program's own for a reader that ends by itself, however busy the
    // machine; a short one for the reader that never ends, so that the case takes no longer.
    int wallMs = jet::Limits().wallMs;
  };
  const Case cases[] = {
      {"sound copy", "cp '" + good.toUtf8() + "' \"$2\"", 0},
      {"no copy", "exit 0", dao::errDamaged},
      {"garbage", "echo 'Das ist keine Datenbank' > \"$2\"", dao::errDamaged},
      {"crash", "kill -SEGV $$", dao::errDamaged},
      {"never ends", "exec sleep 30", dao::errDamaged, 400},
      {"damaged", "exit 4", dao::errDamaged},
      {"not an Access file", "exit 3", dao::errNotADatabase},
      {"fewer rows than counted", "cp '" + fewerRows.toUtf8() + "' \"$2\"", dao::errDamaged},
      {"unfinished", "cp '" + incomplete.toUtf8() + "' \"$2\"", dao::errDamaged},
      {"table missing", "cp '" + noTable.toUtf8() + "' \"$2\"", dao::errDamaged},
      {"a name twice", "cp '" + twice.toUtf8() + "' \"$2\"", dao::errDamaged},
      {"columns with a gap", "cp '" + gap.toUtf8() + "' \"$2\"", dao::errDamaged},
      {"another Jet version", "cp '" + otherVersion.toUtf8() + "' \"$2\"", dao::errDamaged},
  };
  // The same whether the program blocks for the reader or waits for it in its event loop.
  for (const bool inLoop : {false, true}) {
    int waits = 0;
    if (inLoop)
      jet::setReaderWaitGuard([&waits](const std::function<void()>& wait) {
        ++waits;
        wait();
      });
    for (const Case& c : cases) {
      jet::Limits limits;
      limits.wallMs = c.wallMs;
      jettest::ReaderOverride reader(jettest::writeReader(dir.filePath("reader.sh"), c.script), limits);
      try {
        auto copy = jet::Snapshot::read(source);
        EXPECT_EQ(c.error, 0) << c.what << (inLoop ? " (event loop)" : "");
        EXPECT_EQ(copy->tables(), QStringList{"LOCO_DAT"});
        EXPECT_EQ(copy->rowCount("loco_dat"), 2);
      } catch (const dao::Error& e) {
        EXPECT_EQ(e.number(), c.error) << c.what << (inLoop ? " (event loop)" : "") << ": " << e.description().toStdString();
        if (c.error == dao::errDamaged) {
          EXPECT_EQ(e.description(), "Die Access-Datei ist beschädigt oder keine Access-Datenbank.");
        }
      }
    }
    jet::setReaderWaitGuard(nullptr);
    EXPECT_EQ(waits, inLoop ? int(std::size(cases)) : 0);
  }
  // Without the reader program the program says so.
  jettest::ReaderOverride missing(dir.filePath("fehlt"));
  try {
    jet::Snapshot::read(source);
    ADD_FAILURE();
  } catch (const dao::Error& e) {
    EXPECT_EQ(e.number(), dao::errCannotOpen);
    EXPECT_TRUE(e.description().contains(dir.filePath("fehlt")));
  }
}

// The program turns the file-size signal into a write error for itself, but the reader it starts
// gets the signal's default action: a reader that writes past its file-size limit is ended by it,
// and the file counts as damaged (not as a copy that could not be written).
TEST(Jet, AReaderPastItsFileSizeLimitIsEndedAsADamagedFile) {
  printer::writeErrorsAtFileSizeLimit();  // as the program does first thing
  QTemporaryDir dir;
  const QString source = dir.filePath("Loks.mdb");
  jettest::writeJetHeader(source);
  // The shell writes itself, past a limit of 512 bytes: the signal ends it, or the write fails
  // and it exits as the reader does when it cannot write its copy.
  jettest::ReaderOverride reader(
      jettest::writeReader(dir.filePath("reader.sh"), "ulimit -f 1; printf '%02000d' 0 > \"$2\" || exit 5; exit 0"));
  try {
    jet::Snapshot::read(source);
    ADD_FAILURE() << "read as sound";
  } catch (const dao::Error& e) {
    EXPECT_EQ(e.description().toStdString(), "Die Access-Datei ist beschädigt oder keine Access-Datenbank.");
    EXPECT_EQ(e.number(), dao::errDamaged);
  }
}

TEST(Jet, ReaderRunsUnderItsLimits) {
  QTemporaryDir dir;
  const QString source = dir.filePath("Loks.mdb");
  jettest::writeJetHeader(source);
  const QString seen = dir.filePath("limits.txt");
  jet::Limits limits;
  limits.cpuSeconds = 7;
  limits.memoryMb = 300;
  jettest::ReaderOverride reader(
      jettest::writeReader(dir.filePath("reader.sh"), "{ ulimit -t; ulimit -v; ulimit -c; } > '" + seen.toUtf8() + "'; exit 4"),
      limits);
  EXPECT_THROW(jet::Snapshot::read(source), dao::Error);
  QFile f(seen);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], "7");
#ifdef TEST_ASAN
  EXPECT_EQ(lines[1], "unlimited");  // the sanitizer's own memory limit stands in
#else
  EXPECT_EQ(lines[1], QByteArray::number(300 * 1024));
#endif
  EXPECT_EQ(lines[2], "0");
}

}  // namespace
