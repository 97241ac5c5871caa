// The local socket of the sibling program's requests: a socket of a run that has ended is
// replaced, one another running copy serves is left alone; the socket is the user's alone;
// clients that misbehave or hang up are closed without an answer and disturb no other.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QFileInfo>
#include <cstdio>
#include <poll.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/pump.h"
#include "platform/winmsg.h"

namespace {

// Clients block, so they run in a thread of their own while the channel is served here.
void inThread(const std::function<void()>& client) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    client();
    done = true;
  });
  pump::waitFor([&] { return done.load(); }, 8000);
  t.join();
}

std::optional<int32_t> ask(const QString& path, winmsg::Request r) {
  std::optional<int32_t> answer;
  inThread([&] { answer = winmsg::send(r, 5000, path); });
  return answer;
}

sockaddr_un address(const QString& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof addr.sun_path - 1);
  return addr;
}

// A socket whose blocking calls give up after 5 s, so that a failing test cannot hang.
int boundedSocket() {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

// A client of raw socket calls, for what winmsg::send never does.
int connectRaw(const QString& path) {
  const int fd = boundedSocket();
  const sockaddr_un addr = address(path);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void writeRaw(int fd, const QByteArray& bytes) { (void)::send(fd, bytes.constData(), bytes.size(), MSG_NOSIGNAL); }

// Up to `max` bytes, until the other end closes; "<no end>" marks a read that timed out.
QByteArray readRaw(int fd, int max = 1 << 16) {
  QByteArray got;
  char buf[64];
  while (got.size() < max) {
    const ssize_t n = ::recv(fd, buf, std::min<size_t>(sizeof buf, size_t(max - got.size())), 0);
    if (n > 0) {
      got.append(buf, n);
    } else if (n == 0 || errno == ECONNRESET) {
      break;
    } else if (errno != EINTR) {
      got += "<no end>";
      break;
    }
  }
  return got;
}

// Connections the channel has not let go of still hold theirs.
qsizetype openDescriptors() { return QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(); }

// Waits without processing events until another thread sets the flag (5 s at most).
bool await(const std::atomic<bool>& flag) {
  for (int i = 0; i < 5000 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return flag;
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
  EXPECT_EQ(second.problem(), QString());  // nothing to say: the other copy takes the requests
  EXPECT_EQ(ask(path, {0x432, 5}), 10);

  first.stop();
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_EQ(ask(path, {0x432, 5}), std::nullopt);
}

TEST(WinMsg, TheSocketIsTheUsersAloneAndStopRemovesOnlyItsOwn) {
  QTemporaryDir dir;
  const QString path = dir.filePath("velkor-winmsg");
  winmsg::Channel channel([](const winmsg::Request& r) { return r.param; });
  const mode_t umask = ::umask(0);  // the mode must not depend on the umask
  const bool started = channel.start(path);
  ::umask(umask);
  ASSERT_TRUE(started);
  struct stat st {};
  ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // Nothing of the setting-up is left beside it.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{"velkor-winmsg"});

  // Another copy took the path meanwhile: its socket stays.
  ASSERT_TRUE(QFile::remove(path));
  const int other = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un addr = address(path);
  ASSERT_EQ(::bind(other, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  channel.stop();
  EXPECT_FALSE(channel.listening());
  EXPECT_TRUE(QFile::exists(path));
  ::close(other);
}

TEST(WinMsg, APathItCannotServeIsRefused) {
  QTemporaryDir dir;
  for (const QString& path : {dir.filePath(QString(120, 'x')), dir.filePath("missing/velkor-winmsg")}) {
    winmsg::Channel channel([](const winmsg::Request&) { return 1; });
    EXPECT_FALSE(channel.start(path)) << path.toStdString();
    EXPECT_FALSE(channel.listening());
    EXPECT_EQ(winmsg::send({0x432, 1}, 1000, path), std::nullopt);
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList());
}

// What a call writes on the error output.
QByteArray errorOutput(const std::function<void()>& call) {
  std::fflush(stderr);
  QTemporaryFile file;
  EXPECT_TRUE(file.open());
  const int saved = ::dup(2);
  ::dup2(file.handle(), 2);
  call();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  file.seek(0);
  return file.readAll();
}

// A socket that cannot be made is said once, in German; the program goes on without it.
TEST(WinMsg, ASocketThatCannotBeMadeIsSaidOnce) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir("velkor-winmsg"));  // a folder where the socket belongs
  const QString planted = dir.filePath("velkor-winmsg");
  const QString tooLong = dir.filePath(QString(120, 'x'));
  const QString why = "Anfragen anderer Programme nach Fahrfenstern können nicht angenommen werden: ";
  struct Case {
    QString path, problem;
  };
  for (const Case& c : {Case{planted, why + "An der Stelle des Sockets " + planted + " steht ein Ordner."},
                        Case{tooLong, why + "Der Pfad " + tooLong + " ist länger, als der Name eines Sockets sein darf "
                                                                    "(höchstens 107 Bytes)."}}) {
    winmsg::Channel channel([](const winmsg::Request&) { return 1; });
    bool started = true;
    const QByteArray said = errorOutput([&] { started = channel.start(c.path); });
    EXPECT_FALSE(started);
    EXPECT_FALSE(channel.listening());
    EXPECT_EQ(channel.problem(), c.problem);
    EXPECT_EQ(QString::fromLocal8Bit(said), c.problem + "\n");
  }
  EXPECT_TRUE(QFileInfo(planted).isDir());  // left as it was
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{"velkor-winmsg"});
}

// Thousands of clients that connect and say nothing, in waves of 500: the channel holds the
// first 32 of a wave and closes every further one at once (it sees its end without an answer), so
// its descriptors never pass the cap; once a wave has gone, requests get their answers again.
TEST(WinMsg, AFloodOfIdleClientsIsHeldToTheCap) {
  QTemporaryDir dir;
  const QString path = dir.filePath("velkor-winmsg");
  winmsg::Channel channel([](const winmsg::Request& r) { return r.param; });
  ASSERT_TRUE(channel.start(path));
  EXPECT_EQ(ask(path, {0x432, 1}), 1);
  const qsizetype baseline = openDescriptors();
  const int cap = int(winmsg::Channel::kMaxConnections);
  constexpr int kWaves = 6, kWave = 500;
  // The wave the client may start, has seen settle, may close, has closed (counted from 1).
  std::atomic<int> go{0}, settled{0}, release{0}, closed{0}, clientOpen{0};
  std::vector<int> made(kWaves, 0), ended(kWaves, 0);
  auto waitUntil = [](const std::atomic<int>& v, int n) {
    for (int i = 0; i < 20000 && v.load() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  std::thread client([&] {
    for (int w = 0; w < kWaves; ++w) {
      waitUntil(go, w + 1);
      std::vector<int> fds;
      for (int i = 0; i < kWave; ++i) {
        const int fd = connectRaw(path);
        if (fd < 0) continue;
        ++clientOpen;
        fds.push_back(fd);
      }
      made[w] = int(fds.size());
      // Those past the cap see their end; the others stay open.
      std::vector<bool> gone(fds.size(), false);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (ended[w] < made[w] - cap && std::chrono::steady_clock::now() < until) {
        for (size_t i = 0; i < fds.size(); ++i) {
          pollfd p{fds[i], POLLIN, 0};
          char byte;
          if (!gone[i] && ::poll(&p, 1, 0) == 1 && ::recv(fds[i], &byte, 1, MSG_DONTWAIT) <= 0) {
            gone[i] = true;
            ++ended[w];
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      settled = w + 1;
      waitUntil(release, w + 1);
      for (const int fd : fds) {
        ::close(fd);
        --clientOpen;
      }
      closed = w + 1;
    }
  });
  // A client's socket may exist an instant before the client counts it, and a refused one an
  // instant before the channel closes it: the count after a batch of events may be two more.
  qsizetype peak = 0;
  auto serverHeld = [&] { return openDescriptors() - baseline - clientOpen.load(); };
  for (int w = 0; w < kWaves; ++w) {
    SCOPED_TRACE(w);
    go = w + 1;
    EXPECT_TRUE(pump::waitFor([&] {
      peak = std::max(peak, serverHeld());
      return settled.load() > w;
    }, 30000));
    EXPECT_EQ(made[w], kWave);
    EXPECT_EQ(ended[w], made[w] - cap);  // every one past the cap closed at once
    EXPECT_EQ(serverHeld(), cap);
    if (w == 0) {
      // A request that finds the channel full ends at once, without an answer.
      QByteArray got;
      inThread([&] {
        const int fd = connectRaw(path);
        writeRaw(fd, winmsg::encodeRequest({0x432, 5}));
        got = readRaw(fd);
        ::close(fd);
      });
      EXPECT_EQ(got, QByteArray());
    }
    release = w + 1;
    EXPECT_TRUE(pump::waitFor([&] { return closed.load() > w && serverHeld() == 0; }, 30000));
    if (HasFailure()) break;
  }
  release = go = kWaves;
  client.join();
  EXPECT_LE(peak, cap + 2);
  EXPECT_EQ(ask(path, {0x432, 77}), 77);
  EXPECT_EQ(openDescriptors(), baseline);
}

TEST(WinMsg, AMalformedOrUnfinishedRequestIsClosedWithoutAnswerAndDisturbsNoOther) {
  QTemporaryDir dir;
  const QString path = dir.filePath("velkor-winmsg");
  int calls = 0;
  winmsg::Channel channel([&](const winmsg::Request& r) {
    ++calls;
    return r.param + 1;
  });
  ASSERT_TRUE(channel.start(path));
  const qsizetype descriptors = openDescriptors();
  const QByteArray request = winmsg::encodeRequest({0x432, 1});
  struct Case {
    const char* name;
    QByteArray bytes;
    bool hangUp;  // closes after writing instead of waiting for an answer
  };
  for (const Case& c : {Case{"three bytes, then closed", request.left(3), true},
                        Case{"nothing, then closed", QByteArray(), true},
                        Case{"nine bytes", QByteArray(9, '\x01'), false},
                        Case{"a request and a byte more", request + "x", false},
                        Case{"a long stream", QByteArray(4096, 'x'), false}}) {
    QByteArray got;
    inThread([&] {
      const int fd = connectRaw(path);
      writeRaw(fd, c.bytes);
      if (!c.hangUp) got = readRaw(fd);
      ::close(fd);
    });
    EXPECT_EQ(got, QByteArray()) << c.name;
    EXPECT_EQ(ask(path, {0x432, 41}), 42) << c.name;
    EXPECT_EQ(openDescriptors(), descriptors) << c.name;  // the broken connection is cleaned up
  }
  EXPECT_EQ(calls, 5);  // the well-formed requests only
}

// A client that ends its side of the stream after its request (as `nc -N` and socat do) reads
// its answer, whether the end came with the request or while the handler waits in a nested event
// loop (as for the station); the connection ends after the answer. One that sends a byte more
// meanwhile gets none.
TEST(WinMsg, AClientThatHalfClosesAfterItsRequestStillGetsItsAnswer) {
  QTemporaryDir dir;
  const QString path = dir.filePath("velkor-winmsg");
  std::atomic<bool> handling{false}, acted{false};
  bool waitInHandler = false;
  int calls = 0;
  winmsg::Channel channel([&](const winmsg::Request& r) {
    ++calls;
    handling = true;
    if (waitInHandler) {
      pump::waitFor([&] { return acted.load(); }, 8000);
      pump::delay(100);  // the channel sees what the client did while this waits
    }
    return r.param * 3;
  });
  ASSERT_TRUE(channel.start(path));
  const qsizetype descriptors = openDescriptors();
  const QByteArray answer = winmsg::encodeAnswer(15);
  struct Case {
    const char* name;
    bool waits;                      // the handler waits in the event loop until the client is done
    std::function<void(int)> after;  // what the client does once the handler runs
    QByteArray got;
  };
  const auto halfClose = [](int fd) { ::shutdown(fd, SHUT_WR); };
  for (const Case& c : {Case{"half-closed with the request", false, {}, answer},
                        Case{"half-closed while the handler waits", true, halfClose, answer},
                        Case{"a byte more while the handler waits", true, [](int fd) { writeRaw(fd, "x"); }, QByteArray()}}) {
    handling = acted = false;
    waitInHandler = c.waits;
    QByteArray got;
    inThread([&] {
      const int fd = connectRaw(path);
      writeRaw(fd, winmsg::encodeRequest({0x432, 5}));
      if (c.after) {
        await(handling);
        c.after(fd);
        acted = true;
      } else {
        ::shutdown(fd, SHUT_WR);
      }
      got = readRaw(fd);  // ends when the channel closes the connection
      ::close(fd);
    });
    EXPECT_TRUE(handling) << c.name;
    EXPECT_EQ(got, c.got) << c.name;
    EXPECT_TRUE(pump::waitFor([&] { return openDescriptors() == descriptors; }, 2000)) << c.name;
  }
  EXPECT_EQ(calls, 3);
  waitInHandler = false;
  EXPECT_EQ(ask(path, {0x432, 6}), 18);
}

TEST(WinMsg, AnAnswerToAClientThatHasClosedRaisesNoSigpipe) {
  struct sigaction pipe {};
  ::sigaction(SIGPIPE, nullptr, &pipe);
  ASSERT_EQ(pipe.sa_handler, SIG_DFL);  // a SIGPIPE would end this test program
  QTemporaryDir dir;
  const QString path = dir.filePath("velkor-winmsg");
  std::atomic<bool> handling{false}, closed{false};
  winmsg::Channel channel([&](const winmsg::Request& r) {
    if (r.msg == 1) {
      handling = true;
      await(closed);  // no events meanwhile: the answer is written to the closed socket
    }
    return r.param;
  });
  ASSERT_TRUE(channel.start(path));
  inThread([&] {
    const int fd = connectRaw(path);
    writeRaw(fd, winmsg::encodeRequest({1, 1}));
    await(handling);
    ::close(fd);
    closed = true;
  });
  EXPECT_TRUE(closed);
  EXPECT_EQ(ask(path, {2, 9}), 9);
}

TEST(WinMsg, FurtherRequestsAreServedWhileAHandlerWaits) {
  QTemporaryDir dir;
  const QString path = dir.filePath("velkor-winmsg");
  std::optional<int32_t> inner;
  winmsg::Channel channel([&](const winmsg::Request& r) {
    if (r.msg == 1) inner = ask(path, {2, 5});  // served in this handler's event loop
    return r.param * 2;
  });
  ASSERT_TRUE(channel.start(path));
  EXPECT_EQ(ask(path, {1, 21}), 42);
  EXPECT_EQ(inner, 10);
}

// The window that owns the channel may close while a handler waits.
TEST(WinMsg, StoppingOrDeletingTheChannelInAHandlerDropsItsAnswer) {
  for (const bool deleteIt : {false, true}) {
    QTemporaryDir dir;
    const QString path = dir.filePath("velkor-winmsg");
    winmsg::Channel* channel = nullptr;
    channel = new winmsg::Channel([&](const winmsg::Request& r) {
      if (deleteIt) {
        delete channel;
        channel = nullptr;
      } else {
        channel->stop();
      }
      pump::doEvents();
      return r.param;
    });
    ASSERT_TRUE(channel->start(path));
    EXPECT_EQ(ask(path, {0x432, 3}), std::nullopt) << deleteIt;
    EXPECT_FALSE(QFile::exists(path)) << deleteIt;
    EXPECT_EQ(channel == nullptr, deleteIt);
    if (channel) {
      EXPECT_FALSE(channel->listening());
      delete channel;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The client against a stand-in server: only an answer of exactly four bytes counts.
TEST(WinMsg, TheClientTakesOnlyAWholeAnswer) {
  struct Case {
    const char* name;
    QByteArray reply;
    bool holdOpen;  // no end of file after the reply: the client's time-out ends the wait
    std::optional<int32_t> answer;
  };
  const QByteArray four = winmsg::encodeAnswer(-7);
  for (const Case& c : {Case{"four bytes", four, false, -7},
                        Case{"four bytes, held open", four, true, -7},
                        Case{"three bytes, then closed", four.left(3), false, std::nullopt},
                        Case{"three bytes, held open", four.left(3), true, std::nullopt},
                        Case{"five bytes", four + "x", false, std::nullopt},
                        Case{"nothing, then closed", QByteArray(), false, std::nullopt}}) {
    QTemporaryDir dir;
    const QString path = dir.filePath("velkor-winmsg");
    const int listener = boundedSocket();
    const sockaddr_un addr = address(path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::atomic<bool> clientDone{false};
    QByteArray request;
    std::thread server([&] {
      const int fd = ::accept(listener, nullptr, nullptr);
      request = readRaw(fd, winmsg::kRequestSize);
      writeRaw(fd, c.reply);
      if (c.holdOpen) await(clientDone);
      ::close(fd);
    });
    EXPECT_EQ(winmsg::send({0x432, 3}, c.holdOpen ? 300 : 5000, path), c.answer) << c.name;
    clientDone = true;
    server.join();
    ::close(listener);
    EXPECT_EQ(request, winmsg::encodeRequest({0x432, 3})) << c.name;
  }
}

}  // namespace
