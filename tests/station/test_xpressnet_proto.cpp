// XpressNet: requests, answer reading, interface detection, status texts, and the simulated
// interfaces' replies read back through the same code.
#include <gtest/gtest.h>

#include "station/xpressnet_proto.h"
#include "tests/sim/xpressnet_station.h"

using namespace velkor::xpressnet;
using velkor::sim::XpressNetStation;

namespace {

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }
// toHex(' ') writes lower-case bytes with one space between them, so the expected strings in the
// request tables have to be spelled the same way.
QString hexOf(const std::optional<QByteArray>& b) { return b ? QString::fromLatin1(b->toHex(' ')) : "(none)"; }

}  // namespace

struct RequestCase {
  const char* name;
  std::optional<QByteArray> bytes;
  const char* hex;  // nullptr: no request may be sent
};

// After the CV come the mode (0 direct, 1 paged, 2 register, sent as direct) and the 3.6 form,
// which a paged request ignores. The older direct read sends the CV's low byte, so 256 goes out as
// 00. The 3.6 form adds the next two bits to the second byte: 300 = 0x12c gives 19 2c, and 1024 =
// 0x400 gives 18 00. Writes take the value before the mode, and their 3.6 form starts at 1c
// instead of 18.
TEST(XpressNetRequests, EveryRequestForm) {
  // Main track requests count CVs from 0 and put the two upper bits into the byte before: CV 256
  // is ec ff, CV 1024 is ef ff. Addresses 3 and 99 go as they are, while 1000 = 0x3e8 goes as c3
  // e8, with the two top bits set to mark a long address.
  const RequestCase cases[] = {
      {"version", versionRequest(), "21 21 00"},
      {"status", statusRequest(), "21 24 05"},
      {"results", resultRequest(), "21 10 31"},
      {"resume", resumeRequest(), "21 81 a0"},
      {"read CV 1024, 3.6", readRequest(1024, 0, true), "22 18 00 3a"},
      {"read CV 300, 3.6", readRequest(300, 0, true), "22 19 2c 17"},
      {"read CV 1023, 3.6", readRequest(1023, 0, true), "22 1b ff c6"},
      {"read CV 29, 3.6", readRequest(29, 0, true), "22 18 1d 27"},
      {"read CV 256 direct", readRequest(256, 0, false), "22 15 00 37"},
      {"read CV 29 direct", readRequest(29, 0, false), "22 15 1d 2a"},
      {"read CV 29 register mode is direct", readRequest(29, 2, false), "22 15 1d 2a"},
      {"read CV 5 paged", readRequest(5, 1, true), "22 14 05 33"},
      {"read CV 257 direct", readRequest(257, 0, false), nullptr},
      {"read CV 256 paged", readRequest(256, 1, true), nullptr},
      {"write CV 29 direct", writeRequest(29, 6, 0, false), "23 16 1d 06 2e"},
      {"write CV 29 paged", writeRequest(29, 6, 1, false), "23 17 1d 06 2f"},
      {"write CV 300, 3.6", writeRequest(300, 6, 0, true), "23 1d 2c 06 14"},
      {"write CV 1024, 3.6", writeRequest(1024, 6, 0, true), "23 1c 00 06 39"},
      {"write CV 256 without 3.6", writeRequest(256, 6, 0, false), nullptr},
      {"write CV 1024 without 3.6", writeRequest(1024, 6, 0, false), nullptr},
      {"write CV 300 paged", writeRequest(300, 6, 1, true), nullptr},
      {"main CV 1 addr 3", writeMainRequest(1, 3, 3, 3), "e6 30 00 03 ec 00 03 3a"},
      {"main CV 1 addr 1000", writeMainRequest(1, 3, 1000, 1000), "e6 30 c3 e8 ec 00 03 12"},
      {"main CV 256 addr 3", writeMainRequest(256, 3, 3, 3), "e6 30 00 03 ec ff 03 c5"},
      {"main CV 1024 addr 10239", writeMainRequest(1024, 0x80, 10239, 10239), "e6 30 e7 ff ef ff 80 5e"},
      {"main addr 99 short form", writeMainRequest(3, 1, 99, 99), "e6 30 00 63 ec 02 01 5a"},
  };
  for (const RequestCase& c : cases) {
    // A row without bytes demands that the builder refuses. It has to leave the loop here, because
    // the checks below dereference the optional.
    if (c.hex == nullptr) {
      EXPECT_FALSE(c.bytes.has_value()) << c.name << ": " << hexOf(c.bytes).toStdString();
      continue;
    }
    ASSERT_TRUE(c.bytes.has_value()) << c.name;
    EXPECT_EQ(hexOf(c.bytes), QString(c.hex)) << c.name;
    EXPECT_TRUE(checkOk(*c.bytes)) << c.name;
    // The length follows from the header alone: its low half-byte counts the data bytes, and
    // header and check byte come on top. So 21 gives 3 and e6 gives 8.
    EXPECT_EQ(frameLength(uint8_t(c.bytes->at(0))), c.bytes->size()) << c.name;
  }
  // The prefix is not part of the check: a0 is still 21 ^ 81.
  EXPECT_EQ(usbWire(resumeRequest()), hex("fffe2181a0"));
}

