#pragma once
// Shared steps of the MX10 tests over the pseudo-terminal and over UDP.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "canlib/TarvoxX.h"
#include "tests/canlib/CanlibTestSupport.h"
#include "tests/sim/mx10/Mx10Sim.h"

namespace canlibtest {

// Polls CAN_Read like the program does until a message comes or the time passes.
inline uint32_t readWithin(CanMsg& m, std::chrono::milliseconds within = std::chrono::milliseconds(3000)) {
  const auto until = std::chrono::steady_clock::now() + within;
  for (;;) {
    const uint32_t r = CAN_Read(&m);
    if (r != CAN_QUEUE_EMPTY || std::chrono::steady_clock::now() > until) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Reads until a message whose upper identifier bits match, dropping others.
inline bool readReply(uint16_t upper, CanMsg& m, std::chrono::milliseconds within = std::chrono::milliseconds(3000)) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    if (readWithin(m, std::chrono::milliseconds(100)) == CAN_OK && (m.ID >> 16) == upper) return true;
  }
  return false;
}

inline bool hasMessage(const std::vector<sim::Mx10Event>& events, uint32_t id, const std::vector<uint8_t>& data) {
  for (const auto& e : events)
    if (e.kind == sim::Mx10Event::Message && e.frame.id == id && e.frame.data == data) return true;
  return false;
}

// The station's identification, the first message after the opening.
inline void expectIdentification() {
  CanMsg m{};
  ASSERT_EQ(readWithin(m), CAN_OK);
  EXPECT_EQ(m.ID, 0x0A021234u);
  EXPECT_EQ(m.MSGTYPE, 2);
  ASSERT_EQ(m.LEN, 8);
  EXPECT_EQ(m.DATA[0] | (m.DATA[1] << 8) | (m.DATA[2] << 16) | (uint32_t(m.DATA[3]) << 24), 0x12345678u);
}

// What the program does next: CV write of nine bytes, CV read back, status request.
inline void runCvSession(sim::Mx10Sim& station) {
  CanMsg m{};

  const std::vector<uint8_t> write{0x12, 0x34, 0xFF, 0x27, 0x00, 0x04, 0x00, 0x00, 0x80};
  const CanMsg cvWrite = makeMsg(0x062D86C2, 2, {0x12, 0x34, 0xFF, 0x27, 0x00, 0x04, 0x00, 0x00, 0x80});
  ASSERT_EQ(CAN_Write(&cvWrite), CAN_OK);
  ASSERT_TRUE(station.waitFor([&](const auto& ev) { return hasMessage(ev, 0x062D86C2, write); },
                              std::chrono::milliseconds(3000)));
  EXPECT_EQ(station.cv(10239, 1024), 0x80);

  const CanMsg cvRead = makeMsg(0x062986C2, 2, {0x12, 0x34, 0xFF, 0x27, 0x00, 0x04, 0x00});
  ASSERT_EQ(CAN_Write(&cvRead), CAN_OK);
  ASSERT_TRUE(readReply(0x062B, m));
  EXPECT_EQ(m.LEN, 7);
  EXPECT_EQ(m.DATA[6], 0x80);

  const CanMsg status = makeMsg(0x082086C2, 2, {0x12, 0x34, 2, 0});
  ASSERT_EQ(CAN_Write(&status), CAN_OK);
  ASSERT_TRUE(readReply(0x0822, m));
  EXPECT_EQ(m.DATA[3], 1);   // major
  EXPECT_EQ(m.DATA[2], 5);   // minor
  EXPECT_EQ(m.DATA[4], 42);  // build
}

inline void runProgramSession(sim::Mx10Sim& station) {
  expectIdentification();
  runCvSession(station);
}

// Random bytes between the station's frames: no crash, nothing longer than 9 data bytes,
// nothing past the caller's 16 bytes, and a good frame afterwards still comes through.
inline void randomTraffic(sim::Mx10Sim& station, bool udp) {
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> any(0, 255);
  const std::vector<uint8_t> fav = udp ? std::vector<uint8_t>{0x00, 0x08, 0x09, 0x0A} : std::vector<uint8_t>{'Z', '1', '2', 0x08};
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> junk(static_cast<size_t>(1 + any(rng) * 2));
    for (auto& b : junk) b = (any(rng) & 1) ? static_cast<uint8_t>(any(rng)) : fav[static_cast<size_t>(any(rng)) % fav.size()];
    station.sendRaw(junk);
    if (round % 10 == 0) station.send({0x0A030000u | static_cast<uint32_t>(round), true, {1, 2, 3}});
  }
  if (!udp) station.sendRaw(std::vector<uint8_t>(25, 0x00));  // let a cut-off frame run out
  station.send({0x0B1D1234, true, {9, 9, 9, 9, 9, 9, 9, 9, 9}});
  struct {
    CanMsg msg;
    uint8_t guard[16];
  } buf;
  bool sawLast = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!sawLast && std::chrono::steady_clock::now() < until) {
    std::memset(&buf, 0xEE, sizeof buf);
    const uint32_t r = CAN_Read(&buf.msg);
    ASSERT_EQ(buf.msg.RESERVED, 0xEE);
    for (uint8_t g : buf.guard) ASSERT_EQ(g, 0xEE);
    if (r == CAN_QUEUE_EMPTY) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (r != CAN_OK) continue;
    ASSERT_LE(buf.msg.LEN, 9);
    ASSERT_EQ(buf.msg.MSGTYPE == 2 || buf.msg.MSGTYPE == 0, true);
    if (buf.msg.ID == 0x0B1D1234) {
      EXPECT_EQ(buf.msg.LEN, 9);
      EXPECT_EQ(buf.msg.DATA[8], 9);
      sawLast = true;
    }
  }
  EXPECT_TRUE(sawLast);
}

}  // namespace canlibtest
