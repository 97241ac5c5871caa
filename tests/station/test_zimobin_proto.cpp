// Zimo binary protocol: message bodies, frame codec, answer reading, status texts, and the
// simulated station's replies read back through the same code.
#include <gtest/gtest.h>

#include "station/zimobin_proto.h"
#include "tests/sim/zimobin_station.h"

using namespace velkor::zimobin;
using velkor::sim::ZimoBinStation;

namespace {

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

// What the program's receiver makes of a byte stream: every frame decoded in order.
QList<Reply> decodeAll(QByteArray stream) {
  QList<Reply> out;
  for (const QByteArray& f : takeFrames(stream)) out.append(decodeReply(f));
  return out;
}

}  // namespace

TEST(ZimoBinCrc, KnownVectors) {
  EXPECT_EQ(crc8("abc"), 0x90);
  EXPECT_EQ(crc8("123456789"), 0x0B);
  EXPECT_EQ(crc8(QByteArray()), 0xFF);
  // The two-byte check of long frames.
  EXPECT_EQ(crc16("123456789"), 0x2189);
  EXPECT_EQ(crc16(QByteArray()), 0x0000);
}

struct BodyCase {
  const char* name;
  QByteArray body;
  const char* hex;
};

TEST(ZimoBinRequests, EveryMessageBody) {
  const BodyCase cases[] = {
      {"read CV 300", readCv(300), "138000012c"},
      {"read CV 1024", readCv(1024), "1380000400"},
      {"write CV 29 prog", writeCvProg(29, 6), "138000001d06"},
      {"write CV 29 main addr 1000", writeCvMain(1000, 29, 6), "1383e8001d06"},
      {"write CV 1 main addr 3", writeCvMain(3, 1, 255), "13800300 01ff"},
      {"status", statusQuery(), "0d00"},
      {"station status", stationStatusQuery(), "0203"},
      {"ack", ack(0x2A), "132a00"},
      {"open", openBody(), "00"},
      {"open mode", openModeBody(), "110401"},
      {"end", endBody(), "110400"},
  };
  for (const BodyCase& c : cases) EXPECT_EQ(c.body.toHex(), hex(c.hex).toHex()) << c.name;
}

TEST(ZimoBinFrame, PlainAndAckTypesWithCheckByte) {
  const QByteArray content = hex("05100d00");
  EXPECT_EQ(encodeFrame(5, false, statusQuery()), hex("0101") + stuff(content + char(crc8(content))) + hex("17"));
  const QByteArray f = encodeFrame(5, true, ack(9));
  EXPECT_EQ(uint8_t(f.at(3)), kTypeAck);
}

TEST(ZimoBinFrame, StuffsSequenceBodyAndCheckByte) {
  EXPECT_EQ(stuff(hex("0110170002")), hex("10211030103700" "02"));
  EXPECT_EQ(unstuff(hex("10211030103700")), hex("01101700"));
  // Sequence 1 and sequence 255.
  EXPECT_TRUE(encodeFrame(1, false, statusQuery()).startsWith(hex("01011021")));
  EXPECT_TRUE(encodeFrame(255, false, statusQuery()).startsWith(hex("0101ff10")));
  // A check byte that needs stuffing: computed before stuffing, sent stuffed.
  bool found = false;
  for (int seq = 0; seq < 256 && !found; ++seq) {
    const QByteArray content = QByteArray(1, char(seq)) + char(kTypePlain) + readCv(seq + 1);
    const uint8_t crc = crc8(content);
    if (crc != 0x01 && crc != 0x10 && crc != 0x17) continue;
    found = true;
    const QByteArray f = encodeFrame(uint8_t(seq), false, readCv(seq + 1));
    EXPECT_TRUE(f.endsWith(QByteArray(1, char(kEscape)) + char(crc ^ 0x20) + char(kEnd)));
  }
  EXPECT_TRUE(found);
}

TEST(ZimoBinFrame, RequestRoundTripThroughTheStream) {
  QByteArray stream = hex("5555") + encodeFrame(0x10, false, readCv(300)) + encodeFrame(0x17, true, ack(1)) + hex("0101");
  const QList<QByteArray> frames = takeFrames(stream);
  ASSERT_EQ(frames.size(), 2);
  EXPECT_EQ(stream, hex("0101"));  // an incomplete frame start stays
  const Request r1 = decodeRequest(frames[0]);
  ASSERT_TRUE(r1.ok);
  EXPECT_EQ(r1.seq, 0x10);
  EXPECT_EQ(r1.type, kTypePlain);
  EXPECT_EQ(r1.body, readCv(300));
  const Request r2 = decodeRequest(frames[1]);
  ASSERT_TRUE(r2.ok);
  EXPECT_EQ(r2.seq, 0x17);
  EXPECT_EQ(r2.type, kTypeAck);
}

