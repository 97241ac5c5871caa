// Zimo binary frames as the senders build and read them, the XpressNet and P50X senders and the
// word/byte helpers.
#include "StationFixture.h"

#include "station/Exchange.h"
#include "station/Framing.h"
#include "station/Wait.h"
#include "station/bytes.h"
#include "station/zimobin_proto.h"

using namespace velkor;

// On the wire a frame is the start pair 01 01, then sequence, type, body and check byte, all
// stuffed, then a bare end byte 17. Stuffing puts 0x10 in front of 0x01, 0x10 and 0x17 and flips
// bit 0x20 of the byte itself, so type 0x10 goes out as 10 30 and content cannot be mistaken for a
// marker.
TEST(ZbinFrame, BuildsAndStuffs) {
  struct Case {
    uint8_t seq;
    bool flag;
    QByteArray body;
    QByteArray wire;
  } cases[] = {
      {0, false, bytes({0x00}), bytes({0x01, 0x01, 0x00, 0x10, 0x30, 0x00, 0x3E, 0x17})},
      // sequence number and body bytes 0x01 are stuffed
      {1, false, bytes({0x11, 0x04, 0x01}), bytes({0x01, 0x01, 0x10, 0x21, 0x10, 0x30, 0x11, 0x04, 0x10, 0x21, 0xB8, 0x17})},
      // flag: type 0x50; sequence 0xFF
      {0xFF, true, bytes({0x13, 0x01, 0x00, 0x1D}), bytes({0x01, 0x01, 0xFF, 0x50, 0x13, 0x10, 0x21, 0x00, 0x1D, 0xEE, 0x17})},
      // 0x10 and 0x17 in the content
      {0x10, false, bytes({0x17}), bytes({0x01, 0x01, 0x10, 0x30, 0x10, 0x30, 0x10, 0x37, 0x6A, 0x17})},
      // a check byte of 0x17 is stuffed after it was computed
      {0x77, false, bytes({0x02}), bytes({0x01, 0x01, 0x77, 0x10, 0x30, 0x02, 0x10, 0x37, 0x17})},
  };
  // Compared as hex text, so that a mismatch prints readable bytes.
  for (const auto& c : cases)
    EXPECT_EQ(zimobin::encodeFrame(c.seq, c.flag, c.body).toHex(' '), c.wire.toHex(' ')) << int(c.seq);
}

// All 256 values go through, so both the three escaped bytes and those that must pass unchanged
// are covered.
TEST(ZbinFrame, UnstuffUndoesStuff) {
  QByteArray all;
  for (int i = 0; i < 256; ++i) all.append(char(i));
  EXPECT_EQ(zimobin::unstuff(zimobin::stuff(all)), all);
}

// The parser takes the frame without its start pair. Its data is the code byte followed by the
// payload; the header bytes after the code and the check byte are dropped, so 13 00 AA BB 6A gives
// 13 AA BB.
TEST(ZbinParse, ShortAndLongHeaders) {
  // short header: seq, type, code, 1 header byte, data..., crc, end
  ZbinReply r = zbinParse(bytes({0x05, 0x10, 0x30, 0x13, 0x00, 0xAA, 0xBB, 0x6A, 0x17}));
  ASSERT_TRUE(r.valid);
  EXPECT_EQ(r.seq, 0x05);
  EXPECT_EQ(r.data, bytes({0x13, 0xAA, 0xBB}));
  // long header (bit 7 of the type): two header bytes after the code, three bytes at the end
  r = zbinParse(bytes({0x06, 0x90, 0x13, 0x00, 0x00, 0xAA, 0xBB, 0x00, 0x9D, 0x17}));
  ASSERT_TRUE(r.valid);
  EXPECT_EQ(r.data, bytes({0x13, 0xAA, 0xBB}));
  // a stuffed data byte counts once
  r = zbinParse(bytes({0x05, 0x10, 0x30, 0x13, 0x00, 0x10, 0x21, 0xD3, 0x17}));
  ASSERT_TRUE(r.valid);
  EXPECT_EQ(r.data, bytes({0x13, 0x01}));
}

TEST(ZbinParse, RefusesBrokenFrames) {
  EXPECT_FALSE(zbinParse(bytes({0x05, 0x10, 0x13, 0x00, 0x99})).valid);  // no end marker
  // Unstuffed, this is only 05 10 13 17, with no room for a header byte and a check byte.
  const ZbinReply tooShort = zbinParse(bytes({0x05, 0x10, 0x30, 0x13, 0x17}));
  EXPECT_FALSE(tooShort.valid);
  EXPECT_TRUE(tooShort.hasSeq);  // start and end found: the sequence number is taken
  EXPECT_FALSE(zbinParse(bytes({0x05, 0x90, 0x13, 0x00, 0x00, 0x17})).valid);  // long header needs 8
  // A check byte that does not match: a corrupted value is no answer, the sequence still counts.
  const ZbinReply badCrc = zbinParse(bytes({0x05, 0x10, 0x30, 0x13, 0x00, 0xAA, 0xBB, 0x6B, 0x17}));
  EXPECT_FALSE(badCrc.valid);
  EXPECT_TRUE(badCrc.hasSeq);
  EXPECT_TRUE(badCrc.data.isEmpty());
}

