// From a key press on a cab's slider to the complete drive command at the pseudo-terminal's
// master, against the same key press on a plain QSlider that writes the same bytes when its value
// changes; from a click on a function button to its command, against the same click on a plain
// QPushButton that writes the same bytes in its clicked handler; and a drag over 128 positions.
// See README.md.
//
//   velkor_bench_cab [ROUNDS]
//
// One pseudo-terminal per family (MX1 text, LI-USB): the program's Comm1 (QSerialPort) opens its
// slave side, the plain widgets write to a second descriptor of the same slave. A thread reads the
// master, answers as the simulated station does (at once) and notes when the awaited bytes are
// complete; both sides wait for that note the same way. Each round runs both, which first
// turning from round to round.
#include <QApplication>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "bench/SimBench.h"
#include "bench/WindowWatch.h"
#include "cab/frmCab.h"
#include "platform/ini.h"
#include "platform/serial.h"
#include "state/MainState.h"
#include "station/Exchange.h"
#include "tests/sim/SimStation.h"
#include "tests/sim/loco_state.h"

using Clock = std::chrono::steady_clock;

namespace {

using simbench::Stats;
using simbench::hexText;
using simbench::stats;

constexpr int kPort = 9;

// The master side: reads everything, lets the station answer, and notes when `awaited` is in.
class Master {
 public:
  explicit Master(std::unique_ptr<sim::Station> station) : station_(std::move(station)) {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(fd_);
    unlockpt(fd_);
    slavePath = ptsname(fd_);
    keep_ = ::open(slavePath.constData(), O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(keep_, &tio);
    cfmakeraw(&tio);
    tcsetattr(keep_, TCSANOW, &tio);
    station_->replyDelayMs = station_->progDelayMs = 0;
    station_->setSink([this](const QByteArray& b, int) { (void)!::write(fd_, b.constData(), size_t(b.size())); });
    thread_ = std::thread([this] { loop(); });
  }
  ~Master() {
    stop_ = true;
    thread_.join();
    ::close(keep_);
    ::close(fd_);
  }
  void await(const QByteArray& bytes) {
    std::lock_guard<std::mutex> g(m_);
    awaited_ = bytes;
    seen_.clear();
    done_ = false;
  }
  bool done() const { return done_.load(); }
  Clock::time_point doneAt() const { return doneAt_; }
  ::sim::Locos* locos() { return station_->drivenLocos(); }
  QByteArray slavePath;

 private:
  void loop() {
    char buf[4096];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) continue;
      const QByteArray in(buf, int(n));
      {
        std::lock_guard<std::mutex> g(m_);
        seen_ += in;
        if (!done_ && !awaited_.isEmpty() && seen_.contains(awaited_)) {
          doneAt_ = Clock::now();
          done_ = true;
        }
      }
      station_->receive(in);
    }
  }
  std::unique_ptr<sim::Station> station_;
  int fd_ = -1, keep_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false}, done_{false};
  Clock::time_point doneAt_;
  std::mutex m_;
  QByteArray awaited_, seen_;
};

// Both sides wait alike: events are processed until the master has noted the bytes.
bool waitDone(Master& m) {
  const auto limit = Clock::now() + std::chrono::seconds(5);
  while (!m.done() && Clock::now() < limit) QCoreApplication::processEvents(QEventLoop::AllEvents);
  return m.done();
}

double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// What the station must receive, written from the protocols' descriptions (not by the program):
// locomotive 3, forward, 28 speed steps (as the simulated station reports it), F0 off. The
// slider's position p of 0..127 is speed step 28 * p / 128.
int speedStep(int pos) { return 28 * pos / 128; }

// XpressNet through the LI-USB: FF FE, the frame, its X-Or byte.
QByteArray xpressNet(std::initializer_list<int> frame) {
  QByteArray b("\xFF\xFE", 2);
  char x = 0;
  for (int v : frame) {
    b.append(char(v));
    x = char(x ^ char(v));
  }
  return b.append(x);
}

// The 28-step speed byte: stop 0; step n as n + 3 in five bits whose lowest goes to bit 4;
// bit 7 forward.
int xpressNetSpeed28(int step) {
  const int v = step + 3;
  return 0x80 | (step == 0 ? 0 : (v >> 1) | ((v & 1) << 4));
}