TEST(XpressNetVariants, ThreeInterfacesAsRows) {
  // progWait is a number of bytes. The simulated interfaces further down must answer a programming
  // request with at least that many, or a wait for them could not end in time.
  EXPECT_EQ(variantFor(2)->progWait, 15);
  EXPECT_EQ(variantFor(3)->progWait, 6);
  EXPECT_EQ(variantFor(6)->progWait, 6);
  EXPECT_FALSE(variantFor(2)->showsKind);
  EXPECT_TRUE(variantFor(6)->usbPrefix);
  EXPECT_FALSE(variantFor(3)->usbPrefix);
  EXPECT_TRUE(variantFor(3)->mainAnswerOwnStep);
  EXPECT_FALSE(variantFor(2)->mainAnswerOwnStep);
  // A type without a row gives null, so a caller has to test the pointer unless it knows the type
  // to be one of the three.
  EXPECT_EQ(variantFor(8), nullptr);
}

// For type 6 the first two bytes go without being looked at, so a missing prefix costs the frame
// its own head: 62 21 30 73 becomes 30 73. An answer of two bytes or less has nothing behind a
// prefix and stays.
TEST(XpressNetAnswers, UsbPrefixIsRemovedForType6Only) {
  EXPECT_EQ(stripPrefix(hex("fffe612a"), 6), hex("612a"));
  EXPECT_EQ(stripPrefix(hex("62213073"), 6), hex("3073"));  // removed whatever it is
  EXPECT_EQ(stripPrefix(hex("fffe"), 6), hex("fffe"));      // not longer than 2 bytes
  EXPECT_EQ(stripPrefix(hex("fffe612a"), 3), hex("fffe612a"));
}

// usable tells that the answer is complete and says something final, not that a value was read: a
// short circuit is usable and has a code as its result. In the rows that are not usable the result
// is WrongAnswer.
struct ReadCase {
  const char* name;
  const char* answer;
  bool usable;
  int result;
};

// The value is the fourth byte and the fifth is the XOR of the four before it: 63 ^ 14 ^ 1d ^ 2a =
// 40, so 40 gives 42 and 41 gives nothing. Statuses without a code of their own become -1000 less
// the status byte: 0x81 is 129, hence -1129.
TEST(XpressNetAnswers, ReadInterpretation) {
  const ReadCase cases[] = {
      {"direct result", "63 14 1d 2a 40", true, 42},
      {"paged result", "63 10 05 07 71", true, 7},
      {"3.6 result", "63 15 2c ff a5", true, 255},
      {"short circuit", "61 12 73", true, ShortCircuit},
      {"no decoder", "61 13 72", true, NoDecoder},
      {"station busy", "61 81 e0", true, -1129},
      {"wrong check byte", "63 14 1d 2a 41", false, WrongAnswer},
      {"result cut short", "63 14 1d 2a", false, WrongAnswer},
      {"service mode entry", "61 02 63", false, WrongAnswer},
      {"lone 61", "61", false, WrongAnswer},
      {"interface ack", "01 04 05", false, WrongAnswer},
      {"empty", "", false, WrongAnswer},
  };
  for (const ReadCase& c : cases) {
    const ReadOutcome o = interpretRead(hex(c.answer));
    EXPECT_EQ(o.usable, c.usable) << c.name;
    EXPECT_EQ(o.result, c.result) << c.name;
  }
}

// Goes through all 256 status bytes, since one that mapped onto the cancel code would look like a
// user's cancel to the caller.
TEST(XpressNetAnswers, NoStationReplyBecomesTheCancelCode) {
  for (int n = 0; n < 256; ++n) {
    QByteArray a = hex("61");
    a.append(char(n));
    // With a right check byte each answer gets as far as its status byte instead of being refused
    // before.
    a = withCheck(a);
    EXPECT_NE(interpretRead(a).result, Cancelled) << n;
    EXPECT_NE(interpretWrite(a), Cancelled) << n;
  }
}

TEST(XpressNetAnswers, ResultIsCutFromALongerAnswer) {
  // The service mode entry 61 02 63 can arrive in one piece with the result behind it; the
  // interpreters expect the result at the first byte, so the answer is cut before it is read.
  EXPECT_EQ(cutToResult(hex("610263 63141d2a40")), hex("63141d2a40"));
  EXPECT_EQ(interpretRead(cutToResult(hex("610263 63141d2a40"))).result, 42);
  EXPECT_EQ(cutToResult(hex("63141d2a40")), hex("63141d2a40"));  // five bytes stay
  EXPECT_EQ(cutToResult(hex("010405 610263")), hex("010405610263"));
  EXPECT_TRUE(isResultHeader(hex("6317")));
  // 63 alone is not enough: 63 21 begins the answer to a version request, so the second byte has
  // to be of the form 1x.
  EXPECT_FALSE(isResultHeader(hex("6321")));
  // A result has five bytes, so after the header 63 14 three are still to come. An answer that is
  // no result gives 0, and there is nothing to go on waiting for.
  EXPECT_EQ(resultBytesMissing(hex("6314")), 3);
  EXPECT_EQ(resultBytesMissing(hex("63141d2a40")), 0);
  EXPECT_EQ(resultBytesMissing(hex("6113")), 0);
}

