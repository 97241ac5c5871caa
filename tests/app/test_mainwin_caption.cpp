// The window caption, the record caption and the build indicator.
#include "state/MainState.h"
#include "app/main_win.h"

#include <gtest/gtest.h>

namespace {

struct CaptionCase {
  const char* dbFilename;
  const char* caption;
};

class Caption : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(Caption, ShowsTheFileNamePartOfTheDatabasePath) {
  velkor::resetState();
  velkor::state().dbFilename = QString::fromUtf8(GetParam().dbFilename);
  main_win w;
  w.SetCaption();
  EXPECT_EQ(w.windowTitle(), QString::fromUtf8(GetParam().caption));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Caption,
    ::testing::Values(CaptionCase{"/home/anna/Daten/Loks.mdb", "V.E.l.Kor. V3.50 - Loks.mdb"},
                      CaptionCase{"C:\\Programme\\Daten\\Loks.mdb", "V.E.l.Kor. V3.50 - Loks.mdb"},
                      CaptionCase{"D:Loks.mdb", "V.E.l.Kor. V3.50 - Loks.mdb"},
                      CaptionCase{"/mnt/c:\\mixed/Wagen.MDB", "V.E.l.Kor. V3.50 - Wagen.MDB"},
                      CaptionCase{"Loks.mdb", "V.E.l.Kor. V3.50 - Loks.mdb"},
                      CaptionCase{"/home/anna/Daten/", "V.E.l.Kor. V3.50 - "},
                      CaptionCase{"", "V.E.l.Kor. V3.50 - "},
                      CaptionCase{"/home/anna/Bahnhöfe/Fahrzeuge Ä.mdb", "V.E.l.Kor. V3.50 - Fahrzeuge Ä.mdb"}));

TEST(RecordCaption, NumbersCarryTheirSignBlank) {
  EXPECT_EQ(recordCaption(0, 12), "Satz  1 von  12");
  EXPECT_EQ(recordCaption(11, 12), "Satz  12 von  12");
  EXPECT_EQ(recordCaption(9999, 10000), "Satz  10000 von  10000");
}

TEST(BuildIndicator, ModernSystemsAreAboveSixOldOnesBelowSeven) {
  EXPECT_EQ(computeVer(0x23F00206), 36);             // 6.2 build 9200
  EXPECT_EQ(computeVer(0x0A280105), 10);             // 5.1 build 2600
  EXPECT_LT(computeVer(static_cast<int32_t>(0xC0000A04)), 7);  // the 9x family: top bit set
  EXPECT_EQ(computeVer(0x00800000), 0);              // 0.5 rounds to the even neighbour 0
  EXPECT_EQ(computeVer(0x01800000), 2);              // 1.5 rounds to 2
}

}  // namespace
