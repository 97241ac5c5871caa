// What is left on the line of one reply never decides the next, on the stations whose replies name
// no CV, through the program's serial port on a pseudo-terminal, on the virtual clock: a byte after
// a whole reply, the head of a reply given up on (also when "Abbruch" ended the wait for its rest
// and a new run began), the rest of an Intellibox result that came after the program asked again.
// Each reply reaches the line as a script says (tests/sim/ScriptedStation.h); each CV holds a value
// of its own, so a value taken from another reply shows.
#include <gtest/gtest.h>

#include <QList>
#include <map>
#include <memory>

#include "state/MainState.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "station/Exchange.h"
#include "station/Link.h"
#include "station/StationOps.h"
#include "tests/sim/PtyLink.h"
#include "tests/sim/ScriptedStation.h"
#include "tests/sim/decoder_model.h"

using namespace velkor;

namespace {

uint8_t valueOf(int cv) { return uint8_t(cv == 3 ? 33 : cv == 4 ? 57 : cv == 7 ? 145 : cv == 8 ? 62 : 10 + cv); }

// Milliseconds from now to just before the end of a wait begun now (whole-second deadline, a
// time-out of a second).
int justBeforeWaitEnd(int marginMs) {
  const pump::Ms now = pump::now();
  return int((now / 1000 + 2) * 1000 - marginMs - now);
}

class ReplyLeftovers : public ::testing::Test {
 protected:
  void open(const char* name, int comType) {
    link.reset();  // one link at a time: the old one takes its port with it
    plans.clear();
    resetState();
    forgetOwedReplies();
    exchange::clearCancel();
    auto& s = state();
    s.comType = int16_t(comType);
    s.comPort = 2;
    s.comTimeout = 1;
    s.comDelay = false;
    s.comDo = JobRead;
    auto inner = std::shared_ptr<::sim::Station>(::sim::makeStation(name));
    ASSERT_TRUE(inner);
    station = std::make_shared<::sim::ScriptedStation>(inner);
    station->script = [this](int i) {
      const auto it = plans.find(i);
      if (it == plans.end()) return ::sim::ReplyPlan{};
      ::sim::ReplyPlan p = it->second;
      if (p.delayMs == kBeforeWaitEnd) p.delayMs = justBeforeWaitEnd(30);
      return p;
    };
    decoder = station->decoderModel();
    for (int cv = 1; cv <= 8; ++cv) decoder->setCv(cv, valueOf(cv));
    link = std::make_unique<::sim::PtyLink>(station, 2);
    ASSERT_TRUE(link->ok());
    ASSERT_EQ(initComm(true), "");
  }
  void TearDown() override {
    EndComm(true);
    link.reset();
    forgetOwedReplies();
    exchange::clearCancel();
  }
  // The plan of the station's `n`-th reply from now on (0: the next).
  void plan(int n, ::sim::ReplyPlan p) { plans[int(station->sent().size()) + n] = p; }
  // The time a call took.
  template <class F>
  pump::Ms took(F&& f) {
    const pump::Ms t0 = clock.now();
    f();
    return clock.now() - t0;
  }

  static constexpr int kBeforeWaitEnd = -2;
  pump::VirtualClock clock;
  std::shared_ptr<::sim::ScriptedStation> station;
  ::sim::Decoder* decoder = nullptr;
  std::unique_ptr<::sim::PtyLink> link;
  std::map<int, ::sim::ReplyPlan> plans;
};

::sim::ReplyPlan silent() {
  ::sim::ReplyPlan p;
  p.silent = true;
  return p;
}

struct Leftover {
  const char* station;
  int comType;
  QByteArray bytes;  // right after a whole reply, in the same write
  bool resends;      // a request that brought too little goes out once more
};

}  // namespace

