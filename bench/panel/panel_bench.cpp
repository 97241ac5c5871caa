// The switch panel against raw pseudo-terminal traffic of the same bytes, for the MX1 text and
// LI-USB stations, side by side in one run. See README.md.
//
//   velkor_bench_panel SIMSTATION [ROUNDS]
//
// Switch: from a click on a numbered button (a real mouse event) to the complete switch frame
// read at the terminal's master side, against the same click on a plain QPushButton whose clicked
// handler writes the same bytes to a second terminal, read the same way. Query: a panel's opening query (Form_Load with the link already
// open, until its lamps show the state), against a raw round trip of the same requests and
// answers on a plain file descriptor; both against a simulator answering at once (--delay 0).
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "bench/SimBench.h"
#include "bench/WindowWatch.h"
#include "cab/frmPanel.h"
#include "platform/ini.h"
#include "platform/serial.h"
#include "state/MainState.h"
#include "state/RecordShown.h"
#include "station/Exchange.h"
#include "station/Link.h"
#include "station/Wait.h"
#include "station/mx1text_proto.h"  // the panel's command template, as its opening sets it
#include "station/xpressnet_proto.h"

using namespace velkor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPort = 9;
QTemporaryDir* g_dir = nullptr;

double since(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

using simbench::Stats;
using simbench::stats;
using simbench::stopSim;

int openRaw(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  termios tio{};
  if (fd >= 0 && tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
  }
  return fd;
}

// Reads from `fd` until `n` bytes came, the event loop running meanwhile (a panel's exchanges
// run from it, as in the program); empty after 5 s without bytes. Both sides wait this way.
QByteArray readBytes(int fd, int n) {
  QByteArray got;
  auto limit = Clock::now() + std::chrono::seconds(5);
  while (got.size() < n) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    char buf[256];
    const ssize_t k = ::read(fd, buf, size_t(std::min<int>(int(sizeof buf), n - int(got.size()))));
    if (k > 0) {
      got.append(buf, int(k));
      limit = Clock::now() + std::chrono::seconds(5);
    } else if (Clock::now() > limit) {
      return {};
    }
  }
  return got;
}

// Runs the event loop until `owner`'s exchanges have run (false after 5 s).
bool exchangesDone(QObject* owner) {
  const auto limit = Clock::now() + std::chrono::seconds(5);
  while ((exchange::pending(owner) || exchange::busy()) && Clock::now() < limit)
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  return !exchange::pending(owner) && !exchange::busy();
}

// A pseudo-terminal whose master side this process reads; its slave stays open in raw mode.
struct Pty {
  int master = -1, slave = -1;
  QByteArray path;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    path = ptsname(master);
    slave = openRaw(path);
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
};

// What a lamp shows, read from it as drawn: the lamp control grabbed, its pixels sorted into the
// lamps' colours (yellow lit: the output on; red: off; black: dark, the state not known) and the
// colour most of them have taken.
enum class Lamp { On, Off, Dark, Unclear };
const char* lampName(Lamp l) {
  return l == Lamp::On ? "lit (on)" : l == Lamp::Off ? "red (off)" : l == Lamp::Dark ? "dark" : "in no lamp colour";
}
Lamp lampDrawn(QWidget* lamp) {
  const QImage img = lamp->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int yellow = 0, red = 0, black = 0;
  for (int y = 0; y < img.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
      if (r > 180 && g > 150 && b < 120) ++yellow;
      else if (r > 150 && g < 90 && b < 90) ++red;
      else if (r < 50 && g < 50 && b < 50) ++black;
    }
  }
  const int most = std::max({yellow, red, black});
  if (most < 8) return Lamp::Unclear;
  return most == yellow ? Lamp::On : most == red ? Lamp::Off : Lamp::Dark;
}

// The four lamps as drawn, each against its output's state in `want` (known: on or off; else
// dark); every lamp that differs, or empty.
QString lampsDiffer(const frmPanel& panel, const std::array<Lamp, 4>& want) {
  QStringList wrong;
  for (int i = 0; i < 4; ++i) {
    const Lamp drawn = lampDrawn(panel.cmdFunc[size_t(i)]);
    if (drawn != want[size_t(i)])
      wrong << QString("lamp %1 is drawn %2, output %1 is %3").arg(i + 1).arg(lampName(drawn), lampName(want[size_t(i)]));
  }
  return wrong.join("; ");
}

void pinComPort(const QByteArray& path) {
  ini::writeString(modInclude::iniFile, "Ports", QString("COM%1").arg(kPort), QString::fromLocal8Bit(path));
}

void useStation(int comType) {
  resetState();
  auto& s = state();
  s.comType = int16_t(comType);
  s.comPort = kPort;
  s.comTimeout = 5;
}

