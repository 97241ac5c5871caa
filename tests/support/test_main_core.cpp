#include <QCoreApplication>
#include <gtest/gtest.h>

#include "tests/support/TestLocale.h"

// main() for the tests of code without windows: an event loop, no widget application.
int main(int argc, char** argv) {
  if (!velkor::test::takeEnvironmentLocale()) return 1;
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