// A byte after a whole reply that could begin another (or a blank before a Tams MC value) is no
// part of the next one: the next CV's clean, exact reply is taken, in a read and in a write, also
// when the byte came alone at the bound of the wait for replies owed and its rest never came.
TEST_F(ReplyLeftovers, AByteAfterAWholeReplyNeverSpoilsTheNextExactReply) {
  const Leftover kLeftovers[] = {
      {"mx1text", MX1, "Q", true}, {"lidp", LIDP, "3", true}, {"tamsmc", TAMSMC, "7", false},
      {"tamsmc", TAMSMC, " ", false},
  };
  for (const Leftover& l : kLeftovers) {
    for (const bool write : {false, true}) {
      for (const bool atBound : {false, true}) {
        SCOPED_TRACE(testing::Message() << l.station << " \"" << l.bytes.toStdString() << "\" "
                                        << (write ? "write" : "read") << (atBound ? ", alone at the bound" : ""));
        ASSERT_NO_FATAL_FAILURE(open(l.station, l.comType));
        state().comDo = write ? JobWriteProg : JobRead;
        auto transfer = [&](int16_t cv) {
          const int16_t v = int16_t(valueOf(cv) + 1);
          const int16_t r = write ? WriteCV(cv, v, 3, ProgDirect) : ReadCV(cv, 3);
          return write ? (r == v && decoder->cv(cv) == v) : r == valueOf(cv);
        };
        if (atBound) {
          // The reply never comes; the byte alone comes 12.95 s after the request, and no rest.
          ::sim::ReplyPlan p;
          p.replace = l.bytes;
          p.delayMs = 12950;
          plan(0, p);
          if (l.resends) plan(1, silent());
          EXPECT_LT(write ? WriteCV(3, 1, 3, ProgDirect) : ReadCV(3, 3), 0);
        } else {
          ::sim::ReplyPlan p;
          p.after = l.bytes;
          plan(0, p);
          EXPECT_TRUE(transfer(3)) << "CV3";
        }
        EXPECT_TRUE(transfer(4)) << "CV4";
        EXPECT_TRUE(transfer(8)) << "CV8";
        EndComm(true);
      }
    }
  }
}

// A stray digit right after a clean Tams MC reply, when no reply is owed, is no head of the next:
// the next CV's clean reply reads as itself at once, not as the digit's rest ("1" and "57" are 157,
// "2" and "45" 245), and nothing is awaited before the CV after it.
TEST_F(ReplyLeftovers, AStrayDigitRightAfterACleanTamsReplyIsNoHeadOfTheNext) {
  struct Row {
    QByteArray digit;
    int cv4;  // the next CV's value: with the digit in front, still 0 to 255
  };
  for (const Row& r : {Row{"1", 57}, Row{"2", 45}}) {
    SCOPED_TRACE(r.digit.toStdString());
    ASSERT_NO_FATAL_FAILURE(open("tamsmc", TAMSMC));
    decoder->setCv(3, 44);
    decoder->setCv(4, uint8_t(r.cv4));
    ::sim::ReplyPlan p;
    p.after = r.digit;  // "44" CR "]" and the digit at once
    plan(0, p);
    EXPECT_EQ(ReadCV(3, 3), 44);
    int16_t v4 = 0;
    const pump::Ms t4 = took([&] { v4 = ReadCV(4, 3); });
    EXPECT_EQ(v4, r.cv4);
    EXPECT_LT(t4, owedBound(1)) << "CV4 waited for a reply nobody owed";
    const pump::Ms t8 = took([&] { EXPECT_EQ(ReadCV(8, 3), valueOf(8)); });
    EXPECT_LT(t8, owedBound(1)) << "CV8 waited for a reply nobody owed";
    EndComm(true);
  }
}

// The first digit of a reply still owed comes while the job ends, and is read there; its rest comes
// after the bound, within one "Max. Wartezeit" more. The digit is that reply's beginning: the next
// job's CV waits for the rest to pass, and its own reply is its value, not the rest ("8" of "38").
TEST_F(ReplyLeftovers, AHeadReadAsTheJobEndsIsAwaitedToItsEnd) {
  ASSERT_NO_FATAL_FAILURE(open("tamsmc", TAMSMC));
  plan(0, silent());  // CV4's reply: its digits come by hand below
  EXPECT_LT(ReadCV(4, 3), 0);
  const pump::Ms asked = station->sent().last().requestAt;
  link->feed("3", 300);  // during the pause at the job's end
  link->feed("8\r]", int(asked + owedBound(1) + 300 - clock.now()));
  EndComm(true);
  ASSERT_EQ(initComm(true), "");
  ::sim::ReplyPlan own;
  own.delayMs = 800;
  plan(0, own);
  EXPECT_EQ(ReadCV(5, 3), valueOf(5));
}

