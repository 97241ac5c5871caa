// The field splitter, value lists, field check, page layout, defaults and state colours.
#include "decoder/DecRules.h"

#include <gtest/gtest.h>

using namespace velkor::dec;

namespace {

Description read(const QString& text) { return readDescription(text.toLatin1()); }

// n CV lines for page `page`, starting at CV `first`.
QString cvLines(int first, int n, int page, const QString& extra = QString()) {
  QString s;
  for (int i = 0; i < n; ++i) s += QStringLiteral("CV_%1=C%1,0-255,0,%2%3\n").arg(first + i).arg(page).arg(extra);
  return s;
}

}  // namespace

TEST(GetStrParts, Splitting) {
  EXPECT_EQ(GetStrParts(" a , \"b,c\" ,d "), QStringList({"a", "b,c", "d"}));
  EXPECT_EQ(GetStrParts("a,,b"), QStringList({"a", "", "b"}));
  EXPECT_EQ(GetStrParts("a\"\"b,c"), QStringList({"ab", "c"}));
  EXPECT_EQ(GetStrParts("a,\"b,c,d"), QStringList({"a", "b,c,d"}));  // never closed
  EXPECT_TRUE(GetStrParts("").isEmpty());
  const QStringList p = GetStrParts("x,y");
  EXPECT_EQ(fieldAt(p, 2), "");
  EXPECT_EQ(fieldAt(p, 5), "");
}

TEST(GetMinMax, Table) {
  struct Case {
    const char* list;
    int lo, hi;
  };
  const Case cases[] = {{"0-255", 0, 255}, {"", 0, 255},      {"5", 5, 5},       {"10-20,5", 5, 20},
                        {"300", 255, 255}, {"0", 0, 255},     {"1 0-2 0", 10, 20}, {"0-31,64", 0, 64}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetMinMax(c.list, false), c.lo) << c.list;
    EXPECT_EQ(GetMinMax(c.list, true), c.hi) << c.list;
  }
  EXPECT_FALSE(GetMinMax("0-40000", true));
}

