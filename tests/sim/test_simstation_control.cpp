// The simulator program driven from its stdin, over its real pseudo-terminal: modes, a slow
// station, a reply option, bytes sent by hand and the trace, the device vanishing in the middle of an exchange and coming back under the same
// name (again and again), and the frame check's lines.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The simulator program and the lines it prints.
class Sim {
 public:
  ~Sim() {
    p.closeWriteChannel();
    if (!p.waitForFinished(3000)) p.kill();
    p.waitForFinished(1000);
  }
  // Serves `station`, with `link` naming its terminal when given; returns the terminal's path.
  QByteArray start(const QString& station, const QString& link = {}, const QStringList& more = {}) {
    QStringList args{"--station", station};
    if (!link.isEmpty()) args << "--link" << link;
    args << more;
    p.start(VELKOR_SIMSTATION, args);
    if (!p.waitForStarted(5000)) return {};
    return line([](const QByteArray& l) { return l.startsWith("/dev/"); });
  }
  // The next printed line that `match` takes (empty after 10 s without one); lines before it
  // that it does not take stay for later.
  template <class Match>
  QByteArray line(Match match, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    for (;;) {
      for (qsizetype i = 0; i < lines_.size(); ++i)
        if (match(lines_[i])) return lines_.takeAt(i);
      if (t.elapsed() > ms || p.state() != QProcess::Running) return {};
      p.waitForReadyRead(50);
      partial_ += p.readAllStandardOutput();
      for (qsizetype nl; (nl = partial_.indexOf('\n')) >= 0; partial_.remove(0, nl + 1)) lines_ << partial_.left(nl);
    }
  }
  QByteArray lineStarting(const QByteArray& prefix, int ms = 10000) {
    return line([&](const QByteArray& l) { return l.startsWith(prefix); }, ms);
  }
  // A command and its answer ("ok ..." or "error ...").
  QByteArray ask(const QByteArray& command) {
    p.write(command + "\n");
    return line([](const QByteArray& l) { return l.startsWith("ok ") || l.startsWith("error "); });
  }
  // The lines not taken yet, once the program has had a moment to print.
  std::vector<std::string> remaining() {
    line([](const QByteArray&) { return false; }, 200);
    std::vector<std::string> out;
    for (const QByteArray& l : lines_) out.push_back(l.toStdString());
    return out;
  }

  QProcess p;

 private:
  QByteArray partial_;
  QList<QByteArray> lines_;
};

// The program's side of the terminal.
class Port {
 public:
  explicit Port(const QString& path) {
    fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios tio{};
    if (fd >= 0 && tcgetattr(fd, &tio) == 0) {
      cfmakeraw(&tio);
      tcsetattr(fd, TCSANOW, &tio);
    }
  }
  ~Port() {
    if (fd >= 0) ::close(fd);
  }
  bool send(const QByteArray& bytes) { return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size(); }
  // What arrives within `ms`, or as soon as `want` bytes have.
  QByteArray receive(int ms, int want = 1 << 20) {
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (got.size() < want && t.elapsed() < ms) {
      pollfd pfd{fd, POLLIN, 0};
      if (::poll(&pfd, 1, 20) > 0 && (pfd.revents & POLLIN)) {
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, int(n));
      }
    }
    return got;
  }
  // The other side is gone: poll reports a hang-up and a read fails or ends.
  bool hungUp() {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 1000) <= 0 || !(pfd.revents & POLLHUP)) return false;
    char c;
    const ssize_t n = ::read(fd, &c, 1);
    return n == 0 || (n < 0 && errno == EIO);
  }

  int fd = -1;
};

}  // namespace

