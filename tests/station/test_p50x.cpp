// P50X exchanges (Intellibox, Tams MC) against the simulated stations on the virtual clock:
// status test, the Intellibox's request rounds and result requests, the Tams MC's text commands.
#include "FamilyFixture.h"

#include "station/p50x.h"
#include "tests/sim/p50x_sim.h"

using namespace velkor;
namespace px = velkor::p50x;

namespace {

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

// An Intellibox that accepts programming commands but never answers the result request.
class MuteResultIbx : public ::sim::IbxStation {
 public:
  void receive(const QByteArray& bytes) override {
    for (const auto& part : logic.receiveParts(bytes))
      if (logic.requests().last() != px::resultRequest()) reply(part.bytes, replyDelayMs);
  }
};

}  // namespace

class Intellibox : public FamilyFixture<::sim::P50xSimStation> {
 protected:
  void SetUp() override { use(IBX, std::make_shared<::sim::IbxStation>()); }
  int count(const QByteArray& command) const { return int(station->logic.requests().count(command)); }
  QList<QByteArray> requests() const { return station->logic.requests(); }
};

TEST_F(Intellibox, StatusTestShowsVersionsSerialNumberAndState) {
  runTestJob();
  EXPECT_EQ(label(),
            "IBX SPU Version 1.505 / KPU Version 1.600\r\nPPU Version 1.2 / LIPU Version 1.0\r\n"
            "DNG Version 1.1\r\nIBX Serien-#: 0123456789\r\nPower On ");
  EXPECT_EQ(requests(), (QList<QByteArray>{px::versionRequest(), px::stateRequest()}));
  EXPECT_EQ(state().commCnt, 0);
}

TEST_F(Intellibox, SilentStationGetsACarriageReturnAndASecondVersionRequest) {
  station->setMode("silent");
  runTestJob();
  EXPECT_EQ(label(), "Keine Antwort vom Basisgerät!");
  EXPECT_EQ(link->written(), "x\xA0\rx\xA0");
}

TEST_F(Intellibox, ReadsInEveryModeAndClosesWithE2) {
  open();
  EXPECT_EQ(ReadCV(29, 3), 6);
  EXPECT_EQ(requests(), (QList<QByteArray>{hex("f21d00"), px::resultRequest(), px::closeRequest()}));
  setDecoderProgModeSource([] { return int16_t(ProgPaged); });
  station->logic.setCv(300, 200);
  EXPECT_EQ(ReadCV(300, 3), 200);
  EXPECT_EQ(count(hex("ee2c01")), 1);
  setDecoderProgModeSource([] { return int16_t(ProgRegister); });
  EXPECT_EQ(ReadCV(7, 3), 40);
  EXPECT_EQ(count(hex("ec0700")), 1);
}

TEST_F(Intellibox, WritesOnTheProgrammingTrack) {
  open();
  EXPECT_EQ(WriteCV(29, 14, 3, ProgDirect), 14);
  EXPECT_EQ(station->logic.cv(29), 14);
  EXPECT_EQ(requests(), (QList<QByteArray>{hex("f11d000e"), px::resultRequest(), px::closeRequest()}));
  EXPECT_EQ(WriteCV(1, 4, 3, ProgRegister), 4);
  EXPECT_EQ(count(hex("ed010004")), 1);
  const auto before = requests().size();
  EXPECT_EQ(WriteCV(300, 4, 3, ProgRegister), StationResult::WrongAnswer);  // no register 300
  EXPECT_EQ(requests().size(), before);
}

TEST_F(Intellibox, WritesOnTheMainTrackWithoutResultOrClosing) {
  auto& s = state();
  open();
  s.comDo = JobWriteMain;
  s.progAddr = 3;
  EXPECT_EQ(WriteCV(1, 10, 3, ProgDirect), 10);
  s.progAddr = 1000;
  EXPECT_EQ(WriteCV(29, 6, 1000, ProgDirect), 6);
  EXPECT_EQ(requests(), (QList<QByteArray>{hex("de030001000a"), hex("dee8031d0006")}));
}

TEST_F(Intellibox, AStationThatDoesNotAcceptIsNotReady) {
  auto& s = state();
  station->setMode("notready");
  open();
  EXPECT_EQ(ReadCV(29, 3), StationResult::NotReady);
  EXPECT_EQ(count(hex("f21d00")), 4);
  EXPECT_EQ(requests().last(), px::closeRequest());
  EXPECT_EQ(WriteCV(29, 1, 3, ProgDirect), StationResult::NotReady);
  EXPECT_EQ(count(hex("f11d0001")), 2);
  EXPECT_EQ(requests().last(), px::closeRequest());
  s.comDo = JobWriteMain;
  s.progAddr = 3;
  EXPECT_EQ(WriteCV(29, 1, 3, ProgDirect), StationResult::NotReady);
  EXPECT_EQ(requests().last(), hex("de0300" "1d0001"));  // no closing request on the main track
}

