#include <gtest/gtest.h>

#include "tests/support/TestLocale.h"

// main() for the tests without Qt: the locale comes from the environment, as in the program.
int main(int argc, char** argv) {
  if (!velkor::test::takeEnvironmentLocale()) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