TEST(SimStationControl, ModesAndASlowStation) {
  QTemporaryDir dir;
  const QString link = dir.filePath("mx1");
  Sim sim;
  ASSERT_FALSE(sim.start("mx1text", link).isEmpty());
  Port port(link);
  ASSERT_GE(port.fd, 0);
  ASSERT_TRUE(port.send("Z\r"));
  EXPECT_EQ(port.receive(5000, 4), "ZE2\r");

  // Silent: the request goes unanswered; back to normal, it is answered again.
  EXPECT_EQ(sim.ask("mode silent"), "ok mode silent");
  ASSERT_TRUE(port.send("Z\r"));
  EXPECT_EQ(port.receive(500), "");
  EXPECT_EQ(sim.ask("mode normal"), "ok mode normal");
  ASSERT_TRUE(port.send("Z\r"));
  EXPECT_EQ(port.receive(5000, 4), "ZE2\r");

  // Slow: nothing within the first second, the answer after three.
  EXPECT_EQ(sim.ask("delay 3000"), "ok delay 3000");
  ASSERT_TRUE(port.send("Z\r"));
  EXPECT_EQ(port.receive(1000), "");
  EXPECT_EQ(port.receive(10000, 4), "ZE2\r");
  EXPECT_EQ(sim.ask("delay default"), "ok delay default");
  ASSERT_TRUE(port.send("Z\r"));
  EXPECT_EQ(port.receive(5000, 4), "ZE2\r");

  // What a "QN" reply holds at characters 5 and 6: another base unit's "??", then the CV again.
  EXPECT_EQ(sim.ask("option cvfield=??"), "ok option cvfield=??");
  ASSERT_TRUE(port.send("QN08\r"));
  EXPECT_EQ(port.receive(5000, 9), "QN00??91\r");
  EXPECT_EQ(sim.ask("option cvfield=cv"), "ok option cvfield=cv");
  ASSERT_TRUE(port.send("QN08\r"));
  EXPECT_EQ(port.receive(5000, 9), "QN000891\r");
  EXPECT_EQ(sim.ask("option cvfield=abc"), "error unknown option 'cvfield=abc'");

  // Split: the first three bytes at once, the rest a second later.
  EXPECT_EQ(sim.ask("split 3/1000"), "ok split 3/1000");
  ASSERT_TRUE(port.send("QN08\r"));
  EXPECT_EQ(port.receive(500), "QN0");
  EXPECT_EQ(port.receive(5000, 6), "00891\r");
  EXPECT_EQ(sim.ask("split off"), "ok split off");
  ASSERT_TRUE(port.send("Z\r"));
  EXPECT_EQ(port.receive(5000, 4), "ZE2\r");
  EXPECT_EQ(sim.ask("split 0/5"), "error split takes <bytes>/<ms> or off");

  EXPECT_TRUE(sim.ask("mode sleepy").startsWith("error unknown mode 'sleepy' (normal, silent,"));
  EXPECT_EQ(sim.ask("delay soon"), "error delay takes milliseconds or default");
  EXPECT_EQ(sim.ask("fly away"), "error unknown command 'fly away'");
  EXPECT_EQ(sim.ask("return"), "error not gone");
  EXPECT_EQ(sim.ask("stats"), "ok stats");
  EXPECT_EQ(sim.remaining(), std::vector<std::string>{"frames 9 0"});
}

// Bytes sent by hand reach the program as the station's, and the trace shows both ways in order.
TEST(SimStationControl, BytesSentByHandAndTheTrace) {
  QTemporaryDir dir;
  const QString link = dir.filePath("tams");
  Sim sim;
  ASSERT_FALSE(sim.start("tamsmc", link, {"--trace"}).isEmpty());
  Port port(link);
  ASSERT_GE(port.fd, 0);
  EXPECT_EQ(sim.ask("mode silent"), "ok mode silent");
  ASSERT_TRUE(port.send("xPTRB 3\r"));
  auto traced = [&](const char* way) {
    const QByteArray l = sim.lineStarting(way);
    const QList<QByteArray> f = l.split(' ');
    bool ms = false;
    if (f.size() > 1) f[1].toLongLong(&ms);
    return ms ? f.mid(2).join(' ') : "no time in '" + l + "'";
  };
  EXPECT_EQ(traced("rx "), "78 50 54 52 42 20 33 0d");
  // The head of a reply, then its rest: the program's side gets exactly these bytes.
  EXPECT_EQ(sim.ask("send 31"), "ok send 31");
  EXPECT_EQ(traced("tx "), "31");
  EXPECT_EQ(port.receive(2000, 1), "1");
  EXPECT_EQ(sim.ask("send 35310D5d"), "ok send 35310D5d");
  EXPECT_EQ(traced("tx "), "35 31 0d 5d");
  EXPECT_EQ(port.receive(2000, 4), "51\r]");
  for (const char* bad : {"send", "send 5", "send 3x", "send 31 32"})
    EXPECT_TRUE(sim.ask(bad).startsWith("error ")) << bad;
  EXPECT_EQ(port.receive(300), "");
  EXPECT_EQ(sim.ask("vanish"), "ok vanish");
  EXPECT_EQ(sim.ask("send 31"), "error gone");
}