// A result carries the CV byte of its request: one for another CV came late, for an earlier one.
TEST(XpressNetAnswers, AResultForAnotherCvIsTold) {
  const QByteArray read29 = *readRequest(29, 0, false);  // 22 15 1D
  const QByteArray read300 = *readRequest(300, 0, true);  // 22 19 2C
  // The third byte of the answer is compared with the CV byte sent: 1d for CV 29, 2c for CV 300.
  // The check byte plays no part: 63 14 1e 2a is told as another CV's although 59 is not its XOR.
  // False therefore means only that nothing speaks for another CV, not that the answer is good;
  // interpretRead decides that.
  const struct {
    const char* answer;
    const QByteArray& request;
    bool other;
  } cases[] = {
      {"63141d2a5a", read29, false},
      {"63141e2a59", read29, true},
      {"6315 2c 0a 70", read300, false},
      {"6314 1d 0a 66", read300, true},
      {"611372", read29, false},  // no result: nothing to tell
      {"6314", read29, false},    // too short to tell
  };
  for (const auto& c : cases) EXPECT_EQ(resultForOtherCv(hex(c.answer), c.request), c.other) << c.answer;
}

TEST(XpressNetAnswers, WriteAndMainTrackInterpretation) {
  // The interface acknowledges with 01 04 05 before the command station's own reply. Only the
  // whole reply 61 02 63 means that the write was taken; without its check byte, or with 61 01 or
  // 61 81, it was not.
  EXPECT_EQ(cutToAck(hex("010405 610263")), hex("610263"));
  EXPECT_TRUE(isWriteAck(cutToAck(hex("010405 610263"))));
  EXPECT_TRUE(isWriteAck(hex("610263")));
  EXPECT_FALSE(isWriteAck(hex("6102")));
  EXPECT_FALSE(isWriteAck(hex("610160")));
  EXPECT_FALSE(isWriteAck(cutToAck(hex("010405 6181e0"))));

  // On success the value comes from the station's answer, not from the request. A status is
  // negated as it stands, 0x12 to -18, without the offset of 1000 that reads use for other
  // statuses.
  EXPECT_EQ(interpretWrite(hex("63141d066c")), 6);
  EXPECT_EQ(interpretWrite(hex("63141d066d")), WrongAnswer);  // wrong check byte
  EXPECT_EQ(interpretWrite(hex("611273")), -18);
  EXPECT_EQ(interpretWrite(hex("611372")), -19);
  EXPECT_EQ(interpretWrite(hex("010405")), WrongAnswer);

  // 01 04 05, which is no result for a programming track write, is the success here: no decoder
  // answers on the main track. The frame holds no value, so the caller passes in the one to
  // return. A refusal gives the negated status, -0x82.
  EXPECT_EQ(interpretMain(hex("010405"), 3), 3);
  EXPECT_EQ(interpretMain(hex("6182e3"), 3), -0x82);
  EXPECT_EQ(interpretMain(hex("555555"), 3), WrongAnswer);

  // 61 01 60 reports that normal operation is back, also behind an acknowledgement; 61 02 63 says
  // that service mode is still on.
  EXPECT_TRUE(hasResumed(hex("010405 610160")));
  EXPECT_FALSE(hasResumed(hex("010405 610263")));
}

// configured is the type set before the test and type the one found; they differ where the answer
// shows another interface.
struct DetectCase {
  const char* name;
  const char* raw;
  int configured;
  bool valid;
  int type;
  bool v36;
  const char* text;
};