// The speed (or F1) command: MX1 text "F", the address 03, "0", the speed step, the flag byte (08:
// 28 steps, forward, light off), F1..F8, F9..F12, CR; XpressNet "speed and direction" E4 12
// (28 steps) with the address 00 03, or "function group 1" E4 20 with F0 F4 F3 F2 F1.
QByteArray driveBytes(int16_t type, int step, bool f1) {
  if (type == velkor::LIUSB) return xpressNet({0xE4, 0x12, 0x00, 0x03, xpressNetSpeed28(step)});
  return "F030" + hexText(step, 2) + "08" + hexText(f1 ? 1 : 0, 2) + "00\r";
}
QByteArray functionBytes(int16_t type, int step, bool f1) {
  if (type == velkor::LIUSB) return xpressNet({0xE4, 0x20, 0x00, 0x03, f1 ? 0x01 : 0x00});
  return driveBytes(type, step, f1);
}
// What the simulated station holds as the locomotive's speed: the MX1 its step, XpressNet the code.
int stationSpeed(int16_t type, int step) { return type == velkor::LIUSB ? (xpressNetSpeed28(step) & 0x7F) : step; }

bool goalsMet = true;
std::vector<std::function<void(bool checksOk)>> g_rows;

// False when a check failed: a lost command, a wrong state, the drag not ending on its last position.
bool runFamily(const char* name, const char* station, int16_t type, int rounds, QTemporaryDir& dir) {
  Master master(sim::makeStation(station));
  modInclude::iniFile = dir.filePath("VELKOR.INI");
  ini::writeString(modInclude::iniFile, "Ports", QStringLiteral("COM%1").arg(kPort), QString::fromLocal8Bit(master.slavePath));
  velkor::resetState();
  auto& s = velkor::state();
  s.comType = type;
  s.comPort = kPort;
  s.comTimeout = 2;
  s.comDelay = false;
  modInclude::clearWindowTables();
  s.cab_dc_adr = 3;
  s.cab_fromKVT = true;
  auto* cab = new frmCab;
  cab->Form_Load();
  cab->show();
  QCoreApplication::processEvents();
  if (!cab->queried() || !cab->holdsLink()) {
    std::printf("%s: the cab did not open its link\n", name);
    return false;
  }
  const int raw = ::open(master.slavePath.constData(), O_RDWR | O_NOCTTY);
  // The yardsticks: a plain slider and a plain button in a window of their own, each writing the
  // bytes set for the round to the terminal when the key or the click reaches it.
  QByteArray plainBytes;
  const auto writePlain = [&] { (void)!::write(raw, plainBytes.constData(), size_t(plainBytes.size())); };
  QWidget plain;
  auto* plainSlider = new QSlider(Qt::Vertical, &plain);
  plainSlider->setRange(0, 127);
  plainSlider->setGeometry(0, 0, 30, 200);
  auto* plainButton = new QPushButton("F1", &plain);
  plainButton->setGeometry(40, 0, 60, 30);
  QObject::connect(plainSlider, &QSlider::valueChanged, writePlain);
  QObject::connect(plainButton, &QPushButton::clicked, writePlain);
  plain.show();
  QCoreApplication::processEvents();
  cab->activateWindow();
  cab->vsbSpeed->setFocus();

  bool right = true;
  // Times `act` until the master has noted `bytes`.
  const auto timedUntil = [&](const QByteArray& bytes, const std::function<void()>& act, std::vector<double>& into) {
    master.await(bytes);
    const auto t0 = Clock::now();
    act();
    if (waitDone(master)) into.push_back(us(master.doneAt() - t0));
    else right = false;
  };

  std::vector<double> prog, plainT, progF, plainF;
  // The slider's position and F1 as the key presses and clicks set them, kept here.
  int pos = cab->vsbSpeed->value();
  bool f1 = false;
  // After each round the simulated station, which decodes what arrived, holds what was sent.
  const auto stationHolds = [&](int speed, bool fn) {
    const ::sim::LocoState& st = master.locos()->at(3);
    return st.speed == speed && bool(st.functions & 2) == fn && !st.reverse;
  };
  if (pos != 0 || cab->loco().speedSteps != 28) {
    std::printf("%s: the cab did not open at speed 0 of 28 steps\n", name);
    right = false;
  }
  for (int i = 0; i < rounds && right; ++i) {
    const bool up = (i / 100) % 2 == 0;
    pos = std::clamp(pos + (up ? 1 : -1), 0, 127);
    const QByteArray bytes = driveBytes(type, speedStep(pos), f1);
    {
      // Back to where a key moves it; that move itself writes nothing.
      const QSignalBlocker quiet(plainSlider);
      plainSlider->setValue(up ? 0 : 127);
    }
    simbench::inTurn(
        i, [&] { timedUntil(bytes, [&] { QTest::keyClick(cab->vsbSpeed, up ? Qt::Key_Up : Qt::Key_Down); }, prog); },
        [&] {
          plainBytes = bytes;
          timedUntil(bytes, [&] { QTest::keyClick(plainSlider, up ? Qt::Key_Up : Qt::Key_Down); }, plainT);
        });
    if (!right || cab->vsbSpeed->value() != pos || !stationHolds(stationSpeed(type, speedStep(pos)), f1)) {
      std::printf("%s: key press %d: the station did not get %s (slider %d, expected %d)\n", name, i,
                  bytes.toHex(' ').constData(), cab->vsbSpeed->value(), pos);
      right = false;
    }
  }
  for (int i = 0; i < rounds && right; ++i) {
    // F1 turns on and off in turn.
    f1 = !f1;
    const QByteArray bytes = functionBytes(type, speedStep(pos), f1);
    simbench::inTurn(
        i, [&] { timedUntil(bytes, [&] { QTest::mouseClick(cab->cmdFunc[1], Qt::LeftButton); }, progF); },
        [&] {
          plainBytes = bytes;
          timedUntil(bytes, [&] { QTest::mouseClick(plainButton, Qt::LeftButton); }, plainF);
        });
    if (!right || !stationHolds(stationSpeed(type, speedStep(pos)), f1)) {
      std::printf("%s: F1 click %d: the station did not get %s\n", name, i, bytes.toHex(' ').constData());
      right = false;
    }
  }

  // A drag over 128 positions without a pause between them.
  int inFlight = 0;
  for (int p = 0; p <= 127; ++p) {
    cab->vsbSpeed->setValue(p);
    inFlight = std::max(inFlight, velkor::exchange::queued());
  }
  const int expected = stationSpeed(type, speedStep(127));
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < deadline && master.locos()->at(3).speed != expected) QCoreApplication::processEvents();
  const int held = master.locos()->at(3).speed;
  std::printf("%-9s drag 0..127: at most %d frame(s) queued, station ends at speed %d (%s)\n", name, inFlight, held,
              held == expected ? "the last position" : "NOT the last position");
  right = right && held == expected;

  // The rows, printed once every check of every family has run.
  const auto report = [&](const char* what, const char* yardstick, const std::vector<double>& a, const std::vector<double>& b) {
    if (a.empty() || b.empty()) return;
    const Stats p = stats(a), r = stats(b), q = stats(simbench::ratios(a, b));
    const bool met = q.median <= 2.0;
    goalsMet = goalsMet && met;
    g_rows.push_back([=, name = QByteArray(name)](bool checksOk) {
      benchcli::cfprintf(stdout,
                         "%-9s %s: program min/median/max %.0f/%.0f/%.0f us, %s %.0f/%.0f/%.0f us, "
                         "ratio pair by pair %.2f/%.2f/%.2f (goal: median <= 2.00, %s), %zu rounds\n",
                         name.constData(), what, p.min, p.median, p.max, yardstick, r.min, r.median, r.max, q.min,
                         q.median, q.max, simbench::verdict(checksOk, met), a.size());
    });
  };
  report("key press on the slider to command at master", "plain QSlider", prog, plainT);
  report("click on F1 to command at master", "plain QPushButton", progF, plainF);
  ::close(raw);
  cab->close();
  QCoreApplication::processEvents();
  serial::Comm1().setPortOpen(false);
  return right;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchcli::usageLine() = "velkor_bench_cab [ROUNDS]";
  benchcli::arguments(argc, argv, 0, 1);
  const int rounds = benchcli::numberAt(argc, argv, 1, "ROUNDS", 10, 400);
  QTemporaryDir dir;
  simbench::WindowWatch watch;  // a box left up waiting for the user is a failed check
  bool right = runFamily("MX1 text", "mx1text", velkor::MX1V25, rounds, dir) && !watch.report();
  right = right && runFamily("LI-USB", "liusb", velkor::LIUSB, rounds, dir) && !watch.report();
  right = !watch.report() && right;
  for (const auto& row : g_rows) row(right);
  return simbench::finish(right, goalsMet);
}
