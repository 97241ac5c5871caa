// The library against the simulated MX10 on loopback UDP (ports 14520/14521). KVT.INI beside
// the test program sets CANIPMask=255.255.255.255, so even the broadcast address is 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "canlib/Link.h"
#include "tests/canlib/Mx10Scenario.h"

using namespace canlibtest;
using namespace std::chrono_literals;
using sim::Mx10Event;
using sim::Mx10Sim;

namespace {

constexpr uint32_t kMode = 0xD0;                  // UDP, MX10 protocol, sub-address 6
constexpr uint32_t kHigh = 127 * 256 + 0;         // 127.0.
constexpr uint32_t kLow = 0 * 256 + 1;            // 0.1

class Mx10Udp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(station.start()) << station.startError();
    writeLoopbackKvtIni();
  }
  void TearDown() override {
    CAN_Close();
    tarvox::link().setKeepAliveInterval(50000ms);
    station.stop();
    removeKvtIni();
  }
  Mx10Sim station{Mx10Sim::Link::Udp};
};

}  // namespace

TEST_F(Mx10Udp, SessionFromOpenToClose) {
  ASSERT_EQ(CAN_Init(kHigh, kMode, kLow), CAN_OK);
  ASSERT_EQ(station.count(Mx10Event::Init), 1u);
  EXPECT_EQ(station.events()[0].frame.id, 0x0A1986C2u);  // AnnounceRecord with 0x80 + 6
  EXPECT_EQ(station.events()[0].fromAddr, 0x7F000001u);
  char text[256];
  EXPECT_EQ(CAN_VersionInfo(text), CAN_OK);
  EXPECT_STREQ(text, "Tarvox driver rel. 2.0, MX10 Ethernet communication");
  runProgramSession(station);
  EXPECT_EQ(CAN_Close(), CAN_OK);
  // The close record carries the word of the first frame: identifier LSB, first data byte.
  ASSERT_TRUE(station.waitFor([](const auto& ev) {
    for (const auto& e : ev) if (e.kind == Mx10Event::Close) return true;
    return false;
  }, 2000ms));
  for (const auto& e : station.events()) {
    if (e.kind != Mx10Event::Close) continue;
    EXPECT_EQ(e.frame.id, 0x0A1D86C2u);
    EXPECT_EQ(e.frame.data, (std::vector<uint8_t>{0x34, 0x78}));
  }
  EXPECT_EQ(station.count(Mx10Event::BadFrame), 0u);
}

TEST_F(Mx10Udp, HandshakeOutcomes) {
  struct Case {
    const char* what;
    Mx10Sim::Mode mode;
    uint32_t result;
  } cases[] = {
      {"silent", Mx10Sim::Mode::Silent, CAN_NO_REPLY},
      {"only other traffic", Mx10Sim::Mode::Chatter, CAN_UNEXPECTED_REPLY},
      {"normal", Mx10Sim::Mode::Normal, CAN_OK},
  };
  for (const auto& c : cases) {
    station.setMode(c.mode);
    station.clearEvents();
    EXPECT_EQ(CAN_Init(kHigh, kMode, kLow), c.result) << c.what;
    if (c.result != CAN_OK) {
      EXPECT_EQ(station.count(Mx10Event::Init), 4u) << c.what;
      EXPECT_EQ(CAN_Read(nullptr), CAN_NOT_CONNECTED) << c.what;
    }
    CAN_Close();
  }
}

TEST_F(Mx10Udp, KeepAliveWithShortInterval) {
  tarvox::link().setKeepAliveInterval(200ms);
  ASSERT_EQ(CAN_Init(kHigh, kMode, kLow), CAN_OK);
  ASSERT_TRUE(station.waitFor([](const auto& ev) {
    int n = 0;
    for (const auto& e : ev) n += e.kind == Mx10Event::KeepAlive;
    return n >= 2;
  }, 5000ms));
  for (const auto& e : station.events()) {
    if (e.kind == Mx10Event::KeepAlive) {
      EXPECT_EQ(e.frame.data, std::vector<uint8_t>(8, 0));
    }
  }
  EXPECT_EQ(CAN_Close(), CAN_OK);
  const size_t after = station.count(Mx10Event::KeepAlive);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(station.count(Mx10Event::KeepAlive), after);  // stopped with the link
}

TEST_F(Mx10Udp, InitAgainWhileConnectedClosesTheLink) {
  ASSERT_EQ(CAN_Init(kHigh, kMode, kLow), CAN_OK);
  EXPECT_EQ(CAN_Init(kHigh, kMode, kLow), CAN_NOT_CONNECTED);
  EXPECT_EQ(CAN_Read(nullptr), CAN_NOT_CONNECTED);
  EXPECT_TRUE(station.waitFor([](const auto& ev) {
    for (const auto& e : ev) if (e.kind == Mx10Event::Close) return e.frame.id == 0x0A1D86C2u;
    return false;
  }, 2000ms));
  EXPECT_EQ(station.count(Mx10Event::Init), 1u);
  ASSERT_EQ(CAN_Init(kHigh, kMode, kLow), CAN_OK);
  runProgramSession(station);
  EXPECT_EQ(CAN_Close(), CAN_OK);
}

