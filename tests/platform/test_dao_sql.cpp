// Query texts, conditions, field types and file formats.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/dao.h"

namespace {

struct RewriteCase {
  const char* jet;
  const char* sqlite;
};

// ISNULL in the Jet sense, and columns of an ORDER BY in the German collation.
TEST(DaoSql, JetFormsRendering) {
  const RewriteCase cases[] = {
      {"SELECT * FROM LOCO_DAT ORDER BY ISNULL(DC_COLL) DESC, DC_COLL, DC_ADR",
       "SELECT * FROM LOCO_DAT ORDER BY (DC_COLL IS NULL), DC_COLL COLLATE GERMAN, DC_ADR COLLATE GERMAN"},
      // two blanks before DESC, as one of the program's texts has them
      {"SELECT * FROM DCMANUFS ORDER BY ISNULL(DC_MANUF_SEQ)  DESC, DC_MANUF_SEQ, DC_MANUF_TEXT",
       "SELECT * FROM DCMANUFS ORDER BY (DC_MANUF_SEQ IS NULL), DC_MANUF_SEQ COLLATE GERMAN, DC_MANUF_TEXT COLLATE GERMAN"},
      {"SELECT * FROM DECODERS ORDER BY DC_MANUF, ISNULL(DC_SEQ) DESC, DC_SEQ, DC_DECODER",
       "SELECT * FROM DECODERS ORDER BY DC_MANUF COLLATE GERMAN, (DC_SEQ IS NULL), DC_SEQ COLLATE GERMAN, DC_DECODER COLLATE GERMAN"},
      {"SELECT * FROM DECODERS WHERE DC_MANUF = 0 ORDER BY ISNULL(DC_SEQ) DESC, DC_SEQ, DC_DECODER",
       "SELECT * FROM DECODERS WHERE DC_MANUF = 0 ORDER BY (DC_SEQ IS NULL), DC_SEQ COLLATE GERMAN, DC_DECODER COLLATE GERMAN"},
      {"select * from eras order by isnull( fz_era_seq ) desc, fz_era_seq, fz_era",
       "select * from eras order by (fz_era_seq IS NULL), fz_era_seq COLLATE GERMAN, fz_era COLLATE GERMAN"},
      // ascending ISNULL puts the Null rows first
      {"SELECT * FROM T ORDER BY ISNULL(X), Y", "SELECT * FROM T ORDER BY (X IS NULL) DESC, Y COLLATE GERMAN"},
      {"SELECT * FROM T ORDER BY ISNULL(X) ASC", "SELECT * FROM T ORDER BY (X IS NULL) DESC"},
      // outside an ORDER BY the Jet value (-1 / 0) is kept
      {"SELECT * FROM T WHERE ISNULL(X) ORDER BY Y", "SELECT * FROM T WHERE (-(X IS NULL)) ORDER BY Y COLLATE GERMAN"},
      {"SELECT DISTINCT(DC_COLL) FROM LOCO_DAT ORDER BY DC_COLL",
       "SELECT DISTINCT(DC_COLL) FROM LOCO_DAT ORDER BY DC_COLL COLLATE GERMAN"},
      {"SELECT * FROM T ORDER BY A DESC, [B C] ASC, T.D", "SELECT * FROM T ORDER BY A COLLATE GERMAN DESC, [B C] COLLATE GERMAN ASC, T.D COLLATE GERMAN"},
      {"SELECT * FROM (SELECT * FROM T ORDER BY A) WHERE B = 1", "SELECT * FROM (SELECT * FROM T ORDER BY A COLLATE GERMAN) WHERE B = 1"},
      {"SELECT * FROM T ORDER BY A LIMIT 5", "SELECT * FROM T ORDER BY A COLLATE GERMAN LIMIT 5"},
      // nothing to do: no ORDER BY, an expression, a collation of its own, or inside a literal
      {"SELECT * FROM T WHERE A = 1", "SELECT * FROM T WHERE A = 1"},
      {"SELECT * FROM T ORDER BY A COLLATE NOCASE, LENGTH(B)", "SELECT * FROM T ORDER BY A COLLATE NOCASE, LENGTH(B)"},
      {"SELECT * FROM T WHERE A = 'ISNULL(X) DESC, ORDER BY B'", "SELECT * FROM T WHERE A = 'ISNULL(X) DESC, ORDER BY B'"},
      {"SELECT * FROM T ORDER BY MYISNULL(X)", "SELECT * FROM T ORDER BY MYISNULL(X)"},
  };
  for (const auto& c : cases) EXPECT_EQ(dao::toSqlite(QString::fromUtf8(c.jet)), QString::fromUtf8(c.sqlite)) << c.jet;
}

TEST(DaoSql, FieldTypesAndWidthsFromDeclaredTypes) {
  struct Case {
    const char* decl;
    dao::FieldType type;
    int size;
  } cases[] = {
      {"VARCHAR(16)", dao::FieldType::Text, 16},  {"varchar( 6 )", dao::FieldType::Text, 6},
      {"TEXT", dao::FieldType::Memo, 0},          {"SMALLINT", dao::FieldType::Integer, 2},
      {"INTEGER", dao::FieldType::Long, 4},       {"TINYINT", dao::FieldType::Byte, 1},
      {"CURRENCY", dao::FieldType::Currency, 8},  {"DOUBLE", dao::FieldType::Double, 8},
      {"BLOB", dao::FieldType::LongBinary, 0},    {"VARBINARY(50)", dao::FieldType::Binary, 50},
      {"DATETIME", dao::FieldType::Date, 8},      {"BOOLEAN", dao::FieldType::Boolean, 1},
      {"", dao::FieldType::Unknown, 0},
  };
  for (const auto& c : cases) {
    const auto f = dao::fieldInfoFromDecl("F", c.decl);
    EXPECT_EQ(f.type, c.type) << c.decl;
    EXPECT_EQ(f.size, c.size) << c.decl;
  }
  // The numbers the record form compares with.
  EXPECT_EQ(int(dao::FieldType::Text), 10);
  EXPECT_EQ(int(dao::FieldType::Integer), 3);
}

TEST(DaoSql, ConditionBindsValuesAndRendersTheFilterTexts) {
  dao::Condition c;
  c.equal("DC_ADR", 12).like("ST_SNAME", QStringLiteral("BR*")).equal("FZ_LNAME", QStringLiteral("Say \"hi\" it's"));
  EXPECT_EQ(c.sql(), QStringLiteral("DC_ADR = ? AND ST_SNAME LIKE ? ESCAPE '\\' AND FZ_LNAME = ?"));
  EXPECT_EQ(c.params(), (QVariantList{12, QStringLiteral("BR%"), QStringLiteral("Say \"hi\" it's")}));
  EXPECT_EQ(c.jetText(), QStringLiteral("DC_ADR=12 AND ST_SNAME LIKE \"BR*\" AND FZ_LNAME=\"Say \"\"hi\"\" it's\""));
  EXPECT_EQ(c.reportFormula("LOCO_DAT"),
            QStringLiteral("{LOCO_DAT.DC_ADR}=12 AND {LOCO_DAT.ST_SNAME} LIKE 'BR*' AND {LOCO_DAT.FZ_LNAME}='Say \"hi\" it''s'"));
  EXPECT_THROW(c.equal("X; DROP TABLE T", 1), dao::Error);
}

TEST(DaoSql, RangeTermsAndTheConditionPutIntoAQuery) {
  dao::Condition c;
  c.equalText("DC_COLL", QStringLiteral("O'Brien")).atLeast("DC_ADR", 5).atMost("DC_ADR", 9);
  EXPECT_EQ(c.sql(), QStringLiteral("DC_COLL = ? COLLATE NOCASE AND DC_ADR >= ? AND DC_ADR <= ?"));
  EXPECT_EQ(c.params(), (QVariantList{QStringLiteral("O'Brien"), 5, 9}));
  EXPECT_EQ(c.jetText(), QStringLiteral("DC_COLL=\"O'Brien\" AND DC_ADR>=5 AND DC_ADR<=9"));
  EXPECT_EQ(c.reportFormula("LOCO_DAT"),
            QStringLiteral("{LOCO_DAT.DC_COLL}='O''Brien' AND {LOCO_DAT.DC_ADR}>=5 AND {LOCO_DAT.DC_ADR}<=9"));
  struct Case {
    const char* source;
    const char* sql;
  };
  const Case cases[] = {
      {"LOCO_DAT", "SELECT * FROM LOCO_DAT WHERE (X = ?)"},
      {"SELECT A FROM T ORDER BY A", "SELECT A FROM T WHERE (X = ?) ORDER BY A"},
      {"SELECT A FROM T WHERE B = 1 ORDER BY A", "SELECT A FROM T WHERE (B = 1) AND (X = ?) ORDER BY A"},
      {"[Meine Tabelle]", "SELECT * FROM [Meine Tabelle] WHERE (X = ?)"},
  };
  for (const Case& k : cases) EXPECT_EQ(dao::Condition("X", 1).appliedTo(k.source), QString(k.sql)) << k.source;
  EXPECT_EQ(dao::Condition().appliedTo("SELECT A FROM T"), QStringLiteral("SELECT A FROM T"));
}

TEST(DaoSql, JetLikePatterns) {
  EXPECT_EQ(dao::likePattern("*"), "%");
  EXPECT_EQ(dao::likePattern("a?c*"), "a_c%");
  EXPECT_EQ(dao::likePattern("100%_x*"), "100\\%\\_x%");
  EXPECT_EQ(dao::likePattern("back\\slash"), "back\\\\slash");
}

TEST(DaoSql, FileFormatFromHeader) {
  QTemporaryDir dir;
  auto write = [&](const char* name, const QByteArray& data) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return f.fileName();
  };
  QByteArray jet(64, '\0');
  jet.replace(4, 15, "Standard Jet DB");
  EXPECT_EQ(dao::fileFormat(write("a.mdb", jet)), dao::FileFormat::Jet);
  EXPECT_EQ(dao::fileFormat(write("b.mdb", QByteArray("SQLite format 3\0rest", 20))), dao::FileFormat::SQLite);
  EXPECT_EQ(dao::fileFormat(write("c.mdb", "plain text")), dao::FileFormat::Other);
  EXPECT_EQ(dao::fileFormat(write("d.mdb", "")), dao::FileFormat::Other);
  EXPECT_EQ(dao::fileFormat(dir.filePath("missing.mdb")), dao::FileFormat::Missing);
}

}  // namespace