// The prefix is judged first: type 6 must have it, types 2 and 3 must not. Between those two the
// header decides: 62 has no kind byte and means type 2, 63 has one and means type 3, whichever was
// configured. An invalid answer keeps the configured type. An unknown kind such as 07 stays valid
// and merely adds no line, and v36 stays false for type 3 even at version 3.6.
TEST(XpressNetStatus, InterfaceDetection) {
  const DetectCase cases[] = {
      {"LI-USB 3.6", "fffe 63 21 36 03 77", 6, true, 6, true, "Lenz Zentrale Version 3.6\r\ncompact"},
      {"LI-USB 3.5", "fffe 63 21 35 00 77", 6, true, 6, false, "Lenz Zentrale Version 3.5\r\nLZ100"},
      {"LI-USB 3.10 sorts below 3.6", "fffe 63 21 3a 00 78", 6, true, 6, false,
       "Lenz Zentrale Version 3.10\r\nLZ100"},
      {"LI100 V3 on type 2", "63 21 36 01 75", 2, true, 3, false, "Lenz Zentrale Version 3.6\r\nLH200"},
      {"LI100 on type 2", "62 21 30 73", 2, true, 2, false, "Lenz Zentrale Version 3.0"},
      {"LI100 on type 3", "62 21 30 73", 3, true, 2, false, "Lenz Zentrale Version 3.0"},
      {"unknown kind", "63 21 36 07 73", 3, true, 3, false, "Lenz Zentrale Version 3.6"},
      {"type 6 without prefix", "62 21 30 73", 6, false, 6, false, "Ungültige Antwort vom LI100"},
      {"type 2 with prefix", "fffe 63 21 36 03 77", 2, false, 2, false, "Ungültige Antwort vom LI100"},
      {"garbage", "55 55 55 55", 3, false, 3, false, "Ungültige Antwort vom LI100"},
  };
  for (const DetectCase& c : cases) {
    const VersionInfo v = readVersionAnswer(hex(c.raw), c.configured);
    EXPECT_EQ(v.valid, c.valid) << c.name;
    EXPECT_EQ(v.type, c.type) << c.name;
    EXPECT_EQ(v.v36, c.v36) << c.name;
    // The expected texts contain umlauts, so their bytes are decoded as UTF-8 explicitly.
    EXPECT_EQ(v.text, QString::fromUtf8(c.text)) << c.name;
  }
}

TEST(XpressNetStatus, VersionKindAndStationStatusTexts) {
  // Each half-byte is written as a decimal number, so 0x3A gives 3.10 and not 3.a.
  EXPECT_EQ(versionText(0x36), "3.6");
  EXPECT_EQ(versionText(0x3A), "3.10");
  EXPECT_EQ(kindText(2), "res.");
  EXPECT_EQ(kindText(4), "");
  // In the status byte 0x04 stands for the automatic start mode and 0x08 for programming mode.
  // 0x0b = 8 + 2 + 1 therefore turns programming on, leaves the start mode manual and adds both
  // emergency lines.
  EXPECT_EQ(stationStatusText(hex("622204 44")), QString("\r\nProgrammiermodus aus\r\nStartmodus automatisch"));
  EXPECT_EQ(stationStatusText(hex("62220b 4b")),
            QString("\r\nProgrammiermodus ein\r\nStartmodus manuell\r\nNotaus aktiv\r\nNothalt aktiv"));
  // Another kind of answer gives an empty text, which can be appended to the version text without
  // harm.
  EXPECT_EQ(stationStatusText(hex("612a4b")), QString());
}

// ---- simulated interfaces, read back through the protocol code ----

class XpressNetSim : public ::testing::TestWithParam<int> {};

TEST_P(XpressNetSim, StatusTestDetectsTheInterface) {
  const int type = GetParam();
  XpressNetStation st(type);
  // The request goes in without the prefix for type 6 too, and the simulator takes it; the status
  // request below has the prefix. The answers of type 6 carry it in either case, as
  // readVersionAnswer demands it.
  const QByteArray raw = st.receive(versionRequest());
  ASSERT_GE(raw.size(), kVersionWait);
  const VersionInfo v = readVersionAnswer(raw, type);
  EXPECT_TRUE(v.valid);
  EXPECT_EQ(v.type, type);
  const QByteArray status = st.receive(type == 6 ? usbWire(statusRequest()) : statusRequest());
  ASSERT_GE(status.size(), kStatusWait);
  EXPECT_EQ(stationStatusText(stripPrefix(status, type)), QString("\r\nProgrammiermodus aus\r\nStartmodus automatisch"));
}

TEST_P(XpressNetSim, ReadAckPollAndResume) {
  const int type = GetParam();
  const Variant& var = *variantFor(type);
  for (const bool v36 : {false, true}) {
    for (const int cvNo : {1, 29, 255, 256, 300, 1024}) {
      const auto req = readRequest(cvNo, 0, v36);
      // Without the 3.6 form CVs 300 and 1024 have no request, so those two turns are skipped; 256
      // still has one.
      if (!req) continue;
      XpressNetStation st(type);
      // The value is cut to a byte here and in the comparison below: 29 gives 203, and 300 gives
      // 2100 - 2048 = 52. A new station for each CV keeps an earlier value from passing for this
      // one.
      st.setCv(cvNo, uint8_t(cvNo * 7));
      const QByteArray ack = st.receive(var.usbPrefix ? usbWire(*req) : *req);
      EXPECT_GE(ack.size(), var.progWait) << cvNo;
      // The order of a real read: the request is only acknowledged, and the value comes with the
      // result request after it, behind whatever else the station sends first.
      const QByteArray answer = cutToResult(stripPrefix(st.receive(resultRequest()), type));
      ASSERT_TRUE(isResultHeader(answer)) << cvNo;
      EXPECT_EQ(interpretRead(answer).result, uint8_t(cvNo * 7)) << cvNo << " v36 " << v36;
      // The answer to the resume request has to reach progWait as well, so that the same wait can
      // serve for it.
      const QByteArray resumed = st.receive(resumeRequest());
      EXPECT_GE(resumed.size(), var.progWait);
      EXPECT_TRUE(hasResumed(stripPrefix(resumed, type)));
    }
  }
}

