// The Zimo MX1 text protocol: replies, and every outcome of an exchange with the
// simulated base unit on the virtual clock.
#include "StationFixture.h"

#include <QObject>

#include "station/Exchange.h"
#include "station/Link.h"
#include "station/StationOps.h"
#include "station/Wait.h"
#include "station/mx1text.h"
#include "tests/station/RunJob.h"

using namespace velkor;

TEST(Mx1TextReplies, StatusText) {
  struct Case {
    QByteArray reply;
    QString text;
  } cases[] = {
      {"ZE2\r", "MX1 neue Generation\r\nZimo Datenformat aktiv\r\nDCC Datenformat aktiv\r\nFahrspannung eingeschaltet"},
      {"Z00\r", "MX1 alte Generation"},
      {"Zxy\r", "MX1 alte Generation"},
      {"?17\r", "MX1 alte Generation\r\nMotorola Datenformat aktiv\r\nSammelstop ein\r\nFahrspannung eingeschaltet\r\nÜberstrom (UES) aktiv"},
      {"Z08\r", "MX1 alte Generation"},  // bit 3 gives no line
  };
  for (const auto& c : cases) EXPECT_EQ(mx1text::statusText(c.reply), c.text) << c.reply.constData();
}

TEST(Mx1TextReplies, CvReply) {
  struct Case {
    QByteArray reply;
    Verdict::Kind kind;
    int result;
  } cases[] = {
      {"QN00052A\r", Verdict::Result, 42},
      {"QN00052AZZZ", Verdict::Result, 42},
      // Characters 5 and 6 are not read: whatever the base unit puts there.
      {"QN00??2A\r", Verdict::Result, 42},
      {"QN00xx2A\r", Verdict::Result, 42},
      {"QN00\r\r2A\r", Verdict::Result, 42},
      {"QN02052A\r", Verdict::UseRetry, -2},
      {"QNFF??00\r", Verdict::UseRetry, -255},
      {"QN0X0500\r", Verdict::UseRetry, StationResult::WrongAnswer},  // reads as 0, still a failure
      // Value characters that are not two hex digits: garbled on the line, never a read of 0.
      {"QN0001G?\r", Verdict::Result, StationResult::WrongAnswer},
      {"QN00012\r", Verdict::Result, StationResult::WrongAnswer},
      {"QN00012 \r", Verdict::Result, StationResult::WrongAnswer},
      {"QN0001ff\r", Verdict::Result, 255},
      {"RN00052A\r", Verdict::Result, StationResult::WrongAnswer},
      {"#########", Verdict::Result, StationResult::WrongAnswer},
  };
  for (const auto& c : cases) {
    const Verdict v = mx1text::interpretCvReply(c.reply);
    EXPECT_EQ(v.kind, c.kind) << c.reply.constData();
    EXPECT_EQ(v.result, c.result) << c.reply.constData();
  }
}

using Mx1 = StationFixture;

TEST_F(Mx1, ReadsAValue) {
  station->decoder.setCv(29, 42);
  open();
  EXPECT_EQ(ReadCV(29, 3), 42);
  EXPECT_EQ(station->commands, QList<QByteArray>{"QN1D"});
}

TEST_F(Mx1, SlowTransferPausesOneSecondFirst) {
  state().comDelay = true;
  open();
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(ReadCV(8, 3), 145);
  EXPECT_EQ(elapsedSince(t0), 1000 + station->progDelayMs);
}

TEST_F(Mx1, SilenceGivesNoAnswerAfterTwoWaitsAndTheLabelText) {
  auto& s = state();
  s.comTimeout = 2;
  setCommStatus("");
  station->setMode(::sim::mode::Silent);
  open();
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(ReadCV(1, 3), StationResult::NoAnswer);
  EXPECT_EQ(station->commands, (QList<QByteArray>{"QN01", "QN01"}));
  // two waits of more than comTimeout (at most +1 s each) and one second after the resend
  EXPECT_GT(elapsedSince(t0), 2 * 2000 + 1000);
  EXPECT_LE(elapsedSince(t0), 2 * 3000 + 1000);
  EXPECT_EQ(boxes.statusText, "Keine / falsche Antwort vom Basisgerät!");
}

