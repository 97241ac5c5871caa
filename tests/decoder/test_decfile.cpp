// The description-file reader and the cab's and the sheet's CV lists built from it.
#include "decoder/DecFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

using namespace velkor::dec;

namespace {

// The literals are UTF-8, so the text is encoded to windows-1252 first; the reader then gets bytes
// as from a description file.
Description read(const char* text) {
  QStringEncoder enc("windows-1252");
  return readDescription(enc(QString::fromUtf8(text)));
}

// Keeps order and duplicates, so a comparison checks where the list puts a CV and not just whether
// it is there.
std::vector<int> sheetNumbers(const QList<SheetCvEntry>& l) {
  std::vector<int> out;
  for (const auto& e : l) out.push_back(e.cv);
  return out;
}

}  // namespace

TEST(DecReader, NumberKeysTakeOnlyTheirAcceptedValues) {
  struct Case {
    const char* text;
    // A pointer to member lets one table test different fields of Capabilities;
    // `d.caps.*(c.field)` below picks the one for the row.
    int16_t Capabilities::*field;
    int expected;
  };
  // Near values are mapped (126 to 128, 27 to 28), while a number out of range leaves what the
  // field had: 50 stays 50 after MAXADDRESS=x, and MAPCVB is not taken before a MAPCVA.
  const Case cases[] = {
      {"SPEEDSTEPS=126", &Capabilities::dSpeedSteps, 128},
      {"SPEEDSTEPS=27", &Capabilities::dSpeedSteps, 28},
      {"SPEEDSTEPS=0", &Capabilities::dSpeedSteps, 0},
      {"SPEEDSTEPS=14", &Capabilities::dSpeedSteps, 14},
      {"MAXADDRESS=0", &Capabilities::dMaxAddress, 10239},
      {"MAXADDRESS=10240", &Capabilities::dMaxAddress, 10239},
      {"MAXADDRESS=99", &Capabilities::dMaxAddress, 99},
      {"MAXADDRESS=98.5", &Capabilities::dMaxAddress, 98},   // half to even
      {"MAXADDRESS=99.5", &Capabilities::dMaxAddress, 100},
      {"MAXADDRESS=1,5", &Capabilities::dMaxAddress, 10239},  // a comma is never decimal: 0
      {"TYPE=drei", &Capabilities::dType, 0},                  // no number reads as 0
      {"PROGMODE=2", &Capabilities::dProg, 2},
      {"PROGMODE=3", &Capabilities::dProg, 0},
      {"FUNCTIONS=13", &Capabilities::dFunctions, 8},
      {"FUNCCOUNT=+8", &Capabilities::dFuncCount, 8},
      {"INTERNALSTEPS=150", &Capabilities::dInternalSteps, 150},
      {"MAPCVB=20", &Capabilities::dMapCvB, 0},                // before MAPCVA
      {"MAPCVA=10\nMAPCVB=20", &Capabilities::dMapCvB, 20},
      {"maxaddress = 50\nMAXADDRESS=x", &Capabilities::dMaxAddress, 50},  // 0 is out of range
  };
  for (const Case& c : cases) {
    const Description d = read(c.text);
    // A value that is not accepted is skipped and does not end the reading, so ok() stays true.
    EXPECT_TRUE(d.ok()) << c.text;
    EXPECT_EQ(d.caps.*(c.field), c.expected) << c.text;
  }
}

TEST(DecReader, FlagsReadTheFirstLetter) {
  // dDirection starts out true, so these two lines show that a letter that is not accepted writes
  // false rather than leaving the default.
  EXPECT_FALSE(read("DIRECTION=1").caps.dDirection);
  EXPECT_FALSE(read("DIRECTION=X").caps.dDirection);
  EXPECT_TRUE(read("DIRECTION=1\n direction = ja").caps.dDirection);
  EXPECT_TRUE(read("RAILCOM=yes").caps.dRailCom);
  EXPECT_FALSE(read("PROGMAIN=Nein").caps.dProgMain);
  const Description d = read("");
  EXPECT_TRUE(d.caps.dDirection && d.caps.dAnalogMode && d.caps.dSpeedTable && d.caps.dExtAddress && d.caps.dConsAddress);
  EXPECT_FALSE(d.caps.dDetectPulse || d.caps.dManBit || d.caps.dRailCom || d.caps.dProgMain || d.caps.dFuncMap);
}

