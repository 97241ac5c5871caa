// The serial-port control over QSerialPort: settings text, COMn -> device path, and real
// traffic over a pseudo-terminal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include "state/MainState.h"
#include "platform/ini.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "tests/support/CpuMeter.h"

TEST(SerialSettings, ParsesTheControlsSettingsText) {
  serial::LineSettings s;
  ASSERT_TRUE(serial::parseSettings("9600,N,8,1", s));
  EXPECT_EQ(s.baud, 9600);
  EXPECT_EQ(s.parity, 'N');
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.stopBits, 1);
  ASSERT_TRUE(serial::parseSettings("57600,e,7,2", s));
  EXPECT_EQ(s.parity, 'E');
  EXPECT_EQ(s.stopBits, 2);
  for (const char* bad : {"", "9600", "9600,N,8", "x,N,8,1", "9600,Q,8,1", "9600,N,9,1", "9600,N,8,3", "0,N,8,1"})
    EXPECT_FALSE(serial::parseSettings(bad, s)) << bad;
}

class FakeSysfs : public ::testing::Test {
 protected:
  void add(const QString& name, bool device, const char* type = nullptr) {
    QDir d(root.path());
    d.mkpath(name);
    if (device) d.mkpath(name + "/device");
    if (type) {
      QFile f(d.filePath(name + "/type"));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(type);
      f.write("\n");
    }
  }
  QTemporaryDir root;
};

TEST_F(FakeSysfs, OrdersSerialDevicesStably) {
  add("ttyS10", true, "4");
  add("ttyS1", true, "0");  // unused legacy UART
  add("ttyS2", true, "4");
  add("ttyS0", true, "4");
  add("ttyUSB1", true);
  add("ttyUSB0", true);
  add("ttyACM0", true);
  add("ttyAMA0", true);
  add("rfcomm0", true);
  add("tty0", false);  // virtual console: no device
  add("ptmx", false);
  EXPECT_EQ(serial::systemDevices(root.path()),
            (QStringList{"ttyS0", "ttyS2", "ttyS10", "ttyUSB0", "ttyUSB1", "ttyACM0", "rfcomm0", "ttyAMA0"}));
}

TEST(SerialPorts, PinnedPortsComeFromTheSettingsFile) {
  QTemporaryDir dir;
  modInclude::iniFile = dir.filePath("VELKOR.INI");
  ASSERT_TRUE(ini::writeString(modInclude::iniFile, "Ports", "com3", "/dev/ttyUSB0"));
  ASSERT_TRUE(ini::writeString(modInclude::iniFile, "Ports", "COM12", "/dev/pts/7"));
  EXPECT_EQ(serial::portPath(3, modInclude::iniFile), "/dev/ttyUSB0");
  EXPECT_EQ(serial::portPath(12, modInclude::iniFile), "/dev/pts/7");
  EXPECT_EQ(serial::portPath(0, modInclude::iniFile), "");
  const QStringList entries = serial::portEntries(modInclude::iniFile);
  EXPECT_TRUE(entries.contains("/dev/ttyUSB0=COM3"));
  EXPECT_TRUE(entries.contains("/dev/pts/7=COM12"));
  modInclude::iniFile.clear();
}

// A pseudo-terminal whose slave side is pinned to COM7.
class PtyPort : public ::testing::Test {
 protected:
  void SetUp() override {
    modInclude::iniFile = dir.filePath("VELKOR.INI");
    ASSERT_NO_FATAL_FAILURE(newTerminal());
    port.setCommPort(7);
    port.setPortsFile(modInclude::iniFile);
  }
  // A new terminal under COM7 (the device back, or another one). Use with ASSERT_NO_FATAL_FAILURE.
  void newTerminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    ASSERT_TRUE(ini::writeString(modInclude::iniFile, "Ports", "COM7", QString::fromLocal8Bit(ptsname(master))));
  }
  // Closes the terminal's other side `ms` from now: the device goes away.
  void hangUpIn(int ms) {
    QTimer::singleShot(ms, [this] {
      ::close(master);
      master = -1;
    });
  }
  void TearDown() override {
    port.setPortOpen(false);
    if (master >= 0) ::close(master);
    modInclude::iniFile.clear();
  }
  QByteArray readMaster(int want) {
    QByteArray got;
    while (got.size() < want) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) break;
      char buf[256];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<int>(n));
    }
    return got;
  }
  QTemporaryDir dir;
  int master = -1;
  serial::SComm port;
};

