// Opening and releasing the link, the waits, ending programming mode and the MX1 address index.
#include "StationFixture.h"

#include "station/Exchange.h"
#include "station/Framing.h"
#include "station/Link.h"
#include "station/Wait.h"
#include "station/modCAN.h"
#include "station/mx1text_proto.h"
#include "station/zimobin_proto.h"

using namespace velkor;

// Checks the serial parameters chosen per station type, then how the shared link is opened,
// counted, used and released. Most tests open the link, set the job in the global state, schedule
// input on the virtual clock and then make a blocking call. The order matters, because opening
// discards waiting input and resets the cancel flag and the sequence number. The last tests cover
// the waits themselves and the CAN module's start values.
TEST(SerialSettings, DefaultsAndConfiguredRates) {
  struct Case {
    int type;
    // 0 selects the type's own rate: IBX gives 2400 with 0 but 19200 when that rate is configured.
    int32_t baud;
    QString settings;
    int handshake;
  } cases[] = {
      {MX1, 0, "9600,N,8,1", 0},    {LI100, 0, "9600,N,8,1", 2},   {LI100V3, 0, "9600,N,8,1", 2},
      {IBX, 0, "2400,N,8,1", 2},    {IBX, 19200, "19200,N,8,1", 2}, {MX1V25, 0, "9600,N,8,1", 2},
      {LIUSB, 0, "57600,N,8,1", 2}, {TAMSMC, 0, "2400,N,8,1", 2},  {MX1BIN, 0, "9600,N,8,1", 2},
      {MX1ULF, 0, "9600,N,8,1", 2}, {LIDP, 0, "57600,N,8,1", 0},
  };
  for (const auto& c : cases) {
    SerialSetup setup;
    ASSERT_TRUE(serialSetupFor(c.type, setup));
    EXPECT_EQ(serialSettings(c.type, c.baud), c.settings) << c.type;
    EXPECT_EQ(setup.handshaking, c.handshake) << c.type;
  }
  SerialSetup none;
  // The MX10 has no serial setup, so callers must check the return value before using the
  // structure.
  EXPECT_FALSE(serialSetupFor(MX10, none));
}

using Link = StationFixture;

TEST_F(Link, OpensOnceCountsUsersAndClosesWithTheLast) {
  auto& s = state();
  s.comBaudrate = 19200;
  ASSERT_EQ(initComm(false), "");
  EXPECT_EQ(s.commCnt, 1);
  EXPECT_TRUE(serial::Comm1().PortOpen());
  EXPECT_EQ(link->line().settings.baud, 19200);
  EXPECT_EQ(link->line().handshaking, 0);
  EXPECT_EQ(serial::Comm1().Settings(), "19200,N,8,1");
  EXPECT_EQ(link->written(), "\r");  // the MX1 gets one carriage return after opening

  s.comBaudrate = 9600;  // a second user does not reconfigure the open port
  ASSERT_EQ(initComm(false), "");
  EXPECT_EQ(s.commCnt, 2);
  EXPECT_EQ(link->line().opens, 1);
  EXPECT_EQ(serial::Comm1().Settings(), "19200,N,8,1");

  // The first release merely lowers the count from 2 to 1; the port has to stay open for the
  // remaining user.
  FinishComm();
  EXPECT_EQ(s.commCnt, 1);
  EXPECT_TRUE(serial::Comm1().PortOpen());
  FinishComm();
  EXPECT_EQ(s.commCnt, 0);
  EXPECT_FALSE(serial::Comm1().PortOpen());
  FinishComm();  // never below 0, no complaint
  EXPECT_EQ(s.commCnt, 0);
}

TEST_F(Link, OpeningClearsCancelAndSequence) {
  auto& s = state();
  velkor::exchange::requestCancel();
  // A leftover number from an earlier job, which must not carry over into the new link.
  s.comSeq = 9;
  ASSERT_EQ(initComm(false), "");
  EXPECT_FALSE(velkor::exchange::comBreak());
  EXPECT_EQ(s.comSeq, 0);
}

TEST_F(Link, OpeningDropsWhatWasWaiting) {
  link->feed("junk", 0);
  ASSERT_EQ(initComm(false), "");
  EXPECT_EQ(serial::Comm1().InBufferCount(), 0);
}

TEST_F(Link, AMissingPortFailsWithStepZeroAndKeepsTheCount) {
  link->line().openFails = true;
  EXPECT_EQ(initComm(false), "Kann Kommunikationsschnittstelle nicht öffnen (0)!");
  EXPECT_EQ(state().commCnt, 0);
  EXPECT_FALSE(serial::Comm1().PortOpen());
}

TEST_F(Link, Mx10WithoutDriverLibraryFailsWith1903) {
  auto& s = state();
  s.comType = MX10IP;
  // The failed open must take back no more than its own count, so 1 has to remain 1.
  s.commCnt = 1;  // a cab holds another count
  EXPECT_EQ(initComm(true), "Kann Kommunikationsschnittstelle nicht öffnen (1903)!");
  EXPECT_EQ(s.commCnt, 1);
}