TEST(ZimoBinReply, ShortAndLongHeader) {
  // seq 3, type 20, code 13, header 07, data 00 -> answer 13 00.
  QByteArray frame = wrapContent(hex("03201307" "00")).mid(2);
  Reply r = decodeReply(frame);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.seq, 3);
  EXPECT_EQ(r.answer, hex("1300"));
  // Long header: two header bytes after the code and one byte before the check byte dropped.
  frame = wrapContent(hex("04a0130708" "800001" "2c2a" "00")).mid(2);
  r = decodeReply(frame);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.answer, hex("13800001 2c2a"));
}

// A station's long answer: two further header bytes after the reply code and the two-byte check
// before the end byte, in place of the CRC-8. It is read by its length; its check is taken off
// without refusing the frame.
TEST(ZimoBinReply, LongFrameWithItsTwoByteCheck) {
  const QByteArray content = hex("05a0" "13" "0700" "800000 1d2a");
  const QByteArray frame = wrapLongContent(content);
  const uint16_t check = crc16(content);
  EXPECT_TRUE(frame.endsWith(stuff(QByteArray(1, char(check >> 8)) + char(check & 0xFF)) + hex("17")));
  Reply r = decodeReply(frame.mid(2));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.seq, 5);
  EXPECT_EQ(r.answer, hex("13800000 1d2a"));
  EXPECT_EQ(interpretSecond(r.answer).result, 0x2A);

  // Whatever the two bytes hold, the frame is not refused for them (a CRC-8 check would refuse
  // nearly every long frame).
  for (const char* tail : {"0000", "ffff", "2a17" /* stuffed 17 */}) {
    QByteArray withTail = content + hex(tail);
    r = decodeReply(stuff(withTail) + hex("17"));
    ASSERT_TRUE(r.ok()) << tail;
    EXPECT_EQ(r.answer, hex("13800000 1d2a")) << tail;
  }
  // Too short for a long header: no answer.
  EXPECT_EQ(decodeReply(stuff(hex("05a0130700ab")) + hex("17")).error, FrameError::TooShort);
}

TEST(ZimoBinReply, FailuresGiveNoAnswer) {
  const QByteArray good = wrapContent(hex("0320130700")).mid(2);
  // A changed value with the old check byte: the corrupted frame is not an answer.
  QByteArray corrupt = good;
  corrupt[4] = char(0x2B);
  EXPECT_EQ(decodeReply(corrupt).error, FrameError::BadCrc);
  EXPECT_TRUE(decodeReply(corrupt).answer.isEmpty());
  EXPECT_EQ(decodeReply(good.left(good.size() - 1)).error, FrameError::NoEnd);
  EXPECT_EQ(decodeReply(hex("032017")).error, FrameError::TooShort);  // fewer than 6 bytes
  EXPECT_EQ(decodeReply(wrapContent(hex("03a01307")).mid(2)).error, FrameError::TooShort);  // long: 8
}

TEST(ZimoBinReply, StartPairOnlyAmongTheFirstBytes) {
  EXPECT_EQ(startPairIndex(hex("5501015555")), 1);
  EXPECT_EQ(startPairIndex(hex("5555555501")), -1);
  EXPECT_EQ(startPairIndex(hex("0155015501")), -1);
}

struct FirstCase {
  const char* hex;
  FirstAnswer kind;
  int refused;
};

TEST(ZimoBinAnswers, FirstAnswer) {
  const FirstCase cases[] = {
      {"1300", FirstAnswer::Accepted, 0},
      {"1304", FirstAnswer::Busy, 0},
      {"1305", FirstAnswer::Refused, -1035},
      {"13ff", FirstAnswer::Refused, -1285},
      {"1200", FirstAnswer::Refused, -1030},
      {"13", FirstAnswer::TooShort, 0},
      {"", FirstAnswer::TooShort, 0},
  };
  for (const FirstCase& c : cases) {
    EXPECT_EQ(classifyFirst(hex(c.hex)), c.kind) << c.hex;
    if (c.kind == FirstAnswer::Refused) {
      EXPECT_EQ(refusedResult(hex(c.hex)), c.refused) << c.hex;
    }
  }
}

