// The library against the simulated MX10 on a pseudo-terminal (its USB virtual COM port).
#include <gtest/gtest.h>

#include "canlib/Driver.h"
#include "canlib/Link.h"
#include "tests/canlib/Mx10Scenario.h"

using namespace canlibtest;
using namespace std::chrono_literals;
using sim::Mx10Event;
using sim::Mx10Sim;

namespace {

constexpr uint32_t kMode = 0xD3;  // COM3, MX10 protocol, sub-address 6

class Mx10Serial : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(station.start());
    writeLoopbackKvtIni("COM3=" + station.devicePath() + "\n");
  }
  void TearDown() override {
    CAN_Close();
    station.stop();
    removeKvtIni();
  }
  Mx10Sim station{Mx10Sim::Link::Serial};
};

}  // namespace

TEST_F(Mx10Serial, SessionFromOpenToClose) {
  ASSERT_EQ(CAN_Init(0x031C, kMode, 8), CAN_OK);
  EXPECT_EQ(station.count(Mx10Event::Init), 1u);
  char text[256];
  EXPECT_EQ(CAN_VersionInfo(text), CAN_OK);
  EXPECT_STREQ(text, "Tarvox driver rel. 2.0, MX10 USB communication");
  runProgramSession(station);
  EXPECT_EQ(station.count(Mx10Event::BadFrame), 0u);
  EXPECT_EQ(CAN_Close(), CAN_OK);
  EXPECT_TRUE(station.waitFor([](const auto& ev) {
    for (const auto& e : ev) if (e.kind == Mx10Event::Close) return e.frame.data == std::vector<uint8_t>{0, 0};
    return false;
  }, 2000ms));
  EXPECT_EQ(CAN_Read(nullptr), CAN_NOT_CONNECTED);
}

TEST_F(Mx10Serial, HandshakeOutcomes) {
  struct Case {
    const char* what;
    Mx10Sim::Mode mode;
    uint32_t result;
  } cases[] = {
      {"silent", Mx10Sim::Mode::Silent, CAN_NO_REPLY},
      {"identification with a wrong CRC", Mx10Sim::Mode::BadCrc, CAN_NO_REPLY},
      {"only other traffic", Mx10Sim::Mode::Chatter, CAN_UNEXPECTED_REPLY},
      {"normal", Mx10Sim::Mode::Normal, CAN_OK},
  };
  for (const auto& c : cases) {
    station.setMode(c.mode);
    station.clearEvents();
    EXPECT_EQ(CAN_Init(0x031C, kMode, 8), c.result) << c.what;
    if (c.result != CAN_OK) {
      EXPECT_EQ(station.count(Mx10Event::Init), 4u) << c.what;  // four attempts
      EXPECT_EQ(CAN_Read(nullptr), CAN_NOT_CONNECTED) << c.what;  // closed again
      EXPECT_EQ(station.count(Mx10Event::Close), 0u) << c.what;
    }
    CAN_Close();
  }
}

TEST_F(Mx10Serial, MissingPortGivesNotConnected) {
  writeLoopbackKvtIni("COM3=/nonexistent/tty\n");
  EXPECT_EQ(CAN_Init(0x031C, kMode, 8), CAN_NOT_CONNECTED);
  EXPECT_EQ(tarvox::link().GetLinkState(), tarvox::LinkState::Opening);
}

TEST_F(Mx10Serial, InitAgainWhileConnectedClosesTheLink) {
  ASSERT_EQ(CAN_Init(0x031C, kMode, 8), CAN_OK);
  EXPECT_EQ(CAN_Init(0x031C, kMode, 8), CAN_NOT_CONNECTED);
  EXPECT_EQ(CAN_Read(nullptr), CAN_NOT_CONNECTED);
  EXPECT_TRUE(station.waitFor([](const auto& ev) {
    for (const auto& e : ev) if (e.kind == Mx10Event::Close) return true;
    return false;
  }, 2000ms));
  EXPECT_EQ(station.count(Mx10Event::Init), 1u);
  // The host's next CAN_Init gets a working link.
  ASSERT_EQ(CAN_Init(0x031C, kMode, 8), CAN_OK);
  runProgramSession(station);
  EXPECT_EQ(CAN_Close(), CAN_OK);
}

TEST_F(Mx10Serial, OpensAgainAfterClose) {
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(CAN_Init(0x031C, kMode, 8), CAN_OK) << i;
    CanMsg m;
    ASSERT_EQ(readWithin(m), CAN_OK);
    EXPECT_EQ(CAN_Close(), CAN_OK);
  }
  // The station reads on its own thread: the last close frame may still be on its way.
  EXPECT_TRUE(station.waitFor([](const auto& ev) {
    size_t closes = 0;
    for (const auto& e : ev) closes += e.kind == Mx10Event::Close;
    return closes == 3;
  }, 2000ms));
}

TEST_F(Mx10Serial, EveryReportedWriteAndCloseFrameArrivesOverManyCycles) {
  // CAN_Init's fixed pauses only make two hundred cycles slow; nothing here depends on them.
  struct Pauses {
    Pauses() { tarvox::driver().openSettleMs = tarvox::driver().replyPauseMs = 5; }
    ~Pauses() {
      tarvox::driver().openSettleMs = tarvox::kOpenSettleMs;
      tarvox::driver().replyPauseMs = tarvox::kReplyPauseMs;
    }
  } shortPauses;
  constexpr int kCycles = 200;
  for (int i = 0; i < kCycles; ++i) {
    ASSERT_EQ(CAN_Init(0x031C, kMode, 8), CAN_OK) << i;
    const CanMsg m = makeMsg(0x0B0186C2, 2, {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)});
    ASSERT_EQ(CAN_Write(&m), CAN_OK) << i;
    ASSERT_EQ(CAN_Close(), CAN_OK) << i;
  }
  EXPECT_TRUE(station.waitFor([&](const auto& ev) {
    size_t closes = 0, messages = 0;
    for (const auto& e : ev) {
      closes += e.kind == Mx10Event::Close;
      messages += e.kind == Mx10Event::Message && e.frame.id == 0x0B0186C2;
    }
    return closes == kCycles && messages == kCycles;
  }, 5000ms));
  std::vector<bool> seen(kCycles);
  for (const auto& e : station.events())
    if (e.kind == Mx10Event::Message && e.frame.id == 0x0B0186C2 && e.frame.data.size() == 2)
      seen[e.frame.data[0] | (e.frame.data[1] << 8)] = true;
  for (int i = 0; i < kCycles; ++i) EXPECT_TRUE(seen[i]) << "message of cycle " << i << " lost";
  EXPECT_EQ(station.count(Mx10Event::Close), static_cast<size_t>(kCycles));
  EXPECT_EQ(station.count(Mx10Event::BadFrame), 0u);
}

TEST_F(Mx10Serial, RandomBytesNeverBreakTheLink) {
  ASSERT_EQ(CAN_Init(0x031C, kMode, 8), CAN_OK);
  randomTraffic(station, false);
  runCvSession(station);
  EXPECT_EQ(CAN_Close(), CAN_OK);
}