TEST_F(PtyPort, OpensWritesAndReads) {
  port.setSettings("9600,N,8,1");
  port.setHandshaking(2);
  ASSERT_TRUE(port.setPortOpen(true)) << port.lastError().toStdString();
  EXPECT_TRUE(port.PortOpen());
  EXPECT_TRUE(port.Output(QByteArray("QN05\r\x00\xFF", 7)));
  EXPECT_EQ(readMaster(7), QByteArray("QN05\r\x00\xFF", 7));

  ASSERT_EQ(::write(master, "QN0005FF\r", 9), 9);
  EXPECT_TRUE(pump::waitFor([&] { return port.InBufferCount() >= 9; }, 2000));
  port.setInputLen(4);
  EXPECT_EQ(port.Input(), "QN00");
  port.setInputLen(0);
  EXPECT_EQ(port.Input(), "05FF\r");
  EXPECT_EQ(port.InBufferCount(), 0);
  EXPECT_EQ(port.Input(), "");

  // A pseudo-terminal has no modem lines: the inputs count as ready, the outputs are accepted.
  EXPECT_TRUE(port.CTSHolding());
  EXPECT_TRUE(port.DSRHolding());
  port.setRTSEnable(false);
  port.setRTSEnable(true);
  EXPECT_TRUE(port.RTSEnable());

  EXPECT_FALSE(port.setPortOpen(true));  // already open
  port.setPortOpen(false);
  EXPECT_FALSE(port.PortOpen());
  EXPECT_FALSE(port.Output("x"));
  EXPECT_EQ(port.InBufferCount(), 0);
}

// The device the port is on: the same terminal opened again is the same device; a terminal made
// anew in its place (the station's device plugged in again) is another, also under the same name.
TEST_F(PtyPort, TellsTheSameDeviceFromAnotherInItsPlace) {
  ASSERT_TRUE(port.setPortOpen(true)) << port.lastError().toStdString();
  const QString first = port.DeviceId();
  EXPECT_FALSE(first.isEmpty());
  port.setPortOpen(false);
  ASSERT_TRUE(port.setPortOpen(true));
  EXPECT_EQ(port.DeviceId(), first);
  port.setPortOpen(false);
  ::close(master);
  master = -1;
  QThread::msleep(50);  // another moment: a node made anew has a change time of its own
  ASSERT_NO_FATAL_FAILURE(newTerminal());
  ASSERT_TRUE(port.setPortOpen(true)) << port.lastError().toStdString();
  EXPECT_NE(port.DeviceId(), first);
}

TEST_F(PtyPort, RefusesBadSettingsAndMissingDevices) {
  port.setSettings("9600,X,8,1");
  EXPECT_FALSE(port.setPortOpen(true));
  port.setSettings("9600,N,8,1");
  ASSERT_TRUE(ini::writeString(modInclude::iniFile, "Ports", "COM7", dir.filePath("no-such-tty")));
  EXPECT_FALSE(port.setPortOpen(true));
  EXPECT_FALSE(port.PortOpen());
  EXPECT_FALSE(port.lastError().isEmpty());
}

// The other side hangs up while the program waits for an answer (a USB adapter unplugged, the
// station's end of a pseudo-terminal closed): the control notices it, closes the port, and the
// wait ends without spinning.
TEST_F(PtyPort, AHangUpDuringAWaitClosesThePortAsLost) {
  ASSERT_TRUE(port.setPortOpen(true)) << port.lastError().toStdString();
  ASSERT_TRUE(port.Output("QN05\r"));
  EXPECT_EQ(readMaster(5), "QN05\r");
  ASSERT_EQ(::write(master, "QN", 2), 2);  // part of an answer, then the line goes dead
  hangUpIn(300);
  testsupport::CpuMeter meter;
  const bool ended = pump::waitFor([&] {
    const int waiting = port.InBufferCount();
    return !port.PortOpen() || waiting >= 9;
  }, 20000);
  EXPECT_TRUE(ended);
  EXPECT_LT(meter.wallMs(), 20000);
  EXPECT_LT(meter.cpuMs(), meter.wallMs() / 2) << "the wait spun";
  EXPECT_FALSE(port.PortOpen());
  EXPECT_TRUE(port.Lost());
  EXPECT_FALSE(port.lastError().isEmpty());
  EXPECT_FALSE(port.Output("QN05\r"));
  EXPECT_EQ(port.InBufferCount(), 0);
  EXPECT_EQ(port.Input(), "");
}

// A wait that sleeps until an event changes what it waits for (as the station's waits do) and
// asks first whether the port is open: the hang-up is the only event, and the port learns of it
// through its read notifier while that wait sleeps. The port reads closed from then on, so the wait
// ends on that event; nothing else would wake it before its deadline. A few devices in a row.
TEST_F(PtyPort, AWaitThatAsksWhetherThePortIsOpenFirstEndsOnTheHangUp) {
  constexpr pump::Ms kDeadlineMs = 6000;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    if (round > 0) {
      ASSERT_NO_FATAL_FAILURE(newTerminal());
    }
    ASSERT_TRUE(port.setPortOpen(true)) << port.lastError().toStdString();
    ASSERT_TRUE(port.Output("QN05\r"));
    EXPECT_EQ(readMaster(5), "QN05\r");
    hangUpIn(100);
    testsupport::CpuMeter meter;
    const bool ended = pump::clock().runUntil(pump::now() + kDeadlineMs, [&] {
      return !port.PortOpen() || port.BufferedCount() >= 9;
    }, 0);
    EXPECT_TRUE(ended);
    EXPECT_LT(meter.wallMs(), kDeadlineMs / 2) << "the wait ran on after the hang-up";
    EXPECT_LT(meter.cpuMs(), meter.wallMs() / 2 + 20) << "the wait spun";
    EXPECT_FALSE(port.PortOpen());
    EXPECT_TRUE(port.Lost());
    EXPECT_EQ(port.lastError(), serial::lostText(7));
  }
}

