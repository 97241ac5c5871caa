// The MX10 over CAN on the virtual clock, with a recording fake behind the CAN module's five
// library calls: the arguments of CAN_Init, the version status, the messages of the status test,
// CV read and CV write, the shared link and its counting, and the refusals of the library.
// (LAN addresses appear only here: nothing is sent anywhere.)
#include "FamilyFixture.h"

#include <cstring>
#include <deque>
#include <map>

#include "station/Exchange.h"
#include "station/Framing.h"
#include "station/Wait.h"
#include "station/modCAN.h"
#include "station/mx10.h"
#include "tests/sim/mx1text_sim.h"

using namespace velkor;

namespace {

// Exercises the MX10 path from opening the link to CV access by swapping the CAN library for a
// fake. The installed function table forwards to FakeMx10::current, which logs the calls and
// schedules replies on the virtual clock; reads then take those replies from a queue. Tests flip
// the fake's switches to withhold an answer, refuse a call or alter a reply ID. They then compare
// results, messages and timing with the global state, where the user count, network ID and serial
// number live. Pure message and address helpers are checked without a link.
struct Call {
  std::string fn;
  uint32_t a = 0, b = 0, c = 0;
  CanMsg msg{};
};

// Copies LEN bytes, so comparing the result checks the message length as well as its content.
std::vector<uint8_t> dataOf(const CanMsg& m) { return std::vector<uint8_t>(m.DATA, m.DATA + m.LEN); }

// A simulated MX10 behind the five calls: it records every call but CAN_Read, and answers on the
// virtual clock. One at a time (the library's exports are plain functions).
struct FakeMx10 {
  // The captureless lambdas in the table cannot carry an object, so they find the fake here. It
  // must be set before the library is called, as they dereference it unchecked.
  static inline FakeMx10* current = nullptr;

  std::vector<Call> calls;
  std::deque<CanMsg> received;  // what CAN_Read hands out
  // Zero means success. A nonzero initStatus leaves the fake closed, a nonzero writeStatus
  // suppresses the effect of a write, and versionStatus is returned after the text has been filled
  // in.
  uint32_t initStatus = 0, versionStatus = 0, writeStatus = 0;
  bool identifies = true;   // sends its identification after the handshake
  bool answers = true;      // answers status requests and CV reads
  // Upper half of the reply's ID. The default is the read request's 0629 plus 2.
  uint32_t readReplyUpper = 0x062B;
  uint16_t nid = 0x1234;
  uint32_t serial = 0x12345678;
  uint8_t swMajor = 1, swMinor = 5;
  uint16_t build = 42;
  // Address 3 with CV 29 becomes 3 * 65536 + 29 = 196637. A CV that was never set reads as 0,
  // because the lookup inserts a zero entry.
  std::map<uint32_t, uint8_t> cvs;  // addr << 16 | cv
  bool open = false;

  modCAN::Library library{
      [] { return current->close(); }, [](uint32_t a, uint32_t b, uint32_t c) { return current->init(a, b, c); },
      [](CanMsg* m) { return current->read(m); }, [](char* t) { return current->version(t); },
      [](const CanMsg* m) { return current->write(*m); }};