TEST(CheckCvValue, Table) {
  using K = FieldCheck::Kind;
  struct Case {
    const char* text;
    std::optional<double> number;
    int cv;
    const char* list;
    uint8_t present;
    bool quiet;
    FieldCheck expected;
  };
  const Case cases[] = {
      {"31", 31, 3, "0-31,64", 0, false, {K::Store, 31}},
      {"64", 64, 3, "0-31,64", 0, false, {K::Store, 64}},
      {"32", 32, 3, "0-31,64", 0, false, {K::Refuse, 0}},
      {"65", 65, 3, "0-31,64", 0, false, {K::Refuse, 0}},
      {"12.6", 12.6, 3, "0-31,64", 0, false, {K::Store, 13}},
      {"0", 0, 50, "1,3-5", 9, false, {K::Refuse, 0}},
      {"4", 4, 50, "1,3-5", 9, false, {K::Store, 4}},
      {"", {}, 50, "1,3-5", 9, false, {K::Store, 0}},
      {"abc", {}, 50, "0-255", 9, false, {K::Ignore, 0}},
      {"3", 3, 19, "0-127", 0x85, false, {K::Store, 131}},
      {"", {}, 19, "0-127", 0x85, false, {K::Store, 128}},
      {"128", 128, 19, "0-127", 0, false, {K::Refuse, 0}},
      {"300", 300, 50, "0-300", 0, false, {K::Refuse, 0}},
      {"-1", -1, 50, "0-255", 0, false, {K::Refuse, 0}},
      // Loading and runs store an out-of-list byte silently, never a value outside 0..255.
      {"100", 100, 3, "0-31", 0, true, {K::Store, 100}},
      {"300", 300, 3, "0-255", 0, true, {K::Ignore, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(checkCvValue(c.text, c.number, c.cv, c.list, c.present, c.quiet), c.expected) << c.text << " " << c.list;
}

TEST(LayoutPlan, RowsTabsAndFullPages) {
  // 20 function CVs stay on "Fkt."; the 21st opens "Fkt. 2".
  LayoutPlan p = planLayout(read(cvLines(100, 20, 3)), 1, false);
  EXPECT_EQ(p.pageRows[3], 20);
  EXPECT_FALSE(p.tabVisible[3]);
  p = planLayout(read(cvLines(100, 21, 3)), 1, false);
  EXPECT_TRUE(p.tabVisible[3]);
  EXPECT_FALSE(p.tabVisible[4]);
  EXPECT_EQ(tabOfRow(3, 21), 3);
  EXPECT_EQ(placeOnTab(3, 21), 0);
  EXPECT_EQ(tabOfRow(6, 125), 14);
  EXPECT_EQ(placeOnTab(6, 125), 20);
  // A 63rd function CV gets no row.
  p = planLayout(read(cvLines(100, 63, 3)), 1, false);
  EXPECT_EQ(p.pageRows[3], 62);
  EXPECT_TRUE(p.tabVisible[4]);
  EXPECT_EQ(p.rowOf[161], 62);
  EXPECT_EQ(p.rowOf[162], 0);
  // Two drive-page CVs: the lower one gets the user row.
  p = planLayout(read("CV_60=b,0-255,0,2\nCV_9=a,0-255,0,2"), 1, false);
  EXPECT_EQ(p.rowOf[9], 1);
  EXPECT_EQ(p.rowOf[60], 0);
  // Pages 0 and 1 are shown on the function page; the sound page's tabs follow its rows.
  p = planLayout(read("CV_40=a,,,0\nCV_41=b,,,1\n" + cvLines(200, 83, 6)), 1, false);
  EXPECT_EQ(p.pageRows[3], 2);
  EXPECT_TRUE(p.tabVisible[12]);
  EXPECT_FALSE(p.tabVisible[13]);
  // Nothing described: first tabs only, the fixed boxes without description.
  p = planLayout(read(""), 1, false);
  for (int t = 0; t < kTabs; ++t) EXPECT_EQ(p.tabVisible[t], t == 0 || t == 1 || t == 2 || t == 5 || t == 7 || t == 9) << t;
  for (int i = 2; i <= 6; ++i) EXPECT_FALSE(p.fixed[i].described);
  EXPECT_TRUE(p.rows.empty());
  EXPECT_FALSE(planLayout(read("TYPE=3"), 1, false).tabVisible[1]);
}

TEST(LayoutPlan, StationRules) {
  struct Case {
    const char* text;
    int comType;
    bool v36;
    int cv;
    bool read, write, locked;
  };
  const Case cases[] = {
      {"CV_300=a", 1, false, 300, false, false, true},
      {"CV_300=a", 3, false, 300, false, true, false},
      {"CV_300=a", 11, false, 300, true, true, false},
      {"CV_300=a", 2, true, 300, true, true, false},
      {"CV_300=a", 4, false, 300, true, true, false},
      {"CV_50=a,0-255,256", 1, false, 50, true, false, false},
      // A banked CV goes to the decoder as the number written in its key.
      {"MAPLENGTH=255\nCV_48_3=a", 1, false, 558, true, true, false},
  };
  for (const Case& c : cases) {
    const LayoutPlan p = planLayout(read(c.text), c.comType, c.v36);
    ASSERT_EQ(p.rows.size(), 1u) << c.text;
    const RowPlan& r = p.rows[0];
    EXPECT_EQ(r.cv, c.cv);
    EXPECT_EQ(r.readEnabled, c.read) << c.text << " " << c.comType;
    EXPECT_EQ(r.writeEnabled, c.write) << c.text << " " << c.comType;
    EXPECT_EQ(r.locked, c.locked) << c.text << " " << c.comType;
  }
  EXPECT_FALSE(planLayout(read("PROGMAIN=J"), 2, false).progMainVisible);
  EXPECT_FALSE(planLayout(read("PROGMAIN=J"), 9, false).progMainVisible);
  EXPECT_TRUE(planLayout(read("PROGMAIN=J"), 1, false).progMainVisible);
  EXPECT_FALSE(planLayout(read(""), 1, false).progMainVisible);
}

TEST(LayoutPlan, CaptionsAndTags) {
  const QString name40 = QString(40, u'N'), values30 = "0-1,2-3,4-5,6-7,8-9,10-11,";
  const LayoutPlan p = planLayout(read(QStringLiteral("CV_50=%1,\"%2\",0,3,tip,bits\nCV_5=%1,\"%2\"\n"
                                                      "MAPLENGTH=100\nCV_48_2=x,,,4")
                                           .arg(name40, values30)),
                                  1, false);
  EXPECT_EQ(p.rows[0].caption, QString(32, u'N') + " (" + values30.left(24) + "):");
  EXPECT_EQ(p.rows[0].labelTag, "CV50");
  EXPECT_TRUE(p.rows[0].bitButton);
  EXPECT_EQ(p.fixed[5].caption, QString(32, u'N') + " (" + values30.left(16) + "):");
  EXPECT_EQ(p.rows[1].labelTag, "CV48 (2)");
  EXPECT_FALSE(p.rows[1].bitButton);
  EXPECT_EQ(p.adrCaption, "Adresse (1-10239):");
}

TEST(DecoderDefaults, WrittenIntoTheWorkingSet) {
  QByteArray values(1025, char(7)), states(1025, char(0x31));
  applyDecoderDefaults(read("CV_50=a,0-255,12\nCV_51=b,0-255,256\nCV_52=c,0-255,-3\nCV_3=d,0-31,4"), values, states);
  EXPECT_EQ(values[49], 12);
  EXPECT_EQ(values[50], 0);
  EXPECT_EQ(values[51], 0);
  EXPECT_EQ(values[2], 4);
  EXPECT_EQ(values[53], 7);  // undescribed CVs keep their values
  EXPECT_EQ(uint8_t(values[66]), 9);
  EXPECT_EQ(uint8_t(values[93]), 255);
  EXPECT_EQ(states[0], 0x31);  // CV1 keeps its state
  EXPECT_EQ(states.count(char(0x31)), 2);  // CV1 and the unused last byte
}

TEST(StateColours, CvAndAddress) {
  QByteArray st(1025, 0);
  st[49] = 0x31;
  EXPECT_EQ(colourCv(st, 50, true), CvColour::Blue);
  st[49] = 0x32;
  EXPECT_EQ(colourCv(st, 50, true), CvColour::Red);
  st[49] = 0x40;
  EXPECT_EQ(colourCv(st, 50, true), CvColour::WindowText);
  EXPECT_EQ(st[49], 0x40);
  EXPECT_EQ(colourCv(st, 50, false), CvColour::WindowText);
  EXPECT_EQ(st[49], 0);

  st[0] = 0x31;
  st[16] = 0x31;
  st[17] = 0;
  EXPECT_EQ(colourAdr(st, 100, true), CvColour::Blue);         // short: CV1 alone
  EXPECT_EQ(colourAdr(st, std::nullopt, true), CvColour::Blue);
  EXPECT_EQ(colourAdr(st, 200, true), CvColour::WindowText);  // long: CV17 and CV18
  st[17] = 0x31;
  EXPECT_EQ(colourAdr(st, 200, true), CvColour::Blue);
  st[17] = 0x32;
  EXPECT_EQ(colourAdr(st, 200, true), CvColour::Red);
  EXPECT_EQ(colourAdr(st, 200, false), CvColour::WindowText);
  EXPECT_EQ(st[0] | st[16] | st[17], 0);
}

TEST(BitFolding, KeepsOtherBits) {
  EXPECT_EQ(foldBit(0xA0, 0x08, true), 0xA8);
  EXPECT_EQ(foldBit(0xAF, 0x08, false), 0xA7);
  EXPECT_EQ(foldBit(0x05, 0x80, true), 0x85);
}