// The device goes away while the port is open and nothing waits (a cab open, the user idle): the
// hung-up line is readable for ever, and a read notifier left armed would wake the loop without
// end. The loop stays quiet, and the next use finds the port lost.
TEST_F(PtyPort, AHangUpWhileNothingWaitsLeavesTheLoopQuiet) {
  struct CountWakes : QObject {
    int wakes = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      wakes += e->type() == QEvent::SockAct;
      return false;
    }
  } count;
  ASSERT_TRUE(port.setPortOpen(true)) << port.lastError().toStdString();
  qApp->installEventFilter(&count);
  hangUpIn(0);
  testsupport::CpuMeter meter;
  pump::clock().runUntil(pump::now() + 1000, [] { return false; }, 0);
  qApp->removeEventFilter(&count);
  EXPECT_LT(count.wakes, 10) << "the port's notifier kept waking the loop";
  EXPECT_LT(meter.cpuMs(), meter.wallMs() / 2) << "the idle loop spun";
  EXPECT_FALSE(port.PortOpen());
  EXPECT_TRUE(port.Lost());
}

TEST_F(PtyPort, AWriteToAHungUpDeviceClosesThePortAndAReopenClearsIt) {
  ASSERT_TRUE(port.setPortOpen(true));
  ::close(master);
  master = -1;
  EXPECT_FALSE(port.Output("Z\r"));
  EXPECT_FALSE(port.PortOpen());
  EXPECT_TRUE(port.Lost());

  // The device is back (a new terminal under the same COM number): it opens as ever.
  ASSERT_NO_FATAL_FAILURE(newTerminal());
  ASSERT_TRUE(port.setPortOpen(true)) << port.lastError().toStdString();
  EXPECT_FALSE(port.Lost());
  EXPECT_TRUE(port.Output("Z\r"));
  EXPECT_EQ(readMaster(2), "Z\r");
}

TEST_F(PtyPort, ClearInputDropsWhatTheDriverHolds) {
  ASSERT_TRUE(port.setPortOpen(true));
  ASSERT_EQ(::write(master, "late\r", 5), 5);
  // Let the bytes reach the terminal's input queue without processing the port's events.
  pollfd p{static_cast<int>(master), POLLOUT, 0};
  ::poll(&p, 1, 100);
  QThread::msleep(50);
  port.ClearInput();
  EXPECT_EQ(port.InBufferCount(), 0);
  ASSERT_EQ(::write(master, "QN", 2), 2);
  EXPECT_TRUE(pump::waitFor([&] { return port.InBufferCount() >= 2; }, 2000));
  EXPECT_EQ(port.Input(), "QN");
}

// Bytes the event loop saw arrive, but that other work of the same loop turn read or dropped
// first: the port's read notifier then reads nothing and Qt reports an error, a resource error
// when errno holds EAGAIN. The device is still there: the port stays open, and its read notifier
// still wakes a wait. (Another notifier, set up before the port opened, is dispatched first in
// the turn and takes the bytes.)
TEST_F(PtyPort, ANotifierThatFindsItsBytesTakenLeavesThePortOpen) {
  int wake[2];
  ASSERT_EQ(::pipe(wake), 0);
  bool drop = false;
  QSocketNotifier first(wake[0], QSocketNotifier::Read);
  QObject::connect(&first, &QSocketNotifier::activated, [&] {
    char c;
    (void)!::read(wake[0], &c, 1);
    if (drop) port.ClearInput();
    else (void)port.Input();
    // What ran last left EAGAIN behind (a non-blocking read or write that found nothing does);
    // Qt reads errno for the empty read that follows.
    errno = EAGAIN;
  });
  ASSERT_TRUE(port.setPortOpen(true)) << port.lastError().toStdString();
  for (const bool dropping : {false, true}) {
    drop = dropping;
    for (int round = 0; round < 10; ++round) {
      ASSERT_EQ(::write(master, "\x01\x04\x05", 3), 3);
      QThread::msleep(5);  // in the terminal's input queue before the loop turns
      ASSERT_EQ(::write(wake[1], "w", 1), 1);
      QCoreApplication::processEvents();
      QCoreApplication::processEvents();
      ASSERT_TRUE(port.Output("Z"));
      ASSERT_TRUE(port.PortOpen()) << (drop ? "dropped" : "read") << ", round " << round;
      EXPECT_FALSE(port.Lost());
      EXPECT_EQ(readMaster(1), "Z");
    }
  }
  ::close(wake[0]);
  ::close(wake[1]);
  // A station wait sleeps until the read notifier brings the bytes: it must still be armed.
  ASSERT_EQ(::write(master, "QN", 2), 2);
  EXPECT_TRUE(pump::waitFor([&] { return port.BufferedCount() >= 2; }, 2000));
  EXPECT_EQ(port.Input(), "QN");
}