  // Queues a copy of the message after the given time, and does nothing unless the virtual clock
  // is installed.
  void later(pump::Ms ms, CanMsg m) {
    if (auto* vc = dynamic_cast<pump::VirtualClock*>(&pump::clock()))
      vc->scheduleIn(ms, [this, m] {
        // Tested on delivery rather than when scheduled, so a reply that falls due after closing
        // is dropped.
        if (open) received.push_back(m);
      });
  }
  uint32_t init(uint32_t a, uint32_t b, uint32_t c) {
    // Logged before the status check, so refused attempts count as calls too.
    calls.push_back({"CAN_Init", a, b, c});
    if (initStatus != 0) return initStatus;
    open = true;
    // The identification carries the network ID in the lower half of its ID and the serial number
    // with its low byte first: 12345678 hex is sent as 78 56 34 12.
    if (identifies)
      later(20, mx10::message(0x0A020000u | nid, {uint8_t(serial), uint8_t(serial >> 8), uint8_t(serial >> 16),
                                          uint8_t(serial >> 24), 0, 0, 0, 0}));
    return 0;
  }
  uint32_t close() {
    calls.push_back({"CAN_Close"});
    const bool was = open;
    open = false;
    // Unread messages must not turn up after the next open.
    received.clear();
    return was ? 0 : 512;
  }
  // Distinguishes a closed link, 512, from an open one with nothing waiting, 32, so a caller can
  // keep polling on the latter.
  uint32_t read(CanMsg* m) {
    if (!open) return 512;
    if (received.empty()) return 32;
    *m = received.front();
    received.pop_front();
    return 0;
  }
  uint32_t version(char* text) {
    calls.push_back({"CAN_VersionInfo"});
    // Copies without a length, so the caller's buffer needs room for the whole text and its
    // terminating zero.
    std::strcpy(text, "Tarvox driver rel. 2.0, MX10 Ethernet communication");
    return versionStatus;
  }
  uint32_t write(const CanMsg& m) {
    // A refused write is logged as well, so a logged message does not prove that it was accepted.
    calls.push_back({"CAN_Write", 0, 0, 0, m});
    if (writeStatus != 0) return writeStatus;
    // Messages are recognised by the upper half of the ID alone: 062986C2 counts as 0629.
    const uint32_t up = m.ID >> 16;
    const uint8_t* d = m.DATA;
    // The reply puts the minor version before the major one and sends the build low byte first, so
    // 42 travels as 2A 00.
    if (answers && up == 0x0820)
      later(10, mx10::message(0x08220000u | nid, {d[0], d[1], swMinor, swMajor, uint8_t(build), uint8_t(build >> 8), 0, 0}));
    // Address and CV arrive low byte first: FF 27 is 10239 and 00 04 is 1024. The value is the
    // ninth byte. A write is stored without any reply, even when answers is off.
    if (up == 0x062D) cvs[uint32_t(d[2] | d[3] << 8) << 16 | uint32_t(d[4] | d[5] << 8)] = d[8];
    if (answers && up == 0x0629) {
      // The value is fetched when the request comes in, so a write during the 30 ms before
      // delivery does not change the reply.
      const uint8_t v = cvs[uint32_t(d[2] | d[3] << 8) << 16 | uint32_t(d[4] | d[5] << 8)];
      later(30, mx10::message(readReplyUpper << 16 | nid, {d[0], d[1], d[2], d[3], d[4], d[5], v}));
    }
    return 0;
  }

  // Returns copies in call order, so an index into the result is the position in time.
  std::vector<Call> named(const std::string& fn) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.fn == fn) out.push_back(c);
    return out;
  }
  // Matches the complete 32-bit ID, unlike write(), which looks at the upper half.
  std::vector<CanMsg> writes(uint32_t id) const {
    std::vector<CanMsg> out;
    for (const Call& c : named("CAN_Write"))
      if (c.msg.ID == id) out.push_back(c.msg);
    return out;
  }
};

}  // namespace

// Gives a test both transports: the simulated MX1 on the serial line and the fake MX10 behind the
// CAN module. Tests start with the MX10 over Ethernet selected and switch comType where they need
// the other.
class Mx10 : public FamilyFixture<::sim::Mx1TextStation> {
 protected:
  void SetUp() override {
    use(MX1, std::make_shared<::sim::Mx1TextStation>());  // a serial station on COM2 for the mixed cases
    auto& s = state();
    // Has to come after use(), which was given the MX1 as station type.
    s.comType = MX10IP;
    s.comIP = "192.168.001.010";
    // Set before the table is installed, so the table never points at a missing fake.
    FakeMx10::current = &mx10;
    modCAN::setLibrary(&mx10.library);
  }
  void TearDown() override {
    // The table goes first, while current is still valid; clearing the pointer earlier would leave
    // callable functions with nothing behind them.
    modCAN::setLibrary(nullptr);
    FakeMx10::current = nullptr;
    FamilyFixture::TearDown();
  }
  FakeMx10 mx10;
};

