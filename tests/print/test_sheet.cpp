// The vehicle sheets on the recording printer: layout from the paper, the closing box, the head
// block, the CV table with its bold values, page breaks, and which vehicles get a sheet.
#include "print_fixture.h"

#include "platform/printer.h"
#include "print/Sheet.h"

using namespace velkor::report;
using printer::RecordingPrinter;
using Op = RecordingPrinter::Op;

namespace {

TEST(SheetLayout, FromThePaperThePrinterReports) {
  printer::setSystemPrinters([] {
    printer::SystemPrinters s{{"A4", "Letter"}, "A4", {}};
    s.paper = [](const QString& name) { return QPageSize(name == "Letter" ? QPageSize::Letter : QPageSize::A4); };
    return s;
  });
  struct Case {
    QString printer;
    int width, colW, right, xMid;
  };
  const Case cases[] = {{"A4", 11906, 1444, 10908, 5054}, {"Letter", 12240, 1491, 11237, 5218}};
  for (const Case& c : cases) {
    QString error;
    const auto opened = printer::openPrinter(c.printer, QString(), &error);
    ASSERT_TRUE(opened.printer) << error.toStdString();
    EXPECT_EQ(opened.printer->Width(), c.width);
    const SheetLayout l = sheetLayout(opened.printer->Width());
    EXPECT_EQ(l.colW, c.colW);
    EXPECT_EQ(l.right, c.right);
    EXPECT_EQ(l.xMid, c.xMid);
  }
  printer::setSystemPrinters({});
}

TEST(SheetLayout, PrintBoxClosesBothBlocksAndTheRightEdge) {
  RecordingPrinter p(11906, 16838);
  p.CurrentY = 2000;
  printBox(p, 800, 300, 1400, 4900);
  QList<int> xs;
  for (const Op& o : p.ops()) {
    if (o.x1 != o.x2) continue;
    EXPECT_EQ(o.y1, 300);
    EXPECT_EQ(o.y2, 2000);
    xs << o.x1;
  }
  EXPECT_EQ(xs, (QList<int>{800, 1490, 4290, 5190, 5700, 6390, 9190, 10090, 10600}));
  const Op& bottom = p.ops().last();
  EXPECT_EQ(QList<int>({bottom.x1, bottom.y1, bottom.x2, bottom.y2}), QList<int>({800, 2000, 10600, 2000}));
  EXPECT_EQ(p.CurrentX, 10600);
}

TEST(SheetCvs, ActiveSetByName) {
  const std::array<QString, 5> names = {"A", "B", "C", "B", ""};
  std::array<QVariant, 5> values;
  for (int i = 0; i < 5; ++i) values[i] = QByteArray(1025, char(i + 1));
  EXPECT_EQ(activeSetValues("C", names, values), QByteArray(1025, 3));
  EXPECT_EQ(activeSetValues("B", names, values), QByteArray(1025, 2));   // the first of that name
  EXPECT_EQ(activeSetValues("X", names, values), QByteArray(1025, 1));   // none: set 1
  EXPECT_EQ(activeSetValues("c", names, values), QByteArray(1025, 1));   // exact comparison
  values[2] = QVariant();
  EXPECT_EQ(activeSetValues("C", names, values), QByteArray(1025, 0));   // Null: zeros
  values[2] = QByteArray(10, 9);
  EXPECT_EQ(activeSetValues("C", names, values), QByteArray(10, 9) + QByteArray(1015, 0));
}

class SheetRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(folder.path + "/testdec");
    VehicleFolder::write(folder.path + "/testdec/DEC1.dec",
                         "TYPE=1\r\nCV_2=Anfahrspannung,0-255,3\r\nCV_5=Vmax,0-255,255\r\nCV_30=Fehler,,0\r\n"
                         "CV_50=F\xFC" "nfzig,,7\r\n");
    VehicleFolder::write(folder.path + "/testdec/dec2.DEC", "CV_2=A,,1\nCV_3=B,,2\nCV_4=C,,3\n");
    QByteArray long3;
    for (int cv = 100; cv <= 300; ++cv) long3 += "CV_" + QByteArray::number(cv) + "=Wert " + QByteArray::number(cv) + ",,1\n";
    VehicleFolder::write(folder.path + "/testdec/DEC3.dec", long3);
    folder.execute("INSERT INTO DCMANUFS (DC_MANUF, DC_MANUF_TEXT) VALUES (251, 'TestDec')");
    QByteArray set2(1025, 0);
    set2[1] = 3;    // CV 2 = its default
    set2[4] = 100;  // CV 5 differs
    set2[28] = 6;   // CV 29 differs
    set2[49] = 7;   // CV 50 = its default
    folder.add({
        {{"DC_ADR", 10}, {"ST_SNAME", "BR01"}, {"DC_COLL", "Bahn"}, {"ST_GROUP", 3}, {"FZ_FTYPE", "Dampflok"},
         {"FZ_LNAME", "Lok"}, {"DC_DECODER", "DEC1"}, {"DC_MANUF", 251}, {"DC_DEC_VER", "Set B"},
         {"DC_CV_NAME", "Set A"}, {"DC_CV_NAME_1", "Set B"}, {"DC_CV", QByteArray(1025, 1)}, {"DC_CV_1", set2}},
        {{"DC_ADR", 11}, {"ST_SNAME", "F11"}, {"DC_COLL", "Bahn"}, {"DC_TYPE", 2}, {"DC_DECODER", "DEC1"}, {"DC_MANUF", 251}},
        {{"DC_ADR", 12}, {"ST_SNAME", "O12"}, {"DC_COLL", "Bahn"}, {"DC_TYPE", 3}, {"DC_DECODER", "DEC1"}, {"DC_MANUF", 251}},
        {{"DC_ADR", 13}, {"ST_SNAME", "N13"}, {"DC_COLL", "Bahn"}},
        {{"DC_ADR", 14}, {"ST_SNAME", "V14"}, {"DC_DECODER", "DEC2"}, {"DC_MANUF", 251}},
        {{"DC_ADR", 15}, {"ST_SNAME", "L15"}, {"DC_DECODER", "DEC3"}, {"DC_MANUF", 251}},
        {{"DC_ADR", 16}, {"ST_SNAME", "X16"}, {"DC_DECODER", "NOFILE"}, {"DC_MANUF", 251}},
    });
  }
  // The ops of one page.
  static QList<Op> page(const RecordingPrinter& p, int n) {
    QList<Op> out;
    for (const Op& o : p.ops())
      if (o.page == n && o.kind != Op::NewPage) out << o;
    return out;
  }
  static const Op* textAt(const QList<Op>& ops, int x, const QString& text) {
    for (const Op& o : ops)
      if (o.kind == Op::Text && o.x1 == x && o.text == text) return &o;
    return nullptr;
  }
  VehicleFolder folder;
};