struct SecondCase {
  const char* hex;
  int result;
  bool ack;
};

TEST(ZimoBinAnswers, SecondAnswer) {
  const SecondCase cases[] = {
      {"138000001d2a", 42, true},
      {"138000001d2aff", 42, true},
      {"13800003", -1103, true},
      {"1380000300", -1103, true},
      {"1380", WrongAnswer, true},
      {"148000001d2a", WrongAnswer, false},
      {"", WrongAnswer, false},
  };
  for (const SecondCase& c : cases) {
    const SecondAnswer s = interpretSecond(hex(c.hex));
    EXPECT_EQ(s.result, c.result) << c.hex;
    EXPECT_EQ(s.acknowledge, c.ack) << c.hex;
  }
}

// A result answer echoes its CV: one for another CV is a late answer to an earlier message.
TEST(ZimoBinAnswers, AResultForAnotherCvIsTold) {
  EXPECT_FALSE(isResultForOtherCv(hex("138000001d2a"), 29));
  EXPECT_TRUE(isResultForOtherCv(hex("138000001c2a"), 29));
  EXPECT_TRUE(isResultForOtherCv(hex("138000011d2a"), 29));  // CV 285
  EXPECT_FALSE(isResultForOtherCv(hex("1300"), 29));          // a first answer carries no CV
  EXPECT_FALSE(isResultForOtherCv(hex("13800003"), 29));      // an error result neither
}

TEST(ZimoBinStatus, TextLines) {
  QByteArray a(24, '\0');
  a[0] = 0x0D;
  a[3] = 1;
  a[8] = 3;
  a[9] = 5;
  a[10] = 15;
  a[11] = 3;
  a[12] = 20;
  a[13] = 9;
  a[16] = 1;
  a[17] = 2;
  EXPECT_EQ(statusText(a), QString("MX1 2000 / HS\r\nSoftware 3.05 vom 15.3.2009\r\nBoot ROM 1.02"));
  EXPECT_EQ(statusText(a.left(4)), QString());
  EXPECT_EQ(statusText(a.left(5)), QString("MX1 2000 / HS"));
  EXPECT_EQ(statusText(a.left(14)), QString("MX1 2000 / HS\r\nSoftware 3.05 vom 15.3.2009"));

  a[3] = 4;
  a[20] = char(0x80);
  a[23] = 1;
  EXPECT_TRUE(statusText(a).endsWith("\rSer. Nr. 2147483649"));
  EXPECT_FALSE(statusText(a.left(23)).contains("Ser. Nr."));
  a[3] = 2;
  EXPECT_FALSE(statusText(a).contains("Ser. Nr."));
}

TEST(ZimoBinStatus, ModelAndStationStatusLines) {
  EXPECT_EQ(modelLine(2), "MX1 2000 EC");
  EXPECT_EQ(modelLine(3), "MX31ZL");
  EXPECT_EQ(modelLine(4), "MXULF");
  EXPECT_EQ(modelLine(10), "MX10");
  EXPECT_EQ(modelLine(7), "MX1 (unbekannter Typ)");
  EXPECT_EQ(stationStatusText(hex("020082")), QString("\r\nDCC Datenformat aktiv\r\nFahrspannung eingeschaltet"));
  EXPECT_EQ(stationStatusText(hex("0247")),
            QString("\r\nMotorola Datenformat aktiv\r\nSammelstop ein\r\nFahrspannung eingeschaltet\r\n"
                    "Überstrom (UES) aktiv"));
  EXPECT_EQ(stationStatusText(QByteArray()), QString());
}

TEST(ZimoBinVariants, BothTypesAreRows) {
  ASSERT_NE(variantFor(8), nullptr);
  EXPECT_STREQ(variantFor(9)->iniName, "MX1ULF");
  EXPECT_EQ(variantFor(2), nullptr);
}

// ---- simulated station, read back through the protocol code ----

