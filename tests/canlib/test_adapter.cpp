// The library against the simulated Tarvox CAN adapter on a pseudo-terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>

#include "tests/canlib/CanlibTestSupport.h"
#include "tests/sim/canadapter/AdapterSim.h"

using namespace canlibtest;
using namespace std::chrono_literals;
using sim::AdapterEvent;
using sim::AdapterSim;

namespace {

uint32_t readWithin(CanMsg& m, std::chrono::milliseconds within = 3000ms) {
  const auto until = std::chrono::steady_clock::now() + within;
  for (;;) {
    const uint32_t r = CAN_Read(&m);
    if (r != CAN_QUEUE_EMPTY || std::chrono::steady_clock::now() > until) return r;
    std::this_thread::sleep_for(1ms);
  }
}

class Adapter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(adapter.start());
    writeLoopbackKvtIni("COM3=" + adapter.devicePath() + "\n");
  }
  void TearDown() override {
    CAN_Close();
    adapter.stop();
    removeKvtIni();
  }
  bool sawMessage(uint16_t id, const std::vector<uint8_t>& data) {
    return adapter.waitFor([&](const auto& ev) {
      for (const auto& e : ev)
        if (e.kind == AdapterEvent::Message && e.id == id && e.data == data) return true;
      return false;
    }, 3000ms);
  }
  AdapterSim adapter;
};

}  // namespace

TEST_F(Adapter, SessionFromOpenToClose) {
  ASSERT_EQ(CAN_Init(0x031C, 0x03, 5), CAN_OK);
  auto ev = adapter.events();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev[0].kind, AdapterEvent::Init);
  EXPECT_EQ(ev[0].code, 0x10);

  char text[256];
  EXPECT_EQ(CAN_VersionInfo(text), CAN_OK);
  EXPECT_STREQ(text, "Tarvox driver rel. 2.0, firmware rel. 1.3");
  EXPECT_EQ(adapter.count(AdapterEvent::StatusQuery), 1u);
  EXPECT_EQ(adapter.count(AdapterEvent::Plus), 1u);

  // Eight data bytes with escaped values arrive whole.
  const CanMsg out = makeMsg(0x123, 0, {0x28, 0x41, 0x2E, 0x2E, 0x2E, 0x2E, 0x20, 0xFF});
  EXPECT_EQ(CAN_Write(&out), CAN_OK);
  EXPECT_TRUE(sawMessage(0x123, {0x28, 0x41, 0x2E, 0x2E, 0x2E, 0x2E, 0x20, 0xFF}));

  adapter.sendMessage(0x1F4, {0xAA, 0x2B});
  CanMsg m{};
  ASSERT_EQ(readWithin(m), CAN_OK);
  EXPECT_EQ(m.ID, 0x1F4u);
  EXPECT_EQ(m.MSGTYPE, 0);
  EXPECT_EQ(m.LEN, 2);
  EXPECT_EQ(m.DATA[0], 0xAA);
  EXPECT_EQ(m.DATA[1], 0x2B);

  adapter.sendStatusRecord();
  EXPECT_EQ(readWithin(m), CAN_STATUS_RECORD);

  EXPECT_EQ(CAN_Close(), CAN_OK);
  EXPECT_EQ(adapter.count(AdapterEvent::Close), 1u);
}

TEST_F(Adapter, HandshakeOutcomes) {
  struct Case {
    const char* what;
    AdapterSim::Mode mode;
    uint32_t result;
  } cases[] = {
      {"')' and '/' instead of '*'", AdapterSim::Mode::WrongReply, CAN_UNEXPECTED_REPLY},
      {"silent", AdapterSim::Mode::Silent, CAN_NO_REPLY},
      {"normal", AdapterSim::Mode::Normal, CAN_OK},
  };
  for (const auto& c : cases) {
    adapter.setMode(c.mode);
    adapter.clearEvents();
    EXPECT_EQ(CAN_Init(0x011C, 0x03, 8), c.result) << c.what;
    if (c.result != CAN_OK) {
      EXPECT_EQ(adapter.count(AdapterEvent::Init), 4u) << c.what;
      EXPECT_EQ(CAN_Read(nullptr), CAN_NOT_CONNECTED);
    } else {
      EXPECT_EQ(adapter.events()[0].code, 8);
    }
    CAN_Close();
  }
}

