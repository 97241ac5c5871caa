// The switch panel's reading of the state word and the address range of each station type (the
// families' accessory frames and answers are in tests/station/test_*_proto).
#include <gtest/gtest.h>

#include "cab/PanelOutputs.h"
#include "state/MainState.h"

using namespace velkor;
using namespace velkor::cab;

TEST(AccessoryOutputs, OnAndOffInTheStateWord) {
  EXPECT_TRUE(outputOn(0x44, 0));
  EXPECT_FALSE(outputOn(0x44, 1));
  EXPECT_TRUE(outputOn(0x44, 2));
  EXPECT_FALSE(outputOn(0x44, 3));
}

TEST(AccessoryRange, LastAddressOfEachStationType) {
  struct Case {
    int type;
    int last;  // 0: no panel address at all
  } cases[] = {
      {MX1, 255}, {MX1V25, 255}, {IBX, 510},     {TAMSMC, 510}, {LI100, 256}, {LI100V3, 256},
      {LIUSB, 256}, {MX1BIN, 10239}, {MX1ULF, 10239}, {MX10, 10239}, {MX10IP, 10239}, {LIDP, 0},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(accessoryReachable(c.type, 0)) << c.type;
    EXPECT_EQ(accessoryReachable(c.type, 1), c.last > 0) << c.type;
    if (c.last > 0) {
      EXPECT_TRUE(accessoryReachable(c.type, c.last)) << c.type;
    }
    EXPECT_FALSE(accessoryReachable(c.type, c.last + 1)) << c.type;
  }
}
