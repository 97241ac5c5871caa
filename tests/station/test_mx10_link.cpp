// The MX10 through the real libTARVOX_X.so, loaded from the program folder as the program loads
// it, against the simulated MX10 on loopback UDP and on a pseudo-terminal (pinned as COM3 in the
// KVT.INI beside this test program), with real time and a time-out of one second.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "state/MainState.h"
#include "platform/pump.h"
#include "station/Link.h"
#include "station/StationOps.h"
#include "station/Wait.h"
#include "station/modCAN.h"
#include "tests/canlib/HostProgram.h"
#include "tests/sim/mx10/Mx10Sim.h"
#include "tests/station/Mx10LinkFixture.h"

using namespace velkor;
using namespace std::chrono_literals;
using mx10test::Link;

namespace {

// Process CPU time in milliseconds.
double cpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

}  // namespace

class Mx10Link : public mx10test::Mx10LinkFixture {};

TEST_P(Mx10Link, StatusTestShowsTheStation) {
  const QString link = GetParam() == Link::Serial ? "USB" : "Ethernet";
  EXPECT_EQ(runTestJob(), "MX10 Ser. Nr. 305419896\r\n" + link + "\r\nSW Vers. 1.5.0042");
  EXPECT_EQ(state().commCnt, 0);
  EXPECT_TRUE(seen(sim::Mx10Event::Close, 1));
}

TEST_P(Mx10Link, AWriteOfNineBytesArrivesWholeAndReadsBack) {
  ASSERT_EQ(initComm(true), "");
  EXPECT_EQ(WriteCV(1024, 0x80, 10239, ProgDirect), 0x80);
  const std::vector<uint8_t> expected{0x12, 0x34, 0xFF, 0x27, 0x00, 0x04, 0x00, 0x00, 0x80};
  EXPECT_TRUE(station->waitFor([&](const auto& ev) {
    for (const auto& e : ev)
      if (e.kind == sim::Mx10Event::Message && e.frame.id == 0x062D86C2 && e.frame.data == expected) return true;
    return false;
  }, 2000ms));
  EXPECT_EQ(station->cv(10239, 1024), 0x80);
  EXPECT_EQ(ReadCV(1024, 10239), 0x80);
  EndComm(true);
  EXPECT_EQ(state().commCnt, 0);
  EXPECT_FALSE(modCAN::linkOpen());
}

TEST_P(Mx10Link, UsersShareOneLinkUntilTheLastRelease) {
  auto& s = state();
  station->setCv(3, 8, 145);
  ASSERT_EQ(initComm(false), "");  // a cab holds the link
  const int16_t nid = s.MX10NID;
  EXPECT_EQ(nid, 0x1234);

  EXPECT_TRUE(runTestJob().startsWith("MX10 Ser. Nr. 305419896"));
  ASSERT_EQ(initComm(true), "");  // a read run
  EXPECT_EQ(ReadCV(8, 3), 145);
  EndComm(true);
  EXPECT_EQ(s.MX10NID, nid);
  EXPECT_EQ(s.commCnt, 1);

  // Other settings do not get the open link, and do not disturb it.
  s.comType = GetParam() == Link::Serial ? MX10IP : MX10;
  EXPECT_EQ(initComm(true), "Kann Kommunikationsschnittstelle nicht öffnen (512)!");
  s.comType = GetParam() == Link::Serial ? MX10 : MX10IP;
  EXPECT_EQ(s.commCnt, 1);
  ASSERT_EQ(initComm(false), "");
  EXPECT_EQ(ReadCV(8, 3), 145);
  FinishComm();

  // One opening: no announcement after the link's first other record (a busy machine may have
  // sent the first one again before its answer came).
  const auto ev = station->events();
  const auto opened = std::find_if(ev.begin(), ev.end(), [](const auto& e) { return e.kind != sim::Mx10Event::Init; });
  EXPECT_EQ(std::count_if(opened, ev.end(), [](const auto& e) { return e.kind == sim::Mx10Event::Init; }), 0);
  EXPECT_EQ(station->count(sim::Mx10Event::Close), 0u);
  FinishComm();  // the cab closes
  EXPECT_TRUE(seen(sim::Mx10Event::Close, 1));
  EXPECT_EQ(station->count(sim::Mx10Event::Close), 1u);
  EXPECT_EQ(s.MX10NID, 0);
  EXPECT_EQ(s.commCnt, 0);
}

TEST_P(Mx10Link, AnUnansweredReadEndsInTimeWithoutBurningACore) {
  station->setMode(sim::Mx10Sim::Mode::NoCvReplies);
  ASSERT_EQ(initComm(true), "");
  const auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = cpuMs();
  EXPECT_EQ(ReadCV(8, 3), StationResult::NoAnswer);
  const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  const double usedMs = cpuMs() - cpu0;
  EXPECT_GT(wallMs, 2 * 1000 + 400);
  EXPECT_LT(wallMs, 2 * 2000 + 400 + 1000 + 1500);
  EXPECT_LT(usedMs, wallMs / 5) << "CPU " << usedMs << " ms in " << wallMs << " ms";
  EndComm(true);
}

TEST_P(Mx10Link, AStoppedStationFailsTheOpenAndLeavesNothingHeld) {
  station->stop();
  const auto t0 = std::chrono::steady_clock::now();
  const QString failure = initComm(true);
  EXPECT_TRUE(failure.startsWith("Kann Kommunikationsschnittstelle nicht öffnen (")) << failure.toStdString();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  EXPECT_EQ(state().commCnt, 0);
  EXPECT_FALSE(modCAN::linkOpen());
}

INSTANTIATE_TEST_SUITE_P(BothLinks, Mx10Link, ::testing::Values(Link::Udp, Link::Serial),
                         [](const auto& info) { return info.param == Link::Udp ? "Udp" : "PseudoTerminal"; });

// The library file is the program folder's; a missing one, or one without the exports, is a
// failed open, not a crash. (These run first: the program binds the library once.)
TEST(Mx10Library, MissingFileOrExportFails1903) {
  resetState();
  modCAN::setLibrary(nullptr);
  auto& s = state();
  s.comType = MX10;
  s.comPort = 3;
  QTemporaryDir empty;
  modInclude::progDir = empty.path();
  EXPECT_EQ(initComm(false), "Kann Kommunikationsschnittstelle nicht öffnen (1903)!");
  modInclude::progDir = QString::fromLocal8Bit(VELKOR_STUB_LIBRARY_DIR);
  EXPECT_EQ(initComm(false), "Kann Kommunikationsschnittstelle nicht öffnen (1903)!");
  EXPECT_EQ(s.commCnt, 0);
  modInclude::progDir.clear();
}
