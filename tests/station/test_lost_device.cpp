// A device that goes away in the middle of an exchange, per station family, over a real
// pseudo-terminal: the simulator program is killed while the program waits for its answer (the
// adapter unplugged). The exchange ends at once with -1001 and the German text, the port is
// closed, no wait burns a core, the rest of a run fails fast, and once the station is back the
// next job opens the port as ever.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <ostream>

#include "state/MainState.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "station/Link.h"
#include "station/StationOps.h"
#include "tests/station/ShownLog.h"
#include "tests/station/SimStationProcess.h"
#include "tests/support/CpuMeter.h"

using namespace velkor;

namespace {

struct Family {
  const char* station;
  int comType;
};

const Family kFamilies[] = {
    {"mx1text", MX1}, {"mx1bin", MX1BIN}, {"li100", LI100}, {"li100v3", LI100V3},
    {"liusb", LIUSB}, {"ibx", IBX},       {"tamsmc", TAMSMC}, {"lidp", LIDP},
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.station; }

// Descriptors of this process that name a terminal device: a port closed, or lost, holds none.
int terminalsOpen() {
  int n = 0;
  const QDir fds("/proc/self/fd");
  for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System))
    n += QFileInfo(fds.filePath(fd)).symLinkTarget().startsWith("/dev/pts/");
  return n;
}

constexpr int kTimeout = 20;  // seconds: far longer than any exchange here may take
constexpr int kCutMs = 250;   // the station dies this long after the exchange began

}  // namespace

class LostDevice : public ::testing::TestWithParam<Family> {
 protected:
  void SetUp() override {
    resetState();
    ASSERT_TRUE(dir.isValid());
    auto& s = state();
    s.comType = static_cast<int16_t>(GetParam().comType);
    s.comPort = 4;
    s.comTimeout = kTimeout;
    s.comDelay = false;
    s.comDo = JobWriteProg;
  }
  void TearDown() override { stationtest::stopSimStation(sim); }

  // The station on its terminal; `slowMs` makes it answer late, so the program is waiting when
  // the station dies.
  void startStation(int slowMs) {
    QStringList extra{"--link", dir.filePath("station-tty")};
    if (slowMs > 0) extra << "--delay" << QString::number(slowMs);
    ASSERT_NO_FATAL_FAILURE(stationtest::startSimStation(sim, dir, GetParam().station, 4, extra));
  }
  // Kills the station (its end of the terminal closes with it) `ms` from now.
  void killStationIn(int ms) {
    QTimer::singleShot(ms, &sim, [this] { sim.kill(); });
  }
  void expectLost(const testsupport::CpuMeter& meter) {
    EXPECT_FALSE(serial::Comm1().PortOpen());
    EXPECT_EQ(terminalsOpen(), 0);
    EXPECT_TRUE(serial::Comm1().Lost());
    EXPECT_LT(meter.wallMs(), kTimeout * 1000) << "a wait ran to its time-out";
    // (a few milliseconds of slack: a run that ended at once cannot have burnt a core)
    EXPECT_LT(meter.cpuMs(), meter.wallMs() / 2 + 20) << "a wait burnt a core";
  }
  QString label() const { return shown.statusText; }

  QTemporaryDir dir;
  QProcess sim;
  ShownLog shown;
};

TEST_P(LostDevice, ReadAndWriteEndAtOnceAndTheNextJobReopens) {
  auto& s = state();
  ASSERT_NO_FATAL_FAILURE(startStation(600));
  ASSERT_EQ(initComm(true), "");

  // Cut in the middle of a read.
  setCommStatus("");
  killStationIn(kCutMs);
  testsupport::CpuMeter meter;
  EXPECT_EQ(ReadCV(29, 3), StationResult::NoAnswer);
  EXPECT_EQ(label(), "Keine / falsche Antwort vom Basisgerät!");
  expectLost(meter);

  // The rest of the run: five more CVs and a write on the main track all fail fast.
  meter.restart();
  for (int16_t cv = 1; cv <= 5; ++cv) EXPECT_EQ(ReadCV(cv, 3), StationResult::NoAnswer) << cv;
  s.comDo = JobWriteMain;
  s.progAddr = 3;
  EXPECT_EQ(WriteCV(1, 4, 3, ProgDirect), StationResult::NoAnswer);
  s.comDo = JobWriteProg;
  EndComm(true);
  EXPECT_EQ(s.commCnt, 0);
  expectLost(meter);
  sim.waitForFinished(3000);

  // The station is back under the same name: the next job opens the port as ever.
  // (a short time-out: the LI100 V3's closing steps wait for more than it sends)
  s.comTimeout = 2;
  ASSERT_NO_FATAL_FAILURE(startStation(0));
  ASSERT_EQ(initComm(true), "");
  EXPECT_FALSE(serial::Comm1().Lost());
  EXPECT_EQ(ReadCV(1, 3), 3);
  EndComm(true);
  stationtest::stopSimStation(sim);
  s.comTimeout = kTimeout;

  // Cut in the middle of a write on the programming track.
  ASSERT_NO_FATAL_FAILURE(startStation(600));
  ASSERT_EQ(initComm(true), "");
  killStationIn(kCutMs);
  meter.restart();
  EXPECT_EQ(WriteCV(29, 14, 3, ProgDirect), StationResult::NoAnswer);
  expectLost(meter);
  EndComm(true);
  EXPECT_EQ(s.commCnt, 0);
}

INSTANTIATE_TEST_SUITE_P(Stations, LostDevice, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.station); });

// The families whose replies name no CV: replies a station still owes from an earlier exchange are
// awaited first, until the bound after the last request they may answer.
class LostDeviceOwing : public LostDevice {};

namespace {
const Family kOwingFamilies[] = {{"mx1text", MX1}, {"ibx", IBX}, {"tamsmc", TAMSMC}, {"lidp", LIDP}};
}  // namespace

// The device goes away while the exchange waits for those replies: the wait ends then, not when the
// line has been quiet long enough. The simulator's end reaches the program as events of its own,
// which may come in the same turn of the event loop as the hang-up or in a later one; when in the
// same, nothing else wakes the wait, so several rounds.
TEST_P(LostDeviceOwing, AWaitForRepliesStillOwedEndsAtOnce) {
  auto& s = state();
  s.comTimeout = 2;
  const int64_t quietMs = owedBound(s.comTimeout);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NO_FATAL_FAILURE(startStation(0));
    ASSERT_EQ(initComm(true), "");
    stationBehind(pump::now());
    killStationIn(kCutMs);
    testsupport::CpuMeter meter;
    EXPECT_EQ(ReadCV(29, 3), StationResult::NoAnswer);
    expectLost(meter);
    EXPECT_LT(meter.wallMs(), quietMs / 2) << "the wait for the replies owed ran to its end";
    EndComm(true);
    EXPECT_EQ(s.commCnt, 0);
    sim.waitForFinished(3000);
    stationtest::stopSimStation(sim);
    forgetOwedReplies();
  }
}

INSTANTIATE_TEST_SUITE_P(Stations, LostDeviceOwing, ::testing::ValuesIn(kOwingFamilies),
                         [](const auto& info) { return std::string(info.param.station); });