TEST(Mx10Messages, AsTheStationTakesThem) {
  const CanMsg read = mx10::readRequest(0x1234, 3, 29);
  EXPECT_EQ(read.ID, 0x062986C2u);
  EXPECT_EQ(read.MSGTYPE, 2);
  // The network ID goes high byte first, 12 34, but address and CV go low byte first: 3 is 03 00
  // and 29 is 1D 00.
  EXPECT_EQ(dataOf(read), (std::vector<uint8_t>{0x12, 0x34, 0x03, 0x00, 0x1D, 0x00, 0x00}));
  const CanMsg write = mx10::writeRequest(0x1234, 10239, 1024, 0x80);
  EXPECT_EQ(write.ID, 0x062D86C2u);
  EXPECT_EQ(write.LEN, 9);
  // 10239 is 27FF hex and 1024 is 0400, hence FF 27 and 00 04. Two zero bytes separate the CV from
  // the value.
  EXPECT_EQ(dataOf(write), (std::vector<uint8_t>{0x12, 0x34, 0xFF, 0x27, 0x00, 0x04, 0x00, 0x00, 0x80}));
  EXPECT_EQ(write.DATA[8], 0x80);  // the ninth data byte: offset 14 of the record
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&write)[14], 0x80);
  EXPECT_EQ(dataOf(mx10::statusRequest(0x1234)), (std::vector<uint8_t>{0x12, 0x34, 0x02, 0x00}));
  // The network ID is a signed 16-bit number; -2 must keep its bit pattern FFFE.
  EXPECT_EQ(dataOf(mx10::progModeMessage(-2, 1, 2)), (std::vector<uint8_t>{0xFF, 0xFE, 0x01, 0x02}));

  struct Reply {
    uint32_t id;
    bool accepted;
  } replies[] = {{0x062B0000, true}, {0x062CFFFF, true}, {0x062A86C2, false}, {0x062D1234, false}, {0x0629ABCD, false}};
  // The upper half must be the request's plus 2 or 3, and the lower half is ignored. Plus 1, plus
  // 4 and the request itself are refused.
  for (const auto& r : replies) EXPECT_EQ(mx10::isReplyTo(0x062986C2, r.id), r.accepted) << std::hex << r.id;

  struct Serial {
    std::initializer_list<uint8_t> bytes;
    uint32_t value;
  } serials[] = {{{0x78, 0x56, 0x34, 0x12}, 305419896u}, {{0xFF, 0xFF, 0xFF, 0xFF}, 4294967295u}};
  // The second case needs an unsigned result; as a signed number it would come out as -1.
  for (const auto& s : serials) EXPECT_EQ(mx10::serialNumber(mx10::message(0x0A021234, s.bytes)), s.value);
}

TEST(Mx10Messages, StatusText) {
  struct Case {
    int comType;
    std::initializer_list<uint8_t> data;  // bytes 0..5 of the reply
    QString text;
  } cases[] = {
      {MX10IP, {0x12, 0x34, 0x05, 0x01, 0x2A, 0x00}, "MX10 Ser. Nr. 305419896\r\nEthernet\r\nSW Vers. 1.5.0042"},
      {MX10, {0, 0, 0x00, 0x02, 0x07, 0x00}, "MX10 Ser. Nr. 305419896\r\nUSB\r\nSW Vers. 2.0.0007"},
      {MX10, {0, 0, 0x0A, 0x03, 0x10, 0x27}, "MX10 Ser. Nr. 305419896\r\nUSB\r\nSW Vers. 3.10.10000"},
  };
  // Byte 3 is the major version and byte 2 the minor. The build is padded to at least four digits:
  // 2A 00 gives 0042, while 10 27 is 2710 hex and gives 10000.
  for (const auto& c : cases)
    EXPECT_EQ(mx10::statusText(c.comType, 305419896u, mx10::recordBytes(mx10::message(0x08221234, c.data))), c.text);
  EXPECT_EQ(mx10::statusText(MX10, 1, QByteArray()), "Keine Antwort vom Basisgerät!");
}

TEST(Mx10Messages, WordAndByteHelpers) {
  struct Case {
    int32_t v;
    // The words are signed, so the low word of 65535 is -1. The byte helpers look at the low word
    // alone, which is why 65536 yields two zero bytes.
    int16_t loWord, hiWord;
    uint8_t loByte, hiByte;
  } cases[] = {
      {65535, -1, 0, 0xFF, 0xFF},
      {65536, 0, 1, 0x00, 0x00},
      {0x1234, 0x1234, 0, 0x34, 0x12},
      {-1, -1, -1, 0xFF, 0xFF},
      {static_cast<int32_t>(0x0A0286C2u), static_cast<int16_t>(0x86C2), 0x0A02, 0xC2, 0x86},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoWord(c.v), c.loWord) << c.v;
    EXPECT_EQ(HiWord(c.v), c.hiWord) << c.v;
    EXPECT_EQ(LoByte(c.v), c.loByte) << c.v;
    EXPECT_EQ(HiByte(c.v), c.hiByte) << c.v;
  }
}