TEST_F(Mx1, AnswerToTheResendIsTaken) {
  station->setMode(::sim::mode::SilentOnce);
  station->decoder.setCv(1, 3);
  open();
  EXPECT_EQ(ReadCV(1, 3), 3);
  EXPECT_EQ(station->commands.size(), 2);
}

TEST_F(Mx1, PartialAnswerIsDroppedAndTheResendAnswered) {
  state().comTimeout = 1;
  open();
  station->setMode(::sim::mode::Short);
  // The first request gets half a reply; switch to normal before the resend.
  at(station->progDelayMs + 10, [&] { station->setMode(::sim::mode::Normal); });
  EXPECT_EQ(ReadCV(8, 3), 145);
  EXPECT_EQ(station->commands.size(), 2);
}

TEST_F(Mx1, PartialAnswersOnlyGiveNoAnswer) {
  state().comTimeout = 1;
  station->setMode(::sim::mode::Short);
  open();
  EXPECT_EQ(ReadCV(8, 3), StationResult::NoAnswer);
  EXPECT_EQ(WriteCV(8, 1, 3, ProgDirect), StationResult::NoAnswer);
}

TEST_F(Mx1, StatusTwoIsRetriedOnceOnRead) {
  station->setMode(::sim::mode::BusyOnce);
  open();
  EXPECT_EQ(ReadCV(8, 3), 145);
  EXPECT_EQ(station->commands.size(), 2);

  station->setMode(::sim::mode::Busy);
  station->commands.clear();
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(ReadCV(8, 3), -2);
  EXPECT_EQ(station->commands.size(), 2);
  // one second before the retry and one after its wait
  EXPECT_EQ(elapsedSince(t0), station->progDelayMs + 1000 + station->progDelayMs + 1000);
}

TEST_F(Mx1, StatusTwoOnWriteFailsAtOnce) {
  station->setMode(::sim::mode::Busy);
  open();
  EXPECT_EQ(WriteCV(29, 6, 3, ProgDirect), -2);
  EXPECT_EQ(station->commands, QList<QByteArray>{"RN1D06"});
}

TEST_F(Mx1, GarbageIsAWrongAnswer) {
  station->setMode(::sim::mode::Garbage);
  open();
  EXPECT_EQ(ReadCV(8, 3), StationResult::WrongAnswer);
  EXPECT_EQ(WriteCV(8, 1, 3, ProgDirect), StationResult::WrongAnswer);
}

TEST_F(Mx1, CancelDuringTheFirstWaitSendsNoResend) {
  station->setMode(::sim::mode::Silent);
  setCommStatus("");
  open();
  at(300, [&] { velkor::exchange::requestCancel(); });
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(ReadCV(8, 3), StationResult::Cancelled);
  EXPECT_EQ(elapsedSince(t0), 300);
  EXPECT_EQ(station->commands.size(), 1);
  EXPECT_EQ(boxes.statusText, "");
  velkor::exchange::clearCancel();
  at(300, [&] { velkor::exchange::requestCancel(); });
  EXPECT_EQ(WriteCV(8, 1, 3, ProgDirect), StationResult::Cancelled);
}

TEST_F(Mx1, WritesOnTheProgrammingTrackAndReadsBack) {
  open();
  state().comDo = JobWriteProg;
  EXPECT_EQ(WriteCV(29, 6, 3, ProgDirect), 6);
  EXPECT_EQ(station->decoder.cv(29), 6);
  EXPECT_EQ(station->commands, QList<QByteArray>{"RN1D06"});
}

TEST_F(Mx1, WritesOnTheMainTrackWithoutWaiting) {
  auto& s = state();
  open();
  s.comDo = JobWriteMain;
  s.progAddr = 3;
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(WriteCV(1, 10, 3, ProgDirect), 10);
  EXPECT_EQ(elapsedSince(t0), 0);
  EXPECT_EQ(link->written(), "L031403EC000A\r");

  link->clearWritten();
  s.progAddr = static_cast<int16_t>(getAddrIndex(1000));
  link->clearWritten();
  EXPECT_EQ(WriteCV(29, 6, 1000, ProgDirect), 6);
  EXPECT_EQ(link->written(), "L8515C3E8EC1C06\r");
}