TEST_P(XpressNetSim, WriteIsTakenAndReportedBack) {
  const int type = GetParam();
  XpressNetStation st(type);
  const QByteArray answer = st.receive(*writeRequest(300, 77, 0, true));
  EXPECT_GE(answer.size(), variantFor(type)->progWait);
  EXPECT_TRUE(isWriteAck(cutToAck(stripPrefix(answer, type))));
  // The simulator has stored the value by the time it acknowledges the write; the result request
  // below only reports it back.
  EXPECT_EQ(st.cv(300), 77);
  EXPECT_EQ(interpretWrite(cutToResult(stripPrefix(st.receive(resultRequest()), type))), 77);
}

TEST_P(XpressNetSim, MainTrackWrite) {
  const int type = GetParam();
  XpressNetStation st(type);
  const QByteArray answer = stripPrefix(st.receive(writeMainRequest(29, 6, 1000, 1000)), type);
  ASSERT_GE(answer.size(), kMainWait);
  EXPECT_EQ(interpretMain(answer, 6), 6);
  ASSERT_EQ(st.mainWrites().size(), 1);
  // The address comes back as 1000 from c3 e8, the CV as 29 from the 28 sent in the frame, and the
  // top bits of c3 make it a long address.
  EXPECT_EQ(st.mainWrites()[0].addr, 1000);
  EXPECT_TRUE(st.mainWrites()[0].longAddr);
  EXPECT_EQ(st.mainWrites()[0].cv, 29);
  EXPECT_EQ(st.mainWrites()[0].value, 6);
}

// Every failure gets a station of its own, since a mode and the request in progress would
// otherwise carry over into the next block.
TEST_P(XpressNetSim, FailureModes) {
  const int type = GetParam();
  const int wait = variantFor(type)->progWait;
  const QByteArray read = *readRequest(29, 0, false);
  // Sends a result request and prepares the answer as a reader must: the prefix goes first,
  // because the search for the result would otherwise start on the wrong bytes.
  auto poll = [&](XpressNetStation& st) { return cutToResult(stripPrefix(st.receive(resultRequest()), type)); };
  {
    XpressNetStation st(type);
    st.setMode(XpressNetStation::Mode::Silent);
    EXPECT_TRUE(st.receive(read).isEmpty());
  }
  {
    XpressNetStation st(type);
    st.setMode(XpressNetStation::Mode::SilentOnce);
    EXPECT_TRUE(st.receive(read).isEmpty());
    // Only the first request is lost, which is what lets a resend succeed.
    EXPECT_GE(st.receive(read).size(), wait);
  }
  {
    XpressNetStation st(type);
    st.setMode(XpressNetStation::Mode::ShortAnswer);
    // Fewer bytes than the wait asks for, so that a reader sees a time-out and not a wrong answer.
    EXPECT_LT(st.receive(read).size(), wait);
    EXPECT_LT(st.receive(versionRequest()).size(), kVersionWait);
  }
  {
    XpressNetStation st(type);
    st.setMode(XpressNetStation::Mode::Garbage);
    EXPECT_FALSE(readVersionAnswer(st.receive(versionRequest()), type).valid);
    // The acknowledgement is of no interest, but the request has to come first: the result request
    // asks for the outcome of the programming request before it.
    st.receive(read);
    EXPECT_FALSE(interpretRead(poll(st)).usable);
  }
  {
    XpressNetStation st(type);
    st.setMode(XpressNetStation::Mode::WrongCrc);
    st.setCv(29, 42);
    st.receive(read);
    EXPECT_FALSE(interpretRead(poll(st)).usable);  // a value with a wrong check byte is not taken
  }
  {
    XpressNetStation st(type);
    st.setMode(XpressNetStation::Mode::NoDecoder);
    st.receive(read);
    // The same status 0x13 reaches the caller as the named code after a read and as plain -19
    // after a write.
    EXPECT_EQ(interpretRead(poll(st)).result, NoDecoder);
    st.receive(*writeRequest(29, 1, 0, false));
    EXPECT_EQ(interpretWrite(poll(st)), -19);
  }
  {
    XpressNetStation st(type);
    st.setMode(XpressNetStation::Mode::ShortCircuit);
    st.receive(read);
    EXPECT_EQ(interpretRead(poll(st)).result, ShortCircuit);
  }
  {
    XpressNetStation st(type);
    st.setMode(XpressNetStation::Mode::StatusReply);
    st.receive(read);
    const ReadOutcome o = interpretRead(poll(st));
    // The service mode entry says only that the decoder's answer is still due, so it must end
    // neither as a value nor as a cancel.
    EXPECT_FALSE(o.usable);
    EXPECT_NE(o.result, Cancelled);
  }
  {
    XpressNetStation st(type);
    st.setMode(XpressNetStation::Mode::BusyForever);
    EXPECT_FALSE(isWriteAck(cutToAck(stripPrefix(st.receive(*writeRequest(29, 1, 0, false)), type))));
  }
}