TEST(DecReader, BankedEntriesKeepTheirRealNumber) {
  // A banked CV is filed under its number plus MAPLENGTH times (bank - 1): 48 + 100 * 1 = 148.
  // Bank 1 adds nothing, so CV_50_1 stays at 50, and bank 5 is kept as the plain CV 49 with bank
  // 0.
  Description d = read("MAPLENGTH=100\nCV_48_2=\nCV_49_5=Fuenf\nCV_50_1=");
  ASSERT_TRUE(d.cvDesc[148].described());
  EXPECT_EQ(d.cvDesc[148].name, "CV 48 (2)");
  EXPECT_EQ(d.cvDesc[148].bank, 2);
  EXPECT_EQ(d.cvDesc[148].cvNumber, 48);
  EXPECT_FALSE(d.cvDesc[48].described());
  EXPECT_EQ(d.cvDesc[49].name, "Fuenf");  // bank 5 describes the CV itself
  EXPECT_EQ(d.cvDesc[49].bank, 0);
  EXPECT_EQ(d.cvDesc[50].name, "CV 50 (1)");
  EXPECT_EQ(d.cvDesc[50].bank, 1);

  d = read("CV_48_2=x");  // no MAPLENGTH: the same internal number, bank 2
  EXPECT_EQ(d.cvDesc[48].bank, 2);
  // MAPLENGTH in force at each line.
  d = read("MAPLENGTH=10\nCV_100_3=a\nMAPLENGTH=20\nCV_100_2=b");
  // Both lines end at index 120: 100 + 10 * 2 with the first MAPLENGTH and 100 + 20 * 1 with the
  // second. The later one replaces the earlier, so name and bank are those of bank 2.
  EXPECT_EQ(d.cvDesc[120].name, "b");
  EXPECT_EQ(d.cvDesc[120].bank, 2);
  EXPECT_EQ(d.cvDesc[120].cvNumber, 100);
}

TEST(DecReader, FixedControlCvsAndTheTableAreNotDescribed) {
  const Description d = read("CV_1=a\nCV_29=b\nCV_1024=c\nCV_70=d\nCV_19=e\nCV_1023=f\nCV_2=g");
  for (int cv : {1, 29, 70, 19}) EXPECT_FALSE(d.cvDesc[cv].described()) << cv;
  EXPECT_TRUE(d.cvDesc[1023].described());
  EXPECT_TRUE(d.cvDesc[2].described());
  EXPECT_EQ(d.cvLines.size(), 7u);  // every CV_ line is kept in file order
  EXPECT_FALSE(d.cvLines[3].accepted);
  // A line is judged by what was read before it, so TYPE=3 admits CV 70 just for entries that
  // follow; in the reverse order it comes too late.
  EXPECT_TRUE(read("TYPE=3\nCV_70=d").cvDesc[70].described());
  EXPECT_FALSE(read("CV_70=d\nTYPE=3").cvDesc[70].described());
}

