// XpressNet exchanges (LI100, LI100 V3, LI-USB) against the simulated interfaces on the virtual
// clock: status test with the interface detection, CV read with its result poll, CV write on
// both tracks, the closing steps, and every failure the station can report.
#include "FamilyFixture.h"

#include "station/xpressnet.h"
#include "tests/sim/xpressnet_sim.h"

using namespace velkor;
namespace xn = velkor::xpressnet;

namespace {

// fromHex skips everything that is no hex digit, and adjacent literals join first, so a long
// answer can be written in its parts: "010405" "6182e3" is one reply of six bytes.
QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

// An interface whose command station answers every programming request with "instruction not
// supported" after the interface's "command sent" (a request the station does not take).
class RefusingInterface : public ::sim::Station {
 public:
  // The frame is recorded before the answer is chosen, so the list also holds requests that get no
  // reply. Reads (0x22) and writes (0x23) get the acknowledgement and 61 82 together.
  void receive(const QByteArray& bytes) override {
    frames << bytes;
    const auto h = uint8_t(bytes.at(0));
    if (h == 0x22 || h == 0x23) reply(hex("010405" "6182e3"), 300);
    else if (bytes == xn::resumeRequest()) reply(hex("010405" "610160"), 20);
  }
  QStringList modes() const override { return {"normal"}; }
  QList<QByteArray> frames;
};

// An interface whose command station answers the first `late` result requests with the service
// mode entry only, as if the decoder took long to answer.
class SlowResultInterface : public ::sim::XpressNetSimStation {
 public:
  SlowResultInterface(int type, int late) : XpressNetSimStation(type), late_(late) {}
  // The mode is set anew for each frame before the base class handles it, so it governs the answer
  // to that same frame; a mode set by a test would last only until the next frame.
  void receive(const QByteArray& bytes) override {
    // The end is compared because an LI-USB frame carries two prefix bytes in front of the same
    // request.
    const bool poll = bytes.endsWith(xn::resultRequest());
    // Only result requests advance the count, since && stops before the increment for other
    // frames. With late = 2, polls 1 and 2 get the service mode entry and poll 3 the result.
    setMode(poll && ++polls_ <= late_ ? "statusreply" : "normal");
    XpressNetSimStation::receive(bytes);
  }

 private:
  int late_, polls_ = 0;
};

}  // namespace

// Each test runs for the interface types 2, 3 and 6. WithParamInterface adds the parameter alone,
// as the fixture already brings the gtest base class.
class XpressNet : public FamilyFixture<::sim::XpressNetSimStation>, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override { use(GetParam(), make(GetParam())); }
  static std::shared_ptr<::sim::XpressNetSimStation> make(int type) {
    return std::make_shared<::sim::XpressNetSimStation>(type);
  }
  // Frames of one kind among those the interface received.
  int count(const QByteArray& frame) const { return int(station->logic.requests().count(frame)); }
  // Resends count here too. Result polls and resume requests begin with 0x21 and main track writes
  // with 0xe6, so they stay out of the number.
  int programmingRequests() const {
    int n = 0;
    for (const auto& f : station->logic.requests()) n += (uint8_t(f.at(0)) == 0x22 || uint8_t(f.at(0)) == 0x23);
    return n;
  }
  const xn::Variant& variant() const { return *xn::variantFor(GetParam()); }
};

TEST_P(XpressNet, StatusTestShowsTheVersionAndTheStationStatus) {
  runTestJob();
  const int type = GetParam();
  const QString kind = type == 3 ? "\r\nLZ100" : type == 6 ? "\r\ncompact" : "";
  EXPECT_EQ(label(), QString("Lenz Zentrale Version ") + (type == 2 ? "3.0" : "3.6") + kind +
                         "\r\nProgrammiermodus aus\r\nStartmodus automatisch");
  EXPECT_EQ(state().comType, type);
  // The flag does not follow from the version alone: the LI100 V3 reports 3.6 as well and gets
  // false.
  EXPECT_EQ(shown.stationsFound, (std::vector<std::pair<int, bool>>{{type, type == LIUSB}}));
  EXPECT_EQ(count(xn::versionRequest()), 1);
  EXPECT_EQ(count(xn::statusRequest()), 1);
  EXPECT_EQ(state().commCnt, 0);
}

TEST_P(XpressNet, SilentInterfaceIsAskedTwice) {
  station->setMode("silent");
  runTestJob();
  EXPECT_EQ(label(), "Keine Antwort vom Basisgerät!");
  EXPECT_EQ(count(xn::versionRequest()), 2);
  EXPECT_EQ(count(xn::statusRequest()), 0);
}

