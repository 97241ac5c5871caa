// The exported functions over a fake device: status codes, handshakes, retries, the limits of
// the 16-byte record, the keep-alive timer and the mended faults.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "canlib/Driver.h"
#include "canlib/FtdiTransport.h"
#include "canlib/Link.h"
#include "canlib/Protocol.h"
#include "tests/canlib/CanlibTestSupport.h"

using namespace canlibtest;
using namespace std::chrono_literals;
using tarvox::driver;
using tarvox::link;
using tarvox::LinkState;

namespace {

constexpr uint32_t kMx10Usb = 0xD3;  // COM3, MX10, sub-address 6
constexpr uint32_t kMx10Eth = 0xD0;  // UDP, MX10, sub-address 6

Bytes identRecordUdp() { return {0x08, 0, 0, 0, 0x0A, 0x02, 0x12, 0x34, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}; }
Bytes identZFrame() { return tarvox::zFrame(makeMsg(0x0A021234, 2, {0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0})); }

void answerAsMx10(FakeDevice& dev, const Bytes& w) {
  if (w == tarvox::mx10SerialInit()) dev.feed(identZFrame());
  if (w.size() == 8 && w[4] == 0x0A && w[5] == 0x19) dev.feed(identRecordUdp());
}

class Exports : public ::testing::Test {
 protected:
  void SetUp() override { removeKvtIni(); }
  void TearDown() override {
    CAN_Close();
    uninstallFake();
    link().setKeepAliveInterval(50000ms);
  }
  std::shared_ptr<FakeDevice> adapter() {
    auto dev = installFake(false);
    dev->responder = [](FakeDevice& d, const Bytes& w) { answerAsAdapter(d, w); };
    return dev;
  }
  std::shared_ptr<FakeDevice> mx10(bool udp) {
    auto dev = installFake(udp);
    dev->responder = answerAsMx10;
    return dev;
  }
};

bool isKeepAlive(const Bytes& b) { return b == tarvox::mx10KeepAliveRecord(); }

// Waits until the receive thread has queued at least n message bytes.
bool waitQueued(size_t n) {
  for (int i = 0; i < 400; ++i) {
    if (link().queues().messageQueue().unread() >= n) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

}  // namespace

TEST_F(Exports, NothingWorksBeforeInit) {
  driver().mx10Mode = false;
  CanMsg m{};
  EXPECT_EQ(CAN_Read(&m), 512u);
  EXPECT_EQ(CAN_Write(&m), 512u);
  EXPECT_EQ(CAN_Close(), 512u);
  EXPECT_EQ(CAN_Status(), 512u);
  const uint8_t q[2] = {0x2A, 0xFF};
  EXPECT_EQ(CAN_SendCommand(1, q, 2, nullptr), 512u);
  int32_t v = 0, mode = -1;
  EXPECT_EQ(CAN_SpecialFunktion(&v, &mode), 512u);
  EXPECT_EQ(CAN_GetMsg(0x22, &m), 9216u);
  EXPECT_EQ(CAN_VersionInfo(nullptr), 32768u);
  char text[256];
  EXPECT_EQ(CAN_VersionInfo(text), 0u);
  EXPECT_STREQ(text, "Tarvox driver rel. 2.0, firmware rel. 0.0");
}

TEST_F(Exports, AdapterInitSendsInitFrameAndOpensCom3) {
  auto dev = adapter();
  EXPECT_EQ(CAN_Init(0x031C, 0x03, 5), 0u);
  EXPECT_EQ(dev->opened.device, "COM3");
  EXPECT_EQ(dev->opened.speedOrAddress, 115200u);
  EXPECT_FALSE(dev->opened.mx10);
  EXPECT_EQ(dev->writtenAt(0), (Bytes{0x2E, 0x2E, 0x2E, 0x2E, 0x2A, 0x10}));
  EXPECT_EQ(link().GetLinkState(), LinkState::Running);
  EXPECT_EQ(CAN_Close(), 0u);
  EXPECT_EQ(dev->writes().back(), (Bytes{0x2A, 0x00}));
  EXPECT_EQ(link().GetLinkState(), LinkState::Closed);
}

TEST_F(Exports, DeviceChosenByModeByte) {
  struct Case {
    uint32_t mode, third;
    const char* device;
    uint32_t speedOrAddress;
  } cases[] = {
      {0x0C, 8, "\\\\.\\COM12", 256000},
      {0x00, 3, "USB", 38400},
      {0x15, 99, "COM5", 115200},
      {0xD0, 1 * 256 + 10, "eth0", 0xC0A8010A},
  };
  for (const auto& c : cases) {
    auto dev = installFake(false);
    dev->failOpen = true;
    EXPECT_EQ(CAN_Init(c.mode == 0xD0 ? 192 * 256 + 168 : 0x031C, c.mode, c.third), 512u) << c.device;
    EXPECT_EQ(dev->opened.device, c.device);
    EXPECT_EQ(dev->opened.speedOrAddress, c.speedOrAddress) << c.device;
    EXPECT_EQ(link().GetLinkState(), LinkState::Opening);
    EXPECT_EQ(CAN_Read(nullptr), 512u);
  }
}

TEST_F(Exports, BitrateCodeKeptForUnknownWords) {
  auto dev = adapter();
  ASSERT_EQ(CAN_Init(0x7F7F, 0x03, 5), 0u);
  EXPECT_EQ(dev->writtenAt(0).back(), 255);
  CAN_Close();
  dev->clearWrites();
  ASSERT_EQ(CAN_Init(0x1234, 0x03, 5), 0u);
  EXPECT_EQ(dev->writtenAt(0).back(), 255);
  CAN_Close();
  dev->clearWrites();
  ASSERT_EQ(CAN_Init(0x031C, 0x03, 5), 0u);
  EXPECT_EQ(dev->writtenAt(0).back(), 16);
}

TEST_F(Exports, AdapterHandshakeOutcomes) {
  struct Case {
    const char* what;
    std::function<void(FakeDevice&, const Bytes&)> responder;
    bool failWrites;
    uint32_t result;
  } cases[] = {
      {"'*'", [](FakeDevice& d, const Bytes& w) { answerAsAdapter(d, w); }, false, 0},
      // Each pass reads one reply byte; the last pass decides the result.
      {"two wrong bytes", [](FakeDevice& d, const Bytes&) { d.feed({')', '/'}); }, false, 9216},
      {"one wrong byte, then nothing", [](FakeDevice& d, const Bytes&) { d.feed({')'}); }, false, 10240},
      {"silent", nullptr, false, 10240},
      {"nothing written", nullptr, true, 512},
  };
  for (const auto& c : cases) {
    auto dev = installFake(false);
    dev->responder = c.responder;
    dev->failWrites = c.failWrites;
    EXPECT_EQ(CAN_Init(0x031C, 0x03, 5), c.result) << c.what;
    if (c.result != 0) {
      EXPECT_EQ(link().GetLinkState(), LinkState::Closed) << c.what;  // closed again at once
      EXPECT_FALSE(driver().linkOpen);
      if (!c.failWrites) {
        EXPECT_EQ(dev->writeCount(), 4u) << c.what;  // four attempts, no close
      }
    }
    CAN_Close();
  }
}

TEST_F(Exports, InitWhileConnectedClosesTheLinkAndTheNextInitOpensOne) {
  auto dev = mx10(true);
  ASSERT_EQ(CAN_Init(127 * 256, kMx10Eth, 1), 0u);
  dev->clearWrites();
  const uint8_t code = driver().bitrateCode.load();
  // Other arguments (an adapter on COM3): none of them is applied, the open link is closed as
  // it is, with its own close record.
  EXPECT_EQ(CAN_Init(0x7F7F, 0x03, 5), 512u);
  EXPECT_EQ(dev->opens, 1);
  ASSERT_EQ(dev->writeCount(), 1u);
  EXPECT_EQ(dev->writtenAt(0), tarvox::mx10UdpClose(6, 0x7834));
  EXPECT_EQ(dev->closes, 1);
  EXPECT_FALSE(driver().connected);
  EXPECT_FALSE(driver().linkOpen);
  EXPECT_EQ(driver().bitrateCode.load(), code);
  EXPECT_EQ(link().GetLinkState(), LinkState::Closed);
  CanMsg m{};
  EXPECT_EQ(CAN_Read(&m), 512u);
  // The host's next CAN_Init gets a working link.
  ASSERT_EQ(CAN_Init(127 * 256, kMx10Eth, 1), 0u);
  EXPECT_EQ(dev->opens, 2);
  ASSERT_EQ(CAN_Read(&m), 0u);
  EXPECT_EQ(m.ID, 0x0A021234u);
  const CanMsg out = makeMsg(0x060186C2, 2, {0x12, 0x34, 1, 2});
  EXPECT_EQ(CAN_Write(&out), 0u);
  EXPECT_EQ(dev->writes().back(), tarvox::udpRecord(out));
  EXPECT_EQ(CAN_Close(), 0u);
}

TEST_F(Exports, EthernetModeResetOnEveryInit) {
  auto dev = mx10(true);
  ASSERT_EQ(CAN_Init(127 * 256, kMx10Eth, 1), 0u);
  ASSERT_EQ(CAN_Close(), 0u);
  auto serial = mx10(false);
  serial->failOpen = true;
  EXPECT_EQ(CAN_Init(0x031C, kMx10Usb, 8), 512u);
  char text[256];
  CAN_VersionInfo(text);
  EXPECT_STREQ(text, "Tarvox driver rel. 2.0, MX10 USB communication");
}

TEST_F(Exports, AdapterReadCodes) {
  auto dev = adapter();
  ASSERT_EQ(CAN_Init(0x031C, 0x03, 5), 0u);
  CanMsg m{};
  EXPECT_EQ(CAN_Read(&m), 32u);
  dev->feed({','});
  dev->feed({0x22, 0x01, 0xF4, 0xAA, 0xBB});
  ASSERT_TRUE(waitQueued(6));
  EXPECT_EQ(CAN_Read(&m), 2u);
  ASSERT_EQ(CAN_Read(&m), 0u);
  EXPECT_EQ(m.ID, 0x1F4u);
  EXPECT_EQ(m.MSGTYPE, 0);
  EXPECT_EQ(m.LEN, 2);
  EXPECT_EQ(m.DATA[0], 0xAA);
  EXPECT_EQ(m.DATA[1], 0xBB);
  EXPECT_EQ(CAN_Read(&m), 32u);
}

TEST_F(Exports, BusyAdapterGetsTheMessageFiveTimes) {
  auto dev = installFake(false);
  dev->responder = [](FakeDevice& d, const Bytes& w) {
    if (!w.empty() && w[0] >= 0x20 && w[0] <= 0x28) {
      d.feed({'/'});
    } else {
      answerAsAdapter(d, w);
    }
  };
  ASSERT_EQ(CAN_Init(0x031C, 0x03, 5), 0u);
  dev->clearWrites();
  const CanMsg m = makeMsg(0x123, 0, {0x28, 0x41});
  EXPECT_EQ(CAN_Write(&m), 10240u);
  const auto w = dev->writes();
  ASSERT_EQ(w.size(), 5u);
  for (const auto& b : w) EXPECT_EQ(b, (Bytes{0x22, 0x01, 0x2E, 0x03, 0x2E, 0x08, 0x41}));
}

TEST_F(Exports, BusyOnceThenAccepted) {
  auto dev = installFake(false);
  int busy = 1;
  dev->responder = [&busy](FakeDevice& d, const Bytes& w) {
    if (!w.empty() && w[0] >= 0x20 && w[0] <= 0x28 && busy-- > 0) d.feed({'/'});
    else answerAsAdapter(d, w);
  };
  ASSERT_EQ(CAN_Init(0x031C, 0x03, 5), 0u);
  dev->clearWrites();
  const CanMsg m = makeMsg(0x7FF, 0, {});
  EXPECT_EQ(CAN_Write(&m), 0u);
  EXPECT_EQ(dev->writeCount(), 2u);
}

TEST_F(Exports, StaleReplyDoesNotConfirmTheNextCommand) {
  auto dev = installFake(false);
  dev->responder = [](FakeDevice& d, const Bytes& w) {
    if (w.size() == 6) d.feed({'*'});  // the init frame only; messages get no answer
  };
  ASSERT_EQ(CAN_Init(0x031C, 0x03, 5), 0u);
  dev->feed({')'});  // a late reply to something earlier
  std::this_thread::sleep_for(50ms);
  const CanMsg m = makeMsg(0x100, 0, {1});
  EXPECT_EQ(CAN_Write(&m), 10240u);
}

TEST_F(Exports, VersionInfoAndStatusOfTheAdapter) {
  auto dev = adapter();
  ASSERT_EQ(CAN_Init(0x031C, 0x03, 5), 0u);
  char text[256];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(CAN_VersionInfo(text), 0u);
  EXPECT_STREQ(text, "Tarvox driver rel. 2.0, firmware rel. 1.3");
  EXPECT_EQ(CAN_Status(), 0u);
  // A status query answered ")" still reads the firmware.
  dev->responder = [](FakeDevice& d, const Bytes& w) {
    if (w == Bytes{0x2A, 0xFF}) d.feed({')'});
    else answerAsAdapter(d, w, 0x2F);
  };
  EXPECT_EQ(CAN_VersionInfo(text), 0u);
  EXPECT_STREQ(text, "Tarvox driver rel. 2.0, firmware rel. 2.15");
  dev->responder = nullptr;
  EXPECT_EQ(CAN_VersionInfo(text), 10240u);
  EXPECT_STREQ(text, "Tarvox driver rel. 2.0, firmware unavailable");
  dev->responder = [](FakeDevice& d, const Bytes& w) { answerAsAdapter(d, w); };
}

TEST_F(Exports, SpecialFunktionPlusAndMinus) {
  auto dev = adapter();
  ASSERT_EQ(CAN_Init(0x031C, 0x03, 5), 0u);
  dev->clearWrites();
  int32_t value = 0x2B000001, mode = 0;
  ASSERT_EQ(CAN_SpecialFunktion(&value, &mode), 0u);
  EXPECT_EQ(dev->writtenAt(0), (Bytes{0x2D, 0x01, 0x00, 0x00, 0x2E, 0x0B, 0xAA}));
  EXPECT_EQ(value, 0x12345678);
  value = 0;
  mode = 5;
  ASSERT_EQ(CAN_SpecialFunktion(&value, &mode), 0u);
  EXPECT_EQ(mode, 0x04030201);
  EXPECT_EQ(value, 0x08070605);
  value = 0;
  mode = -1;
  dev->responder = [](FakeDevice& d, const Bytes& w) { answerAsAdapter(d, w, 0xF3); };
  ASSERT_EQ(CAN_SpecialFunktion(&value, &mode), 0u);
  EXPECT_EQ(mode, -13);  // the ninth byte as a signed number
  EXPECT_EQ(CAN_SpecialFunktion(nullptr, &mode), 32768u);
}

TEST_F(Exports, AdapterCloseOutcomes) {
  struct Case {
    const char* what;
    bool answerClose;
    bool failWrites;
    uint32_t result;
    size_t closeWrites;
  } cases[] = {
      {"')'", true, false, 0, 1},
      {"no answer", false, false, 10240, 4},
      {"not written", false, true, 128, 0},
  };
  for (const auto& c : cases) {
    auto dev = adapter();
    ASSERT_EQ(CAN_Init(0x031C, 0x03, 5), 0u);
    dev->clearWrites();
    const bool answer = c.answerClose;
    dev->responder = [answer](FakeDevice& d, const Bytes& w) {
      if (answer) answerAsAdapter(d, w);
    };
    {
      std::lock_guard g(dev->lock);
      dev->failWrites = c.failWrites;
    }
    EXPECT_EQ(CAN_Close(), c.result) << c.what;
    EXPECT_EQ(dev->writeCount(), c.closeWrites) << c.what;
    EXPECT_FALSE(driver().linkOpen);
    EXPECT_EQ(link().GetLinkState(), LinkState::Closed);
    EXPECT_EQ(dev->closes, 1);
  }
}

TEST_F(Exports, RestartingAdapterGetsItsBitrateAgain) {
  auto dev = adapter();
  ASSERT_EQ(CAN_Init(0x001C, 0x03, 5), 0u);
  dev->clearWrites();
  dev->feed({'.', '.', '.', '.'});
  ASSERT_TRUE(dev->waitWrites(1, 2000ms));
  EXPECT_EQ(dev->writtenAt(0), (Bytes{0x2A, 0x04}));
}

TEST_F(Exports, LengthLimitsAndTheCallersSixteenBytes) {
  // Adapter: at most 8 data bytes.
  auto dev = adapter();
  ASSERT_EQ(CAN_Init(0x031C, 0x03, 5), 0u);
  dev->clearWrites();
  CanMsg nine = makeMsg(0x100, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(CAN_Write(&nine), 128u);
  EXPECT_EQ(dev->writeCount(), 0u);
  CAN_Close();

  // MX10: the nine-byte CV write goes out whole, ten bytes do not.
  auto mx = mx10(false);
  ASSERT_EQ(CAN_Init(0x031C, kMx10Usb, 8), 0u);
  mx->clearWrites();
  const CanMsg cvWrite = makeMsg(0x062D86C2, 2, {0x12, 0x34, 0xFF, 0x27, 0x00, 0x04, 0x00, 0x00, 0x80});
  EXPECT_EQ(CAN_Write(&cvWrite), 0u);
  EXPECT_EQ(mx->writtenAt(0), tarvox::zFrame(cvWrite));
  EXPECT_EQ(mx->writtenAt(0).size(), 20u);
  CanMsg ten = cvWrite;
  ten.LEN = 10;
  EXPECT_EQ(CAN_Write(&ten), 128u);
  EXPECT_EQ(mx->writeCount(), 1u);

  // A received nine-byte message fills DATA[8] and never the record's last byte.
  struct {
    CanMsg msg;
    uint8_t guard[8];
  } buf;
  std::memset(&buf, 0xEE, sizeof buf);
  ASSERT_EQ(CAN_Read(&buf.msg), 0u);  // the identification
  mx->feed(tarvox::zFrame(cvWrite));
  ASSERT_TRUE(waitQueued(1));
  std::memset(&buf, 0xEE, sizeof buf);
  ASSERT_EQ(CAN_Read(&buf.msg), 0u);
  EXPECT_EQ(buf.msg.LEN, 9);
  EXPECT_EQ(buf.msg.DATA[8], 0x80);
  EXPECT_EQ(buf.msg.ID, 0x062D86C2u);
  EXPECT_EQ(buf.msg.RESERVED, 0xEE);
  for (uint8_t g : buf.guard) EXPECT_EQ(g, 0xEE);
}

TEST_F(Exports, OversizedRecordIsTakenWholeAndRefused) {
  auto mx = mx10(false);
  ASSERT_EQ(CAN_Init(0x031C, kMx10Usb, 8), 0u);
  CanMsg m;
  ASSERT_EQ(CAN_Read(&m), 0u);  // the identification
  // Only a record put straight into the queue can be this long; the parsers drop such frames.
  Bytes rec{0x8A, 0x06, 0x2B, 0x12, 0x34, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  Bytes after{0x81, 0x06, 0x2B, 0x12, 0x34, 0x42};
  {
    std::lock_guard g(link().queues().lock());
    link().queues().pushMessage(rec.data(), rec.size());
    link().queues().pushMessage(after.data(), after.size());
  }
  link().queues().setMessageEvent();
  std::memset(&m, 0xEE, sizeof m);
  EXPECT_EQ(CAN_Read(&m), 9216u);
  EXPECT_EQ(m.LEN, 0xEE);  // untouched
  ASSERT_EQ(CAN_Read(&m), 0u);  // still in step
  EXPECT_EQ(m.LEN, 1);
  EXPECT_EQ(m.DATA[0], 0x42);
  // A header with bit 6 set is refused and only it is taken.
  Bytes odd{0x40, 0x81, 0x06, 0x2B, 0x12, 0x34, 0x43};
  {
    std::lock_guard g(link().queues().lock());
    link().queues().pushMessage(odd.data(), odd.size());
  }
  EXPECT_EQ(CAN_Read(&m), 9216u);
  ASSERT_EQ(CAN_Read(&m), 0u);
  EXPECT_EQ(m.DATA[0], 0x43);
}

TEST_F(Exports, Mx10HandshakeKeepsTheIdentificationForTheHost) {
  auto mx = mx10(false);
  ASSERT_EQ(CAN_Init(0x031C, kMx10Usb, 8), 0u);
  EXPECT_EQ(mx->writtenAt(0), (Bytes{0x5A, 0x32, 0x32, 0x5A}));
  EXPECT_EQ(driver().mx10SubAddress, 6);
  CanMsg m;
  ASSERT_EQ(CAN_Read(&m), 0u);
  EXPECT_EQ(m.ID, 0x0A021234u);
  EXPECT_EQ(m.MSGTYPE, 2);
  EXPECT_EQ(m.LEN, 8);
  EXPECT_EQ(m.DATA[0], 0x78);
  EXPECT_EQ(m.DATA[3], 0x12);
  // The top four bits of the first identifier byte are not part of the identifier.
  mx->feed(tarvox::zFrame(makeMsg(0x1A1D0000, 2, {1, 2})));
  ASSERT_TRUE(waitQueued(1));
  ASSERT_EQ(CAN_Read(&m), 0u);
  EXPECT_EQ(m.ID, 0x0A1D0000u);
  char text[256];
  EXPECT_EQ(CAN_VersionInfo(text), 0u);
  EXPECT_STREQ(text, "Tarvox driver rel. 2.0, MX10 USB communication");
  mx->clearWrites();
  EXPECT_EQ(CAN_Close(), 0u);
  EXPECT_EQ(mx->writtenAt(0), tarvox::mx10SerialClose());
  // Mode and sub-address outlive the close.
  EXPECT_EQ(CAN_VersionInfo(text), 0u);
  EXPECT_STREQ(text, "Tarvox driver rel. 2.0, MX10 USB communication");
}

TEST_F(Exports, Mx10HandshakeSkipsOtherRecordsEvenWithoutData) {
  auto mx = installFake(false);
  mx->responder = [](FakeDevice& d, const Bytes& w) {
    if (w != tarvox::mx10SerialInit()) return;
    Bytes b = tarvox::zFrame(makeMsg(0x05001234, 2, {}));  // other traffic, no data bytes
    const Bytes id = identZFrame();
    b.insert(b.end(), id.begin(), id.end());
    d.feed(b);
  };
  EXPECT_EQ(CAN_Init(0x031C, kMx10Usb, 8), 0u);
  CanMsg m;
  ASSERT_EQ(CAN_Read(&m), 0u);
  EXPECT_EQ(m.ID, 0x0A021234u);
}

TEST_F(Exports, BytesBeforeTheLinkRunsNeverReachAQueue) {
  auto mx = mx10(false);
  mx->preload = tarvox::zFrame(makeMsg(0x0A021111, 2, {1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(CAN_Init(0x031C, kMx10Usb, 8), 0u);
  CanMsg m;
  ASSERT_EQ(CAN_Read(&m), 0u);
  EXPECT_EQ(m.ID, 0x0A021234u);  // the answer to the request, not the early frame
  EXPECT_EQ(CAN_Read(&m), 32u);
}

TEST_F(Exports, KeepAliveOnlyAfterQuietIntervals) {
  link().setKeepAliveInterval(600ms);
  auto mx = mx10(true);
  ASSERT_EQ(CAN_Init(127 * 256, kMx10Eth, 1), 0u);
  EXPECT_EQ(mx->opened.mask, "255.255.255.0");  // no KVT.INI: the default mask
  EXPECT_EQ(mx->writtenAt(0), tarvox::mx10AnnounceRecord(6));
  // Quiet: the keep-alive comes.
  ASSERT_TRUE(mx->waitWrites(2, 3000ms));
  EXPECT_TRUE(isKeepAlive(mx->writtenAt(1)));
  // Writing often: none.
  mx->clearWrites();
  const CanMsg m = makeMsg(0x060186C2, 2, {0x12, 0x34, 1, 2});
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_EQ(CAN_Write(&m), 0u);
    std::this_thread::sleep_for(10ms);
  }
  for (const auto& w : mx->writes()) EXPECT_FALSE(isKeepAlive(w));
  // The close record carries the first frame's word: identifier LSB 0x34, first data byte 0x78.
  mx->clearWrites();
  EXPECT_EQ(CAN_Close(), 0u);
  EXPECT_EQ(mx->writtenAt(0), tarvox::mx10UdpClose(6, 0x7834));
  // Closed: the timer is gone.
  mx->clearWrites();
  std::this_thread::sleep_for(1300ms);
  EXPECT_EQ(mx->writeCount(), 0u);
}

TEST_F(Exports, KeepAliveSentRepeatedlyWhileQuiet) {
  link().setKeepAliveInterval(100ms);
  auto mx = mx10(true);
  ASSERT_EQ(CAN_Init(127 * 256, kMx10Eth, 1), 0u);
  ASSERT_TRUE(mx->waitWrites(4, 5000ms));
  const auto w = mx->writes();
  for (size_t i = 1; i < w.size(); ++i) EXPECT_TRUE(isKeepAlive(w[i])) << i;
  EXPECT_TRUE(link().IsKeepAliveRunning());
}

TEST_F(Exports, CloseWaitsForTheReceiveThreadOnlyWithinItsBound) {
  auto dev = mx10(false);
  ASSERT_EQ(CAN_Init(0x031C, kMx10Usb, 8), 0u);
  {
    std::lock_guard g(dev->lock);
    dev->ignoreStop = true;
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CAN_Close(), 512u);  // the link could not be stopped cleanly
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 2s);  // it did wait for the thread
  EXPECT_LT(took, 5s);
  EXPECT_EQ(link().GetLinkState(), LinkState::Closed);
  EXPECT_FALSE(driver().linkOpen);
  {
    std::unique_lock lk(dev->lock);
    EXPECT_EQ(dev->closes, 0);  // the late thread still holds its device...
    dev->release = true;
    dev->changed.notify_all();
    // ...and frees it when it ends.
    EXPECT_TRUE(dev->changed.wait_for(lk, 5s, [&] { return dev->closes == 1; }));
  }
  auto next = mx10(false);
  ASSERT_EQ(CAN_Init(0x031C, kMx10Usb, 8), 0u);
  EXPECT_EQ(CAN_Close(), 0u);
}

TEST_F(Exports, UsbOpenFailsWithoutTheFtdiLibrary) {
  uninstallFake();
  tarvox::setFtdiLibraryName("libftdi-not-installed.so.0");
  EXPECT_EQ(CAN_Init(0x031C, 0x00, 8), 512u);
  EXPECT_FALSE(driver().linkOpen);
  tarvox::setFtdiLibraryName("libftdi1.so.2");
}

TEST(LinkLayer, ReadsAndWritesOnlyWhileRunning) {
  auto dev = installFake(false);
  tarvox::Link& l = link();
  tarvox::OpenParams p;
  p.device = "COM1";
  ASSERT_TRUE(l.OpenLink(p));
  EXPECT_EQ(l.GetLinkState(), LinkState::Open);
  dev->feed({')'});  // arrives before the link runs: thrown away
  for (int i = 0; i < 400; ++i) {
    {
      std::lock_guard g(dev->lock);
      if (dev->incoming.empty()) break;
    }
    std::this_thread::sleep_for(1ms);
  }
  std::this_thread::sleep_for(100ms);  // as CAN_Init lets the device settle
  Bytes got;
  EXPECT_FALSE(l.ReadReplyBytes(got, 1, 5000));  // fails at once, no 5 s wait
  EXPECT_FALSE(l.PeekMessageWait(got, 1, 5000));
  EXPECT_FALSE(l.SendBytes({0x2A, 0xFF}, 250));
  EXPECT_EQ(dev->writeCount(), 0u);
  l.SetLinkRunning();
  EXPECT_TRUE(l.CheckLinkRunning());
  EXPECT_TRUE(l.SendBytes({0x2A, 0xFF}, 250));
  dev->feed({'*'});
  ASSERT_TRUE(l.ReadReplyBytes(got, 1, 2000));
  EXPECT_EQ(got, Bytes{'*'});  // only what came while running
  l.StopLink();
  EXPECT_EQ(l.GetLinkState(), LinkState::Closing);
  EXPECT_FALSE(l.CheckLinkRunning());
  EXPECT_FALSE(l.SendBytes({0x2A, 0xFF}, 250));
  EXPECT_TRUE(l.CloseLink());
  EXPECT_EQ(l.GetLinkState(), LinkState::Closed);
  EXPECT_EQ(dev->closes, 1);
  uninstallFake();
}

TEST(CtsWait, Outcomes) {
  int reads = 0;
  EXPECT_FALSE(tarvox::waitForCts([&] { ++reads; return 0; }));
  EXPECT_EQ(reads, 50);
  reads = 0;
  EXPECT_TRUE(tarvox::waitForCts([&] { ++reads; return -1; }));  // no modem lines: ready
  EXPECT_EQ(reads, 1);
  reads = 0;
  EXPECT_TRUE(tarvox::waitForCts([&] { return ++reads >= 3 ? tarvox::kModemCts : 0; }));
  EXPECT_EQ(reads, 3);
}