TEST_F(Adapter, BusyAdapter) {
  ASSERT_EQ(CAN_Init(0x031C, 0x03, 5), CAN_OK);
  adapter.setBusyReplies(2);
  const CanMsg out = makeMsg(0x010, 0, {1});
  EXPECT_EQ(CAN_Write(&out), CAN_OK);
  EXPECT_EQ(adapter.count(AdapterEvent::Message), 3u);
  adapter.clearEvents();
  adapter.setMode(AdapterSim::Mode::BusyForever);
  EXPECT_EQ(CAN_Write(&out), CAN_NO_REPLY);
  EXPECT_EQ(adapter.count(AdapterEvent::Message), 5u);
  adapter.setMode(AdapterSim::Mode::Normal);
}

TEST_F(Adapter, RestartGetsTheBitrateAgain) {
  // However many restarts one read brings, the adapter needs its bit rate once, after the last;
  // the line may split fifty of them over a few reads, never into one answer each.
  for (const size_t restarts : {size_t{1}, size_t{50}}) {
    ASSERT_EQ(CAN_Init(0x472F, 0x03, 5), CAN_OK);
    adapter.clearEvents();
    adapter.sendRestarts(restarts);
    EXPECT_TRUE(adapter.waitFor([](const auto& ev) {
      for (const auto& e : ev)
        if (e.kind == AdapterEvent::BitrateResend) return e.code == 40;
      return false;
    }, 3000ms)) << restarts;
    // The adapter's answer to the re-send must not confirm the next message.
    std::this_thread::sleep_for(200ms);
    const size_t answers = adapter.count(AdapterEvent::BitrateResend);
    EXPECT_GE(answers, 1u);
    EXPECT_LT(answers, restarts == 1 ? 2u : restarts) << restarts;
    const CanMsg out = makeMsg(0x010, 0, {1});
    EXPECT_EQ(CAN_Write(&out), CAN_OK);
    EXPECT_EQ(CAN_Close(), CAN_OK);
  }
}

TEST_F(Adapter, RandomBytesNeverBreakTheLink) {
  ASSERT_EQ(CAN_Init(0x031C, 0x03, 5), CAN_OK);
  std::mt19937 rng(31337);
  std::uniform_int_distribution<int> any(0, 255);
  const uint8_t fav[] = {'.', '+', '-', ',', 0x20, 0x22, 0x28, 0x2E};
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> junk(static_cast<size_t>(1 + any(rng)));
    for (auto& b : junk) b = (any(rng) & 1) ? static_cast<uint8_t>(any(rng)) : fav[any(rng) % 8];
    adapter.sendRaw(junk);
  }
  adapter.sendRaw(std::vector<uint8_t>(12, 0x00));  // let a cut-off frame run out
  adapter.sendMessage(0x7FF, {8, 7, 6, 5, 4, 3, 2, 1});
  struct {
    CanMsg msg;
    uint8_t guard[16];
  } buf;
  bool sawLast = false;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!sawLast && std::chrono::steady_clock::now() < until) {
    std::memset(&buf, 0xEE, sizeof buf);
    const uint32_t r = CAN_Read(&buf.msg);
    ASSERT_EQ(buf.msg.RESERVED, 0xEE);
    ASSERT_EQ(buf.msg.DATA[8], 0xEE);  // the adapter never fills the ninth byte
    for (uint8_t g : buf.guard) ASSERT_EQ(g, 0xEE);
    if (r == CAN_QUEUE_EMPTY) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    if (r == CAN_OK) {
      ASSERT_LE(buf.msg.LEN, 8);
      if (buf.msg.ID == 0x7FF && buf.msg.LEN == 8 && buf.msg.DATA[0] == 8) sawLast = true;
    }
  }
  EXPECT_TRUE(sawLast);
  // The link still works both ways.
  const CanMsg out = makeMsg(0x010, 0, {1});
  EXPECT_EQ(CAN_Write(&out), CAN_OK);
}

TEST_F(Adapter, RestartFloodFromAnAdapterThatStoppedReading) {
  ASSERT_EQ(CAN_Init(0x031C, 0x03, 5), CAN_OK);
  // The adapter restarts ten thousand times and takes nothing more from the line: every
  // bit-rate re-send and every host write stalls until its time-out.
  adapter.jam();
  adapter.sendRestarts(10000);
  const CanMsg out = makeMsg(0x010, 0, {1});
  // A hang is the fault; the bounds of the calls are far below these.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CAN_Write(&out), CAN_NOT_WRITTEN);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(CAN_Close(), CAN_NOT_WRITTEN);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(CAN_Read(nullptr), CAN_NOT_CONNECTED);
  // Back to normal, the adapter gets a working link again.
  adapter.unjam();
  adapter.clearEvents();
  ASSERT_EQ(CAN_Init(0x031C, 0x03, 5), CAN_OK);
  EXPECT_EQ(CAN_Write(&out), CAN_OK);
  EXPECT_TRUE(sawMessage(0x010, {1}));
  EXPECT_EQ(CAN_Close(), CAN_OK);
}
