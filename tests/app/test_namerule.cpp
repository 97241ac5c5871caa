// The name rule for manufacturer folders and description files, the manufacturer numbers, and
// looking names up on disk without regard to case.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "records/NameRule.h"

namespace {

using velkor::names::NameCheck;
using velkor::names::NumberCheck;

// Covers what a typed name or number may be and where a name leads on disk. The first two tests
// feed tables to the checks one row at a time; the last builds a small real folder tree in a
// temporary directory and compares whole paths, so both the match and the spelling of the result
// count.
TEST(NameRule, NamesAsTable) {
  struct Case {
    QString name;
    NameCheck expected;
  };
  // Length runs from 1 to 8: eight digits pass, nine fail. The dot is refused too, so a name comes
  // without its extension; decoderFile adds ".dec" itself.
  const Case cases[] = {
      {"ESU", NameCheck::Ok},
      {"Lenz-2", NameCheck::Ok},
      {QStringLiteral("Ä b_1"), NameCheck::Ok},
      {"12345678", NameCheck::Ok},
      {"", NameCheck::BadLength},
      {"123456789", NameCheck::BadLength},
      {"a/b", NameCheck::BadChar},
      {"a\\b", NameCheck::BadChar},
      {"a\"b", NameCheck::BadChar},
      {"..", NameCheck::BadChar},
      {"x.dec", NameCheck::BadChar},
      {"O'Neil", NameCheck::BadChar},
      {QStringLiteral("a§"), NameCheck::BadChar},
      {QStringLiteral("50°"), NameCheck::BadChar},
      {QStringLiteral("a´b"), NameCheck::BadChar},
  };
  for (const auto& c : cases) EXPECT_EQ(velkor::names::checkName(c.name), c.expected) << c.name.toStdString();
  // All 31 characters of the list and the double quote are refused, each alone.
  EXPECT_EQ(velkor::names::kForbiddenChars.size(), 31);
  // A single character has a valid length, so BadChar can come only from the character itself.
  for (const QChar c : velkor::names::kForbiddenChars + QChar(u'"'))
    EXPECT_EQ(velkor::names::checkName(QString(c)), NameCheck::BadChar) << QString(c).toStdString();
}

TEST(NameRule, ManufacturerNumbersAsTable) {
  struct Case {
    QString cell;
    NumberCheck expected;
    int number;
  };
  // A comma is the decimal sign, and halves go to the even neighbour: 7,5 gives 8 but 254,5 gives
  // 254, not 255.
  const Case cases[] = {
      {"0", NumberCheck::Ok, 0},       {"7", NumberCheck::Ok, 7},          {"255", NumberCheck::Ok, 255},
      {"256", NumberCheck::OutOfRange, 0}, {"-1", NumberCheck::OutOfRange, 0}, {"abc", NumberCheck::NotANumber, 0},
      {"", NumberCheck::NotANumber, 0},   {"7,5", NumberCheck::Ok, 8},       {"254,5", NumberCheck::Ok, 254},
  };
  for (const auto& c : cases) {
    // No row expects -99, so an Ok that left the number unset would fail. Refused rows do not look
    // at it.
    int n = -99;
    EXPECT_EQ(velkor::names::checkManufNumber(c.cell, &n), c.expected) << c.cell.toStdString();
    if (c.expected == NumberCheck::Ok) {
      EXPECT_EQ(n, c.number) << c.cell.toStdString();
    }
  }
}

TEST(NameRule, LooksUpNamesWithoutRegardToCase) {
  QTemporaryDir dir;
  QDir(dir.path()).mkdir("Zimo");
  QFile f(dir.filePath("Zimo/MX620.dec"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  QFile g(dir.filePath("Default.dec"));
  ASSERT_TRUE(g.open(QIODevice::WriteOnly));
  g.close();

  EXPECT_EQ(velkor::names::findEntry(dir.path(), "default.dec"), dir.filePath("Default.dec"));
  EXPECT_EQ(velkor::names::findEntry(dir.path(), "DEFAULT.DEC"), dir.filePath("Default.dec"));
  EXPECT_EQ(velkor::names::manufFolder(dir.path(), "ZIMO"), dir.filePath("Zimo"));
  // Folder and file are each matched without case, and the result carries the spelling on disk.
  EXPECT_EQ(velkor::names::decoderFile(dir.path(), "zimo", "mx620"), dir.filePath("Zimo/MX620.dec"));
  // Not there yet: the path it would get, in the name's own spelling.
  EXPECT_EQ(velkor::names::manufFolder(dir.path(), "ESU"), dir.filePath("ESU"));
  // The folder exists but the file does not, so only the file part keeps the spelling asked for.
  EXPECT_EQ(velkor::names::decoderFile(dir.path(), "Zimo", "MX64"), dir.filePath("Zimo/MX64.dec"));
  // Names that would leave the folder are never looked up.
  EXPECT_TRUE(velkor::names::findEntry(dir.path(), "..").isEmpty());
  EXPECT_TRUE(velkor::names::findEntry(dir.path(), "Zimo/MX620.dec").isEmpty());
  EXPECT_TRUE(velkor::names::manufFolder(dir.path(), "../x").isEmpty());
  EXPECT_TRUE(velkor::names::decoderFile(dir.path(), "Zimo", "../../x").isEmpty());
}

}  // namespace
