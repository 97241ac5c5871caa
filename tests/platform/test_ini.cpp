#include "platform/ini.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class IniTest : public ::testing::Test {
 protected:
  QString path(const QString& name = QStringLiteral("VELKOR.INI")) const { return dir_.filePath(name); }
  void put(const QByteArray& bytes, const QString& name = QStringLiteral("VELKOR.INI")) const {
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray bytes(const QString& name = QStringLiteral("VELKOR.INI")) const {
    QFile f(path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QTemporaryDir dir_;
};

const QByteArray kSample =
    "; settings\n"
    "[Other]\n"
    "Timeout=7\n"
    "[velkor]\n"
    "  BaseUnit  =   mx10ip   \n"
    "ComPort= 2\n"
    "Resize=abc\n"
    "Delay=-3x\n"
    "Plus=+12\n"
    "Empty=\n"
    "Quoted=\"  C:\\Pfad  \"\n"
    "Single='x'\n"
    "Half=\"open\n"
    "Huge=99999999999999999999999\n"
    "Equals=a=b\n"
    "NoEquals\n"
    "Timeout=42\n"
    "Timeout=43\n"
    "[ Padded ]\n"
    "k=v\n"
    "[VELKOR]\n"
    "Late=1\n";

TEST_F(IniTest, TextReadsFollowTheProfileRules) {
  put(kSample);
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    int limit;
    const char* expected;
  } cases[] = {
      {"VELKOR", "BaseUnit", "MX1", 63, "mx10ip"},       // blanks around key and value dropped
      {"Velkor", "BASEUNIT", "MX1", 63, "mx10ip"},       // section and key ignore case
      {"VELKOR", "ComPort", "1", -1, "2"},                // " 2" as written by the options dialog
      {"VELKOR", "Missing", "MX1", 63, "MX1"},            // missing key: default
      {"VELKOR", "Missing", "abcdef", 3, "abc"},          // the default is cut as well
      {"VELKOR", "Missing", "dflt   ", -1, "dflt"},       // trailing blanks of a default go
      {"VELKOR", "Empty", "x", -1, ""},                   // present but empty: empty, not default
      {"VELKOR", "Quoted", "", -1, "  C:\\Pfad  "},       // quotes removed, inner blanks kept
      {"VELKOR", "Single", "", -1, "x"},
      {"VELKOR", "Half", "", -1, "\"open"},               // unmatched quote stays
      {"VELKOR", "Equals", "", -1, "a=b"},                // the first "=" separates
      {"VELKOR", "NoEquals", "d", -1, "d"},               // a line without "=" is no key
      {"VELKOR", "Timeout", "", -1, "42"},                // the first of two lines counts
      {"VELKOR", "Late", "none", -1, "none"},             // only the first section of a name
      {"Other", "Timeout", "", -1, "7"},                  // same key in another section
      {"Padded", "k", "", -1, "v"},                       // blanks inside the brackets
      {"Nowhere", "BaseUnit", "MX1", 63, "MX1"},          // missing section
      {"VELKOR", "BaseUnit", "", 3, "mx1"},               // limit cuts the value
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ini::getString(path(), c.section, c.key, c.def, c.limit), QString::fromUtf8(c.expected))
        << c.section << "/" << c.key;
  }
  EXPECT_TRUE(ini::hasKey(path(), "velkor", "empty"));
  EXPECT_FALSE(ini::hasKey(path(), "VELKOR", "NoEquals"));
  EXPECT_FALSE(ini::hasKey(path(), "VELKOR", "Late"));
}

TEST_F(IniTest, WholeNumberReadsTakeTheLeadingDigits) {
  put(kSample);
  struct Case {
    const char* key;
    long long def;
    long long expected;
  } cases[] = {
      {"ComPort", 1, 2},        // leading blank dropped
      {"Resize", 1, 0},         // no digits: 0, not the default
      {"Delay", 1, -3},         // sign, digits, rest ignored
      {"Plus", 1, 12},
      {"Empty", 5, 5},          // empty value: default, as the profile functions give
      {"Missing", 20, 20},
      {"BaseUnit", 9, 0},
      {"Timeout", 0, 42},
  };
  for (const Case& c : cases) EXPECT_EQ(ini::getInt(path(), "VELKOR", c.key, c.def), c.expected) << c.key;
  long long huge = ini::getInt(path(), "VELKOR", "Huge", 0);
  EXPECT_GT(huge, 32767);  // saturates instead of wrapping into range
  EXPECT_EQ(ini::getInt(path("NONE.INI"), "VELKOR", "ComPort", 1), 1);  // missing file
}