INSTANTIATE_TEST_SUITE_P(Interfaces, XpressNetSim, ::testing::Values(2, 3, 6));

TEST(XpressNetSimInput, AnswersATransferErrorToABadCheckByteAndWaitsForWholeFrames) {
  XpressNetStation st(3);
  // 21 ^ 21 is 00, so 01 is a wrong check byte and the answer is the transfer error 01 01 00. The
  // bad frame leaves nothing behind, or the next one could not be read.
  EXPECT_EQ(st.receive(hex("212101")), hex("010100"));
  // Header 21 announces three bytes, so two of them are kept without an answer. The 00 that
  // follows alone completes the version request, and its answer comes at once.
  EXPECT_TRUE(st.receive(hex("2121")).isEmpty());
  EXPECT_EQ(st.receive(hex("00")), hex("6321360074"));
  // receiveParts gives the same answers piece by piece, each marked as belonging to a programming
  // request or not.
  const QList<XpressNetStation::Part> parts = st.receiveParts(*readRequest(1, 0, false));
  ASSERT_EQ(parts.size(), 1);
  EXPECT_TRUE(parts[0].programming);
  EXPECT_EQ(XpressNetStation::modeFromName(u"statusreply"), XpressNetStation::Mode::StatusReply);
  EXPECT_EQ(XpressNetStation::modeFromName(u"busy"), XpressNetStation::Mode::BusyForever);
}

// The cab's and the switch panel's frames with their check bytes; the programming frames are
// XpressNetRequests above.
TEST(XpressNetFrames, LocoFunctionAndAccessory) {
  // The builders take the command buffer by a non-const reference, so each case gets a fresh
  // template: a speed or direction left by one row cannot get into the next.
  auto driven = [](int type, int address, auto patch) {
    QByteArray drive = locoTemplate(type, address);
    return patch(drive);
  };
  // The buffers are named variables because accSwitch takes them by reference. The second byte is
  // the address less one, 00 for 1 and 04 for 5, and output index 1 adds 2 to the third byte: 89
  // becomes 8b.
  QByteArray xn1 = accCmdBuf(1), xn5 = accCmdBuf(5);
  const QByteArray xn1On = accSwitch(xn1, 0, true);
  const QByteArray xn5On = accSwitch(xn5, 1, true);
  // From type 3 on, 0x80 in the speed byte means forward. With 14 and 128 steps the code is the
  // step plus one, as 1 is kept for a stop: step 126 is 7f, forward ff. With 28 steps, step 14
  // plus 3 is 17, halved to 8 with the odd bit as 0x10: 18, forward 98. The LI100 marks forward
  // with 0x40. F0 is 0x10 in group 1 but 0x20 on the LI100, which has no frame for F5 and repeats
  // its buffer unchanged.
  const RequestCase cases[] = {
      // locomotives
      {"state request A=99", locoStateRequest(3, 99), "e3 00 00 63 80"},
      {"state request A=100 (LI-USB)", locoStateRequest(6, 100), "e3 00 c0 64 47"},
      {"state request LI100 A=3", locoStateRequest(2, 3), "a2 03 00 a1"},
      {"28 steps forward, step 14",
       driven(3, 3, [](QByteArray& d) { return speedFrame(d, 28, speedCode(28, 14), false); }), "e4 12 00 03 98 6d"},
      {"128 steps forward, step 126",
       driven(3, 3, [](QByteArray& d) { return speedFrame(d, 128, speedCode(128, 126), false); }), "e4 13 00 03 ff 0b"},
      {"14 steps reverse, step 7",
       driven(3, 3, [](QByteArray& d) { return speedFrame(d, 14, speedCode(14, 7), true); }), "e4 10 00 03 08 ff"},
      {"A=1000 28 steps stop",
       driven(3, 1000, [](QByteArray& d) { return speedFrame(d, 28, 0, false); }), "e4 12 c3 e8 80 5d"},
      {"LI100 speed code 5",
       driven(2, 3, [](QByteArray& d) { return speedFrame(d, 14, 5, false); }), "b3 03 45 00 f5"},
      {"LI100 reverse", driven(2, 3, [](QByteArray& d) { return directionFrame(d, true); }), "b3 03 00 00 b0"},
      {"LI100 forward", driven(2, 3, [](QByteArray& d) { return directionFrame(d, false); }), "b3 03 40 00 f0"},
      {"stop", stopAllRequest(), "80 80"},
      {"release", resumeRequest(), "21 81 a0"},
      // functions
      {"group 1: F0 and F1", driven(3, 3, [](QByteArray& d) { return functionFrame(d, 1, 0b11); }), "e4 20 00 03 11 d6"},
      {"group 2: F5 and F7",
       driven(3, 3, [](QByteArray& d) { return functionFrame(d, 7, (1 << 5) | (1 << 7)); }), "e4 21 00 03 05 c3"},
      {"LI100 F0", driven(2, 3, [](QByteArray& d) { return functionFrame(d, 0, 1); }), "b3 03 60 00 d0"},
      {"LI100 F2", driven(2, 3, [](QByteArray& d) { return functionFrame(d, 2, 1 << 2); }), "b3 03 40 02 f2"},
      {"LI100 has no F5", driven(2, 3, [](QByteArray& d) { return functionFrame(d, 5, 1 << 5); }), "b3 03 40 00 f0"},
      // accessory decoders
      {"query A=1 lower", accQuery(1, false), "42 00 80 c2"},
      {"query A=1 upper", accQuery(1, true), "42 00 81 c3"},
      {"query A=256", accQuery(256, false), "42 ff 80 3d"},
      {"A=1 output 1 on", xn1On, "52 00 89 db"},
      {"A=5 output 2 on", xn5On, "52 04 8b dd"},
  };
  for (const RequestCase& c : cases) {
    ASSERT_TRUE(c.bytes.has_value()) << c.name;
    EXPECT_EQ(hexOf(c.bytes), QString(c.hex)) << c.name;
    EXPECT_TRUE(checkOk(*c.bytes)) << c.name;
  }
  // Templates have no check byte, as it can be worked out only when the frame is complete. They
  // start at speed 0: the LI100 one going forward, the other with 28 steps.
  EXPECT_EQ(locoTemplate(2, 3), hex("b3034000"));
  EXPECT_EQ(locoTemplate(3, 1000), hex("e412c3e800"));
  EXPECT_EQ(xn1, hex("520089"));  // the switch prefix keeps three bytes
  // Six bytes of answer and, for type 6, two of prefix.
  EXPECT_EQ(locoAnswerLength(6), 8);
  EXPECT_EQ(locoAnswerLength(3), 6);
}