TEST(Words, LowAndHighParts) {
  EXPECT_EQ(LoWord(0x12345678), 0x5678);
  EXPECT_EQ(HiWord(0x12345678), 0x1234);
  // The word halves are signed 16-bit values, so FFFF reads as -1; the byte halves below are
  // unsigned and stay within 0 to 255.
  EXPECT_EQ(LoWord(static_cast<int32_t>(0x0000FFFF)), -1);
  EXPECT_EQ(HiWord(-1), -1);
  EXPECT_EQ(LoByte(0x12345678), 0x78);
  // The high byte is the upper half of the low word, not the top byte of the 32-bit value.
  EXPECT_EQ(HiByte(0x12345678), 0x56);
  EXPECT_EQ(HiByte(-1), 0xFF);
}

TEST(HexField, ReadsUpToTheFirstNonHexCharacter) {
  // The start position counts from 1: characters 7 and 8 are the second "2A".
  EXPECT_EQ(hexField("QN002A2A\r", 7, 2), 0x2A);
  EXPECT_EQ(hexField("ZE2\r", 2, 2), 0xE2);
  EXPECT_EQ(hexField("Z3x\r", 2, 2), 3);
  EXPECT_EQ(hexField("ZxE\r", 2, 2), 0);
  // A field that starts past the end of the text gives 0, as one without a hex digit does.
  EXPECT_EQ(hexField("Z", 2, 2), 0);
  EXPECT_EQ(hexText(5), "05");
  // Two digits are the minimum width, not a limit: 300 is 12C.
  EXPECT_EQ(hexText(300), "12C");
}

using Senders = StationFixture;

TEST_F(Senders, ZbinSendAdvancesTheSequenceAndWrapsAt255) {
  auto& s = state();
  s.comType = MX1BIN;
  open();
  s.comSeq = 255;
  zbinSend(bytes({0x00}), false);
  ASSERT_EQ(link->line().writes.size(), 1);
  // Byte 2 follows the start pair. The frame carries the number from before the step, and 255 then
  // becomes 0.
  EXPECT_EQ(static_cast<uint8_t>(link->line().writes[0][2]), 0xFF);
  EXPECT_EQ(s.comSeq, 0);
  zbinSend(bytes({0x00}), false);
  EXPECT_EQ(s.comSeq, 1);
}

TEST_F(Senders, ZbinSendOnAClosedPortSendsNothing) {
  auto& s = state();
  s.comSeq = 7;
  zbinSend(bytes({0x00}), false);
  EXPECT_TRUE(link->line().writes.isEmpty());
  // A frame that was not sent uses up no sequence number.
  EXPECT_EQ(s.comSeq, 7);
}

TEST_F(Senders, ZbinReceiveFindsUnstuffsAndStrips) {
  open();
  // The payload byte 0x17 travels as 10 37, so the search for the end marker does not stop at it.
  link->feed(bytes({0x01, 0x01, 0x09, 0x10, 0x30, 0x13, 0x00, 0x10, 0x37, 0xB2, 0x17}), 100);
  EXPECT_EQ(zbinReceive(0, 2), bytes({0x13, 0x17}));
  EXPECT_EQ(state().comMX1Seq, 9);
  // The whole frame is taken from the input, so nothing of it is left for the next receive.
  EXPECT_EQ(serial::Comm1().InputLen(), 0);
}

TEST_F(Senders, ZbinReceiveRejectsAWrongCheckByte) {
  open();
  // The frame of the test above with sequence 0A instead of 09 but the old check byte B2, which
  // therefore no longer fits.
  link->feed(bytes({0x01, 0x01, 0x0A, 0x10, 0x30, 0x13, 0x00, 0x10, 0x37, 0xB2, 0x17}), 100);
  EXPECT_EQ(zbinReceive(0, 2), QByteArray());
  EXPECT_EQ(state().comMX1Seq, 0x0A);  // start and end were found
}

