// The decoder window's read run and write run against each serial family's simulator on a
// pseudo-terminal answering at once, against what the run cannot avoid: the pauses the protocols
// prescribe (counted by the wait layer during the run) plus the raw round trips of the same
// request bytes, replayed straight through a second simulator's terminal. See README.md.
//
//   velkor_bench_decoderruns SIMSTATION DEFAULT_DEC [ROUNDS [FAMILY]]
//
// Each round runs the program's read run, its raw replay, the write run and its raw replay, in
// this order (interleaved). The runs take every enabled box, as "Alle lesen" / "Alle schreiben" tick on
// Default.dec with the speed table on (its 28 CVs included); the slow-transfer setting is off.
// Exit code 1 when a run does not end as it should, 3 when a median ratio is above 1.2.
#include "records/VehicleDb.h"
#include "bench/SimBench.h"
#include "decoder/frmDecoder.h"
#include "platform/ini.h"
#include "platform/msgbox.h"
#include "platform/serial.h"
#include "state/MainState.h"
#include "station/Wait.h"
#include "station/dlg_comm.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

using simbench::Stats;
using simbench::stats;

constexpr int kPort = 3;
QString g_sim;

// What crossed the program's port: each write with the bytes that came in after it.
struct Exchange {
  QByteArray written;
  qint64 answered = 0;
};
QList<Exchange> g_transcript;

class RecordingBackend : public serial::Backend {
 public:
  explicit RecordingBackend(std::unique_ptr<serial::Backend> b) : b_(std::move(b)) {}
  bool open(const serial::LineSettings& l, int h) override { return b_->open(l, h); }
  void close() override { b_->close(); }
  qint64 write(const QByteArray& d) override {
    g_transcript.append({d, 0});
    return b_->write(d);
  }
  qint64 bytesAvailable() override { return b_->bytesAvailable(); }
  qint64 bytesBuffered() override { return b_->bytesBuffered(); }
  QByteArray read(qint64 maxLen) override {
    QByteArray r = b_->read(maxLen);
    if (!g_transcript.isEmpty()) g_transcript.last().answered += r.size();
    return r;
  }
  void discardInput() override {
    const QByteArray r = b_->read(0);  // what is dropped was answered too
    if (!g_transcript.isEmpty()) g_transcript.last().answered += r.size();
  }
  bool gone() override { return b_->gone(); }
  bool setRts(bool on) override { return b_->setRts(on); }
  bool setDtr(bool on) override { return b_->setDtr(on); }
  bool cts() override { return b_->cts(); }
  bool dsr() override { return b_->dsr(); }
  QString errorString() const override { return b_->errorString(); }

 private:
  std::unique_ptr<serial::Backend> b_;
};

struct Family {
  const char* station;
  int comType;
};
const Family kFamilies[] = {{"mx1text", velkor::MX1},   {"mx1bin", velkor::MX1BIN}, {"mxulf", velkor::MX1ULF},
                            {"li100", velkor::LI100},   {"li100v3", velkor::LI100V3}, {"liusb", velkor::LIUSB},
                            {"ibx", velkor::IBX},       {"tamsmc", velkor::TAMSMC},  {"lidp", velkor::LIDP}};