TEST(DecReader, FieldsQuotesContinuationsAndEmptyValues) {
  Description d = read("CV_50=Name,\"0-5,10\",3,4,\"Hilfe, mit Komma\",Bits,Siebtes");
  const CvDescription& e = d.cvDesc[50];
  EXPECT_EQ(e.name, "Name");
  EXPECT_EQ(e.values, "0-5,10");
  EXPECT_EQ(e.defaultValue, 3);
  EXPECT_EQ(e.page, 4);
  EXPECT_EQ(e.toolTip, "Hilfe, mit Komma");
  EXPECT_EQ(e.bitText, "Bits");

  // An empty value carries nothing over from the line before.
  d = read("CV_40=A,1-2,5,6,tip,bits,more\nCV_50=");
  EXPECT_EQ(d.cvDesc[50].name, "CV 50");
  EXPECT_EQ(d.cvDesc[50].values, "0-255");
  EXPECT_EQ(d.cvDesc[50].defaultValue, 0);
  EXPECT_EQ(d.cvDesc[50].page, 0);

  // A line ending in "-" takes the next one, its leading blanks removed; once.
  d = read("CV_50=Name,0-9-\n     ,5,3,x-\n,y\nCV_51=z");
  // The first "-" is removed and the next line joined without its blanks, giving
  // CV_50=Name,0-9,5,3,x-. The "-" now at the end stays part of the tool tip because a line is
  // joined once. The ",y" and CV_51 are lines of their own, which makes 3 logical lines.
  EXPECT_EQ(d.cvDesc[50].values, "0-9");
  EXPECT_EQ(d.cvDesc[50].defaultValue, 5);
  EXPECT_EQ(d.cvDesc[50].toolTip, "x-");
  EXPECT_EQ(d.cvDesc[51].name, "z");
  EXPECT_EQ(d.logicalLines, 3);

  // The later line for a CV wins completely.
  d = read("CV_50=A,1-2,5,4,tip\nCV_50=B");
  EXPECT_EQ(d.cvDesc[50].name, "B");
  EXPECT_EQ(d.cvDesc[50].values, "0-255");
  EXPECT_EQ(d.cvDesc[50].page, 0);
  // Page: 1..6 as written, anything else 0; a name that looks like a huge number is just a name.
  EXPECT_EQ(read("CV_50=a,,,7").cvDesc[50].page, 0);
  EXPECT_EQ(read("CV_50=a,,,x").cvDesc[50].page, 0);
  EXPECT_EQ(read("CV_50=99999999").cvDesc[50].name, "99999999");
  // CV2, CV5 and CV6 bound the speed curve.
  d = read("CV_5=Vmax,10-20,5");
  EXPECT_EQ(d.cvDesc[5].minValue, 10);
  EXPECT_EQ(d.cvDesc[5].maxValue, 20);
  // A MANUFACTURER line after the entries changes none of them; unknown keys are ignored.
  d = read("CV_50=A\nMANUFACTURER=145\nFOO=999999");
  EXPECT_TRUE(d.ok());
  EXPECT_EQ(d.cvDesc[50].name, "A");
}

TEST(DecReader, SpeedTableValues) {
  Description d = read("INTERNALSTEPS=255\nSPEEDTABVALUES=10, 20,,300");
  ASSERT_TRUE(d.speedTabSeen);
  // The empty third entry takes INTERNALSTEPS, 255, while 300 is refused and its place stays at
  // -1.
  EXPECT_EQ(d.speedTab[0], 10);
  EXPECT_EQ(d.speedTab[1], 20);
  EXPECT_EQ(d.speedTab[2], 255);
  EXPECT_EQ(d.speedTab[3], -1);  // the other entries keep their values

  d = read("FAMILY=1\nINTERNALSTEPS=150");
  auto t = defaultSpeedTable(d);
  // FAMILY 1 has 15 entries: 150 / 15 = 10 per step, and the rest stays -1. Without it there are
  // 28: 255 / 28 gives 9.1 and 18.2 for the first two, stored as 9 and 18, and 255 for the last.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(t[i], 10 * (i + 1));
  EXPECT_EQ(t[15], -1);
  t = defaultSpeedTable(read(""));
  EXPECT_EQ(t[0], 9);
  EXPECT_EQ(t[1], 18);
  EXPECT_EQ(t[27], 255);
  // FAMILY 1 read before the values: at most 15 entries.
  d = read("FAMILY=1\nSPEEDTABVALUES=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17");
  EXPECT_EQ(d.speedTab[14], 15);
  EXPECT_EQ(d.speedTab[15], -1);
}

TEST(DecReader, EmptyFile) {
  const Description d = read("");
  EXPECT_TRUE(d.ok());
  EXPECT_EQ(d.logicalLines, 0);
  EXPECT_EQ(d.caps.dMaxAddress, 10239);
  EXPECT_EQ(d.caps.dFunctions, 8);
  for (const auto& e : d.cvDesc) EXPECT_FALSE(e.described());
}