TEST_P(XpressNet, GarbledVersionAnswerIsInvalid) {
  station->setMode("garbage");
  runTestJob();
  EXPECT_EQ(label(), "Ungültige Antwort vom LI100");
  EXPECT_EQ(count(xn::statusRequest()), 0);
}

TEST_P(XpressNet, ReadsInEveryRequestForm) {
  auto& s = state();
  open();
  EXPECT_EQ(ReadCV(29, 3), 6);
  EXPECT_EQ(count(*xn::readRequest(29, ProgDirect, false)), 1);
  EXPECT_EQ(count(xn::resultRequest()), 1);
  EXPECT_GE(count(xn::resumeRequest()), 1);  // closing steps

  station->logic.setCv(300, 77);
  s.comV36 = true;
  EXPECT_EQ(ReadCV(300, 3), 77);
  // 300 is 0x12c: its upper bits raise the second byte from 18 to 19, 2c follows, and 22 ^ 19 ^ 2c
  // gives the check byte 17.
  EXPECT_EQ(count(hex("22192c17")), 1);

  s.comV36 = false;
  // ReadCV has no mode argument, unlike WriteCV, and takes the decoder's mode from this source.
  // The count of the paged request below proves that it did.
  setDecoderProgModeSource([] { return int16_t(ProgPaged); });
  station->logic.setCv(8, 99);
  EXPECT_EQ(ReadCV(8, 3), 99);
  EXPECT_EQ(count(*xn::readRequest(8, ProgPaged, false)), 1);
}

TEST_P(XpressNet, ACvTheRequestCannotAddressIsNotSent) {
  auto& s = state();
  open();
  // Counted after open(), so that frames sent while opening do not matter; the refused requests
  // must add none.
  const auto before = station->logic.requests().size();
  EXPECT_EQ(ReadCV(300, 3), StationResult::WrongAnswer);        // direct without the 3.6 form
  // CV 256 can be read in the direct form, with 00 as its CV byte, but not written: without the
  // 3.6 form writes end at 255.
  EXPECT_EQ(WriteCV(256, 1, 3, ProgDirect), StationResult::WrongAnswer);
  EXPECT_EQ(WriteCV(300, 1, 3, ProgDirect), StationResult::WrongAnswer);
  EXPECT_EQ(station->logic.requests().size(), before);
  s.comV36 = true;
  EXPECT_EQ(WriteCV(300, 12, 3, ProgDirect), 12);
  EXPECT_EQ(station->logic.cv(300), 12);
}

TEST_P(XpressNet, WritesOnTheProgrammingTrackAndReturnsTheStationsValue) {
  open();
  EXPECT_EQ(WriteCV(29, 14, 3, ProgDirect), 14);
  EXPECT_EQ(station->logic.cv(29), 14);
  EXPECT_EQ(count(*xn::writeRequest(29, 14, ProgDirect, false)), 1);
  EXPECT_EQ(WriteCV(1, 5, 3, ProgPaged), 5);
  EXPECT_EQ(count(*xn::writeRequest(1, 5, ProgPaged, false)), 1);
}

TEST_P(XpressNet, WritesOnTheMainTrackAndTakesCommandSentAsSuccess) {
  auto& s = state();
  open();
  s.comDo = JobWriteMain;
  s.progAddr = 3;
  // The main track gives no value back, so an accepted command returns the value that was to be
  // written.
  EXPECT_EQ(WriteCV(1, 3, 3, ProgDirect), 3);
  EXPECT_EQ(count(hex("e63000" "03ec00033a")), 1);
  s.progAddr = 1000;
  EXPECT_EQ(WriteCV(29, 6, 1000, ProgDirect), 6);
  ASSERT_EQ(station->logic.mainWrites().size(), 2);
  EXPECT_EQ(station->logic.mainWrites()[1].addr, 1000);
  EXPECT_TRUE(station->logic.mainWrites()[1].longAddr);
  // accepted writes need no closing steps
  EXPECT_EQ(count(xn::resumeRequest()), 0);
  EXPECT_EQ(programmingRequests(), 0);
}