TEST(XpressNetAnswers, LocoInformation) {
  // Bit n of functions is Fn. The answers pack them otherwise: 11 is F0 (0x10) and F1 (0x01), and
  // 07 in the byte after it is F5 to F7. With 27 or 28 steps the speed is twice the code less 3,
  // plus 1 for the half step: code 2 gives 1 or 2, and code 5 gives 7. Codes 0 and 1 would come
  // out negative, and code 1 is a stop.
  struct Case {
    const char* name;
    QByteArray received;
    int type;
    int16_t steps;
    int speed;
    bool reverse;
    uint16_t functions;
  } cases[] = {
      {"28 steps, code 2 without the half step", hex("e40282110075"), 3, 28, 1, false, 0b11},
      {"28 steps, code 2 with the half step", hex("e40292110065"), 3, 28, 2, false, 0b11},
      {"28 steps, code 1 is a stop", hex("e40291100067"), 3, 28, 0, false, 0b1},
      {"128 steps reverse, F5..F7", hex("fffee4047f000798"), 6, 128, 126, true, 0b11100000},
      {"LI100 27 steps, F0 and F4", hex("a403650801cb"), 2, 27, 7, false, 0b10001},
      // An earlier command's acknowledgement that was still on its way comes before the answer.
      {"LI100 answer after an acknowledgement", hex("010405a403650801cb"), 2, 27, 7, false, 0b10001},
      {"answer after two acknowledgements", hex("010405010405e40282110075"), 3, 28, 1, false, 0b11},
      {"LI-USB answer after its acknowledgement", hex("fffe010405fffee4047f000798"), 6, 128, 126, true, 0b11100000},
  };
  for (const Case& c : cases) {
    // The question's answer is read past the acknowledgements in front of it.
    const velkor::Question q = locoStateQuestion(c.type, 3);
    // acknowledgements gives the number of bytes to drop: 3 for 01 04 05, 6 for two of them, 5
    // with the LI-USB prefix, and 0 where the answer comes first.
    const QByteArray answer = c.received.sliced(q.acknowledgements(c.received));
    EXPECT_TRUE(q.whole(answer)) << c.name;
    EXPECT_EQ(q.length(answer), answer.size()) << c.name;
    const auto a = decodeLocoAnswer(answer, c.type, 3);
    ASSERT_TRUE(a) << c.name;
    EXPECT_EQ(a->steps, c.steps) << c.name;
    EXPECT_EQ(a->speed, c.speed) << c.name;
    EXPECT_EQ(a->reverse, c.reverse) << c.name;
    EXPECT_EQ(a->functions, c.functions) << c.name;
  }
  // An LI100 command holds speed, direction and F0 to F4 together, so 65 and 08 are carried over
  // from the answer; the next command would otherwise reset what it does not mean to change.
  EXPECT_EQ(decodeLocoAnswer(hex("a403650801cb"), 2, 3)->driveCommand, hex("b3036508"));
  // Speed and functions travel in separate frames here, so the plain template is enough, although
  // the answer reports a moving locomotive.
  EXPECT_EQ(decodeLocoAnswer(hex("e40282110075"), 3, 3)->driveCommand, locoTemplate(3, 3));
  EXPECT_FALSE(locoAnswerComplete(hex("e40280")));
  EXPECT_FALSE(decodeLocoAnswer(hex("61820000e3e3"), 3, 3));  // another kind
  EXPECT_FALSE(decodeLocoAnswer(hex("e5028211000f"), 2, 3));  // E5 is no LI100 answer
  const velkor::Question li100 = locoStateQuestion(2, 3);
  // Counting stops at the first byte that belongs to the answer itself, even when the answer is
  // not yet complete.
  EXPECT_EQ(li100.acknowledgements(hex("010405a40365")), 3);
  EXPECT_FALSE(li100.whole(hex("a40365")));  // the answer's head only
  // The length is known from the type before the answer is complete, even from no byte at all, so
  // a reader can tell how many more to wait for.
  EXPECT_EQ(li100.length(hex("a40365")), 6);
  EXPECT_EQ(li100.length({}), 6);
  EXPECT_EQ(locoStateQuestion(6, 3).length(hex("fffe")), 8);
  EXPECT_EQ(locoStateQuestion(3, 3).length(hex("e502")), 7);  // E5 frames are a byte longer
  // A wrong check byte (a stray byte in the frame), an LI-USB answer cut before its check byte, or
  // without its prefix (two of its own bytes taken for it).
  EXPECT_FALSE(decodeLocoAnswer(hex("e4028211010f"), 3, 3));
  EXPECT_FALSE(decodeLocoAnswer(hex("fffee4047f0007"), 6, 3));
  EXPECT_FALSE(decodeLocoAnswer(hex("e4047f000798"), 6, 3));
}