TEST_F(IniTest, ReadsCrLfAndWindows1252Files) {
  put("[VELKOR]\r\nPicDir=C:\\Bilder\\M\xE4rklin \r\nName=Stra\xDF" "e\r\n");
  EXPECT_EQ(ini::getString(path(), "VELKOR", "PicDir", "", 127), QString::fromUtf8("C:\\Bilder\\Märklin"));
  EXPECT_EQ(ini::getString(path(), "VELKOR", "Name", ""), QString::fromUtf8("Straße"));

  put("\xEF\xBB\xBF[VELKOR]\nName=M\xC3\xA4rklin\n", "UTF8.INI");  // UTF-8 with byte order mark
  EXPECT_EQ(ini::getString(path("UTF8.INI"), "VELKOR", "Name", ""), QString::fromUtf8("Märklin"));
}

TEST_F(IniTest, WriteChangesOnlyTheValue) {
  const QByteArray before =
      "; comment stays\r\n[First]\r\nA=1\r\n\r\n[VELKOR]\r\n  comPort = 1\r\nDelay=1\r\n\r\n[Last]\r\nZ=9";
  put(before);
  ASSERT_TRUE(ini::writeString(path(), "velkor", "ComPort", " 2"));
  QByteArray expected = before;
  expected.replace("  comPort = 1", "  comPort= 2");
  EXPECT_EQ(bytes(), expected);
  EXPECT_EQ(ini::getInt(path(), "VELKOR", "ComPort", 0), 2);
}

TEST_F(IniTest, WriteAddsKeysAndSectionsInTheFilesLineEnds) {
  put("[First]\r\nA=1\r\n\r\n[VELKOR]\r\nDelay=1\r\n\r\n[Last]\r\nZ=9");
  ASSERT_TRUE(ini::writeString(path(), "VELKOR", "Timeout", " 20"));
  ASSERT_TRUE(ini::writeString(path(), "New", "K", "v"));
  EXPECT_EQ(bytes(), QByteArray("[First]\r\nA=1\r\n\r\n[VELKOR]\r\nDelay=1\r\nTimeout= 20\r\n\r\n"
                                "[Last]\r\nZ=9\r\n[New]\r\nK=v\r\n"));

  put("[VELKOR]\nDelay=1\n", "LF.INI");
  ASSERT_TRUE(ini::writeString(path("LF.INI"), "VELKOR", "BaseUnit", "MX1"));
  EXPECT_EQ(bytes("LF.INI"), QByteArray("[VELKOR]\nDelay=1\nBaseUnit=MX1\n"));
}

TEST_F(IniTest, WriteCreatesTheFile) {
  // A new file is windows-1252, as the program's settings files have always been.
  ASSERT_TRUE(ini::writeString(path("NEW.INI"), "VELKOR", "DBPath", QString::fromUtf8("/home/u/DB/Bähnle.MDB")));
  EXPECT_EQ(bytes("NEW.INI"), QByteArray("[VELKOR]\nDBPath=/home/u/DB/B\xE4hnle.MDB\n"));
  EXPECT_EQ(ini::getString(path("NEW.INI"), "VELKOR", "DBPath", ""), QString::fromUtf8("/home/u/DB/Bähnle.MDB"));
  EXPECT_FALSE(ini::writeString(dir_.filePath("no/such/dir/X.INI"), "VELKOR", "A", "1"));
}

TEST_F(IniTest, WriteKeepsWindows1252) {
  put("[VELKOR]\r\nName=M\xE4rklin\r\n");
  ASSERT_TRUE(ini::writeString(path(), "VELKOR", "PicDir", QString::fromUtf8("C:\\Bilder\\Öl")));
  EXPECT_EQ(bytes(), QByteArray("[VELKOR]\r\nName=M\xE4rklin\r\nPicDir=C:\\Bilder\\\xD6l\r\n"));

  // A character windows-1252 lacks turns the file into UTF-8 instead of being lost.
  ASSERT_TRUE(ini::writeString(path(), "VELKOR", "Sign", QString::fromUtf8("Ω")));
  EXPECT_EQ(ini::getString(path(), "VELKOR", "Name", ""), QString::fromUtf8("Märklin"));
  EXPECT_EQ(ini::getString(path(), "VELKOR", "Sign", ""), QString::fromUtf8("Ω"));
  EXPECT_EQ(ini::getString(path(), "VELKOR", "PicDir", ""), QString::fromUtf8("C:\\Bilder\\Öl"));
}