TEST_F(SheetRunTest, OneSheetPerVehicleWithADecoder) {
  RecordingPrinter p(11906, 16838);
  QStringList shown;
  EXPECT_EQ(printSheets(p, folder.open(), {}, folder.path, [&](const QString& a) { shown << a; }), 4);
  EXPECT_EQ(shown, (QStringList{"10", "14", "15", "16"}));  // types 2 and 3 and no decoder: no sheet
  ASSERT_EQ(p.ops().last().kind, Op::End);
  ASSERT_NE(p.ops()[p.ops().size() - 2].kind, Op::NewPage) << "no empty page before the end";
  EXPECT_EQ(p.ops().last().page, 5);  // 10, 14, 15 with a continuation page, 16

  // Head block of vehicle 10, bold, at the places of the table.
  const QList<Op> one = page(p, 1);
  const struct {
    int x;
    const char* text;
  } head[] = {{800, "Sammlung: "}, {1800, "Bahn"},   {2800, "Adresse: "}, {3600, " 10"},    {4600, "Kurzbezeichnung: "},
              {6100, "BR01"},      {7100, "Gruppe: "}, {7800, " 3"},       {8200, "Fahrzeugtype: "}, {9400, "Dampflok"},
              {800, "Decoder: "},  {1800, "TestDec"}, {2800, "DEC1"},      {4600, "Langbezeichnung: "}, {6100, "Lok"}};
  for (const auto& h : head) {
    const Op* o = textAt(one, h.x, h.text);
    ASSERT_TRUE(o) << h.text;
    EXPECT_TRUE(o->bold) << h.text;
  }
  EXPECT_EQ(textAt(one, 800, "Decoder: ")->y1 - textAt(one, 800, "Sammlung: ")->y1, 200);

  // The table as the description gives it, left block first: CV 2, 5, 7 | 29, 30, 50.
  QStringList numbers;
  for (const Op& o : one)
    if (o.kind == Op::Text && o.text.startsWith("CV ")) numbers << QString::number(o.x1) + ":" + o.text;
  EXPECT_EQ(numbers, (QStringList{"820:CV 2", "5874:CV 29", "820:CV 5", "5874:CV 30", "820:CV 7", "5874:CV 50"}));
  struct Value {
    int x;
    const char* text;
    bool bold;
  };
  // Bold only where the value differs from its default.
  const Value values[] = {{4320, "(3)", false},  {5220, " 3", false}, {4320, "(255)", false}, {5220, " 100", true},
                          {9374, "(0)", false},  {10274, " 6", true}, {9374, "(7)", false},   {10274, " 7", false},
                          {4320, "(0)", false},  {5220, " 0", false}};
  for (const Value& v : values) {
    const Op* o = textAt(one, v.x, v.text);
    ASSERT_TRUE(o) << v.text;
    EXPECT_EQ(o->bold, v.bold) << v.text;
  }

  // Rows 180 apart, their top edges across the table.
  QList<int> rowEdges;
  for (const Op& o : one)
    if (o.kind == Op::Line && o.y1 == o.y2 && o.x1 == 800 && o.x2 == 10908) rowEdges << o.y1;
  ASSERT_GE(rowEdges.size(), 5);  // the head rule, three row edges, the bottom line
  EXPECT_EQ(rowEdges[2] - rowEdges[1], 180);
  // The page ends with the closing box: nine lines down to the bottom line.
  const QList<Op> tail = one.mid(one.size() - 10);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(tail[i].y2, tail[9].y1);
  EXPECT_EQ(tail[9].y1, rowEdges[3] + 180);
}