TEST_F(Intellibox, ProgrammingErrorsOfTheResult) {
  open();
  struct Case {
    const char* mode;
    int16_t result;
  } cases[] = {{"noack", StationResult::NoAck}, {"shortcircuit", StationResult::ShortCircuit},
               {"nodecoder", StationResult::NoDecoder}};
  for (const auto& c : cases) {
    station->setMode(c.mode);
    EXPECT_EQ(ReadCV(29, 3), c.result) << c.mode;
    EXPECT_EQ(WriteCV(29, 1, 3, ProgDirect), c.result) << c.mode;
  }
  EXPECT_EQ(station->logic.cv(29), 6);
}

TEST_F(Intellibox, TheReadEndsOnTheTimeoutWhenTheResultNeverComes) {
  use(IBX, std::make_shared<MuteResultIbx>());
  open();
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(ReadCV(29, 3), StationResult::NoAnswer);
  EXPECT_LT(elapsedSince(t0), 15000);
  EXPECT_EQ(label(), "Keine / falsche Antwort vom Basisgerät!");
  EXPECT_EQ(count(px::resultRequest()), 2);
  EXPECT_EQ(requests().last(), px::closeRequest());
  // The results owed do not come by the bound after the last request either: the next exchange
  // waits for them until then, and sends its own requests.
  const pump::Ms t1 = clock.now();
  EXPECT_EQ(WriteCV(29, 1, 3, ProgDirect), StationResult::NoAnswer);
  EXPECT_GE(elapsedSince(t1), 13000 - 5000);  // the bound at a time-out of 2 s
  EXPECT_EQ(count(hex("f11d0001")), 1);
  EXPECT_EQ(count(px::resultRequest()), 4);
  // It was accepted: the station talks, the run goes on.
  EXPECT_TRUE(awaitStationHeard());
}

TEST_F(Intellibox, NotDoneForeverEndsAfterTheTimeoutOrOnCancel) {
  auto& s = state();
  station->setMode("busy");  // every result request answered "not done yet"
  open();
  setCommStatus("");
  pump::Ms t0 = clock.now();
  EXPECT_EQ(ReadCV(29, 3), StationResult::NoAnswer);
  EXPECT_EQ(label(), "Keine / falsche Antwort vom Basisgerät!");
  EXPECT_GT(count(px::resultRequest()), 2);  // asked again while the time-out runs
  EXPECT_GT(elapsedSince(t0), 1000LL * s.comTimeout);
  EXPECT_EQ(requests().last(), px::closeRequest());

  const auto before = count(px::resultRequest());
  setCommStatus("");
  EXPECT_EQ(WriteCV(29, 1, 3, ProgDirect), StationResult::NoAnswer);
  EXPECT_GT(count(px::resultRequest()), before + 2);
  EXPECT_EQ(label(), "");  // a write shows nothing

  s.comTimeout = 999;
  cancelAt(6000);
  t0 = clock.now();
  EXPECT_EQ(ReadCV(29, 3), StationResult::Cancelled);
  EXPECT_LT(elapsedSince(t0), 10000);
}

TEST_F(Intellibox, AnIncompleteResultStartsAgainAndEndsAsAWrongAnswer) {
  station->setMode("short");  // the result 02 00 vv comes as its first byte only
  open();
  EXPECT_EQ(ReadCV(29, 3), StationResult::WrongAnswer);
  EXPECT_EQ(count(hex("f21d00")), 4);  // result-retry counter reaches 4
  // The rest of the last result is owed and does not come: the next exchange waits for it until
  // the bound, then sends.
  EXPECT_EQ(WriteCV(29, 1, 3, ProgDirect), StationResult::WrongAnswer);
  EXPECT_EQ(count(hex("f11d0001")), 2);  // and 2 for the write
}

TEST_F(Intellibox, SilenceAndGarbageAreNotReady) {
  for (const char* mode : {"silent", "garbage"}) {
    station->setMode(mode);
    open();
    const pump::Ms t0 = clock.now();
    EXPECT_EQ(ReadCV(29, 3), StationResult::NotReady) << mode;
    EXPECT_LT(elapsedSince(t0), 30000);
    // The next exchange waits for the answers owed until the bound, then sends its own request.
    const int writes = count(hex("f11d0001"));
    EXPECT_EQ(WriteCV(29, 1, 3, ProgDirect), StationResult::NotReady) << mode;
    EXPECT_EQ(count(hex("f11d0001")) - writes, 2) << mode;
    // A silent station sent nothing by the bound after that either; garbage is something.
    EXPECT_EQ(awaitStationHeard(), QByteArray(mode) == "garbage") << mode;
    EndComm(true);
    clock.advance(60000);  // the next job long after: nothing is owed any more
  }
}

