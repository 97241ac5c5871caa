#include "state/MainState.h"

#include <gtest/gtest.h>

TEST(MainState, StartsWithEmptyCvSetsAndBuiltInSettings) {
  velkor::resetState();
  auto& s = velkor::state();
  for (int set = 0; set < velkor::kCvSets; ++set) {
    EXPECT_EQ(s.cvValues(set), QByteArray(velkor::kCvSetSize, 0));
    EXPECT_EQ(s.cvStates(set), QByteArray(velkor::kCvSetSize, 0));
    EXPECT_TRUE(s.cvSetName(set).isEmpty());
  }
  EXPECT_EQ(s.comType, velkor::MX1);
  EXPECT_EQ(s.comPort, 2);
  EXPECT_EQ(s.comTimeout, 20);
  EXPECT_EQ(s.mainCaption, "V.E.l.Kor. V3.50");
  EXPECT_EQ(modInclude::curCab, -1);
  EXPECT_EQ(modInclude::curPanel, -1);
}