TEST_F(SheetRunTest, LongHeadValuesStopBeforeTheNextItem) {
  folder.execute("UPDATE LOCO_DAT SET DC_COLL = ?, FZ_FTYPE = ?, FZ_LNAME = ? WHERE DC_ADR = 10",
                 {"Onkel's Sammlung", "Dampflok mit Tender", QString(60, u'L')});
  RecordingPrinter p(11906, 16838);
  printSheets(p, folder.open(), {}, folder.path);
  const QList<Op> one = page(p, 1);
  const struct {
    int x, end;
    QString text;
  } cut[] = {{1800, 2740, "Onkel's \u2026"}, {9400, 10908, "Dampflok mit T\u2026"}, {6100, 10908, QString(47, u'L') + "\u2026"}};
  for (const auto& c : cut) {
    const Op* o = textAt(one, c.x, c.text);
    ASSERT_TRUE(o) << c.text.toStdString();
    EXPECT_LE(c.x + RecordingPrinter::kCharWidth * o->text.size(), c.end);
  }
  EXPECT_TRUE(textAt(one, 2800, "Adresse: ")) << "labels stay whole";
}

TEST_F(SheetRunTest, NullFieldsOddCountContinuationAndEmptyList) {
  RecordingPrinter p(11906, 16838);
  printSheets(p, folder.open(), {}, folder.path);
  // Vehicle 14: Null fields print as one blank.
  const QList<Op> two = page(p, 2);
  for (int x : {1800, 7800, 9400, 6100}) EXPECT_TRUE(textAt(two, x, " ")) << x;
  // Five entries: the third row has the left block only, the right one its four lines.
  QStringList cvs;
  for (const Op& o : two)
    if (o.kind == Op::Text && o.text.startsWith("CV ")) cvs << o.text;
  EXPECT_EQ(cvs, (QStringList{"CV 2", "CV 29", "CV 3", "CV 4", "CV 7"}));
  int lastRowY = 0;
  for (const Op& o : two)
    if (o.kind == Op::Text && o.text == "CV 7") lastRowY = o.y1;
  QList<int> rightLines;
  for (const Op& o : two)
    if (o.kind == Op::Line && o.x1 == o.x2 && o.y2 == lastRowY && o.x1 > 5800 && o.x1 < 10908) rightLines << o.x1;
  EXPECT_EQ(rightLines, (QList<int>{5854, 6544, 9344, 10244}));

  // Vehicle 15: the list goes on on page 4 after an empty line, without a new head.
  const QList<Op> four = page(p, 4);
  EXPECT_FALSE(textAt(four, 800, "Sammlung: "));
  int firstCv = 0;
  for (const Op& o : four)
    if (o.kind == Op::Text && o.text.startsWith("CV ")) {
      firstCv = o.y1;
      break;
    }
  EXPECT_EQ(firstCv, RecordingPrinter::kLineHeight);
  QStringList continued;
  for (const Op& o : four)
    if (o.kind == Op::Text && o.text.startsWith("CV ")) continued << o.text;
  EXPECT_TRUE(continued.contains("CV 300"));
  EXPECT_FALSE(continued.contains("CV 100"));

  // Vehicle 16 has no description file: its head, and not a line more than the head's rule.
  const QList<Op> five = page(p, 5);
  EXPECT_TRUE(textAt(five, 3600, " 16"));
  int lines = 0;
  for (const Op& o : five) lines += o.kind == Op::Line;
  EXPECT_EQ(lines, 1);
}