TEST_F(Link, EndCommWithProgrammingSendsRenAndReOneSecondApart) {
  open();
  // The job kind decides the closing steps: a read ends programming mode with REN and RE, while a
  // main track write does not.
  state().comDo = JobRead;
  pump::Ms renAt = -1;
  const pump::Ms t0 = clock.now();
  // Watch the station's command log at every step of virtual time.
  std::function<void()> watch = [&] {
    // Once REN is seen the watcher stops rescheduling itself, so renAt keeps the first sighting.
    if (station->commands.contains("REN")) {
      renAt = clock.now();
      return;
    }
    at(10, watch);
  };
  // Started before EndComm, which blocks while virtual time and the scheduled events run on.
  at(0, watch);
  EndComm(true);
  const pump::Ms end = clock.now();  // "RE" is the last thing EndComm sends, without a wait after it
  EXPECT_EQ(station->commands, (QList<QByteArray>{"REN", "RE"}));
  EXPECT_GE(renAt - t0, 1000);
  // The watcher looks every 10 ms and may notice REN up to 10 ms late, which shortens the measured
  // gap by that much.
  EXPECT_GE(end - renAt, 1000 - 10);
  EXPECT_EQ(state().commCnt, 0);
  EXPECT_FALSE(serial::Comm1().PortOpen());
}

TEST_F(Link, EndCommWithoutProgrammingSendsNothing) {
  open();
  state().comDo = JobTest;
  EndComm(false);
  EXPECT_TRUE(station->commands.isEmpty());
  EXPECT_EQ(state().commCnt, 0);
}

