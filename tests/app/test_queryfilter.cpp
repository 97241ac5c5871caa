// The record form's filter: typed values become terms with bound parameters, run here against a
// small vehicle table, and the condition and report formula texts rendered from the same terms.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>

#include "state/MainState.h"
#include "records/QueryFilter.h"
#include "records/VehicleDb.h"

using velkor::QueryFilter;

namespace {

class Vehicles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    file = dir->path() + "/V.MDB";
    db = dao::Database::create(file);
    velkor::createSchema(*db);
    struct Row {
      int adr;
      const char* sname;
      QVariant coll;
      const char* lname;
      const char* catno;
      const char* manuf;
      QVariant price;
      int type;
      QVariant group;
    };
    const Row rows[] = {
        {1, "BR01", "Bahn A", "Lok \"Adler\"", "A1", "Märklin", 12.5, 1, 3},
        {2, "BR02", "Bahn A", "100% Elektro", "A_1", "Roco", 99.99, 2, QVariant()},
        {3, "e94", "DC_ADR", "Krokodil's", "B1", "MÄRKLIN", QVariant(), 1, QVariant()},
        {4, "V200", QVariant(), "Diesel A?C", "C1", "Piko", QVariant(), 3, QVariant()},
        {5, "V201", "O'Brien \"X\"", "abc", "C2", "Piko", 1234.5, 1, 12},
    };
    for (const Row& r : rows)
      db->Execute("INSERT INTO LOCO_DAT (DC_ADR, ST_SNAME, DC_COLL, FZ_LNAME, MD_CATNO, MD_MANUF, MD_PRICE, DC_TYPE, "
                  "ST_GROUP) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  {r.adr, QString::fromUtf8(r.sname), r.coll, QString::fromUtf8(r.lname), QString::fromUtf8(r.catno),
                   QString::fromUtf8(r.manuf), r.price, r.type, r.group});
  }
  static void TearDownTestSuite() {
    db->Close();
    db.reset();
    delete dir;
  }
  // Addresses of the vehicles the filter selects, as a filtered record set would list them.
  static QList<int> selected(const QueryFilter& f) {
    auto rs = db->OpenRecordset("SELECT * FROM LOCO_DAT", f.condition());
    QList<int> out;
    for (; !rs->Eof(); rs->MoveNext()) out << rs->value("DC_ADR").toInt();
    std::sort(out.begin(), out.end());
    return out;
  }
  static inline QTemporaryDir* dir = nullptr;
  static inline QString file;
  static inline std::shared_ptr<dao::Database> db;
};

struct Typed {
  const char* field;
  const char* text;
  bool quoted;  // a lookup combo or a Text field
};

struct FilterCase {
  const char* name;
  QList<Typed> typed;
  QList<int> addresses;
  const char* jetText;        // nullptr: not compared
  const char* reportFormula;  // nullptr: not compared
};