TEST(Mx10Address, FourOctetsOrNothing) {
  struct Case {
    const char* text;
    bool ok;
    // Leading zeros are decimal padding, so 010 is 10 and not octal 8. An octet has one to three
    // digits and is at most 255; 0010 is refused for its length, though its value would fit.
    std::array<uint8_t, 4> ip;
  } cases[] = {
      {"192.168.001.010", true, {192, 168, 1, 10}}, {"192.168.1.10", true, {192, 168, 1, 10}},
      {"127.0.0.1", true, {127, 0, 0, 1}},          {"255.255.255.255", true, {255, 255, 255, 255}},
      {"192.168.1", false, {}},                     {"300.1.1.1", false, {}},
      {"192.168.1.10.5", false, {}},                {"192.168..10", false, {}},
      {"192.168.1.0010", false, {}},                {"192.168.1.-1", false, {}},
      {" 192.168.1.10", false, {}},                 {"", false, {}},
  };
  for (const auto& c : cases) {
    std::array<uint8_t, 4> ip{};
    EXPECT_EQ(parseComIP(c.text, ip), c.ok) << c.text;
    // Nothing is required of the output array when the text is refused.
    if (c.ok) {
      EXPECT_EQ(ip, c.ip) << c.text;
    }
  }
}

TEST_F(Mx10, InitArgumentsByLink) {
  auto& s = state();
  struct Case {
    int comType;
    int port;
    const char* ip;
    QString result;               // of initComm
    // For Ethernet the address is split over two arguments: 192.168 becomes C0A8 and 1.10 becomes
    // 010A, whether or not the text is padded.
    uint32_t a, b, c;             // CAN_Init's arguments when it is called
  } cases[] = {
      {MX10, 3, "", "", 0x031C, 0xD3, 8},
      {MX10IP, 3, "192.168.001.010", "", 0xC0A8, 0xD0, 0x010A},
      {MX10IP, 3, "192.168.1.10", "", 0xC0A8, 0xD0, 0x010A},
      {MX10IP, 3, "192.168.1", "Kann Kommunikationsschnittstelle nicht öffnen (4096)!", 0, 0, 0},
      {MX10IP, 3, "300.1.1.1", "Kann Kommunikationsschnittstelle nicht öffnen (4096)!", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ip);
    mx10.calls.clear();
    s.comType = static_cast<int16_t>(c.comType);
    s.comPort = static_cast<int16_t>(c.port);
    s.comIP = c.ip;
    EXPECT_EQ(initComm(false), c.result);
    const auto inits = mx10.named("CAN_Init");
    if (c.result.isEmpty()) {
      ASSERT_EQ(inits.size(), 1u);
      EXPECT_EQ(inits[0].a, c.a);
      EXPECT_EQ(inits[0].b, c.b);
      EXPECT_EQ(inits[0].c, c.c);
      EXPECT_EQ(s.MX10NID, 0x1234);
      EXPECT_EQ(s.MX10Serial, 305419896u);
      EXPECT_EQ(modCAN::canVersion, "Tarvox driver rel. 2.0, MX10 Ethernet communication");
      FinishComm();
      EXPECT_EQ(mx10.named("CAN_Close").size(), 1u);
      // The last release also clears the identity, so a later link cannot work with an old network
      // ID.
      EXPECT_EQ(s.MX10NID, 0);
      EXPECT_EQ(s.MX10Serial, 0u);
    } else {
      // A malformed address is refused before the library is touched, so there is nothing to close
      // either.
      EXPECT_TRUE(mx10.calls.empty());
    }
    EXPECT_EQ(s.commCnt, 0);
  }
}

TEST_F(Mx10, VersionStatus16IsAcceptedOthersCloseAndFail) {
  auto& s = state();
  mx10.versionStatus = 16;
  ASSERT_EQ(initComm(false), "");
  EXPECT_EQ(s.commCnt, 1);
  FinishComm();

  mx10.calls.clear();
  mx10.versionStatus = 9216;
  EXPECT_EQ(initComm(false), "Kann Kommunikationsschnittstelle nicht öffnen (9216)!");
  // CAN_Init had already succeeded when the version check failed, so the open has to be undone.
  EXPECT_EQ(mx10.named("CAN_Close").size(), 1u);
  EXPECT_FALSE(mx10.open);
  EXPECT_EQ(s.commCnt, 0);

  mx10.calls.clear();
  mx10.versionStatus = 0;
  mx10.initStatus = 10240;  // nobody answered the handshake: the library closed it itself
  EXPECT_EQ(initComm(false), "Kann Kommunikationsschnittstelle nicht öffnen (10240)!");
  EXPECT_TRUE(mx10.named("CAN_Close").empty());
  EXPECT_EQ(s.commCnt, 0);
}

