// The local socket of the sibling program's requests: a socket of a run that has ended is
// replaced, one another running copy serves is left alone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <atomic>
#include <cstring>
#include <thread>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/pump.h"
#include "platform/winmsg.h"

namespace {

// The client blocks, so it runs in a thread of its own while the channel is served here.
std::optional<int32_t> ask(const QString& path, winmsg::Request r) {
  std::optional<int32_t> answer;
  std::atomic<bool> done{false};
  std::thread client([&] {
    answer = winmsg::send(r, 5000, path);
    done = true;
  });
  pump::waitFor([&] { return done.load(); }, 6000);
  client.join();
  return answer;
}

TEST(WinMsg, AStaleSocketIsReplacedALiveOneIsLeftAlone) {
  QTemporaryDir dir;
  const QString path = dir.filePath("velkor-winmsg");
  // A socket file without a listener, as a run that ended without cleaning up leaves it.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  ASSERT_TRUE(QFile::exists(path));

  winmsg::Channel first([](const winmsg::Request& r) { return r.param * 2; });
  ASSERT_TRUE(first.start(path));
  EXPECT_EQ(ask(path, {0x432, 21}), 42);

  winmsg::Channel second([](const winmsg::Request&) { return 7; });
  EXPECT_FALSE(second.start(path));  // the first copy serves it
  EXPECT_FALSE(second.listening());
  EXPECT_EQ(ask(path, {0x432, 5}), 10);

  first.stop();
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_EQ(ask(path, {0x432, 5}), std::nullopt);
}

}  // namespace