class FilterBuilder : public Vehicles, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterBuilder, SelectsTheTypedVehicles) {
  const FilterCase& c = GetParam();
  QueryFilter f;
  for (const Typed& t : c.typed) f.addTyped(t.field, QString::fromUtf8(t.text), t.quoted);
  EXPECT_EQ(selected(f), c.addresses);
  if (c.jetText) {
    EXPECT_EQ(f.jetText(), QString::fromUtf8(c.jetText));
  }
  if (c.reportFormula) {
    EXPECT_EQ(f.reportFormula(), QString::fromUtf8(c.reportFormula));
  }
  // The typed text never becomes part of the SQL.
  for (const Typed& t : c.typed) {
    if (QString(t.text).size() > 2) {
      EXPECT_FALSE(f.condition().sql().contains(QString::fromUtf8(t.text)));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FilterBuilder,
    ::testing::Values(
        FilterCase{"collection", {{"DC_COLL", "Bahn A", true}}, {1, 2}, R"(DC_COLL="Bahn A")", "{LOCO_DAT.DC_COLL}='Bahn A'"},
        FilterCase{"collectionNamedLikeAColumn", {{"DC_COLL", "DC_ADR", true}}, {3}, R"(DC_COLL="DC_ADR")", nullptr},
        FilterCase{"collectionWithBothQuotes", {{"DC_COLL", "O'Brien \"X\"", true}}, {5},
                   R"(DC_COLL="O'Brien ""X""")", R"({LOCO_DAT.DC_COLL}='O''Brien "X"')"},
        FilterCase{"doubleQuotes", {{"FZ_LNAME", "Lok \"Adler\"", true}}, {1}, R"(FZ_LNAME="Lok ""Adler""")", nullptr},
        FilterCase{"singleQuote", {{"FZ_LNAME", "Krokodil's", true}}, {3}, nullptr, "{LOCO_DAT.FZ_LNAME}='Krokodil''s'"},
        FilterCase{"starAtEnd", {{"ST_SNAME", "BR*", true}}, {1, 2}, R"(ST_SNAME LIKE "BR*")",
                   "{LOCO_DAT.ST_SNAME} LIKE 'BR*'"},
        FilterCase{"starAtStart", {{"FZ_LNAME", "*Elektro", true}}, {2}, nullptr, nullptr},
        FilterCase{"starAlone", {{"FZ_LNAME", "*", true}}, {1, 2, 3, 4, 5}, nullptr, nullptr},
        FilterCase{"percentIsACharacter", {{"FZ_LNAME", "*%*", true}}, {2}, nullptr, nullptr},
        FilterCase{"percentExact", {{"FZ_LNAME", "100%", true}}, {}, nullptr, nullptr},
        FilterCase{"underscoreIsACharacter", {{"MD_CATNO", "A_*", true}}, {2}, nullptr, nullptr},
        FilterCase{"questionMarkWildcardWithStar", {{"MD_CATNO", "A?1*", true}}, {2}, nullptr, nullptr},
        FilterCase{"questionMarkExactWithoutStar", {{"FZ_LNAME", "Diesel A?C", true}}, {4}, nullptr, nullptr},
        FilterCase{"questionMarkNotAWildcardWithoutStar", {{"FZ_LNAME", "Diesel AXC", true}}, {}, nullptr, nullptr},
        FilterCase{"caseIgnored", {{"ST_SNAME", "br01", true}}, {1}, nullptr, nullptr},
        FilterCase{"caseIgnoredUpper", {{"ST_SNAME", "E94", true}}, {3}, nullptr, nullptr},
        FilterCase{"umlautCaseIgnored", {{"MD_MANUF", "märklin", true}}, {1, 3}, nullptr, nullptr},
        FilterCase{"umlautCaseIgnoredInLike", {{"MD_MANUF", "MÄRK*", true}}, {1, 3}, nullptr, nullptr},
        FilterCase{"germanDecimal", {{"MD_PRICE", "12,5", false}}, {1}, "MD_PRICE=12.5", "{LOCO_DAT.MD_PRICE}=12.5"},
        FilterCase{"pointDecimal", {{"MD_PRICE", "12.5", false}}, {1}, nullptr, nullptr},
        FilterCase{"germanCents", {{"MD_PRICE", "99,99", false}}, {2}, nullptr, nullptr},
        FilterCase{"germanThousands", {{"MD_PRICE", "1.234,5", false}}, {5}, nullptr, nullptr},
        FilterCase{"address", {{"DC_ADR", "3", false}}, {3}, "DC_ADR=3", "{LOCO_DAT.DC_ADR}=3"},
        FilterCase{"vehicleType", {{"DC_TYPE", "2", false}}, {2}, nullptr, nullptr},
        FilterCase{"starInANumberIsNoLike", {{"ST_GROUP", "1*", false}}, {}, nullptr, nullptr},
        FilterCase{"lettersInANumberMatchNothing", {{"ST_GROUP", "x", false}}, {}, nullptr, nullptr},
        // SQLite would read these as numbers (12, 1234.5); the typed text is no number here.
        FilterCase{"exponentIsNoNumber", {{"ST_GROUP", "1.2e1", false}}, {}, R"(ST_GROUP="1.2e1")", "{LOCO_DAT.ST_GROUP}='1.2e1'"},
        FilterCase{"exponentInAPriceIsNoNumber", {{"MD_PRICE", "12345e-1", false}}, {}, nullptr, nullptr},
        FilterCase{"twoTerms", {{"DC_COLL", "Bahn A", true}, {"DC_TYPE", "2", false}}, {2},
                   R"(DC_COLL="Bahn A" AND DC_TYPE=2)", "{LOCO_DAT.DC_COLL}='Bahn A' AND {LOCO_DAT.DC_TYPE}=2"},
        FilterCase{"comboAlwaysQuoted", {{"MD_MANUF", "Piko", true}, {"ST_GROUP", "12", false}}, {5}, nullptr, nullptr},
        FilterCase{"emptyTextAddsNothing", {{"ST_SNAME", "", true}}, {1, 2, 3, 4, 5}, "", ""},
        FilterCase{"quoteBreakout", {{"ST_SNAME", "\" OR 1=1 OR \"", true}}, {}, nullptr, nullptr},
        FilterCase{"statementBreakout", {{"FZ_LNAME", "'; DROP TABLE LOCO_DAT; --", true}}, {}, nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Vehicles, FindFirstUsesTheSameCondition) {
  QueryFilter f;
  f.addTyped("MD_MANUF", "MÄRKLIN", true);
  auto rs = db->OpenRecordset("SELECT * FROM LOCO_DAT ORDER BY DC_ADR DESC");
  rs->FindFirst(f.condition());
  ASSERT_FALSE(rs->NoMatch());
  EXPECT_EQ(rs->value("DC_ADR").toInt(), 3);
  EXPECT_TRUE(db->hasTable("LOCO_DAT"));
}

TEST(QueryFilterNames, FieldNamesMustBePlainIdentifiers) {
  QueryFilter f;
  EXPECT_THROW(f.addTyped("DC_ADR; DROP", "1", false), dao::Error);
  EXPECT_TRUE(f.isEmpty());
}

TEST(ActiveFilter, EndsWhenTheDisplayTextIsEmptied) {
  QueryFilter f;
  f.addTyped("DC_COLL", "Bahn A", true);
  velkor::setActiveFilter(f);
  EXPECT_EQ(velkor::state().glbQuery, R"(DC_COLL="Bahn A")");
  EXPECT_EQ(velkor::state().glbQueryRep, "{LOCO_DAT.DC_COLL}='Bahn A'");
  EXPECT_EQ(velkor::activeFilter(), f);
  // Opening a database empties the texts: the filter ends with them.
  velkor::state().glbQuery.clear();
  velkor::state().glbQueryRep.clear();
  EXPECT_TRUE(velkor::activeFilter().isEmpty());
  velkor::setActiveFilter({});
  EXPECT_TRUE(velkor::state().glbQuery.isEmpty());
}

TEST_F(Vehicles, ReadingByPositionAndTheDataVersion) {
  auto rs = db->OpenRecordset("SELECT * FROM LOCO_DAT ORDER BY DC_ADR");
  const auto fields = rs->Fields();
  for (int i = 0; i < fields.size(); ++i) EXPECT_EQ(rs->value(i), rs->value(fields[i].name)) << i;
  EXPECT_THROW(rs->value(int(fields.size())), dao::Error);
  // Another connection's commit changes the version this connection sees at its next read.
  const quint32 before = db->dataVersion();
  auto other = dao::Database::open(file);
  other->Execute("UPDATE LOCO_DAT SET FZ_CODE = 'X' WHERE DC_ADR = 1");
  other->Close();
  rs->MoveNext();
  EXPECT_NE(db->dataVersion(), before);
  const quint32 now = db->dataVersion();
  rs->MovePrevious();
  EXPECT_EQ(db->dataVersion(), now);  // reading changes nothing
}

TEST(QueryFilterSql, AsciiTextUsesNoCaseEqualityOtherTextTheFoldingLike) {
  QueryFilter f;
  f.addTyped("DC_COLL", "Bahn A", true);
  f.addTyped("MD_MANUF", "Märklin", true);
  EXPECT_EQ(f.condition().sql(), "DC_COLL = ? COLLATE NOCASE AND MD_MANUF LIKE ? ESCAPE '\\'");
  EXPECT_EQ(f.condition().params(), (QVariantList{"Bahn A", "Märklin"}));
}

struct LikeCase {
  const char* pattern;
  const char* text;
  bool match;
};

TEST(LikeWithoutCase, MatchesAsSqliteButFoldsEveryLetter) {
  const LikeCase cases[] = {
      {"abc", "ABC", true},      {"a%", "Abend", true},       {"%end", "Abend", true}, {"a_c", "abc", true},
      {"a_c", "ac", false},      {"%", "", true},             {"_", "", false},        {"äöü", "ÄÖÜ", true},
      {"straße", "STRASSE", false}, {"%ß%", "Fuß", true},     {"a%b%c", "aXbYc", true}, {"a%b%c", "aXcYb", false},
      {"%%a", "ba", true},       {"x", "xx", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dao::likeMatch(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text)), c.match)
        << c.pattern << " / " << c.text;
  EXPECT_TRUE(dao::likeMatch("100\\%", "100%", '\\'));
  EXPECT_FALSE(dao::likeMatch("100\\%", "1000", '\\'));
  EXPECT_TRUE(dao::likeMatch("a\\_b", "a_b", '\\'));
  EXPECT_FALSE(dao::likeMatch("a\\_b", "axb", '\\'));
}

TEST_F(Vehicles, LikeInSqlFoldsUmlautsAndKeepsNullAndEscapes) {
  EXPECT_EQ(db->scalar("SELECT 'ÄRGER' LIKE 'är%'").toInt(), 1);
  EXPECT_EQ(db->scalar("SELECT 'a_b' LIKE 'a\\_b' ESCAPE '\\'").toInt(), 1);
  EXPECT_EQ(db->scalar("SELECT 'axb' LIKE 'a\\_b' ESCAPE '\\'").toInt(), 0);
  EXPECT_FALSE(db->scalar("SELECT NULL LIKE 'a'").isValid() && !db->scalar("SELECT NULL LIKE 'a'").isNull());
  EXPECT_THROW(db->scalar("SELECT 'a' LIKE 'a' ESCAPE 'xy'"), dao::Error);
  EXPECT_EQ(db->TableNames().size(), velkor::vehicleTables().size());
}

}  // namespace