// A late reply of the Tams MC whose first digit came just within the bound, its rest later: the rest
// is never the next CV's value, whether a cancel ended the wait for it (and a new run reads at once)
// or the wait gave up on it. And the late answer of that next request is not taken by the one after.
TEST_F(ReplyLeftovers, TheRestOfAReplyGivenUpOnIsNoValue) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "\"Abbruch\" during the wait for the rest, then a new run" : "the wait gives up on the rest");
    ASSERT_NO_FATAL_FAILURE(open("tamsmc", TAMSMC));
    ::sim::ReplyPlan cv7;  // "1" 12.95 s after the request, "45" CR "]" 4 s later
    cv7.delayMs = 12950;
    cv7.cut = 1;
    cv7.gapMs = 4000;
    plan(0, cv7);
    const pump::Ms t7 = clock.now();
    const int16_t r7 = ReadCV(7, 3);
    EXPECT_LT(r7, 0);
    ::sim::ReplyPlan late;
    late.delayMs = 6000;  // after its exchange has ended
    plan(1, late);
    if (cancel) {
      clock.schedule(t7 + 14000, [] { exchange::requestCancel(); });
      EXPECT_EQ(ReadCV(8, 3), StationResult::Cancelled);
      exchange::clearCancel();
      EndComm(true);
      clock.advance(t7 + 14900 - clock.now());
      ASSERT_EQ(initComm(true), "");
      plans.clear();
      plan(0, late);
    }
    const int16_t r3 = ReadCV(3, 3);
    EXPECT_TRUE(r3 == valueOf(3) || r3 < 0) << r3;
    ::sim::ReplyPlan slow;  // later than the late answer before it
    slow.delayMs = 5000;
    plan(0, slow);
    const int16_t r8 = ReadCV(8, 3);
    EXPECT_TRUE(r8 == valueOf(8) || r8 < 0) << r8;
    plans.clear();
    EXPECT_EQ(ReadCV(4, 3), valueOf(4));
    EndComm(true);
  }
}

// A reply cut at the end of the first wait whose rest comes much later, while the resend's answer
// comes whole: the resend's answer is the value, and when the rest comes it is owed by nobody, so
// the next CV is asked for at once. An error answer begun at the end of a wait ("X" then "2" on the
// Lenz decoder programmer) is awaited to its end and is the answer; and the resend's answer begun
// just before the end of its wait is completed, its rest coming after the pause that follows.
TEST_F(ReplyLeftovers, AReplyBegunAtTheEndOfAWaitIsCompletedOrGivenUpWithoutOwingMore) {
  struct Row {
    const char* what;
    const char* station;
    int comType;
    int firstReplyCut;  // bytes of the first reply before the end of the first wait
    QByteArray firstReply;  // in place of the station's own (empty: its own)
    int gapMs;          // to the rest of the first reply
    bool resendCut;     // the resend's answer begins just before the end of the second wait
    int16_t result;     // of CV7
  };
  const Row kRows[] = {
      {"MX1 reply cut, rest late", "mx1text", MX1, 4, {}, 6000, false, 145},
      {"LI-DP reply cut, rest late", "lidp", LIDP, 2, {}, 6000, false, 145},
      {"LI-DP error answer cut after X", "lidp", LIDP, 1, "X2\r\n", 40, false, StationResult::NoAck},
      {"MX1 resend's answer cut at its wait's end", "mx1text", MX1, 0, {}, 0, true, 145},
      {"LI-DP resend's answer cut at its wait's end", "lidp", LIDP, 0, {}, 0, true, 145},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    ASSERT_NO_FATAL_FAILURE(open(row.station, row.comType));
    ::sim::ReplyPlan first;
    if (row.resendCut) {
      first = silent();
      ::sim::ReplyPlan second;
      second.delayMs = kBeforeWaitEnd;
      second.cut = 2;
      second.gapMs = 1500;  // after the pause that follows the resend's wait
      plan(1, second);
    } else {
      first.delayMs = kBeforeWaitEnd;
      first.cut = row.firstReplyCut;
      first.gapMs = row.gapMs;
      first.replace = row.firstReply;
    }
    plan(0, first);
    EXPECT_EQ(ReadCV(7, 3), row.result);
    if (!row.resendCut) {
      // Nothing more is owed: the next CV goes out at once and is read.
      int16_t r8 = 0;
      EXPECT_LT(took([&] { r8 = ReadCV(8, 3); }), 5000);
      EXPECT_EQ(r8, valueOf(8));
    }
    EXPECT_EQ(ReadCV(3, 3), valueOf(3));
    EndComm(true);
  }
}