TEST(XpressNetAnswers, AccessoryHalvesAndTheUsbPrefix) {
  // The outputs are the low half-byte of the third byte, taken only from an answer of full length:
  // four bytes, or six with the prefix. In b5 the upper half holds the flags and 5 the outputs.
  struct Case {
    const char* name;
    QByteArray received;
    int type;
    int expected;  // -1: no data
  } cases[] = {
      {"LI100 V3 answer", hex("42000547"), 3, 0x5},
      {"LI-USB answer with its prefix", hex("fffe42000547"), 6, 0x5},
      {"LI-USB answer missing its last bytes", hex("fffe4200"), 6, -1},
      {"LI-USB answer without byte 3", hex("fffe420005"), 6, -1},
      {"I, TT and N bits stay out of the outputs", hex("4200b5f7"), 2, 0x5},
      {"other answer", hex("01040105"), 3, -1},
      {"three bytes", hex("420005"), 2, -1},
  };
  for (const Case& c : cases) {
    // -1 can stand for "no data" because a half-byte lies between 0 and 15.
    const auto n = accNibble(c.received, c.type);
    EXPECT_EQ(n ? int(*n) : -1, c.expected) << c.name;
  }
  // The answer of this address and half only (N, 0x10 of byte 3, set for the upper): one whole
  // frame with its check byte.
  struct ForCase {
    const char* name;
    QByteArray received;
    int type, address;
    bool upper, own;
  } forCases[] = {
      {"own answer", hex("42000547"), 3, 1, false, true},
      {"own answer with the LI-USB prefix", hex("fffe42000547"), 6, 1, false, true},
      {"own upper half", hex("42001557"), 3, 1, true, true},
      {"the lower half's for the upper", hex("42000547"), 3, 1, true, false},
      {"the upper half's for the lower", hex("42001557"), 3, 1, false, false},
      {"I and TT set beside N", hex("4200b5f7"), 2, 1, true, true},
      {"another address's", hex("42000547"), 3, 2, false, false},
      {"wrong check byte", hex("42000548"), 3, 1, false, false},
      {"another kind with a right check byte", hex("43000043"), 3, 1, false, false},
      {"one answer's head and another's", hex("4200420b"), 3, 1, false, false},
      {"a byte after it", hex("4200054700"), 3, 1, false, false},
  };
  // Header, address byte (the address less one), half, length and check byte must all agree. 43 00
  // 00 43 has a right check byte and fails by its header; 42 00 42 0b, made of two answers, fails
  // by its check byte, as the XOR is 00. A byte too many is refused as well, so the caller has to
  // pass one frame exactly.
  for (const ForCase& c : forCases)
    EXPECT_EQ(accAnswerFor(c.received, c.type, c.address, c.upper), c.own) << c.name;
  EXPECT_EQ(accAnswerLength(6), 6);
  EXPECT_EQ(accAnswerLength(2), 4);
  // Both halves with every flag bit set: only the low half-bytes reach the word, nothing carries.
  EXPECT_EQ(accWord(0xB5, 0xBA), 0xA5);
}