TEST_F(Mx10Udp, StationGoneAndBackLosesNoWriteToAStaleError) {
  ASSERT_EQ(CAN_Init(kHigh, kMode, kLow), CAN_OK);
  expectIdentification();
  // Gone: each datagram comes back as "port unreachable", reported on the next send.
  station.unplug();
  const CanMsg gone = makeMsg(0x0B0186C2, 2, {1});
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(CAN_Write(&gone), CAN_OK) << i;
    std::this_thread::sleep_for(20ms);  // the report is back before the next write
  }
  ASSERT_TRUE(station.plugIn());
  const CanMsg back = makeMsg(0x0B0186C2, 2, {2});
  EXPECT_EQ(CAN_Write(&back), CAN_OK);
  EXPECT_TRUE(station.waitFor([](const auto& ev) { return hasMessage(ev, 0x0B0186C2, {2}); }, 3000ms));
  EXPECT_EQ(CAN_Close(), CAN_OK);
  EXPECT_TRUE(station.waitFor([](const auto& ev) {
    for (const auto& e : ev) if (e.kind == Mx10Event::Close) return true;
    return false;
  }, 2000ms));
}

TEST_F(Mx10Udp, BurstArrivesWholeAndInOrderWhetherTheHostPollsOrNot) {
  // A polling host takes datagrams itself and the receive thread stands back; when the host
  // looks away the thread takes over. Either way nothing is lost or reordered.
  ASSERT_EQ(CAN_Init(kHigh, kMode, kLow), CAN_OK);
  expectIdentification();
  constexpr int kCount = 600;
  std::thread sender([&] {
    for (int i = 0; i < kCount; ++i) {
      station.send({0x0B000001, true, {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)}});
      std::this_thread::sleep_for(i % 100 == 99 ? 20ms : 50us);
    }
  });
  int next = 0, lookedAway = -1;
  CanMsg m{};
  const auto until = std::chrono::steady_clock::now() + 120s;  // a fraction of a second when not busy
  while (next < kCount && std::chrono::steady_clock::now() < until) {
    const uint32_t r = CAN_Read(&m);
    if (r == CAN_QUEUE_EMPTY) {
      if (next % 150 == 149 && lookedAway != next) {
        lookedAway = next;
        std::this_thread::sleep_for(15ms);
      }
      continue;
    }
    ASSERT_EQ(r, CAN_OK);
    ASSERT_EQ(m.ID, 0x0B000001u);
    ASSERT_EQ(m.DATA[0] | (m.DATA[1] << 8), next);
    ++next;
  }
  sender.join();
  EXPECT_EQ(next, kCount);
  EXPECT_EQ(readWithin(m, 100ms), CAN_QUEUE_EMPTY);
  EXPECT_EQ(CAN_Close(), CAN_OK);
}

TEST_F(Mx10Udp, OnlyTheMx10sOwnAddressIsHeard) {
  ASSERT_EQ(CAN_Init(kHigh, kMode, kLow), CAN_OK);
  expectIdentification();
  // Another sender on this machine (127.0.0.2, still loopback) sends to our port.
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7F000002);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(14521);
  to.sin_addr.s_addr = htonl(0x7F000001);
  const auto rec = Mx10Sim::encodeUdpRecord({0x062B1234, true, {0, 0, 0, 0, 0, 0, 0x66}});
  ASSERT_EQ(::sendto(s, rec.data(), rec.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), static_cast<ssize_t>(rec.size()));
  ::close(s);
  station.send({0x0B000001, true, {1}});  // the MX10 itself
  CanMsg m;
  ASSERT_EQ(readWithin(m), CAN_OK);
  EXPECT_EQ(m.ID, 0x0B000001u);
  EXPECT_EQ(readWithin(m, 300ms), CAN_QUEUE_EMPTY);
}

TEST_F(Mx10Udp, BroadcastRecordsGoToTheBroadcastAddress) {
  ASSERT_EQ(CAN_Init(kHigh, kMode, kLow), CAN_OK);
  expectIdentification();
  // Identifier top byte 9: sent to broadcast address:14521, here 127.0.0.1:14521, which is our
  // own receive port; the station on 14520 never sees it.
  const CanMsg b = makeMsg(0x09AB86C2, 2, {7});
  ASSERT_EQ(CAN_Write(&b), CAN_OK);
  CanMsg m;
  ASSERT_EQ(readWithin(m), CAN_OK);
  EXPECT_EQ(m.ID, 0x09AB86C2u);
  EXPECT_FALSE(hasMessage(station.events(), 0x09AB86C2, {7}));
}

TEST_F(Mx10Udp, ReceivePortTakenGivesNotConnected) {
  // Another program holds port 14521 without sharing it: the receive socket cannot be made.
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(14521);
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  EXPECT_EQ(CAN_Init(kHigh, kMode, kLow), CAN_NOT_CONNECTED);
  EXPECT_EQ(station.count(Mx10Event::Init), 0u);
  ::close(s);
  EXPECT_EQ(CAN_Init(kHigh, kMode, kLow), CAN_OK);  // free again: opens
  EXPECT_EQ(CAN_Close(), CAN_OK);
}

TEST_F(Mx10Udp, RandomDatagramsNeverBreakTheLink) {
  ASSERT_EQ(CAN_Init(kHigh, kMode, kLow), CAN_OK);
  randomTraffic(station, true);
  runCvSession(station);
  EXPECT_EQ(CAN_Close(), CAN_OK);
}

// A simulated MX10 started by hand holds port 14520 for as long as it runs, without the tests'
// port lock: a test's simulator finds the port taken at once and says so, rather than waiting
// for the lock.
TEST(Mx10UdpPort, HeldByASimulatorRunByHandIsToldAtOnce) {
  Mx10Sim byHand{Mx10Sim::Link::Udp};
  ASSERT_TRUE(byHand.start(false)) << byHand.startError();
  Mx10Sim test{Mx10Sim::Link::Udp};
  EXPECT_FALSE(test.start());
  EXPECT_NE(test.startError().find("UDP port 14520 on 127.0.0.1 cannot be bound"), std::string::npos)
      << test.startError();
  byHand.stop();
  EXPECT_TRUE(test.start()) << test.startError();
}