// The encoding is decided for the whole file: UTF-8 only when all of it is well-formed UTF-8
// with a multi-byte character, and a write keeps it.
TEST_F(IniTest, EncodingIsTheWholeFilesAndWritesKeepIt) {
  struct Case {
    const char* what;
    QByteArray file;
    QString name;         // the value of Name as read
    QByteArray written;   // the file after DBPath=/home/jürgen/x.MDB was written
  };
  const QString jurgen = QString::fromUtf8("/home/jürgen/x.MDB");
  const Case cases[] = {
      {"windows-1252 ending in a lead byte", "[VELKOR]\r\nName=Stra\xDF", QString::fromUtf8("Straß"),
       "[VELKOR]\r\nName=Stra\xDF\r\nDBPath=/home/j\xFCrgen/x.MDB\r\n"},
      {"windows-1252 with a byte pair that looks like UTF-8 before it", "[VELKOR]\nAlt=\xC3\xA4\nName=Ma\xDF",
       QString::fromUtf8("Maß"), "[VELKOR]\nAlt=\xC3\xA4\nName=Ma\xDF\nDBPath=/home/j\xFCrgen/x.MDB\n"},
      {"plain ASCII", "[VELKOR]\nName=Zug\n", "Zug", "[VELKOR]\nName=Zug\nDBPath=/home/j\xFCrgen/x.MDB\n"},
      {"UTF-8", "[VELKOR]\nName=Stra\xC3\x9F" "e\n", QString::fromUtf8("Straße"),
       "[VELKOR]\nName=Stra\xC3\x9F" "e\nDBPath=/home/j\xC3\xBCrgen/x.MDB\n"},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF[VELKOR]\nName=Zug\n", "Zug",
       "\xEF\xBB\xBF[VELKOR]\nName=Zug\nDBPath=/home/j\xC3\xBCrgen/x.MDB\n"},
      {"UTF-8 cut off inside its last character", "[VELKOR]\nName=Stra\xC3\x9F\xC3", QString::fromUtf8("StraÃ\u0178Ã"),
       "[VELKOR]\nName=Stra\xC3\x9F\xC3\nDBPath=/home/j\xFCrgen/x.MDB\n"},
  };
  for (const Case& c : cases) {
    put(c.file);
    EXPECT_EQ(ini::getString(path(), "VELKOR", "Name", ""), c.name) << c.what;
    ASSERT_TRUE(ini::writeString(path(), "VELKOR", "DBPath", jurgen)) << c.what;
    EXPECT_EQ(bytes(), c.written) << c.what;
    EXPECT_EQ(ini::getString(path(), "VELKOR", "DBPath", "", 63), jurgen) << c.what;
    EXPECT_EQ(ini::getString(path(), "VELKOR", "Name", ""), c.name) << c.what;
  }
}

TEST_F(IniTest, ReadOnlyFileIsNotReplaced) {
  put("[VELKOR]\nA=1\n");
  QFile::setPermissions(path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  if (QFileInfo(path()).isWritable()) GTEST_SKIP() << "the user may write any file (root)";
  EXPECT_FALSE(ini::writeString(path(), "VELKOR", "A", "2"));
  EXPECT_EQ(bytes(), QByteArray("[VELKOR]\nA=1\n"));
}

TEST_F(IniTest, WriteRefusesLineBreaks) {
  put("[VELKOR]\nA=1\n");
  EXPECT_FALSE(ini::writeString(path(), "VELKOR", "DBPath", "x\n[Other]\nEvil=1"));
  EXPECT_FALSE(ini::writeString(path(), "VELKOR", "Key=", "1"));
  EXPECT_EQ(bytes(), QByteArray("[VELKOR]\nA=1\n"));
}

}  // namespace

namespace {

TEST_F(IniTest, ADocumentReadOnceAnswersAsTheFileDoes) {
  put(kSample);
  const auto doc = ini::Document::read(path());
  ASSERT_TRUE(doc);
  for (const char* key : {"BaseUnit", "ComPort", "Quoted", "Single", "Half", "Equals", "Timeout", "Late", "Missing"}) {
    EXPECT_EQ(doc->getString("velkor", key, "def"), ini::getString(path(), "velkor", key, "def")) << key;
    EXPECT_EQ(doc->getInt("VELKOR", key, -1), ini::getInt(path(), "VELKOR", key, -1)) << key;
    EXPECT_EQ(doc->hasKey("VELKOR", key), ini::hasKey(path(), "VELKOR", key)) << key;
  }
  EXPECT_EQ(doc->getString("Padded", "k", ""), "v");
  EXPECT_FALSE(ini::Document::read(path("NONE.INI")));
  const ini::Document mem = ini::Document::fromBytes("[T]\r\nName=Ma\xDF" "stab\r\n");
  EXPECT_EQ(mem.getString("t", "name", ""), QString::fromUtf8("Maßstab"));
  EXPECT_EQ(mem.getString("t", "name", "", 3), "Maß");
}

}  // namespace