TEST_P(XpressNet, MainTrackSilenceGivesNoAnswerAndResumes) {
  auto& s = state();
  open();
  s.comDo = JobWriteMain;
  s.progAddr = 3;
  station->setMode("silent");
  EXPECT_EQ(WriteCV(1, 3, 3, ProgDirect), StationResult::NoAnswer);
  // The exact count shows that a write without an answer goes through every closing round, which
  // an accepted write skips.
  EXPECT_EQ(count(xn::resumeRequest()), xn::kResumeRounds);
}

TEST_P(XpressNet, NoDecoderEndsTheReadAfterResendsAtThirdFifthAndSeventhAttempt) {
  open();
  station->setMode("nodecoder");
  EXPECT_EQ(ReadCV(29, 3), StationResult::NoDecoder);
  EXPECT_EQ(count(xn::resultRequest()), xn::kReadPollAttempts);
  // The first request and three resends make 4. "No decoder" is a usable answer, so no second
  // round of polls follows, unlike after a bare service mode entry.
  EXPECT_EQ(programmingRequests(), 4);
}

TEST_P(XpressNet, NoDecoderEndsTheWriteAfterThirtyTwoPolls) {
  open();
  station->setMode("nodecoder");
  // -19 is the station's status byte 0x13 negated; a short circuit, 0x12, gives -18 in the same
  // way.
  EXPECT_EQ(WriteCV(29, 1, 3, ProgDirect), -19);
  EXPECT_EQ(count(xn::resultRequest()), xn::kWritePolls);
}

TEST_P(XpressNet, ShortCircuitIsReported) {
  open();
  station->setMode("shortcircuit");
  EXPECT_EQ(ReadCV(29, 3), StationResult::ShortCircuit);
  EXPECT_EQ(WriteCV(29, 1, 3, ProgDirect), -18);
}

TEST_P(XpressNet, ServiceModeEntryNeverBecomesACancel) {
  open();
  station->setMode("statusreply");
  const int16_t r = ReadCV(29, 3);
  EXPECT_EQ(r, StationResult::WrongAnswer);
  // the retry asked for the result again: a second full poll
  EXPECT_EQ(count(xn::resultRequest()), 2 * xn::kReadPollAttempts);
}

TEST_P(XpressNet, TheRetryAsksForTheResultAgain) {
  // The first round of polls gets only the service mode entry, the next ones the result.
  use(GetParam(), std::make_shared<SlowResultInterface>(GetParam(), xn::kReadPollAttempts));
  // The line is opened after use() has replaced the station from SetUp. The total below is one
  // full round of polls plus the first poll of the retry, which already brings the value.
  open();
  station->logic.setCv(29, 42);
  EXPECT_EQ(ReadCV(29, 3), 42);
  EXPECT_EQ(count(xn::resultRequest()), xn::kReadPollAttempts + 1);
}

TEST_P(XpressNet, AValueWithAWrongCheckByteIsNeverTaken) {
  open();
  station->setMode("wrongcrc");
  station->logic.setCv(29, 42);
  EXPECT_EQ(ReadCV(29, 3), StationResult::WrongAnswer);
  EXPECT_EQ(WriteCV(29, 43, 3, ProgDirect), StationResult::WrongAnswer);
}

TEST_P(XpressNet, SilenceGivesNoAnswerWithTheLabelText) {
  open();
  station->setMode("silent");
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(ReadCV(29, 3), StationResult::NoAnswer);
  EXPECT_EQ(label(), "Keine / falsche Antwort vom Basisgerät!");
  EXPECT_LT(elapsedSince(t0), 60000);
  EXPECT_EQ(WriteCV(29, 1, 3, ProgDirect), StationResult::NoAnswer);
}

TEST_P(XpressNet, ShortAnswersGiveNoAnswer) {
  open();
  station->setMode("short");
  EXPECT_EQ(ReadCV(29, 3), StationResult::NoAnswer);
  EXPECT_EQ(WriteCV(29, 1, 3, ProgDirect), StationResult::NoAnswer);
}

TEST_P(XpressNet, AnAnswerToTheResendIsTaken) {
  open();
  // Set after open(), so that nothing sent on opening can use up the one silence.
  station->setMode("silentonce");
  EXPECT_EQ(ReadCV(29, 3), 6);
  EXPECT_EQ(programmingRequests(), 2);
  EXPECT_GE(count(xn::resumeRequest()), 2);  // one in the resend, one closing
}

TEST_P(XpressNet, CancelDuringThePollEndsWithTheCancelCodeAndResumes) {
  open();
  station->setMode("nodecoder");
  // The missing decoder keeps the read polling, so the cancel at 1500 ms falls among the polls.
  // The time limit below includes the closing steps.
  cancelAt(1500);
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(ReadCV(29, 3), StationResult::Cancelled);
  EXPECT_LT(elapsedSince(t0), 9000);
  EXPECT_GE(count(xn::resumeRequest()), 1);
  EXPECT_EQ(label(), "");
}