struct Family {
  const char* sim;
  int comType;
  int address;
  // The switch frames of outputs 1 to 4, off and on, as the wire carries them: literal bytes
  // from the protocols' descriptions, for accessory decoder address 12.
  QList<QByteArray> frames;  // output i (0..3) off: 2 * i, on: 2 * i + 1
  // The query's requests and the bytes each answer has (raw side), per address the simulator
  // holds outputs for (kHeld's order).
  QList<QList<QPair<QByteArray, int>>> query;
};

// What the simulator holds at two addresses, outputs 1 to 4. Each pattern has halves that differ
// (outputs 1-2 against 3-4) and outputs that differ within each half, and no two outputs have the
// same states in both: a panel that swaps the halves, the outputs of a half, or takes one output
// for another, shows another pattern at one of the addresses at least.
struct Held {
  int address;
  std::array<bool, 4> on;
};
constexpr std::array<Held, 2> kHeld{{{12, {true, false, false, true}}, {13, {true, true, false, false}}}};

QString heldText(const std::array<bool, 4>& on) {
  QString t;
  for (bool b : on) t += b ? '1' : '0';
  return t;
}

// MX1 text: "M", "N" (NMRA), the address in two hexadecimal digits, then 08 + 2 * (output - 1)
// for off and one more for on, CR; the query "AWN" and the address, answered in 10 bytes.
// LI-USB: FF FE in front of the XpressNet frame; the accessory decoder operation 52, the group
// address (decoder address - 1), 1000 1BBO (BB the output pair, O the output of the pair: on is
// the second), the X-Or byte; the accessory information request 42, the group, 80 (outputs 1 and
// 2) or 81 (3 and 4), X-Or.
const Family kFamilies[] = {
    {"mx1text", MX1, 12,
     {"MN0C08\r", "MN0C09\r", "MN0C0A\r", "MN0C0B\r", "MN0C0C\r", "MN0C0D\r", "MN0C0E\r", "MN0C0F\r"},
     {{{"AWN0C\r", 10}}, {{"AWN0D\r", 10}}}},
    {"liusb", LIUSB, 12,
     {QByteArray("\xFF\xFE\x52\x0B\x88\xD1", 6), QByteArray("\xFF\xFE\x52\x0B\x89\xD0", 6),
      QByteArray("\xFF\xFE\x52\x0B\x8A\xD3", 6), QByteArray("\xFF\xFE\x52\x0B\x8B\xD2", 6),
      QByteArray("\xFF\xFE\x52\x0B\x8C\xD5", 6), QByteArray("\xFF\xFE\x52\x0B\x8D\xD4", 6),
      QByteArray("\xFF\xFE\x52\x0B\x8E\xD7", 6), QByteArray("\xFF\xFE\x52\x0B\x8F\xD6", 6)},
     {{{QByteArray("\xFF\xFE\x42\x0B\x80\xC9", 6), 6}, {QByteArray("\xFF\xFE\x42\x0B\x81\xC8", 6), 6}},
      {{QByteArray("\xFF\xFE\x42\x0C\x80\xCE", 6), 6}, {QByteArray("\xFF\xFE\x42\x0C\x81\xCF", 6), 6}}}},
};

QString row(const char* what, const std::vector<double>& prog, const std::vector<double>& raw, double goal,
            bool& met) {
  const Stats p = stats(prog), r = stats(raw), q = stats(simbench::ratios(prog, raw));
  met = met && q.median <= goal;
  return QString::asprintf("%-8s %5d  %8.1f %8.1f %8.1f   %8.1f %8.1f %8.1f   %4.2f %4.2f %4.2f%s", what,
                           int(prog.size()), p.min, p.median, p.max, r.min, r.median, r.max, q.min, q.median, q.max,
                           q.median > goal ? " !" : "");
}