TEST_F(Link, EndCommAfterMainTrackReportsALockedAddressOnly) {
  auto& s = state();
  open();
  s.comDo = JobWriteMain;
  // Scheduled after opening, since opening would drop a reply that was already waiting.
  link->feed("??\r", 10);
  EndComm(true);
  EXPECT_EQ(boxes.texts(), QStringList{"Adresse gesperrt - Programmierung nicht möglich!"});
  EXPECT_TRUE(station->commands.isEmpty());  // no REN/RE on the main track

  // Without this the message from the first half would still be listed and fail the check below.
  boxes.clear();
  open();
  s.comDo = JobWriteMain;
  link->feed("QN00\r", 10);
  EndComm(true);
  EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(Link, EndCommOnXpressNetStopsWhenResumeIsConfirmed) {
  auto& s = state();
  s.comType = LIUSB;
  open();
  s.comDo = JobRead;
  // First try unanswered; the second is confirmed (LI-USB: two leading bytes are dropped).
  int sends = 0;
  std::function<void()> watch = [&] {
    // A growing write count is the sign that another resume request went out; the confirmation is
    // fed after the second.
    const int now = link->line().writes.size();
    if (now > sends) {
      sends = now;
      // Behind the two leading bytes, the last byte is the XOR of those before it: 61 xor 01 is
      // 60.
      if (sends == 2) link->feed(QByteArray("\xFF\xFE\x61\x01\x60", 5), 5);
    }
    if (sends < 2) at(5, watch);
  };
  at(0, watch);
  EndComm(true);
  // A third write would mean the confirmation was not recognised.
  EXPECT_EQ(link->line().writes.size(), 2);
  // The same checksum rule applies to the request: 21 xor 81 is A0.
  EXPECT_EQ(link->line().writes[0], QByteArray("\xFF\xFE\x21\x81\xA0", 5));
}

TEST_F(Link, EndCommOnXpressNetGivesUpAfterTenTries) {
  auto& s = state();
  s.comType = LIUSB;
  // Keeps the ten unanswered waits short.
  s.comTimeout = 1;
  open();
  s.comDo = JobRead;
  EndComm(true);
  EXPECT_EQ(link->line().writes.size(), 10);
  // The link is released even though the station never confirmed.
  EXPECT_EQ(s.commCnt, 0);
}

TEST_F(Link, EndCommOnMainTrackSendsNoXpressNetResumeButZimoBinaryClose) {
  auto& s = state();
  s.comType = LIUSB;
  open();
  s.comDo = JobWriteMain;
  EndComm(true);
  EXPECT_TRUE(link->line().writes.isEmpty());

  s.comType = MX1BIN;
  s.comTimeout = 1;
  open();
  s.comDo = JobWriteMain;
  // Must follow open(), which sets the sequence to 0; the expected frame below carries the 3.
  s.comSeq = 3;
  EndComm(true);
  ASSERT_EQ(link->line().writes.size(), 1);
  EXPECT_EQ(link->line().writes[0], zimobin::encodeFrame(3, false, QByteArray("\x11\x04\x00", 3)));
}

TEST_F(Link, EndCommOnTheDecoderProgrammerSendsZeroOne) {
  state().comType = LIDP;
  open();
  EndComm(true);
  EXPECT_EQ(link->written(), "01\r");
}

TEST_F(Link, AddrIndexAsksTheMx1ForLongAddressesOnly) {
  open();
  EXPECT_EQ(getAddrIndex(127), 127);
  EXPECT_TRUE(link->line().writes.isEmpty());
  // Address 1000 is 03E8 in hex, which makes the request E03E8; the simulated station answers with
  // index 85 hex.
  EXPECT_EQ(getAddrIndex(1000), 0x85);
  EXPECT_EQ(link->written(), "E03E8\r");
  link->clearWritten();
  EXPECT_EQ(getAddrIndex(128), -1);  // the base unit knows no index (answers 00)
  EXPECT_EQ(link->written(), "E0080\r");

  state().comType = LI100;
  link->clearWritten();
  // Other station types take the address as it is, without any traffic.
  EXPECT_EQ(getAddrIndex(1000), 1000);
  EXPECT_TRUE(link->line().writes.isEmpty());
}

TEST_F(Link, AddrIndexRepliesTable) {
  EXPECT_EQ(mx1text::addrIndexRequest(1000), "E03E8\r");
  EXPECT_EQ(mx1text::addrIndexRequest(128), "E0080\r");
  // The two digits after E are the index and the next four repeat the address. 7F is 127 and is
  // refused, 80 is 128 and is the lowest index accepted, and xx is not hex.
  EXPECT_EQ(mx1text::addrIndexFromReply("E7F03E8\r"), -1);
  EXPECT_EQ(mx1text::addrIndexFromReply("E8003E8\r"), 128);
  EXPECT_EQ(mx1text::addrIndexFromReply("EFF03E8\r"), 255);
  EXPECT_EQ(mx1text::addrIndexFromReply("Exx03E8\r"), -1);
}

TEST_F(Link, AddrIndexAsksTwiceWhenSilentAndKeepsAWrongLengthReply) {
  open();
  station->setMode(::sim::mode::Silent);
  EXPECT_EQ(getAddrIndex(1000), -1);
  EXPECT_EQ(station->commands, (QList<QByteArray>{"E03E8", "E03E8"}));

  station->setMode(::sim::mode::Short);  // four of eight characters
  EXPECT_EQ(getAddrIndex(1000), -1);
  // The partial reply stays for the next exchange instead of being thrown away.
  EXPECT_EQ(serial::Comm1().InBufferCount(), 4);
}

TEST_F(Link, WaitForDataEndsOnDataTimeoutOrCancel) {
  auto& s = state();
  s.comTimeout = 1;
  open();
  pump::Ms t0 = clock.now();
  WaitForData(4);
  // With a time-out of 1 the wait lasts more than one second and at most two.
  EXPECT_GT(elapsedSince(t0), 1000);
  EXPECT_LE(elapsedSince(t0), 2000);

  link->feed("1234", 300);
  t0 = clock.now();
  WaitForData(4);
  EXPECT_EQ(elapsedSince(t0), 300);
  EXPECT_EQ(getBufferCount(), 4);

  t0 = clock.now();
  // Asking for no bytes returns at once, whatever the buffer holds.
  WaitForData(0);
  EXPECT_EQ(elapsedSince(t0), 0);

  // Long enough that the cancel at 700 ms, not the time-out, must end the wait for 100 bytes.
  s.comTimeout = 30;
  at(700, [&] { velkor::exchange::requestCancel(); });
  t0 = clock.now();
  WaitForData(100);
  EXPECT_EQ(elapsedSince(t0), 700);
}

TEST_F(Link, DelaysKeepTheirOwnDeadlines) {
  pump::Ms t0 = clock.now();
  Delay(0);
  // Zero still pauses for 100 ms, whereas a negative value does not wait at all.
  EXPECT_EQ(elapsedSince(t0), 100);
  t0 = clock.now();
  Delay(2);
  EXPECT_EQ(elapsedSince(t0), 2000);
  t0 = clock.now();
  Delay(-1);
  EXPECT_EQ(elapsedSince(t0), 0);

  // A short pause started by an event during a long one does not end the long one early.
  pump::Ms innerEnd = 0;
  // The event fires inside the outer pause: it starts at 100, waits 10 and ends at 110, while the
  // outer pause must still last its full 1000.
  at(100, [&] {
    DelayMsec(10);
    innerEnd = clock.now();
  });
  t0 = clock.now();
  DelayMsec(1000);
  EXPECT_EQ(innerEnd - t0, 110);
  EXPECT_EQ(elapsedSince(t0), 1000);
  EXPECT_TRUE(state().timer2Expired);
}

TEST(CanModule, StartValuesAndRecordLayout) {
  modCAN::setLibrary(nullptr);  // the module as the program starts it
  InitCanModule();
  EXPECT_EQ(modCAN::canType, 0);  // no adapter until the first CanOpen
  EXPECT_EQ(modCAN::canBitrate, 0x031C);
  EXPECT_EQ(modCAN::canDataLen, 8);
  EXPECT_TRUE(modCAN::canVersion.isEmpty());
  EXPECT_EQ(CanOpen(0, 0, 8, 0x031C), kCanNoAdapter);
  // The driver library works on this record's raw memory, so moving the data bytes would break the
  // exchange with it.
  EXPECT_EQ(offsetof(CanMsg, DATA), 6u);
  CanMsg m{};
  EXPECT_EQ(CanRead(m), kCanNoAdapter);
}