TEST_F(Mx10, NoLibraryCallsBeforeTheFirstOpen) {
  CanMsg m{};
  EXPECT_EQ(modCAN::canType, 0);
  EXPECT_EQ(CanWrite(m), kCanNoAdapter);
  EXPECT_EQ(CanRead(m), kCanNoAdapter);
  EXPECT_EQ(CanClose(), kCanNoAdapter);
  EXPECT_EQ(CanOpen(3, 1, 8, 0x031C), kCanNoAdapter);  // no library for other adapters
  EXPECT_EQ(CanOpen(9, 1, 8, 0x031C), kCanNoAdapter);
  EXPECT_EQ(CanWrite(m), kCanNoAdapter);
  // The module answers these calls itself; with no adapter chosen, none may reach the installed
  // library.
  EXPECT_TRUE(mx10.calls.empty());
}

TEST_F(Mx10, SilentStationFailsWith1901AfterTheTimeout) {
  auto& s = state();
  mx10.identifies = false;
  s.commCnt = 1;  // a cab holds the serial link
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(initComm(true), "Kann Kommunikationsschnittstelle nicht öffnen (1901)!");
  // The identification is awaited for more than 2 and at most 3 seconds.
  EXPECT_GT(elapsedSince(t0), 2000);
  EXPECT_LE(elapsedSince(t0), 3000 + 1000);  // the wait, and the second of EndComm
  EXPECT_EQ(s.commCnt, 1);
  // The library did open, so the link is closed although the station never identified itself.
  EXPECT_EQ(mx10.named("CAN_Close").size(), 1u);
  // Programming mode is neither requested nor ended, as the open failed before that step.
  EXPECT_TRUE(mx10.writes(mx10::kProgModeId).empty());
}

TEST_F(Mx10, StatusTestSendsFourRequestsAndShowsTheStation) {
  runTestJob();
  EXPECT_EQ(label(), "MX10 Ser. Nr. 305419896\r\nEthernet\r\nSW Vers. 1.5.0042");
  const auto requests = mx10.writes(mx10::kStatusRequestId);
  ASSERT_EQ(requests.size(), 4u);  // also though the first one was answered
  for (const CanMsg& r : requests) EXPECT_EQ(dataOf(r), (std::vector<uint8_t>{0x12, 0x34, 0x02, 0x00}));
  EXPECT_EQ(mx10.named("CAN_Close").size(), 1u);
  EXPECT_EQ(state().commCnt, 0);
}

TEST_F(Mx10, StatusTestWithoutAnswerSaysSo) {
  mx10.answers = false;
  runTestJob();
  EXPECT_EQ(label(), "Keine Antwort vom Basisgerät!");
  EXPECT_EQ(mx10.writes(mx10::kStatusRequestId).size(), 8u);  // four, and four more
}

TEST_F(Mx10, ReadAcceptsPlusTwoAndPlusThreeOnly) {
  mx10.cvs[3u << 16 | 29] = 14;
  struct Case {
    uint32_t upper;
    int16_t result;
  } cases[] = {{0x062B, 14}, {0x062C, 14}, {0x062A, StationResult::NoAnswer}, {0x062D, StationResult::NoAnswer}};
  for (const auto& c : cases) {
    mx10.readReplyUpper = c.upper;
    ASSERT_EQ(initComm(true), "");
    // The station does reply in the last two cases, but under an ID that does not belong to the
    // request, which counts as no answer.
    EXPECT_EQ(ReadCV(29, 3), c.result) << std::hex << c.upper;
    FinishComm();
  }
  EXPECT_EQ(label(), kTextNoOrWrongAnswer);
}