QByteArray startSim(QProcess& p, const char* station) {
  p.start(g_sim, {"--station", station, "--reply-ms", "0", "--cv", "29=22"});
  if (!p.waitForStarted(5000) || !p.waitForReadyRead(5000)) return {};
  return p.readLine().trimmed();
}
void stopSim(QProcess& p) {
  p.closeWriteChannel();
  if (!p.waitForFinished(3000)) p.kill();
  p.waitForFinished(1000);
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Sample {
  double programMs = 0, pausesMs = 0, cpuMs = 0, rawMs = 0;
};

// The program's run: the window's button, the progress dialog, until the dialog is hidden.
bool programRun(frmDecoder& f, bool write, Sample& out) {
  g_transcript.clear();
  const int64_t paused0 = velkor::pausedNs();
  const double cpu0 = cpuSeconds();
  QElapsedTimer t;
  t.start();
  if (write) f.cmdDcProg_Click();
  else f.cmdDcRead_Click();
  out.programMs = double(t.nsecsElapsed()) / 1e6;
  out.cpuMs = (cpuSeconds() - cpu0) * 1e3;
  out.pausesMs = double(velkor::pausedNs() - paused0) / 1e6;
  serial::Comm1().setPortOpen(false);
  return !velkor::dlgComm().isVisible() && velkor::state().commCnt == 0;
}

// The same request bytes through the raw file descriptor of a second simulator's terminal: write,
// then poll and read until as many bytes came back as the program took after that write. The
// second simulator has had the same requests, so it holds the same CVs and answers alike.
bool rawReplay(int fd, Sample& out) {
  char buf[4096];
  bool ok = true;
  QElapsedTimer t;
  t.start();
  for (const Exchange& e : std::as_const(g_transcript)) {
    if (::write(fd, e.written.constData(), size_t(e.written.size())) != e.written.size()) ok = false;
    for (qint64 got = 0; got < e.answered;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) {
        ok = false;
        break;
      }
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) got += n;
    }
  }
  out.rawMs = double(t.nsecsElapsed()) / 1e6;
  // Whatever the program dropped unread is dropped here too.
  for (pollfd p{fd, POLLIN, 0}; ::poll(&p, 1, 20) > 0 && ::read(fd, buf, sizeof buf) > 0;) {
  }
  return ok;
}