TEST_F(Senders, ZbinReceiveEndsAStreamWithoutEndMarkerAfterTheTimeout) {
  auto& s = state();
  s.comTimeout = 2;
  open();
  link->feed(bytes({0x01, 0x01, 0x09, 0x10, 0x30}), 10);
  // the station keeps sending bytes that never end the frame
  for (int i = 1; i <= 100; ++i) link->feed(bytes({0x55}), 10 + 500 * i);
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(zbinReceive(0, 2), QByteArray());
  // Incoming bytes must not restart the time-out: they arrive every 500 ms, so a restarted wait
  // would last for the 50 s of the feed.
  EXPECT_LE(elapsedSince(t0), 3600);
}

TEST_F(Senders, ZbinReceiveEndsOnCancel) {
  open();
  link->feed(bytes({0x01, 0x01, 0x09, 0x10, 0x30}), 10);
  for (int i = 1; i <= 100; ++i) link->feed(bytes({0x55}), 10 + 500 * i);
  // Bytes are still arriving at this point, so the cancel has to be noticed in the middle of a
  // frame, not just while the line is silent.
  at(1200, [&] { velkor::exchange::requestCancel(); });
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(zbinReceive(0, 2), QByteArray());
  EXPECT_LE(elapsedSince(t0), 1600);
}

TEST_F(Senders, ZbinReceiveGivesUpWithoutStartPairInTheFirstFiveBytes) {
  open();
  // Five zeros push the start pair to the sixth and seventh bytes.
  link->feed(bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x09, 0x10, 0x13, 0x00, 0x55, 0x17}), 10);
  EXPECT_EQ(zbinReceive(0, 2), QByteArray());
}

TEST_F(Senders, ZbinReceiveWaitsThirtySecondsForTheFirstBytes) {
  auto& s = state();
  s.comTimeout = 2;
  open();
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(zbinReceive(0, 2), QByteArray());
  EXPECT_GT(elapsedSince(t0), 30000);
  EXPECT_LE(elapsedSince(t0), 31000);
  // The long first wait must leave the configured time-out as it was.
  EXPECT_EQ(s.comTimeout, 2);
}

TEST_F(Senders, LnzSendOnLiUsbPrefixesTheFrame) {
  state().comType = LIUSB;
  open();
  // The caller supplies the check byte, here 21 xor 81 = A0; the sender adds just the prefix FF
  // FE.
  lnzSend(bytes({0x21, 0x81, 0xA0}));
  EXPECT_EQ(link->written(), bytes({0xFF, 0xFE, 0x21, 0x81, 0xA0}));
}

TEST_F(Senders, LnzSendOnLi100PulsesRtsAndWaitsForCts) {
  state().comType = LI100;
  open();
  link->line().cts = false;
  bool rtsLowSeen = false;
  // Sampled while CTS is still low: RTS has to be down by then and up again when the call returns.
  at(20, [&] { rtsLowSeen = !link->line().rts; });
  at(400, [&] { link->line().cts = true; });
  const pump::Ms t0 = clock.now();
  lnzSend(bytes({0x21, 0x81, 0xA0}));
  EXPECT_TRUE(rtsLowSeen);
  EXPECT_TRUE(link->line().rts);
  // CTS rises at 400 ms, so an earlier return would mean the frame went out without waiting for
  // it.
  EXPECT_GE(elapsedSince(t0), 400);
  EXPECT_EQ(link->written(), bytes({0x21, 0x81, 0xA0}));
}

TEST_F(Senders, LnzSendSendsAnywayAfterTheTimeout) {
  auto& s = state();
  s.comType = LI100V3;
  s.comTimeout = 1;
  open();
  link->line().cts = false;
  const pump::Ms t0 = clock.now();
  lnzSend(bytes({0x21, 0x81, 0xA0}));
  EXPECT_GT(elapsedSince(t0), 1000);
  // CTS never rises here. With a time-out of 1 s the wait may run up to about one second longer
  // before the frame goes out.
  EXPECT_LE(elapsedSince(t0), 2050);
  EXPECT_EQ(link->written(), bytes({0x21, 0x81, 0xA0}));
}

TEST_F(Senders, IbxSendPausesTenMillisecondsBeforeEachByte) {
  state().comType = IBX;
  open();
  pump::Ms t0 = clock.now();
  ibxSend(bytes({0x84, 0x01, 0x02}));
  EXPECT_GE(elapsedSince(t0), 30);
  // The "x" goes out first, then each byte in a write of its own; three bytes make at least 30 ms.
  EXPECT_EQ(link->line().writes, (QList<QByteArray>{"x", bytes({0x84}), bytes({0x01}), bytes({0x02})}));
  link->clearWritten();
  t0 = clock.now();
  ibxSend({});
  // An empty message still sends the "x", and without a pause, since the pauses belong to the
  // message bytes.
  EXPECT_EQ(elapsedSince(t0), 0);
  EXPECT_EQ(link->written(), "x");
}
