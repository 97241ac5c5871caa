#pragma once
// The simulated MX10 on loopback UDP or on a pseudo-terminal (pinned as COM3 in the KVT.INI beside
// the test program), reached through the real libTARVOX_X.so of the program folder, with real time
// and a time-out of one second; what the station code shows recorded (ShownLog).
#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "state/MainState.h"
#include "station/Link.h"
#include "station/StationOps.h"
#include "station/modCAN.h"
#include "tests/canlib/HostProgram.h"
#include "tests/sim/mx10/Mx10Sim.h"
#include "tests/station/RunJob.h"
#include "tests/station/ShownLog.h"

namespace mx10test {

using Link = sim::Mx10Sim::Link;

inline size_t countOf(const std::vector<sim::Mx10Event>& ev, sim::Mx10Event::Kind kind) {
  size_t n = 0;
  for (const auto& e : ev) n += e.kind == kind;
  return n;
}

class Mx10LinkFixture : public ::testing::TestWithParam<Link> {
 protected:
  void SetUp() override {
    velkor::resetState();
    velkor::modCAN::setLibrary(nullptr);
    modInclude::progDir = QString::fromLocal8Bit(std::getenv("VELKOR_PROG_DIR"));
    station = std::make_unique<sim::Mx10Sim>(GetParam());
    ASSERT_TRUE(station->start()) << station->startError();
    canlibhost::writeLoopbackKvtIni(GetParam() == Link::Serial ? "COM3=" + station->devicePath() + "\n" : "");
    auto& s = velkor::state();
    s.comType = GetParam() == Link::Serial ? velkor::MX10 : velkor::MX10IP;
    s.comPort = 3;
    s.comIP = "127.0.0.1";
    s.comTimeout = 1;
    s.comDelay = false;
    s.comDo = velkor::JobWriteProg;
  }
  void TearDown() override {
    while (velkor::state().commCnt > 0) velkor::FinishComm();
    station.reset();
    std::remove(canlibhost::besideThisProgram("KVT.INI").c_str());
    modInclude::progDir.clear();
  }
  // The status test as the options dialog runs it; the status it ended with.
  QString runTestJob() {
    shown.captionText.clear();
    stationtest::runJob(jobOwner, velkor::JobTest, velkor::TestComm);
    EXPECT_EQ(shown.captionText, "OK");  // it waits for the user's "OK"
    return shown.statusText;
  }
  // Waits until the simulator has seen `n` events of a kind (its reader runs on its own thread).
  bool seen(sim::Mx10Event::Kind kind, size_t n) {
    using namespace std::chrono_literals;
    return station->waitFor([&](const auto& ev) { return countOf(ev, kind) >= n; }, 30s);
  }

  ShownLog shown;
  QObject jobOwner;  // stands for the progress dialog, whose exchange the job is
  std::unique_ptr<sim::Mx10Sim> station;
};

}  // namespace mx10test