int openRaw(const QByteArray& tty) {
  const int fd = ::open(tty.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fd;
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

// Ticks every enabled box of one direction, as "Alle lesen" / "Alle schreiben" do.
void tickAll(frmDecoder& f, bool write) {
  std::vector<QCheckBox*> boxes =
      write ? std::vector<QCheckBox*>{f.chkDcAdrWrite, f.chkWrt_2, f.chkWrt_3, f.chkWrt_4, f.chkWrt_5, f.chkWrt_6,
                                      f.chkWrt_19, f.chkWrt_29, f.chkWrt_9, f.chkWrt_Tbl}
            : std::vector<QCheckBox*>{f.chkDcAdrRead, f.chkRd_2, f.chkRd_3, f.chkRd_4, f.chkRd_5, f.chkRd_6,
                                      f.chkRd_19, f.chkRd_29, f.chkRd_9, f.chkRd_Tbl};
  for (const auto& a : f.rows)
    for (QCheckBox* b : write ? a.chkWrt : a.chkRd) boxes.push_back(b);
  for (QCheckBox* b : boxes)
    if (b && b->isEnabled()) b->setChecked(true);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SIMSTATION DEFAULT_DEC [ROUNDS [FAMILY]]\n", argv[0]);
    return 2;
  }
  g_sim = QString::fromLocal8Bit(argv[1]);
  const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
  const QString only = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
  msgbox::Recorder answers;

  QTemporaryDir dir;
  QFile::copy(QString::fromLocal8Bit(argv[2]), dir.filePath("Default.dec"));
  velkor::writeTemplate(dir.filePath("VELKORV3.MDB"), true);
  modInclude::progDir = dir.path();
  modInclude::iniFile = dir.filePath("VELKOR.INI");
  auto& d1 = velkor::mainData().Data1;
  d1.setDatabaseName(dir.filePath("VELKORV3.MDB"));
  d1.setRecordSource(velkor::kData1Source);
  d1.Refresh();
  serial::setBackendFactory([](int, const QString& path) -> std::unique_ptr<serial::Backend> {
    return std::make_unique<RecordingBackend>(serial::makeQtBackend(path));
  });

  std::printf("%d interleaved rounds per family; milliseconds min / median / max; goal: program <= 1.2 x "
              "(pauses + raw)\n",
              rounds);
  std::printf("| family | run | CVs | program | pauses | raw | ratio | CPU while running |\n"
              "|---|---|---|---|---|---|---|---|\n");
  bool allOk = true, allGoal = true;
  for (const Family& fam : kFamilies) {
    if (!only.isEmpty() && only != QLatin1String(fam.station)) continue;
    QProcess sim, rawSim;
    const QByteArray tty = startSim(sim, fam.station);
    const int rawFd = openRaw(startSim(rawSim, fam.station));
    if (rawFd < 0) return 1;
    ini::writeString(modInclude::iniFile, "Ports", QString("COM%1").arg(kPort), QString::fromLocal8Bit(tty));
    auto& s = velkor::state();
    s.comType = int16_t(fam.comType);
    s.comPort = kPort;
    s.comTimeout = 2;
    s.comDelay = false;
    s.comCont = false;
    s.adrChk = s.manufChk = false;
    s.dcManuf = 0;
    s.progOpen = 1;
    frmDecoder f;
    f.initialAddress = "3";
    f.Form_Load();
    f.show();
    f.selectOption(f.optDcDrvSpdTblYes);  // the speed table's boxes are enabled with it
    tickAll(f, false);
    tickAll(f, true);
    const int reads = velkor::dec::countedItems(velkor::dec::transferPlan(f.desc, f.plan.rowOf, f.transferTicks(false)));
    const int writes = velkor::dec::countedItems(velkor::dec::transferPlan(f.desc, f.plan.rowOf, f.transferTicks(true)));
    std::array<std::vector<Sample>, 2> samples;
    for (int r = 0; r < rounds; ++r) {
      for (int w = 0; w < 2; ++w) {
        Sample smp;
        const bool okRun = programRun(f, w == 1, smp);
        const bool okValues = w == 1 || (f.cvstat_tmp[28] == char(velkor::CvTransferred) && (uint8_t(f.cvval_tmp[28]) & 0x5F) == 22);
        const bool okRaw = rawReplay(rawFd, smp);
        if (!okRun || !okValues || !okRaw || !answers.texts().isEmpty()) {
          std::fprintf(stderr, "%s %s: run %d values %d raw %d (%s) status '%s'\n", fam.station, w ? "write" : "read",
                       okRun, okValues, okRaw, qPrintable(answers.texts().join('|')),
                       qPrintable(velkor::dlgComm().lblCommStatus->text()));
          allOk = false;
          answers.clear();
        }
        samples[size_t(w)].push_back(smp);
      }
    }
    for (int w = 0; w < 2; ++w) {
      std::vector<double> prog, pause, raw, cpu, ratio;
      for (const Sample& x : samples[size_t(w)]) {
        prog.push_back(x.programMs);
        pause.push_back(x.pausesMs);
        raw.push_back(x.rawMs);
        cpu.push_back(x.cpuMs);
        ratio.push_back(x.programMs / (x.pausesMs + x.rawMs));
      }
      const Stats p = stats(prog), pa = stats(pause), ra = stats(raw), c = stats(cpu), q = stats(ratio);
      const double medRatio = p.median / (pa.median + ra.median);
      allGoal = allGoal && medRatio <= 1.2;
      std::printf("| %s | %s | %d | %.0f / %.0f / %.0f | %.0f / %.0f / %.0f | %.0f / %.0f / %.0f | %.2f (%.2f..%.2f)%s "
                  "| %.0f ms (%.1f %% of the run) |\n",
                  fam.station, w ? "write" : "read", w ? writes : reads, p.min, p.median, p.max, pa.min, pa.median,
                  pa.max, ra.min, ra.median, ra.max, medRatio, q.min, q.max, medRatio > 1.2 ? " !" : "", c.median,
                  100.0 * c.median / p.median);
      std::fflush(stdout);
    }
    f.cmdCancel_Click();
    ::close(rawFd);
    stopSim(sim);
    stopSim(rawSim);
  }
  return !allOk ? 1 : (allGoal ? 0 : 3);
}