TEST_F(Intellibox, CancelBetweenAttemptsEndsTheRead) {
  station->setMode("notready");
  open();
  cancelAt(500);
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(ReadCV(29, 3), StationResult::Cancelled);
  EXPECT_LT(elapsedSince(t0), 5000);
}

// ---- Tams MC ---------------------------------------------------------------------------

class TamsMc : public FamilyFixture<::sim::P50xSimStation> {
 protected:
  void SetUp() override { use(TAMSMC, std::make_shared<::sim::TamsMcStation>()); }
  QList<QByteArray> requests() const { return station->logic.requests(); }
};

TEST_F(TamsMc, StatusTestShowsVersionSerialNumberAndState) {
  runTestJob();
  EXPECT_EQ(label(), "Tams MC 1.2.3a\r\nMC Serien-#: 00123456\r\nPower On ");
}

TEST_F(TamsMc, SilentStationIsAskedOnlyOnce) {
  station->setMode("silent");
  runTestJob();
  EXPECT_EQ(label(), "Keine Antwort vom Basisgerät!");
  EXPECT_EQ(link->written(), "x\xA0");
}

TEST_F(TamsMc, ReadsAndWritesWithTextCommands) {
  open();
  EXPECT_EQ(ReadCV(29, 3), 6);
  station->logic.setCv(1, 128);
  EXPECT_EQ(ReadCV(1, 3), 128);
  EXPECT_EQ(WriteCV(29, 14, 3, ProgDirect), 14);
  EXPECT_EQ(station->logic.cv(29), 14);
  // the write takes the decoder description's mode, not its argument
  setDecoderProgModeSource([] { return int16_t(ProgPaged); });
  EXPECT_EQ(WriteCV(5, 1, 3, ProgDirect), 1);
  EXPECT_EQ(ReadCV(5, 3), 1);
  EXPECT_EQ(requests(), (QList<QByteArray>{"xPTRB 29\r", "xPTRB 1\r", "xPTWD 29, 14\r", "xPTWP 5, 1\r", "xPTRP 5\r"}));
  EXPECT_EQ(serial::Comm1().InBufferCount(), 0);  // the prompt was taken by the closing steps
}

TEST_F(TamsMc, WritesOnTheMainTrack) {
  auto& s = state();
  open();
  s.comDo = JobWriteMain;
  EXPECT_EQ(WriteCV(3, 10, 1234, ProgDirect), 10);
  EXPECT_EQ(requests(), QList<QByteArray>{"xPD 1234, 3, 10\r"});
}

TEST_F(TamsMc, ErrorAnswers) {
  open();
  struct Case {
    const char* mode;
    int16_t read, write;
  } cases[] = {
      {"error", StationResult::WrongAnswer, StationResult::WrongAnswer},
      {"noack", StationResult::NoAck, StationResult::NoAck},
      {"nodigits", StationResult::WrongAnswer, 1},  // a read answer without digits is not the value 0
      {"garbage", StationResult::WrongAnswer, StationResult::WrongAnswer},
  };
  for (const auto& c : cases) {
    station->setMode(c.mode);
    EXPECT_EQ(ReadCV(29, 3), c.read) << c.mode;
    EXPECT_EQ(WriteCV(29, 1, 3, ProgDirect), c.write) << c.mode;
  }
}

TEST_F(TamsMc, SilenceGivesNoAnswerWithoutResending) {
  station->setMode("silent");
  open();
  EXPECT_EQ(ReadCV(29, 3), StationResult::NoAnswer);
  EXPECT_EQ(label(), "Keine / falsche Antwort vom Basisgerät!");
  // The answer owed does not come by the bound: the next exchange waits for it until then, and
  // sends its own command.
  EXPECT_EQ(WriteCV(29, 1, 3, ProgDirect), StationResult::NoAnswer);
  EXPECT_EQ(requests(), (QList<QByteArray>{"xPTRB 29\r", "xPTWD 29, 1\r"}));
  EXPECT_FALSE(awaitStationHeard());
}

TEST_F(TamsMc, CancelEndsTheWait) {
  station->setMode("silent");
  open();
  cancelAt(500);
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(ReadCV(29, 3), StationResult::Cancelled);
  EXPECT_LT(elapsedSince(t0), 1000);
}