// The Intellibox's programming result comes in two pieces: its count byte at once, the rest after
// the program has given up on it and asked again, right before the retry's result. The rest is let
// pass and never read with the retry's result: the value is the station's.
TEST_F(ReplyLeftovers, TheRestOfAnIntelliboxResultNeverJoinsTheRetrysResult) {
  ASSERT_NO_FATAL_FAILURE(open("ibx", IBX));
  decoder->setCv(3, 0);
  // Replies: 0 the read request's acceptance, 1 the result 02 00 00; then the retry's acceptance
  // (2) and result (3).
  ::sim::ReplyPlan result;
  result.delayMs = 800;
  result.cut = 1;
  result.restWithReply = int(station->sent().size()) + 3;
  plan(1, result);
  EXPECT_EQ(ReadCV(3, 3), 0);
  EXPECT_EQ(ReadCV(8, 3), valueOf(8));
}

// The "01" that ends a job on the Lenz decoder programmer is answered after the port opened again
// for a job begun at once: that answer is owed, and never the next write's.
TEST_F(ReplyLeftovers, TheAnswerToTheEndOfAJobIsNoAnswerInTheNextJob) {
  ASSERT_NO_FATAL_FAILURE(open("lidp", LIDP));
  state().comDo = JobWriteProg;
  EXPECT_EQ(WriteCV(3, 40, 3, ProgDirect), 40);
  EndComm(true);
  ASSERT_TRUE(decoder->setBehaviour(u"gonefrom:1"));  // writes are answered "X2" from now on
  ASSERT_EQ(initComm(true), "");
  EXPECT_EQ(WriteCV(4, 41, 3, ProgDirect), StationResult::NoAck);
  EXPECT_EQ(decoder->cv(4), valueOf(4));
}