TEST_P(XpressNet, CancelBeforeTheAnswerIsTakenEndsTheWrite) {
  open();
  cancelAt(100);  // the acknowledgement arrives in full after the cancel
  EXPECT_EQ(WriteCV(29, 1, 3, ProgDirect), StationResult::Cancelled);
  EXPECT_EQ(count(xn::resultRequest()), 0);
}

// A type added to the values needs its own name here: it would otherwise be called LIUSB too, and
// gtest refuses duplicate names.
INSTANTIATE_TEST_SUITE_P(Interfaces, XpressNet, ::testing::Values(2, 3, 6), [](const auto& info) {
  return info.param == 2 ? std::string("LI100") : info.param == 3 ? std::string("LI100V3") : std::string("LIUSB");
});

// ---- detection of an interface other than the configured one ---------------------------

class XpressNetDetection : public FamilyFixture<::sim::XpressNetSimStation> {};

TEST_F(XpressNetDetection, AnLi100V3AnsweringAsLi100IsTakenForWhatItIs) {
  auto st = std::make_shared<::sim::XpressNetSimStation>(3);
  // The simulated type 3 sends a kind byte, which a plain LI100 does not. That decides the type,
  // so the configured LI100 becomes LI100 V3; kind 1 only changes the text to LH200.
  st->logic.kind = 1;
  use(LI100, st);
  runTestJob();
  EXPECT_EQ(label(), "Lenz Zentrale Version 3.6\r\nLH200\r\nProgrammiermodus aus\r\nStartmodus automatisch");
  EXPECT_EQ(state().comType, LI100V3);
  EXPECT_EQ(shown.stationsFound, (std::vector<std::pair<int, bool>>{{LI100V3, false}}));
}

TEST_F(XpressNetDetection, AnLiUsbBelowVersionThreeSixIsFoundWithoutTheThreeSixRequests) {
  auto st = std::make_shared<::sim::XpressNetSimStation>(6);
  st->logic.version = 0x35;
  use(LIUSB, st);
  runTestJob();
  EXPECT_EQ(shown.stationsFound, (std::vector<std::pair<int, bool>>{{LIUSB, false}}));
  EXPECT_TRUE(label().startsWith("Lenz Zentrale Version 3.5\r\ncompact\r\n"));
}

TEST_F(XpressNetDetection, APrefixWhereNoneIsExpectedAndTheOtherWayRoundIsInvalid) {
  // The simulator sends the prefix that belongs to its own type, while the configured type decides
  // what is expected. A mismatch leaves comType as it was.
  use(LI100, std::make_shared<::sim::XpressNetSimStation>(6));
  runTestJob();
  EXPECT_EQ(label(), "Ungültige Antwort vom LI100");
  EXPECT_TRUE(shown.stationsFound.empty());
  EXPECT_EQ(state().comType, LI100);

  use(LIUSB, std::make_shared<::sim::XpressNetSimStation>(2));
  runTestJob();
  EXPECT_EQ(label(), "Ungültige Antwort vom LI100");
  EXPECT_EQ(state().comType, LIUSB);
}

TEST_F(XpressNetDetection, AWriteTheStationDoesNotTakeIsGivenUpAfterOneResumeRequest) {
  // Set up by hand, because the fixture is built on XpressNetSimStation and this interface is not
  // one.
  auto refusing = std::make_shared<RefusingInterface>();
  velkor::resetState();
  auto& s = state();
  s.comType = LI100V3;
  s.comPort = 2;
  s.comTimeout = 2;
  s.comDo = JobWriteProg;
  link = std::make_unique<::sim::SimLink>(refusing, 2);
  ASSERT_EQ(initComm(true), "");
  pump::delay(50);
  // What went out while opening is dropped, so that the exact comparison below sees the write's
  // frames only.
  refusing->frames.clear();
  EXPECT_EQ(WriteCV(29, 1, 3, ProgDirect), StationResult::XnGivenUp);
  const QByteArray request = *xn::writeRequest(29, 1, ProgDirect, false);
  // request, resend (resume and request again), then one resume and no closing steps
  EXPECT_EQ(refusing->frames, (QList<QByteArray>{request, xn::resumeRequest(), request, xn::resumeRequest()}));
  link.reset();
}