TEST_F(Mx10, ReadAndWriteMessagesAndTheirResults) {
  auto& s = state();
  s.comDo = JobWriteProg;
  ASSERT_EQ(initComm(true), "");
  const auto progMode = mx10.writes(mx10::kProgModeId);
  ASSERT_EQ(progMode.size(), 1u);
  // The last byte is 2 when programming begins and 0 when EndComm ends it, as checked below.
  EXPECT_EQ(dataOf(progMode[0]), (std::vector<uint8_t>{0x12, 0x34, 0x01, 0x02}));

  EXPECT_EQ(WriteCV(1024, 0x80, 10239, ProgDirect), 0x80);
  const auto writes = mx10.writes(mx10::kWriteRequestId);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(dataOf(writes[0]), (std::vector<uint8_t>{0x12, 0x34, 0xFF, 0x27, 0x00, 0x04, 0x00, 0x00, 0x80}));
  // The station sends no reply to a write, so the record holds the write message itself.
  EXPECT_EQ(lastCanReply().ID, mx10::kWriteRequestId);

  const pump::Ms t0 = clock.now();
  EXPECT_EQ(ReadCV(1024, 10239), 0x80);
  EXPECT_EQ(elapsedSince(t0), 200 + 30);  // the two pauses, then the reply
  EXPECT_EQ(dataOf(mx10.writes(mx10::kReadRequestId).at(0)),
            (std::vector<uint8_t>{0x12, 0x34, 0xFF, 0x27, 0x00, 0x04, 0x00}));

  EndComm(true);
  const auto ends = mx10.writes(mx10::kProgModeId);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(dataOf(ends[1]), (std::vector<uint8_t>{0x12, 0x34, 0x01, 0x00}));
  EXPECT_EQ(s.commCnt, 0);
}

TEST_F(Mx10, AReadWithoutAnswerIsSentTwiceAndEndsInTime) {
  mx10.answers = false;
  ASSERT_EQ(initComm(true), "");
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(ReadCV(8, 3), StationResult::NoAnswer);
  EXPECT_EQ(mx10.writes(mx10::kReadRequestId).size(), 2u);
  // Both attempts take 200 ms of pauses and a wait of 2 to 3 seconds, with one more second on top:
  // 5400 to 7400 ms in total.
  EXPECT_GT(elapsedSince(t0), 2 * (2000 + 200) + 1000);
  EXPECT_LE(elapsedSince(t0), 2 * (3000 + 200) + 1000);
  EXPECT_EQ(label(), kTextNoOrWrongAnswer);

  // Past the 200 ms of pauses, so the cancel strikes during the wait for the reply.
  cancelAt(500);
  EXPECT_EQ(ReadCV(8, 3), StationResult::Cancelled);
  velkor::exchange::clearCancel();
  FinishComm();
}

TEST_F(Mx10, ARefusedRequestIsAFailureAtOnce) {
  auto& s = state();
  mx10.cvs[3u << 16 | 8] = 145;
  ASSERT_EQ(initComm(true), "");
  ASSERT_EQ(ReadCV(8, 3), 145);  // lastCanReply now holds an old reply
  mx10.writeStatus = CAN_NOT_WRITTEN;
  pump::Ms t0 = clock.now();
  EXPECT_EQ(ReadCV(8, 3), StationResult::NoAnswer);
  EXPECT_EQ(elapsedSince(t0), 200);  // the pauses before the request, no wait after it
  t0 = clock.now();
  EXPECT_EQ(WriteCV(8, 10, 3, ProgDirect), StationResult::NoAnswer);
  EXPECT_EQ(elapsedSince(t0), 200);
  FinishComm();

  // The status test builds no text from an old reply either.
  lastCanReply() = mx10::message(0x08221234, {0, 0, 5, 1, 42, 0});
  // The library still refuses writes here. The planted record is a well-formed status reply, so a
  // version text on the label would mean that old data was used.
  runTestJob();
  EXPECT_EQ(label(), "Keine Antwort vom Basisgerät!");
  EXPECT_EQ(s.commCnt, 0);
}