// A base unit may put anything at characters 5 and 6 of its replies: the value is that of
// characters 7 and 8, read and written back alike.
TEST_F(Mx1, WhateverCharactersFiveAndSixHold) {
  auto& s = state();
  open();
  // "??", "--", "00", the CV's own digits, another CV's digits
  for (const char* field : {"??", "--", "00", "03", "1D"}) {
    SCOPED_TRACE(field);
    station->cvField = field;
    station->decoder.setCv(3, 12);
    station->commands.clear();
    s.comDo = JobRead;
    EXPECT_EQ(ReadCV(3, 3), 12);
    s.comDo = JobWriteProg;
    EXPECT_EQ(WriteCV(3, 13, 3, ProgDirect), 13);
    EXPECT_EQ(station->decoder.cv(3), 13);
    EXPECT_EQ(station->commands, (QList<QByteArray>{"QN03", "RN030D"}));  // each answered at once
  }
}

// A reply that comes after both waits is owed: it is taken off the line before the next request,
// never taken as the next CV's.
TEST_F(Mx1, LateRepliesAreOwedNotTakenForTheNextCv) {
  auto& s = state();
  s.comTimeout = 1;
  open();
  station->progDelayMs = 6000;  // after the resend's wait and the second after it
  EXPECT_EQ(ReadCV(7, 3), StationResult::NoAnswer);
  station->progDelayMs = 400;
  EXPECT_EQ(ReadCV(8, 3), 145);
  EXPECT_EQ(station->commands, (QList<QByteArray>{"QN07", "QN07", "QN08"}));
}

namespace {
// A base unit that notes when each command reached it.
class TimedMx1 : public ::sim::Mx1TextStation {
 public:
  void receive(const QByteArray& bytes) override {
    for (int i = 0; i < bytes.count('\r'); ++i) heardAt.append(pump::now());
    Mx1TextStation::receive(bytes);
  }
  QList<pump::Ms> heardAt;
};
}  // namespace

// The base unit was off for one read (or the user pressed "Abbruch" in it) and is on again: the
// next read waits for the replies the first still owes, saying so in the status line, until the
// bound after the first read's last request; then it sends its own request and reads what the
// base unit now gives. At a time-out of 20 s that is within 30 s of the failure.
TEST_F(Mx1, AReadAfterASilentBaseUnitSendsItsRequest) {
  auto& s = state();
  link.reset();
  auto timed = std::make_shared<TimedMx1>();
  station = timed;
  link = std::make_unique<::sim::SimLink>(station, 2);
  open();
  struct Case {
    int timeout;
    pump::Ms gap;
    bool cancelled;
    pump::Ms boundMs;  // after the last request the replies owed may answer
  } cases[] = {{1, 500, false, 13000},  {2, 1000, false, 13000}, {5, 2000, false, 16000},
               {20, 5000, false, 31000}, {20, 2000, true, 31000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "time-out " << c.timeout << " s, gap " << c.gap << " ms"
                                    << (c.cancelled ? ", Abbruch" : ""));
    s.comTimeout = static_cast<int16_t>(c.timeout);
    station->commands.clear();
    timed->heardAt.clear();
    station->setMode(::sim::mode::Silent);
    if (c.cancelled) at(3000, [] { exchange::requestCancel(); });
    EXPECT_EQ(ReadCV(7, 3), c.cancelled ? StationResult::Cancelled : StationResult::NoAnswer);
    exchange::clearCancel();
    const pump::Ms failed = clock.now();
    const pump::Ms lastRequest = timed->heardAt.last();
    station->setMode(::sim::mode::Normal);
    clock.advance(c.gap);
    setCommStatus("Lese Herstellerkennung (CV 8)");
    QString during;
    at(100, [&] { during = boxes.statusText; });
    EXPECT_EQ(ReadCV(8, 3), 145);
    EXPECT_EQ(during, "Warte auf ausstehende Antworten des Basisgeräts ...");
    EXPECT_EQ(boxes.statusText, "Lese Herstellerkennung (CV 8)");
    const QList<QByteArray> first = c.cancelled ? QList<QByteArray>{"QN07"} : QList<QByteArray>{"QN07", "QN07"};
    EXPECT_EQ(station->commands, first + QList<QByteArray>{"QN08"});
    ASSERT_EQ(timed->heardAt.size(), first.size() + 1);
    EXPECT_EQ(timed->heardAt.last(), lastRequest + c.boundMs);
    EXPECT_LE(timed->heardAt.last() - failed, 30000);
  }
}

