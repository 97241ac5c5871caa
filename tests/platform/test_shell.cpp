#include "platform/shell.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Records what would be opened; nothing reaches the desktop.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = shell::setOpener([this](const QUrl& u) {
      opened_.append(u);
      return answer_;
    });
  }
  void TearDown() override { shell::setOpener(previous_); }
  QList<QUrl> opened_;
  bool answer_ = true;
  shell::Opener previous_;
  QTemporaryDir dir_;
};

TEST_F(ShellTest, FileGoesToTheDesktopAsAFileUrl) {
  // Blanks and characters a command line would take apart stay part of the one path.
  QString path = dir_.filePath("Read me; rm -rf ~ & $(x).txt");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  EXPECT_TRUE(shell::openFile(path));
  ASSERT_EQ(opened_.size(), 1);
  EXPECT_TRUE(opened_[0].isLocalFile());
  EXPECT_EQ(opened_[0].toLocalFile(), path);

  answer_ = false;  // nothing could open it
  EXPECT_FALSE(shell::openFile(path));
}

TEST_F(ShellTest, MissingFileIsNotHandedOn) {
  EXPECT_FALSE(shell::openFile(dir_.filePath("Readme.txt")));
  EXPECT_FALSE(shell::openFile(QString()));
  EXPECT_FALSE(shell::openFile(dir_.path()));  // a folder is no file
  EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(ShellTest, WebAddress) {
  EXPECT_TRUE(shell::openUrl(QUrl("https://www.example.com/velkor/")));
  EXPECT_FALSE(shell::openUrl(QUrl()));
  EXPECT_FALSE(shell::openUrl(QUrl("no address")));
  ASSERT_EQ(opened_.size(), 1);
  EXPECT_EQ(opened_[0].toString(), "https://www.example.com/velkor/");
}

}  // namespace