TEST(ZimoBinSim, ReadAcknowledgedWithTheResultsSequence) {
  ZimoBinStation st;
  st.setCv(300, 42);
  const QList<Reply> r = decodeAll(st.receive(encodeFrame(0, false, readCv(300))));
  ASSERT_EQ(r.size(), 2);
  ASSERT_TRUE(r[0].ok());
  EXPECT_EQ(classifyFirst(r[0].answer), FirstAnswer::Accepted);
  const SecondAnswer s = interpretSecond(r[1].answer);
  EXPECT_EQ(s.result, 42);
  EXPECT_TRUE(s.acknowledge);
  EXPECT_EQ(st.lastResultSeq(), r[1].seq);
  EXPECT_TRUE(st.receive(encodeFrame(1, true, ack(r[1].seq))).isEmpty());
  EXPECT_EQ(st.requests().last().type, kTypeAck);
}

TEST(ZimoBinSim, WritesOnBothTracks) {
  ZimoBinStation st;
  QList<Reply> r = decodeAll(st.receive(encodeFrame(0, false, writeCvProg(29, 6))));
  ASSERT_EQ(r.size(), 2);
  EXPECT_EQ(interpretSecond(r[1].answer).result, 6);
  EXPECT_EQ(st.cv(29), 6);

  r = decodeAll(st.receive(encodeFrame(1, false, writeCvMain(1000, 29, 7))));
  ASSERT_EQ(r.size(), 1);  // main track: accepted is all
  EXPECT_EQ(classifyFirst(r[0].answer), FirstAnswer::Accepted);
  ASSERT_EQ(st.mainWrites().size(), 1);
  EXPECT_EQ(st.mainWrites()[0].addr, 1000);
  EXPECT_EQ(st.mainWrites()[0].cv, 29);
  EXPECT_EQ(st.mainWrites()[0].value, 7);
  EXPECT_EQ(st.cv(29), 6);
}

TEST(ZimoBinSim, LongHeaderAnswersReadAlike) {
  ZimoBinStation st;
  st.setMode(ZimoBinStation::Mode::LongFrames);
  st.setCv(5, 200);
  QByteArray stream = st.receive(encodeFrame(0, false, readCv(5)));
  // Every answer carries the long-header bit and ends with its CRC-16, high byte first.
  for (const QByteArray& f : takeFrames(stream)) {
    const QByteArray u = unstuff(f.left(f.size() - 1));
    EXPECT_TRUE(uint8_t(u.at(1)) & kLongHeader);
    const uint16_t check = crc16(u.left(u.size() - 2));
    EXPECT_EQ(uint8_t(u.at(u.size() - 2)), check >> 8);
    EXPECT_EQ(uint8_t(u.at(u.size() - 1)), check & 0xFF);
  }
  const QList<Reply> r = decodeAll(st.receive(encodeFrame(1, false, readCv(5))));
  ASSERT_EQ(r.size(), 2);
  EXPECT_EQ(r[0].answer, hex("1300"));
  EXPECT_EQ(interpretSecond(r[1].answer).result, 200);
  EXPECT_EQ(ZimoBinStation::modeFromName(u"long"), ZimoBinStation::Mode::LongFrames);
}

TEST(ZimoBinSim, StatusTest) {
  ZimoBinStation st;
  st.model = 4;
  st.serial = 0x01020304;
  QList<Reply> r = decodeAll(st.receive(encodeFrame(0, false, statusQuery())));
  ASSERT_EQ(r.size(), 1);
  EXPECT_EQ(statusText(r[0].answer),
            QString("MXULF\r\nSoftware 3.05 vom 15.3.2009\r\nBoot ROM 1.02\rSer. Nr. 16909060"));
  r = decodeAll(st.receive(encodeFrame(1, false, stationStatusQuery())));
  ASSERT_EQ(r.size(), 1);
  EXPECT_EQ(stationStatusText(r[0].answer), QString("\r\nDCC Datenformat aktiv\r\nFahrspannung eingeschaltet"));
  // Opening and closing messages are answered and taken.
  for (const QByteArray& body : {openBody(), openModeBody(), endBody()}) {
    r = decodeAll(st.receive(encodeFrame(2, false, body)));
    ASSERT_EQ(r.size(), 1);
    EXPECT_TRUE(r[0].ok());
  }
}