// A file larger than any description is refused before it is read; a sparse file stands for a
// huge one without taking the disk.
TEST(DecReader, AFileLargerThanAnyDescriptionIsNotRead) {
  QTemporaryDir dir;
  const QByteArray head = "MAXADDRESS=99\nCV_45=Gut,,,3\n";
  struct Case {
    const char* name;
    qint64 size;
    bool read;
  };
  for (const Case& c : {Case{"at the limit", kMaxDescriptionBytes, true}, Case{"a byte more", kMaxDescriptionBytes + 1, false},
                        Case{"200 MB", 200LL * 1024 * 1024, false}}) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(c.name);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(head);
    ASSERT_TRUE(f.resize(c.size));  // the rest reads as zero bytes
    f.close();
    // Preset to the wrong answer, so the check below passes only if the function writes the flag
    // in both outcomes.
    bool tooLarge = !c.read;
    const auto d = readDescriptionFile(path, &tooLarge);
    EXPECT_EQ(tooLarge, !c.read);
    ASSERT_EQ(d.has_value(), c.read);
    if (d) {
      EXPECT_EQ(d->caps.dMaxAddress, 99);
    }
    EXPECT_EQ(readDescriptionBytes(path).has_value(), c.read);
  }
  bool tooLarge = true;
  EXPECT_FALSE(readDescriptionFile(dir.filePath("missing.dec"), &tooLarge));
  EXPECT_FALSE(tooLarge);  // missing is not too large
  EXPECT_EQ(descriptionTooLargeText("/a/b.dec"), QStringLiteral("Decoderdatei /a/b.dec ist zu groß (mehr als 4 MB) und wird nicht gelesen!"));
}

TEST(DecReader, FaultyLinesEndTheReading) {
  struct Case {
    const char* text;
    int line;
  };
  const Case cases[] = {
      {"CV_50=a\nMAXADDRESS=99999\nCV_51=b", 2},
      {"CV_50=a\r\nMAXADDRESS=-40000\r\nCV_51=b\r\n", 2},
      {"CV_50=a\nCV_99999=b\nCV_51=b", 2},
      {"CV_50=a\nCV_50_99999=b", 2},
      {"CV_50=a\nx\nCV_51=a,0-255,70000\nCV_52=c", 3},
      {"CV_50=a\nCV_2=a,0-99999", 2},
      {"CV_50=a\nMAPLENGTH=255\nCV_32700_3=a", 3},
      {"CV_50=a\nMAPVALA_99999=1", 2},
      {"CV_50=a\nMAPVALB_1=40000", 2},
      {"CV_50=a\nCV_51=b-", 2},
      {"CV_50=a\nCV_51=b-\n", 2},
      {"CV_50=a-\n b-\nCV_52=x-", 3},
  };
  for (const Case& c : cases) {
    const Description d = read(c.text);
    EXPECT_EQ(d.faultyLine, c.line) << c.text;
    EXPECT_TRUE(d.cvDesc[50].described()) << c.text;  // what was read before stays
    EXPECT_FALSE(d.cvDesc[52].described()) << c.text;
  }
  // Out of range but not faulty: ignored silently.
  const Description d = read("MAPVALA_4=5\nMAPVALA_2=7\nMAXADDRESS=20000\nCV_2000=x");
  // 20000 and CV 2000 fit 16 bits, so they are merely outside the accepted range: the reading goes
  // on and MAXADDRESS keeps 10239.
  EXPECT_TRUE(d.ok());
  EXPECT_EQ(d.caps.dMapVal[2].valA, 7);
  EXPECT_EQ(d.caps.dMaxAddress, 10239);
}

TEST(DecReader, Windows1252AndLineNumbers) {
  // The literal is split before "e" because e is a hex digit and would otherwise be read as part
  // of \xdf.
  QByteArray bytes("[Test]\r\nCV_50=Gr\xfc\xdf""e,0-9\r\n\r\nCV_51=\x80");
  const Description d = readDescription(bytes);
  EXPECT_EQ(d.cvDesc[50].name, QString::fromUtf8("Grüße"));
  EXPECT_EQ(d.cvDesc[51].name, QString::fromUtf8("€"));
  EXPECT_EQ(d.cvLines[1].line, 4);
}