// "Abbruch" in the wait for replies still owed ends it and the read, which sends nothing; they
// stay owed, so the next read waits for the rest of the bound.
TEST_F(Mx1, AbbruchEndsTheWaitForRepliesOwed) {
  auto& s = state();
  s.comTimeout = 1;
  open();
  station->setMode(::sim::mode::Silent);
  EXPECT_EQ(ReadCV(7, 3), StationResult::NoAnswer);
  station->setMode(::sim::mode::Normal);
  station->commands.clear();
  at(2000, [] { exchange::requestCancel(); });
  pump::Ms t0 = clock.now();
  EXPECT_EQ(ReadCV(8, 3), StationResult::Cancelled);
  EXPECT_EQ(elapsedSince(t0), 2000);
  EXPECT_TRUE(station->commands.isEmpty());
  exchange::clearCancel();
  t0 = clock.now();
  EXPECT_EQ(ReadCV(8, 3), 145);
  EXPECT_GT(elapsedSince(t0), 2000);
  EXPECT_EQ(station->commands, QList<QByteArray>{"QN08"});
}

// The replies owed belong to the device that owes them: a port opened on another device forgets
// them, the same device opened again keeps them until the bound.
TEST_F(Mx1, RepliesOwedStayWithTheirDevice) {
  auto& s = state();
  s.comTimeout = 1;
  open();
  station->setMode(::sim::mode::Silent);
  EXPECT_EQ(ReadCV(7, 3), StationResult::NoAnswer);
  EndComm(true);
  open();  // the same base unit
  station->setMode(::sim::mode::Normal);
  pump::Ms t0 = clock.now();
  EXPECT_EQ(ReadCV(8, 3), 145);
  EXPECT_GT(elapsedSince(t0), 5000);

  station->setMode(::sim::mode::Silent);
  EXPECT_EQ(ReadCV(7, 3), StationResult::NoAnswer);
  EndComm(true);
  link.reset();
  station = std::make_shared<::sim::Mx1TextStation>();  // another one behind COM2
  link = std::make_unique<::sim::SimLink>(station, 2);
  open();
  t0 = clock.now();
  EXPECT_EQ(ReadCV(8, 3), 145);
  EXPECT_LT(elapsedSince(t0), 1000);
}

TEST_F(Mx1, AGarbledValueIsAWrongAnswer) {
  open();
  station->setMode(::sim::mode::Silent);
  link->feed("QN0001G?\r", 100);  // arrives after the request went out
  EXPECT_EQ(ReadCV(1, 3), StationResult::WrongAnswer);
  link->feed("QN001D?6\r", 100);
  EXPECT_EQ(WriteCV(29, 6, 3, ProgDirect), StationResult::WrongAnswer);
}

TEST_F(Mx1, AMainTrackWriteOnADeadPortFails) {
  auto& s = state();
  open();
  s.comDo = JobWriteMain;
  s.progAddr = 3;
  link->line().gone = true;  // the adapter was unplugged
  EXPECT_EQ(WriteCV(1, 10, 3, ProgDirect), StationResult::NoAnswer);
  EXPECT_TRUE(link->line().writes.isEmpty());
  EXPECT_FALSE(serial::Comm1().PortOpen());
  EXPECT_TRUE(serial::Comm1().Lost());
  // Later CVs of the run fail at once: no pause, no wait.
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(WriteCV(2, 10, 3, ProgDirect), StationResult::NoAnswer);
  s.comDo = JobWriteProg;
  EXPECT_EQ(WriteCV(3, 10, 3, ProgDirect), StationResult::NoAnswer);
  EXPECT_EQ(ReadCV(3, 3), StationResult::NoAnswer);
  EXPECT_EQ(elapsedSince(t0), 0);
}

TEST_F(Mx1, MainTrackRefusesAnAddressWithoutIndex) {
  auto& s = state();
  open();
  s.comDo = JobWriteMain;
  s.progAddr = static_cast<int16_t>(getAddrIndex(2000));  // the base unit has no index for it
  ASSERT_EQ(s.progAddr, -1);
  link->clearWritten();
  EXPECT_LT(WriteCV(29, 6, 2000, ProgDirect), 0);
  EXPECT_TRUE(link->line().writes.isEmpty());
  EXPECT_EQ(boxes.texts(), QStringList{"Adresse derzeit nicht verfügbar!"});
}