// Runs one after the other, each cancelled while the late reply of a silent request waits for its
// rest (its first digit 12.5 s after the request, the rest 5 s later), each left and the next begun.
// A rest that comes while the port is closed is gone; one that comes in the pause before the next
// run's first request is dropped unread, and owes nothing more; and a head whose rest could no
// longer come is no part of the line. The last run's clean reply on a quiet line is the value (also
// where the head and it would make a value together), and the next CV follows after the pause
// between CVs.
TEST_F(ReplyLeftovers, RestsDroppedOrLostAfterCancelledRunsLeaveNothingOwed) {
  struct Cancelled {
    pump::Ms cancelAt, nextRunAt;  // after the request
  };
  struct Row {
    const char* what;
    int16_t lateCv;  // read in the cancelled runs
    QList<Cancelled> runs;
  };
  const Row kRows[] = {
      {"two runs, the same CV read again: \"3\" heads, \"33\" read", 3, {{12800, 32800}, {13500, 16800}}},
      {"two runs, \"1\" heads of CV7's \"145\", then CV3's \"33\" read", 7, {{12800, 32800}, {13500, 16800}}},
      {"one run, its rest lost, then CV3's \"33\" read", 7, {{12800, 32800}}},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    ASSERT_NO_FATAL_FAILURE(open("tamsmc", TAMSMC));
    state().comDelay = true;  // the second's pause before each CV
    ::sim::ReplyPlan late;
    late.delayMs = 12500;
    late.cut = 1;
    late.gapMs = 5000;
    for (const Cancelled& run : row.runs) {
      SCOPED_TRACE(testing::Message() << "Abbruch " << run.cancelAt << " ms after the request");
      plans.clear();
      plan(0, late);
      const int request = int(station->sent().size());
      EXPECT_LT(ReadCV(row.lateCv, 3), 0);
      const pump::Ms requestAt = station->sent().at(request).requestAt;
      clock.schedule(requestAt + run.cancelAt, [] { exchange::requestCancel(); });
      awaitStationHeard();  // "Im Fehlerfall weitermachen": the run waits for what the station owes
      ASSERT_TRUE(exchange::comBreak());
      exchange::clearCancel();
      EndComm(true);
      clock.advance(requestAt + run.nextRunAt - clock.now());
      ASSERT_EQ(initComm(true), "");
    }
    plans.clear();
    const int first = int(station->sent().size());
    EXPECT_EQ(ReadCV(3, 3), valueOf(3));
    EXPECT_EQ(ReadCV(4, 3), valueOf(4));
    ASSERT_EQ(station->sent().size(), first + 2);
    EXPECT_LE(station->sent()[first + 1].requestAt - station->sent()[first].lastByteAt, 1000);
    EndComm(true);
  }
}

// "Abbruch" while the head of a late reply that began by the bound waits for its end, and a new run
// at once: the new run's request waits for that end as the cancelled wait would have (one
// "Max. Wartezeit" more from the bound), so a station that answers it at once is never read behind
// the old head.
TEST_F(ReplyLeftovers, ANewRunAwaitsTheEndOfAReplyBegunByTheBound) {
  ASSERT_NO_FATAL_FAILURE(open("tamsmc", TAMSMC));
  ::sim::ReplyPlan late;  // "1" 12.5 s after the request, "45" CR "]" 2.3 s later
  late.delayMs = 12500;
  late.cut = 1;
  late.gapMs = 2300;
  plan(0, late);
  EXPECT_LT(ReadCV(7, 3), 0);
  const pump::Ms requestAt = station->sent().at(0).requestAt;
  clock.schedule(requestAt + 13100, [] { exchange::requestCancel(); });
  awaitStationHeard();
  ASSERT_TRUE(exchange::comBreak());
  exchange::clearCancel();
  EndComm(true);
  ASSERT_EQ(initComm(true), "");
  ASSERT_LT(clock.now(), station->sent().at(0).lastByteAt);  // the rest is still to come
  EXPECT_EQ(ReadCV(3, 3), valueOf(3));
  EXPECT_GE(station->sent().at(1).requestAt, station->sent().at(0).lastByteAt);
}

// A lone "OK" (the rest of a reply whose head went unseen, or a stray) comes in the pause that ends
// a job cancelled while the LI-DP still owes the answers to a read and its resend: it is dropped
// unread and counts as none of them, so the next run waits for both and its own answer is the value.
TEST_F(ReplyLeftovers, AWholeReplyDroppedAtTheEndOfAJobIsNoReplyOwed) {
  ASSERT_NO_FATAL_FAILURE(open("lidp", LIDP));
  ::sim::ReplyPlan first, resend;  // both answers come after the next run began
  first.delayMs = 8000;
  resend.delayMs = 6100;
  plan(0, first);
  plan(1, resend);
  EXPECT_LT(ReadCV(7, 3), 0);
  ASSERT_EQ(station->sent().size(), 2);
  link->feed("OK\r\n", 800);
  clock.schedule(clock.now() + 500, [] { exchange::requestCancel(); });
  awaitStationHeard();
  ASSERT_TRUE(exchange::comBreak());
  exchange::clearCancel();
  EndComm(true);  // the "OK" comes in its pause
  ASSERT_EQ(initComm(true), "");
  ASSERT_LT(clock.now(), station->sent().at(0).lastByteAt);
  EXPECT_EQ(ReadCV(3, 3), valueOf(3));
}