// Click to frame: the panel on one terminal, a raw write on another; both read at the master.
bool benchSwitch(const Family& f, int rounds, bool& met) {
  Pty program, raw;
  if (program.slave < 0 || raw.slave < 0) benchcli::cannotRun("no pseudo-terminal to be had");
  pinComPort(program.path);
  useStation(f.comType);
  if (const QString failure = initComm(false); !failure.isEmpty()) {
    std::fprintf(stderr, "%s: the link did not open: %s\n", f.sim, qPrintable(failure));
    return false;
  }
  // What the opening of the link sent (the MX1's CR) is not part of a switch frame.
  QTest::qWait(50);
  for (char buf[256]; ::read(program.master, buf, sizeof buf) > 0;) {
  }
  const int rawFd = openRaw(raw.path);
  frmPanel panel;
  panel.dc_adr->setText(QString::number(f.address));
  panel.cmdBuf = f.comType == MX1 ? mx1text::accCmdBuf(f.address) : xpressnet::accCmdBuf(f.address);
  for (int i = 0; i < 4; ++i)
    if (panel.outState[size_t(i)]) {  // a new panel shows every output off
      std::fprintf(stderr, "%s: a new panel shows output %d on\n", f.sim, i + 1);
      return false;
    }
  panel.show();
  // The yardstick: a plain button in a window of its own that writes the frame when clicked.
  QByteArray plainFrame;
  bool wrote = false;
  QPushButton plain("1");
  QObject::connect(&plain, &QPushButton::clicked, [&] {
    wrote = ::write(rawFd, plainFrame.constData(), size_t(plainFrame.size())) == plainFrame.size();
  });
  plain.show();
  std::vector<double> prog, rawUs;
  bool right = true;
  // The outputs' states as the clicks turn them, kept here: all off when the panel opens, their
  // lamps dark until clicked.
  std::array<bool, 4> on{};
  std::array<Lamp, 4> lamps{Lamp::Dark, Lamp::Dark, Lamp::Dark, Lamp::Dark};
  for (int k = -5; k < rounds && right; ++k) {
    const int i = (k + 8) % 4;
    on[size_t(i)] = !on[size_t(i)];
    const QByteArray expected = f.frames[2 * i + (on[size_t(i)] ? 1 : 0)];

    QByteArray got, rawGot;
    double us = 0, rus = 0;
    wrote = false;
    plainFrame = expected;
    simbench::inTurn(
        k + 5,
        [&] {
          const auto t0 = Clock::now();
          QTest::mouseClick(panel.cmdSwitch[size_t(i)], Qt::LeftButton);
          got = readBytes(program.master, int(expected.size()));
          us = since(t0);
        },
        [&] {
          const auto t1 = Clock::now();
          QTest::mouseClick(&plain, Qt::LeftButton);
          rawGot = readBytes(raw.master, int(expected.size()));
          rus = since(t1);
        });
    if (got != expected || rawGot != expected || !wrote) {
      std::fprintf(stderr, "%s: switch frame %s, raw %s, expected %s\n", f.sim, got.toHex(' ').constData(),
                   rawGot.toHex(' ').constData(), expected.toHex(' ').constData());
      right = false;
    }
    lamps[size_t(i)] = on[size_t(i)] ? Lamp::On : Lamp::Off;
    if (const QString wrong = lampsDiffer(panel, lamps); !wrong.isEmpty()) {
      std::fprintf(stderr, "%s: after the click on %d, %s\n", f.sim, i + 1, qPrintable(wrong));
      right = false;
    }
    if (k < 0) continue;
    prog.push_back(us);
    rawUs.push_back(rus);
  }
  panel.close();
  plain.close();
  FinishComm();
  ::close(rawFd);
  if (right) std::printf("%s\n", qPrintable(row(f.sim, prog, rawUs, 2.0, met)));
  return right;
}

QByteArray startSim(QProcess& p, const QString& simstation, const char* station) {
  QStringList args{"--delay", "0"};
  for (const Held& h : kHeld) args << "--outputs" << QString("%1=%2").arg(h.address).arg(heldText(h.on));
  return simbench::startSim(p, simstation, station, args);
}