TEST_F(Mx1, UnknownStationTypesAreReportedAsNotSupported) {
  auto& s = state();
  for (int type : {0, 13}) {
    s.comType = static_cast<int16_t>(type);
    EXPECT_EQ(ReadCV(1, 3), StationResult::NotSupported) << type;
    EXPECT_EQ(WriteCV(1, 3, 3, ProgDirect), StationResult::NotSupported) << type;
  }
  // The MX10 is carried: without a CAN link its requests fail at once, and nothing goes out on
  // the serial port.
  for (int type : {MX10, MX10IP}) {
    s.comType = static_cast<int16_t>(type);
    EXPECT_EQ(ReadCV(1, 3), StationResult::NoAnswer) << type;
    EXPECT_EQ(WriteCV(1, 3, 3, ProgDirect), StationResult::NoAnswer) << type;
  }
  EXPECT_TRUE(link->line().writes.isEmpty());
}

// ---- The status test as job 1 of the progress dialog -------------------------------------

class Mx1Test : public StationFixture {
 protected:
  // Runs job 1 as the progress dialog does, as an exchange of the dialog (jobOwner).
  void runTestJob() { stationtest::runJob(jobOwner, JobTest, TestComm); }
  QObject jobOwner;
};

TEST_F(Mx1Test, ShowsTheStationStatusAndWaitsForOk) {
  auto& s = state();
  runTestJob();
  EXPECT_EQ(boxes.statusText,
            "MX1 neue Generation\r\nZimo Datenformat aktiv\r\nDCC Datenformat aktiv\r\nFahrspannung eingeschaltet");
  EXPECT_EQ(station->commands, (QList<QByteArray>{"", "Z"}));  // opening CR, status; no REN/RE
  EXPECT_EQ(s.commCnt, 0);
  EXPECT_FALSE(serial::Comm1().PortOpen());
  EXPECT_EQ(boxes.captionText, "OK");  // the dialog stays for the user's OK
  EXPECT_EQ(boxes.hidden, 0);
  EXPECT_FALSE(velkor::exchange::comBreak());  // the job leaves no cancel request behind
  EXPECT_EQ(beeps, 1);
}

TEST_F(Mx1Test, SilentStationIsAskedTwice) {
  state().comTimeout = 1;
  station->setMode(::sim::mode::Silent);
  runTestJob();
  EXPECT_EQ(boxes.statusText, "Keine Antwort vom Basisgerät!");
  EXPECT_EQ(station->commands, (QList<QByteArray>{"", "Z", "Z"}));
}

TEST_F(Mx1Test, PartialStatusIsNotResent) {
  state().comTimeout = 1;
  station->setMode(::sim::mode::Short);
  runTestJob();
  EXPECT_EQ(boxes.statusText, "Keine Antwort vom Basisgerät!");
  EXPECT_EQ(station->commands, (QList<QByteArray>{"", "Z"}));
}

TEST_F(Mx1Test, LinkFailureIsShownAndNothingSent) {
  link->line().openFails = true;
  runTestJob();
  EXPECT_EQ(boxes.statusText, "Kann Kommunikationsschnittstelle nicht öffnen (0)!");
  EXPECT_TRUE(link->line().writes.isEmpty());
  EXPECT_EQ(state().commCnt, 0);
}

TEST_F(Mx1Test, CancelHidesTheDialogAndReleasesTheLink) {
  auto& s = state();
  s.comTimeout = 30;
  station->setMode(::sim::mode::Silent);
  at(500, [&] { exchange::cancel(&jobOwner); });  // "Abbruch" while the job runs
  runTestJob();
  EXPECT_EQ(boxes.hidden, 1);
  EXPECT_NE(boxes.captionText, "OK");
  EXPECT_FALSE(velkor::exchange::comBreak());
  EXPECT_EQ(s.commCnt, 0);
  EXPECT_EQ(station->commands, (QList<QByteArray>{"", "Z"}));
}

TEST_F(Mx1Test, ACabHoldingTheLinkStillWorksAfterTheTest) {
  auto& s = state();
  ASSERT_EQ(initComm(false), "");  // a cab window holds the link
  runTestJob();
  EXPECT_EQ(s.commCnt, 1);
  EXPECT_TRUE(serial::Comm1().PortOpen());
  station->commands.clear();
  EXPECT_EQ(ReadCV(8, 3), 145);  // no stale cancel request from the job
  FinishComm();
}
