// The CSV file: RFC 4180 fields, CR LF, heading line, UTF-8 with a byte-order mark; read back
// with a strict reader (Python's csv module) and compared with the query.
#include "print_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include "records/RecordRules.h"
#include "print/CsvReport.h"
#include "print/Selection.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/PlainUserAccess.h"

using namespace velkor::report;

namespace {

// The rows of a CSV file as a strict RFC 4180 reader sees them.
QList<QStringList> readBack(const QString& file) {
  QProcess py;
  py.start("python3", {"-c",
                       "import csv, json, sys\n"
                       "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                       "    rows = list(csv.reader(f, strict=True))\n"
                       "sys.stdout.write(json.dumps(rows))\n",
                       file});
  EXPECT_TRUE(py.waitForFinished(30000));
  EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  QList<QStringList> out;
  for (const auto& row : QJsonDocument::fromJson(py.readAllStandardOutput()).array()) {
    QStringList r;
    for (const auto& v : row.toArray()) r << v.toString();
    out << r;
  }
  return out;
}

Template csvTemplate() {
  Template t;
  t.kind = Kind::Csv;
  for (const char* f : {"DC_ADR", "ST_SNAME", "FZ_LNAME", "MD_INFO", "MD_MANUF", "MD_PRICE", "ST_GROUP", "DC_COLL"})
    t.columns << Column{f, QString(f).toLower(), 0, printer::Align::Left};
  t.columns[1].heading = "Kurz,name";
  t.columns[2].heading = "Lang \"bezeichnung\"";
  return t;
}

class CsvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.add({
        {{"DC_ADR", 1}, {"ST_SNAME", "Kom,ma"}, {"FZ_LNAME", "Er sagte \"Hallo\""}, {"DC_COLL", "Bahn"},
         {"MD_INFO", "Zeile 1\r\nZeile 2"}, {"MD_MANUF", QString::fromUtf8("Märklin")}, {"MD_PRICE", 12.5},
         {"ST_GROUP", QVariant()}},
        {{"DC_ADR", 2}, {"ST_SNAME", QString::fromUtf8("Öl")}, {"FZ_LNAME", QVariant()}, {"DC_COLL", QVariant()},
         {"MD_INFO", "nur\nLF"}, {"MD_PRICE", 1234.0}, {"ST_GROUP", 7}},
        {{"DC_ADR", 3}, {"ST_SNAME", "x"}, {"FZ_LNAME", "  Blanks  "}, {"DC_COLL", "Bahn"}, {"MD_INFO", "\"'"}},
    });
  }
  VehicleFolder folder;
};

TEST_F(CsvTest, ReadsBackAsTheQuery) {
  const QString file = folder.path + "/DB/VELKORV3.CSV";
  VehicleFolder::write(file, "ALT");
  const Template t = csvTemplate();
  EXPECT_EQ(writeCsv(folder.open(), t, {}, file), 3);

  const QByteArray raw = VehicleFolder::read(file);
  ASSERT_TRUE(raw.startsWith("\xEF\xBB\xBF" "dc_adr,\"Kurz,name\",\"Lang \"\"bezeichnung\"\"\",md_info,"));
  EXPECT_TRUE(raw.endsWith("\r\n"));
  EXPECT_TRUE(raw.contains(QString::fromUtf8("Märklin").toUtf8()));

  // What the query gives, as the record form shows it.
  QList<QStringList> expected = {{"dc_adr", "Kurz,name", "Lang \"bezeichnung\"", "md_info", "md_manuf", "md_price",
                                  "st_group", "dc_coll"}};
  auto db = folder.open();
  QStringList fields;
  for (const Column& c : t.columns) fields << c.field;
  auto rs = db->OpenRecordset(selectQuery(fields), dao::RecordsetType::Snapshot);
  for (; !rs->Eof(); rs->MoveNext()) {
    QStringList row;
    for (int i = 0; i < fields.size(); ++i) row << velkor::fieldDisplayText(rs->value(i), rs->Fields()[i].type);
    expected << row;
  }
  EXPECT_EQ(readBack(file), expected);
  // Spelled out for the cases that matter: the collection order (Null last), the comma in a
  // price, the line breaks kept, Null as an empty field.
  EXPECT_EQ(expected[1], (QStringList{"1", "Kom,ma", "Er sagte \"Hallo\"", "Zeile 1\r\nZeile 2", QString::fromUtf8("Märklin"),
                                       "12,5", "", "Bahn"}));
  EXPECT_EQ(expected[2], (QStringList{"3", "x", "  Blanks  ", "\"'", "", "", "", "Bahn"}));
  EXPECT_EQ(expected[3], (QStringList{"2", QString::fromUtf8("Öl"), "", "nur\nLF", "", "1234", "7", ""}));
}