TEST(ZimoBinSim, FailureModes) {
  const QByteArray request = encodeFrame(0, false, readCv(1));
  {
    ZimoBinStation st;
    st.setMode(ZimoBinStation::Mode::Silent);
    EXPECT_TRUE(st.receive(request).isEmpty());
  }
  {
    ZimoBinStation st;
    st.setMode(ZimoBinStation::Mode::BusyForever);
    for (int i = 0; i < 3; ++i) {
      const QList<Reply> r = decodeAll(st.receive(request));
      ASSERT_EQ(r.size(), 1);
      EXPECT_EQ(classifyFirst(r[0].answer), FirstAnswer::Busy);
    }
  }
  {
    ZimoBinStation st;
    st.setMode(ZimoBinStation::Mode::BusyOnce);
    EXPECT_EQ(classifyFirst(decodeAll(st.receive(request))[0].answer), FirstAnswer::Busy);
    EXPECT_EQ(classifyFirst(decodeAll(st.receive(request))[0].answer), FirstAnswer::Accepted);
  }
  {
    ZimoBinStation st;
    st.setMode(ZimoBinStation::Mode::Refuse);
    EXPECT_EQ(refusedResult(decodeAll(st.receive(request))[0].answer), -1035);
  }
  {
    ZimoBinStation st;
    st.setMode(ZimoBinStation::Mode::SecondError);
    const QList<Reply> r = decodeAll(st.receive(request));
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(interpretSecond(r[1].answer).result, -1103);
  }
  {
    ZimoBinStation st;
    st.setMode(ZimoBinStation::Mode::WrongCrc);
    const QList<Reply> r = decodeAll(st.receive(request));
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].error, FrameError::BadCrc);
    EXPECT_EQ(r[1].error, FrameError::BadCrc);
    EXPECT_EQ(interpretSecond(r[1].answer).result, WrongAnswer);  // never a value
  }
  {
    ZimoBinStation st;
    st.setMode(ZimoBinStation::Mode::ShortAnswer);
    const QByteArray out = st.receive(request);
    EXPECT_LT(out.size(), kFirstWait);
    EXPECT_TRUE(decodeAll(out).isEmpty());
  }
  {
    ZimoBinStation st;
    st.setMode(ZimoBinStation::Mode::Garbage);
    const QByteArray out = st.receive(request);
    ASSERT_GE(out.size(), kFirstWait);
    EXPECT_EQ(startPairIndex(out.left(5)), -1);
  }
}

TEST(ZimoBinSim, DropsRequestsWithAWrongCheckByteAndTakesSplitInput) {
  ZimoBinStation st;
  QByteArray bad = encodeFrame(0, false, readCv(1));
  bad[bad.size() - 2] = char(bad.at(bad.size() - 2) ^ 0x40);
  EXPECT_TRUE(st.receive(bad).isEmpty());
  const QByteArray good = encodeFrame(1, false, readCv(1));
  EXPECT_TRUE(st.receive(good.left(3)).isEmpty());
  EXPECT_EQ(decodeAll(st.receive(good.mid(3))).size(), 2);
}

TEST(ZimoBinSim, ModesByName) {
  EXPECT_EQ(ZimoBinStation::modeFromName(u"busy"), ZimoBinStation::Mode::BusyForever);
  EXPECT_EQ(ZimoBinStation::modeFromName(u"wrongcrc"), ZimoBinStation::Mode::WrongCrc);
  EXPECT_FALSE(ZimoBinStation::modeFromName(u"nonsense").has_value());
  EXPECT_STREQ(ZimoBinStation::modeName(ZimoBinStation::Mode::ShortAnswer), "short");
}

TEST(ZimoBinSim, EverySequenceNumberBothWays) {
  ZimoBinStation st;
  for (int seq = 0; seq < 256; ++seq) {
    const int cvNo = 1 + (seq * 37) % 1024;  // CV bytes 0x01, 0x10, 0x17 come up as well
    st.setCv(cvNo, uint8_t(seq ^ 0x17));
    const QList<Reply> r = decodeAll(st.receive(encodeFrame(uint8_t(seq), false, readCv(cvNo))));
    ASSERT_EQ(r.size(), 2) << seq;
    ASSERT_TRUE(r[0].ok() && r[1].ok()) << seq;
    EXPECT_EQ(interpretSecond(r[1].answer).result, seq ^ 0x17) << seq;
    EXPECT_EQ(st.requests().last().seq, seq);
  }
}