// Opening query: Form_Load of a panel on the program's terminal, raw request and answer on
// another simulator's terminal.
bool benchQuery(const Family& f, const QString& simstation, int rounds, bool& met) {
  QProcess simProgram, simRaw;
  const QByteArray ttyProgram = startSim(simProgram, simstation, f.sim);
  const QByteArray ttyRaw = startSim(simRaw, simstation, f.sim);
  if (ttyProgram.isEmpty() || ttyRaw.isEmpty())
    benchcli::cannotRun(std::string(f.sim) + ": the simulator did not start (" +
                        (ttyProgram.isEmpty() ? simProgram : simRaw).errorString().toStdString() + ")");
  pinComPort(ttyProgram);
  useStation(f.comType);
  bool right = initComm(false).isEmpty();  // the link stays open: the panels share it
  if (!right) std::fprintf(stderr, "%s: the link did not open for the query\n", f.sim);
  const int rawFd = openRaw(ttyRaw);
  // The rounds take the addresses in turn.
  const Held* held = &kHeld[0];
  setRecordShownSource([&held] { return RecordShown{QString::number(held->address), "Bench", "1", "2"}; });
  std::vector<double> prog, rawUs;
  for (int k = -5; k < rounds && right; ++k) {
    const size_t which = size_t(k + 5) % kHeld.size();
    held = &kHeld[which];
    double us = 0, rus = 0;
    simbench::inTurn(
        k + 5,
        [&] {
          auto* panel = new frmPanel;
          const int64_t paused0 = pausedNs();
          const auto t0 = Clock::now();
          panel->Form_Load();
          // The opening query runs from the event loop.
          if (!exchangesDone(panel)) {
            std::fprintf(stderr, "%s: the panel's opening query did not end within 5 s\n", f.sim);
            right = false;
          }
          us = since(t0) - double(pausedNs() - paused0) / 1000.0;
          // The panel's state and each lamp as drawn against the simulator's outputs.
          std::array<Lamp, 4> lamps{};
          std::array<bool, 4> shown{};
          for (size_t i = 0; i < 4; ++i) {
            lamps[i] = held->on[i] ? Lamp::On : Lamp::Off;
            shown[i] = panel->outState[i];
          }
          if (shown != held->on) {
            std::fprintf(stderr, "%s: the opened panel of address %d holds outputs 1-4 as %s, the simulator holds %s (1 on)\n",
                         f.sim, held->address, qPrintable(heldText(shown)), qPrintable(heldText(held->on)));
            right = false;
          }
          if (const QString wrong = lampsDiffer(*panel, lamps); !wrong.isEmpty()) {
            std::fprintf(stderr, "%s: the opened panel of address %d (the simulator holding %s): %s\n", f.sim,
                         held->address, qPrintable(heldText(held->on)), qPrintable(wrong));
            right = false;
          }
          panel->close();
          delete panel;
        },
        [&] {
          const auto t1 = Clock::now();
          for (const auto& [request, answerLen] : f.query[int(which)]) {
            if (::write(rawFd, request.constData(), size_t(request.size())) != request.size()) {
              std::fprintf(stderr, "%s: the raw side could not write %s\n", f.sim, request.toHex(' ').constData());
              right = false;
            }
            if (const QByteArray a = readBytes(rawFd, answerLen); right && a.size() != answerLen) {
              std::fprintf(stderr, "%s: the raw side's station gave no answer to %s within 5 s (%d bytes awaited)\n",
                           f.sim, request.toHex(' ').constData(), answerLen);
              right = false;
            }
          }
          rus = since(t1);
        });
    if (k < 0) continue;
    prog.push_back(us);
    rawUs.push_back(rus);
  }
  setRecordShownSource({});
  FinishComm();
  ::close(rawFd);
  stopSim(simProgram);
  stopSim(simRaw);
  if (right) std::printf("%s\n", qPrintable(row(f.sim, prog, rawUs, 2.0, met)));
  return right;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchcli::usageLine() = "velkor_bench_panel SIMSTATION [ROUNDS]";
  benchcli::arguments(argc, argv, 1, 2);
  const QString simstation = QString::fromLocal8Bit(argv[1]);
  const int rounds = benchcli::numberAt(argc, argv, 2, "ROUNDS", 1, 300);
  if (!QFileInfo(simstation).isFile() || !QFileInfo(simstation).isExecutable())
    benchcli::cannotRun("no simulator program " + simstation.toStdString());
  QTemporaryDir dir;
  g_dir = &dir;
  modInclude::iniFile = dir.filePath("VELKOR.INI");
  simbench::WindowWatch watch;  // a box left up waiting for the user is a failed check
  // The lamps are the program folder's bitmaps: build/prog beside build/tests/sim.
  modInclude::bmpDir = QFileInfo(simstation).absolutePath() + "/../../prog";
  for (const char* lamp : {"lmpdark_n.bmp", "lmpon_n.bmp", "lmpred_n.bmp"})
    if (!QFileInfo(modInclude::bmpDir + "/" + lamp).isFile())
      benchcli::cannotRun("no lamp bitmap " + QDir::cleanPath(modInclude::bmpDir + "/" + lamp).toStdString() +
                          " (the program folder prog/ of the simulator's build)");
  bool met = true, right = true;

  std::printf("switch: click on a numbered button to the complete frame at the master (us), against the same click on a\n"
              "  plain QPushButton writing the frame in its clicked handler; goal <= 2.00\n");
  std::printf("family   rounds  panel: min   median      max  button: min   median      max   ratio pair by pair: min median max\n");
  for (const Family& f : kFamilies) right = benchSwitch(f, rounds, met) && right;
  std::printf("query: the opening query until the lamps show (us, prescribed pauses left out); goal <= 2.00\n");
  std::printf("family   rounds  panel: min   median      max     raw: min   median      max   ratio pair by pair: min median max\n");
  for (const Family& f : kFamilies) right = right && !watch.report() && benchQuery(f, simstation, rounds, met);
  right = !watch.report() && right;
  return simbench::finish(right, met);
}