TEST(SimStationControl, TheDeviceVanishesMidExchangeAndReturnsAgainAndAgain) {
  QTemporaryDir dir;
  const QString link = dir.filePath("mx1");
  Sim sim;
  ASSERT_FALSE(sim.start("mx1text", link).isEmpty());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(sim.ask("delay 1500"), "ok delay 1500");
    Port port(link);
    ASSERT_GE(port.fd, 0);
    QElapsedTimer sent;
    ASSERT_TRUE(port.send("QN1D\r"));  // answered 1.5 s later, by then the device is gone
    sent.start();
    port.receive(100);  // the station has taken the request
    EXPECT_EQ(sim.ask("vanish"), "ok vanish");
    EXPECT_TRUE(port.hungUp());
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(sim.ask("vanish"), "error already gone");

    EXPECT_EQ(sim.ask("return"), "ok return");
    const QByteArray tty = sim.lineStarting("tty ").mid(4);
    ASSERT_TRUE(tty.startsWith("/dev/pts/")) << tty.toStdString();
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), QString::fromLocal8Bit(tty));
    EXPECT_EQ(sim.ask("delay default"), "ok delay default");
    Port again(link);
    ASSERT_GE(again.fd, 0);
    ASSERT_TRUE(again.send("Z\r"));
    EXPECT_EQ(again.receive(5000, 4), "ZE2\r");
    // The answer that was due on the lost terminal stays lost.
    EXPECT_EQ(again.receive(int(std::max<qint64>(0, 1800 - sent.elapsed()))), "");
  }
  EXPECT_EQ(sim.ask("stats"), "ok stats");
  EXPECT_EQ(sim.remaining(), std::vector<std::string>{"frames 6 0"});
}

TEST(SimStationControl, ACommandCutByTheDeviceGoingIsForgotten) {
  // An Intellibox: the program was in the middle of a command, byte by byte, when the device went.
  QTemporaryDir dir;
  const QString link = dir.filePath("ibx");
  Sim sim;
  ASSERT_FALSE(sim.start("ibx", link).isEmpty());
  {
    Port port(link);
    ASSERT_TRUE(port.send(QByteArray::fromHex("78ee")));
    port.receive(100);  // the station has taken the two bytes
    EXPECT_EQ(sim.ask("vanish"), "ok vanish");
  }
  EXPECT_EQ(sim.ask("return"), "ok return");
  EXPECT_FALSE(sim.lineStarting("tty ").isEmpty());
  Port port(link);
  ASSERT_TRUE(port.send(QByteArray::fromHex("78a2")));  // the state byte: power on
  EXPECT_EQ(port.receive(5000, 1), QByteArray::fromHex("08"));
  EXPECT_EQ(sim.ask("stats"), "ok stats");
  EXPECT_EQ(sim.remaining(), std::vector<std::string>{"frames 1 0"});  // the cut command is no bad frame
}

TEST(SimStationControl, BadFramesArePrintedAsTheyHappen) {
  Sim sim;
  const QByteArray tty = sim.start("mx1text");
  Port port(QString::fromLocal8Bit(tty));
  ASSERT_GE(port.fd, 0);
  // A command whose rest is held up: reported once the second has passed, before the rest comes.
  ASSERT_TRUE(port.send("QN"));
  EXPECT_EQ(sim.lineStarting("bad-frame", 5000), "bad-frame mx1text split 51 4E");
  ASSERT_TRUE(port.send("1D\r"));
  EXPECT_EQ(port.receive(5000, 9), "QN001D06\r");
  ASSERT_TRUE(port.send("X\r"));
  EXPECT_EQ(sim.lineStarting("bad-frame", 5000), "bad-frame mx1text unknown 58 0D");
  ASSERT_TRUE(port.send("\rZ\r"));  // the opening CR, then a good frame
  EXPECT_EQ(port.receive(5000, 4), "ZE2\r");
  EXPECT_EQ(sim.ask("stats"), "ok stats");
  EXPECT_EQ(sim.remaining(), std::vector<std::string>{"frames 1 2"});
}