// The cab's and the switch panel's frames (message bodies before framing); the programming frames
// are ZimoBinRequests above.
TEST(ZimoBinFrames, LocoFunctionAndAccessory) {
  QByteArray speed = locoTemplate(3), reverse = locoTemplate(3), manual = locoTemplate(3);
  patchSpeed(speed, 0x7E);
  patchFlag(reverse, kFlagReverse, true);
  patchFlag(manual, kFlagManual, true);
  QByteArray light = locoTemplate(300), f8 = locoTemplate(3), f12 = locoTemplate(3), f9Short = hex("030003000000");
  patchFunction(light, 0, true);
  patchFunction(f8, 8, true);
  patchFunction(f12, 12, true);
  const bool f9Carried = patchFunction(f9Short, 9, true);
  struct Case {
    const char* name;
    QByteArray bytes;
    QByteArray expected;
  } cases[] = {
      // locomotives
      {"state request A=3", locoStateRequest(3), hex("080003")},
      {"state request A=300", locoStateRequest(300), hex("08012c")},
      {"template A=3", locoTemplate(3), hex("03000300000000")},
      {"speed 126", speed, hex("0300037e000000")},
      {"reverse", reverse, hex("03000300200000")},
      {"manual mode", manual, hex("03000300800000")},
      {"stop", stopBody(), hex("0200")},
      {"release", goBody(), hex("0202")},
      // functions
      {"F0 A=300", light, hex("03012c00100000")},
      {"F8", f8, hex("03000300008000")},
      {"F12", f12, hex("03000300000008")},
      {"F9 without its byte", f9Short, hex("030003000000")},
      // accessory decoders
      {"query A=300", accQuery(300), hex("09012c")},
      {"cmdBuf without answer A=300", accCmdBuf(300), hex("07012c")},
      {"output 2 on", accSwitch(hex("07012c"), 1, true), hex("07012c0b")},
      {"output 1 off", accSwitch(hex("07012c"), 0, false), hex("07012c08")},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bytes.toHex(' '), c.expected.toHex(' ')) << c.name;
  EXPECT_FALSE(f9Carried);
  EXPECT_EQ(accSwitchCode(3, true), 15);
}

TEST(ZimoBinAnswers, LocoStateAnswer) {
  struct Steps {
    int flags;
    int16_t steps;
  } steps[] = {{0x00, 128}, {0x04, 14}, {0x08, 28}, {0x0C, 128}, {0xF4, 14}};
  for (const Steps& s : steps) EXPECT_EQ(flagSteps(s.flags), s.steps) << s.flags;

  EXPECT_EQ(classifyLocoAnswer(hex("0804")), LocoAnswerKind::Busy);
  EXPECT_EQ(classifyLocoAnswer(hex("080000031e38")), LocoAnswerKind::Other);  // 6 bytes
  EXPECT_EQ(classifyLocoAnswer(hex("090000031e3805")), LocoAnswerKind::Other);
  const auto a = decodeLocoAnswer(hex("080000031eb8050a"), 12);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->steps, 28);
  EXPECT_EQ(a->speed, 0x1E);
  EXPECT_TRUE(a->reverse && a->manual);
  EXPECT_EQ(a->functions, 1 | (0x05 << 1) | (0x0A << 9));
  EXPECT_EQ(a->carried, 0x1FFF);
  EXPECT_EQ(a->driveCommand.toHex(), "0300031eb8050a");
  const auto eight = decodeLocoAnswer(hex("080000031e3805"), 8);
  ASSERT_TRUE(eight);
  EXPECT_EQ(eight->carried, 0x1FF);
  EXPECT_EQ(eight->driveCommand.toHex(), "0300031e3805");
  EXPECT_EQ(driveFlags(eight->driveCommand), 0x38);
}

TEST(ZimoBinAnswers, AccessoryAnswerKinds) {
  EXPECT_EQ(classifyAccAnswer(hex("0904")), AccAnswer::Busy);
  EXPECT_EQ(classifyAccAnswer(hex("0900012c00")), AccAnswer::Other);  // too short for a state
  EXPECT_EQ(classifyAccAnswer(hex("0700")), AccAnswer::Other);
  EXPECT_EQ(classifyAccAnswer({}), AccAnswer::Other);
  const auto good = accState(hex("0900012c0044"));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->word, 0x44);
  EXPECT_EQ(good->cmdBuf.toHex(' '), hex("07012c").toHex(' '));
  EXPECT_FALSE(accState(hex("0904012c0044")));
  // Only an answer naming the queried address is its answer.
  EXPECT_TRUE(accAnswerNames(hex("0900012c0044"), 300));
  EXPECT_FALSE(accAnswerNames(hex("0900012c0044"), 44));
  EXPECT_FALSE(accAnswerNames(hex("0900000c0044"), 300));
  EXPECT_FALSE(accAnswerNames(hex("0900"), 0));
}