TEST_F(CsvTest, SelectionAndFailures) {
  const QString file = folder.path + "/DB/VELKORV3.CSV";
  velkor::QueryFilter where;
  where.addAtLeast("DC_ADR", 3);
  Template t = csvTemplate();
  EXPECT_EQ(writeCsv(folder.open(), t, where, file), 1);
  EXPECT_EQ(readBack(file).size(), 2);

  // A file that cannot be written: the message names it, and nothing is left half written.
  const QString dirFile = folder.path + "/DB/IS_A_FOLDER.CSV";
  QDir().mkpath(dirFile);
  try {
    writeCsv(folder.open(), t, {}, dirFile);
    ADD_FAILURE() << "no error";
  } catch (const ReportError& e) {
    EXPECT_EQ(e.message, QString("Die Datei %1 kann nicht geschrieben werden.").arg(dirFile));
  }
  EXPECT_TRUE(QFileInfo(dirFile).isDir());
  QDir().rmdir(dirFile);

  // The disk runs out of room (a file-size limit stands in for it): the message, the old file as it
  // was, and no part of the new one left.
  const QByteArray old = VehicleFolder::read(file);
  auto failureIn = [&](const QString& target) {
    try {
      writeCsv(folder.open(), t, {}, target);
    } catch (const ReportError& e) {
      return e.message;
    }
    return QString("no error");
  };
  {
    FileSizeLimit limit(old.size() + 10);
    EXPECT_EQ(failureIn(file), QString("Die Datei %1 kann nicht geschrieben werden.").arg(file));
  }
  EXPECT_EQ(VehicleFolder::read(file), old);
  // A write-protected file is refused.
  QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  EXPECT_EQ(failureIn(file), QString::fromUtf8("Die Datei %1 ist schreibgeschützt.").arg(file));
  EXPECT_EQ(VehicleFolder::read(file), old);
  EXPECT_EQ(QDir(folder.path + "/DB").entryList({"*.CSV*"}, QDir::Files | QDir::Hidden), QStringList{"VELKORV3.CSV"});

  // A write-protected folder: no new file can be made beside the old one, so the export is
  // refused; the old file stays as it was even under a file-size limit that a write straight
  // into it would meet.
  const QString dir = folder.path + "/schutz";
  QDir().mkpath(dir);
  const QString kept = dir + "/VELKORV3.CSV";
  const QByteArray oldRows = QByteArray("1,ALT\r\n").repeated(40);
  VehicleFolder::write(kept, oldRows);
  const auto readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup;
  QFile::setPermissions(dir, readOnly);
  {
    PlainUserAccess plain;
    FileSizeLimit limit(oldRows.size() / 2);
    EXPECT_EQ(failureIn(kept), QString("Die Datei %1 kann nicht geschrieben werden.").arg(kept));
  }
  QFile::setPermissions(dir, readOnly | QFile::WriteOwner);
  EXPECT_EQ(VehicleFolder::read(kept), oldRows);
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"VELKORV3.CSV"});

  EXPECT_EQ(csvField("a"), "a");
  EXPECT_EQ(csvField(""), "");
  EXPECT_EQ(csvField("a\rb"), "\"a\rb\"");
}

}  // namespace