TEST(DecNumbers, Table) {
  struct Case {
    const char* text;
    // No value with overflow false means that the text is no number; with overflow true it is a
    // number that does not fit.
    std::optional<int16_t> value;
    bool overflow;
  };
  // Halves go to the even neighbour, 2.5 to 2 and 3.5 to 4, before the range is checked: 32767.5
  // becomes 32768 and overflows.
  const Case cases[] = {
      {"12", 12, false},     {" 12 ", 12, false},  {"-3", -3, false},   {"+3", 3, false},
      {"2.5", 2, false},     {"3.5", 4, false},    {"12.6", 13, false}, {"7.", 7, false},
      {"1,5", {}, false},    {"", {}, false},      {"12a", {}, false},  {".5", {}, false},
      {"32767", 32767, false}, {"32767.5", {}, true}, {"-32768", -32768, false}, {"40000", {}, true},
  };
  for (const Case& c : cases) {
    bool overflow = false;
    EXPECT_EQ(decNumber(QString::fromUtf8(c.text), &overflow), c.value) << c.text;
    EXPECT_EQ(overflow, c.overflow) << c.text;
  }
}

TEST(DecReader, ShippedDefaultDec) {
  const QString path = qEnvironmentVariable("VELKOR_PROG_DIR") + "/Default.dec";
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  const QByteArray bytes = f.readAll();
  EXPECT_TRUE(bytes.contains("\r\n"));
  const Description d = readDescription(bytes);
  EXPECT_TRUE(d.ok());
  // This equality holds as long as no line of the file ends in "-", since a joined pair counts
  // once. The added 1 is for a last line without a line end.
  EXPECT_EQ(d.logicalLines, bytes.count('\n') + (bytes.endsWith('\n') ? 0 : 1));
  const int mapping[] = {1, 2, 4, 8, 2, 4, 8, 16, 4, 8, 16, 32, 64, 128};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(d.cvDesc[33 + i].defaultValue, mapping[i]) << 33 + i;
  for (const CvLine& l : d.cvLines) EXPECT_TRUE(l.accepted) << l.cvNumber;
  EXPECT_TRUE(d.caps.dRailCom);
  EXPECT_FALSE(d.speedTabSeen);
}

TEST(CabCvList, SelectionAndOrder) {
  // Four of these CV lines get into the list. CVs 7, 29 and 70, the keys with a second "_" and
  // CV_60 with its default of 256 stay out.
  const char* file =
      "PROGMODE=2\n"
      "PROGMAIN=Ja\n"
      "CV_50=Fuenfzig,0-255,3,3,Tipp 50\n"
      "CV_29=Konfig\nCV_7=Version\nCV_70=Tabelle\n"
      "CV_48_2=Bank\nCV_49_5=KeineBank\nCV_51_=Strich\nCV_52_0=Null\n"
      "CV_60=Nur lesen,0-255,256\n"
      "CV_12=\n"
      "CV_300=Hoch\n"
      "CV_40=Vierzig\n";
  CabCvList c = cabCvList(read(file), 11);
  EXPECT_TRUE(c.progMain);
  EXPECT_EQ(c.dProg, 2);
  QStringList names;
  for (const auto& e : c.entries) names << e.name + "=" + QString::number(e.cv);
  // A key with a further "_" is a banked CV, whatever follows: never listed.
  EXPECT_EQ(names, QStringList({"Fuenfzig=50", "CV 12=12", "Hoch=300", "Vierzig=40"}));
  EXPECT_EQ(c.entries[0].toolTip, "Tipp 50");
  // The MX1 text family cannot write above CV255.
  c = cabCvList(read(file), 1);
  EXPECT_EQ(c.entries.size(), 3);
  // TYPE=3 makes the reader describe CV 70, yet the cab's list still leaves it out.
  c = cabCvList(read("TYPE=3\nPROGMAIN=J\nCV_70=x"), 11);
  EXPECT_TRUE(c.entries.isEmpty());
  c = cabCvList(read("PROGMAIN=Y"), 11);
  EXPECT_TRUE(c.progMain);
  EXPECT_TRUE(c.entries.isEmpty());
}