TEST_F(Mx10, UsersShareOneLink) {
  auto& s = state();
  mx10.cvs[3u << 16 | 7] = 35;
  ASSERT_EQ(initComm(false), "");  // a cab holds the link
  EXPECT_EQ(s.MX10NID, 0x1234);

  runTestJob();
  EXPECT_EQ(label(), "MX10 Ser. Nr. 305419896\r\nEthernet\r\nSW Vers. 1.5.0042");
  EXPECT_EQ(s.commCnt, 1);
  EXPECT_EQ(s.MX10NID, 0x1234);

  s.comDo = JobRead;
  ASSERT_EQ(initComm(true), "");  // a read run: asks for programming mode again
  // Neither the cab's open nor the test job asked for programming mode, so this is the first such
  // message.
  EXPECT_EQ(mx10.writes(mx10::kProgModeId).size(), 1u);
  EXPECT_EQ(ReadCV(7, 3), 35);
  EndComm(true);
  // The second message ends programming mode, while the count shows the cab still holding the
  // link.
  EXPECT_EQ(mx10.writes(mx10::kProgModeId).size(), 2u);
  EXPECT_EQ(s.commCnt, 1);
  EXPECT_EQ(s.MX10Serial, 305419896u);

  // Three users came and went over a single CAN_Init, and CAN_Close waits for the last of them.
  EXPECT_EQ(mx10.named("CAN_Init").size(), 1u);
  EXPECT_TRUE(mx10.named("CAN_Close").empty());
  FinishComm();  // the cab closes
  EXPECT_EQ(mx10.named("CAN_Close").size(), 1u);
  EXPECT_EQ(s.MX10NID, 0);
  EXPECT_EQ(s.commCnt, 0);
}

TEST_F(Mx10, OtherSettingsAreRefusedWhileTheLinkIsOpen) {
  auto& s = state();
  mx10.cvs[3u << 16 | 7] = 35;
  ASSERT_EQ(initComm(false), "");
  // Compared after the loop to show that the refusals never reached the library.
  const size_t callsBefore = mx10.calls.size();
  struct Case {
    int comType;
    int port;
    const char* ip;
  } others[] = {{MX10, 3, "192.168.001.010"}, {MX10IP, 2, "192.168.001.011"}};
  for (const auto& o : others) {
    s.comType = static_cast<int16_t>(o.comType);
    s.comPort = static_cast<int16_t>(o.port);
    s.comIP = o.ip;
    EXPECT_EQ(initComm(true), "Kann Kommunikationsschnittstelle nicht öffnen (512)!");
    // A refused user must not be counted, or the cab's release would no longer close the link.
    EXPECT_EQ(s.commCnt, 1);
  }
  EXPECT_EQ(mx10.calls.size(), callsBefore);

  // The same address, plain instead of padded, is the same link.
  s.comType = MX10IP;
  s.comIP = "192.168.1.10";
  ASSERT_EQ(initComm(true), "");
  EXPECT_EQ(ReadCV(7, 3), 35);
  // Two users hold the link, so it takes two releases to reach the single CAN_Close.
  FinishComm();
  FinishComm();
  EXPECT_EQ(mx10.named("CAN_Init").size(), 1u);
  EXPECT_EQ(mx10.named("CAN_Close").size(), 1u);
}

TEST_F(Mx10, EachUserReleasesTheTransportItTook) {
  auto& s = state();
  ASSERT_EQ(initComm(false), "");  // a cab on the MX10
  // The options dialog's test on an MX1 in between: its port is closed again afterwards.
  s.comType = MX1;
  ASSERT_EQ(initComm(false), "");
  EXPECT_TRUE(serial::Comm1().PortOpen());
  // Releases the serial port the test took and leaves the cab's CAN link alone.
  EndComm(false);
  EXPECT_FALSE(serial::Comm1().PortOpen());
  EXPECT_TRUE(mx10.named("CAN_Close").empty());
  EXPECT_EQ(s.commCnt, 1);

  // The station type changed for good while the cab still holds the CAN link: its release
  // still closes the link it took.
  FinishComm();
  // comType still says MX1 here, so the release must go by the transport actually held, not by the
  // current setting.
  EXPECT_EQ(mx10.named("CAN_Close").size(), 1u);
  EXPECT_EQ(s.commCnt, 0);

  // And the other way round: a serial holder, an MX10 test.
  ASSERT_EQ(initComm(false), "");
  s.comType = MX10IP;
  ASSERT_EQ(initComm(false), "");
  FinishComm();
  // The log is not cleared in between, so this is the first half's close plus the one just made.
  EXPECT_EQ(mx10.named("CAN_Close").size(), 2u);
  EXPECT_TRUE(serial::Comm1().PortOpen());
  s.comType = MX1;
  FinishComm();
  EXPECT_FALSE(serial::Comm1().PortOpen());
  EXPECT_EQ(s.commCnt, 0);
}
