#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/support/TestLocale.h"

int main(int argc, char** argv) {
  // A runtime folder of this test alone: the local socket of the sibling program's requests
  // must not meet another test's or a running program's.
  QTemporaryDir runtime;
  qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  // Settings of this test alone: Qt's own (the file dialog's view, say) are neither the user's
  // nor those an earlier test left.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  if (!velkor::test::takeEnvironmentLocale()) return 1;
  QApplication app(argc, argv);
  // As the program sets it at its start: the user interface is German whatever the locale.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