TEST(CabCvList, EachEntryFollowsThePROGMAINLineBeforeIt) {
  struct Case {
    const char* text;
    bool progMain;
    std::vector<int> cvs;
  };
  const Case cases[] = {
      // Lines before the first PROGMAIN are not allowed on the main.
      {"CV_10=a\nCV_11=b\nPROGMAIN=Ja\nCV_12=c\nPROGMODE=1", true, {12}},
      // A later PROGMAIN line overrides an earlier one, for the lines after it.
      {"PROGMAIN=Ja\nCV_10=a\nPROGMAIN=Nein\nCV_11=b\nPROGMAIN=j\nCV_12=c", true, {10, 12}},
      // The last PROGMAIN decides whether the cab edits CVs at all.
      {"PROGMAIN=Ja\nCV_10=a\nPROGMAIN=Nein", false, {}},
      {"CV_50=a\nPROGMODE=1", false, {}},
  };
  for (const Case& k : cases) {
    const CabCvList c = cabCvList(read(k.text), 11);
    EXPECT_EQ(c.progMain, k.progMain) << k.text;
    std::vector<int> cvs;
    for (const auto& e : c.entries) cvs.push_back(e.cv);
    EXPECT_EQ(cvs, k.cvs) << k.text;
  }
  // dProg is filled even when no PROGMAIN line allows editing on the main.
  EXPECT_EQ(cabCvList(read("CV_50=a\nPROGMODE=1"), 11).dProg, 1);
}

TEST(SheetCvList, FixedEntriesByNumber) {
  struct Case {
    const char* text;
    std::vector<int> numbers;
  };
  std::vector<int> table28, table15;
  for (int k = 67; k <= 94; ++k) table28.push_back(k);
  for (int k = 67; k <= 81; ++k) table15.push_back(k);
  auto join = [](std::vector<int> a, const std::vector<int>& b, std::vector<int> c) {
    a.insert(a.end(), b.begin(), b.end());
    a.insert(a.end(), c.begin(), c.end());
    return a;
  };
  // The fixed entries (7 and 29, with CONSADDRESS also 19, with SPEEDTABLE the table) go in before
  // the first CV with a higher number. At the last line those still left are put before that
  // line's own CV, whatever its number: CV_2 and CV_5 give 2, 7, 29, 5. A further line x=1 moves
  // that end, so CV 50 comes before the table. An empty text has no last line and gives nothing.
  const Case cases[] = {
      {"CV_2=\nCV_5=\nCV_30=\nCV_50=", {2, 5, 7, 29, 30, 50}},
      {"CONSADDRESS=ja\nCV_2=\nCV_5=\nCV_30=\nCV_50=", {2, 5, 7, 19, 29, 30, 50}},
      {"CONSADDRESS=nein\nCV_50=", {7, 29, 50}},
      {"SPEEDTABLE=yes\nCV_50=\nCV_95=", join({7, 29, 50}, table28, {95})},
      {"SPEEDTABLE=yes\nFAMILY=1\nCV_50=", join({7, 29}, table15, {50})},
      {"SPEEDTABLE=yes\nCV_50=\nx=1", join({7, 29, 50}, table28, {})},
      {"CV_2=\nCV_5=", {2, 7, 29, 5}},
      {"CV_1=\nCV_67=\nCV_29=\nCV_1024=\nCV_8=\nCV_30=", {7, 29, 30}},
      {"MAPLENGTH=100\nCV_12_2=\nCV_12_4=", {7, 29, 112, 12}},
      {"", {}},
      {"[Name]", {7, 29}},
  };
  for (const Case& c : cases) EXPECT_EQ(sheetNumbers(sheetCvList(read(c.text))), c.numbers) << c.text;

  QList<SheetCvEntry> l = sheetCvList(read("MAPLENGTH=100\nCV_12_2=\nCV_13=,,7"));
  EXPECT_EQ(l[0], (SheetCvEntry{7, "Versionsnummer", 0}));
  EXPECT_EQ(l[2], (SheetCvEntry{112, "CV 12 (2)", 0}));
  EXPECT_EQ(l[3], (SheetCvEntry{13, "CV 13", 7}));
  l = sheetCvList(read("SPEEDTABLE=J\nINTERNALSTEPS=200\nSPEEDTABVALUES=10, 20,,300"));
  // Index 2 is the table's first entry, as 7 and 29 stand before it. The missing third value
  // becomes INTERNALSTEPS, 200, and the refused 300 becomes 0 where the description keeps -1.
  EXPECT_EQ(l[2], (SheetCvEntry{67, "Geschw.-Tabelle Wert 1", 10}));
  EXPECT_EQ(l[3].defaultValue, 20);
  EXPECT_EQ(l[4].defaultValue, 200);
  EXPECT_EQ(l[5].defaultValue, 0);
  l = sheetCvList(read("SPEEDTABLE=J"));
  EXPECT_EQ(l[2].defaultValue, 0);  // no values given: the sheet prints 0
}