TEST_F(SheetRunTest, NothingReachesThePrinterWhenNoVehicleQualifies) {
  RecordingPrinter p(11906, 16838);
  velkor::QueryFilter only;
  only.addAtLeast("DC_ADR", 11);
  only.addAtMost("DC_ADR", 13);
  EXPECT_EQ(printSheets(p, folder.open(), only, folder.path), 0);
  EXPECT_TRUE(p.ops().isEmpty());
}

TEST_F(SheetRunTest, TheListIsTheDecoderWindowsSheetList) {
  const auto d = velkor::dec::readDescriptionFile(folder.path + "/testdec/DEC1.dec");
  ASSERT_TRUE(d);
  QFile::copy(folder.path + "/testdec/DEC1.dec", folder.path + "/testdec/LongName.dec");
  const SheetCvs cvs = printDecoderCvs(folder.path, "TESTDEC", "LONGNAME9", "", {}, {});
  EXPECT_EQ(cvs.entries, velkor::dec::sheetCvList(*d));  // first 8 characters, names in any case
  EXPECT_EQ(cvs.values, QByteArray(1025, 0));
  EXPECT_TRUE(printDecoderCvs(folder.path, "", "DEC1", "", {}, {}).entries.isEmpty());
  EXPECT_TRUE(printDecoderCvs(folder.path, "TestDec", "", "", {}, {}).entries.isEmpty());
  EXPECT_TRUE(printDecoderCvs(folder.path, "../testdec", "DEC1", "", {}, {}).entries.isEmpty());
  // Without a manufacturer the file is looked for in the program folder itself.
  QFile::copy(folder.path + "/testdec/DEC1.dec", folder.path + "/DEC1.dec");
  EXPECT_EQ(printDecoderCvs(folder.path, "", "DEC1", "", {}, {}).entries.size(), 6);
}

}  // namespace
