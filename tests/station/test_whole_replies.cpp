// A reply is taken only whole, from its first byte to its end, on the stations whose replies name
// no CV (MX1 text, Lenz decoder programmer, Tams MC), through the program's serial port on a
// pseudo-terminal, on the virtual clock: an answer split across the end of a wait is completed or
// fails, never read by its tail; noise before an answer makes it no value; a reply begun by the
// bound after its request is awaited to its end and never reaches the next request. In every row
// the CVs whose replies came clean are read right.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "state/MainState.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "station/Exchange.h"
#include "station/Link.h"
#include "station/StationOps.h"
#include "tests/sim/PtyLink.h"
#include "tests/sim/SimStation.h"
#include "tests/sim/decoder_model.h"

using namespace velkor;

namespace {

struct Family {
  const char* name;  // the simulated station's
  int comType;
  int replyLen;      // bytes of the answer to a read of CV7 (value 145)
  const char* errorMode;  // the station answers every programming command with an error
};

// MX1 "QN0007" "91" CR; LI-DP "91OK" CR LF; Tams MC "145" CR "]".
const Family kFamilies[] = {
    {"mx1text", MX1, 9, "busy"},
    {"lidp", LIDP, 6, "wronganswer"},
    {"tamsmc", TAMSMC, 5, "error"},
};
void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

constexpr uint8_t kCv7 = 145, kCv8 = 62, kCv3 = 33;

}  // namespace

class WholeReplies : public ::testing::TestWithParam<Family> {
 protected:
  void SetUp() override {
    resetState();
    forgetOwedReplies();
    exchange::clearCancel();
    auto& s = state();
    s.comType = static_cast<int16_t>(GetParam().comType);
    s.comPort = 2;
    s.comTimeout = 1;
    s.comDelay = false;
    s.comDo = JobRead;
    station = ::sim::makeStation(GetParam().name);
    ASSERT_TRUE(station);
    decoder = station->decoderModel();
    decoder->setCv(7, kCv7);
    decoder->setCv(8, kCv8);
    decoder->setCv(3, kCv3);
    link = std::make_unique<::sim::PtyLink>(station, 2);
    ASSERT_TRUE(link->ok());
    ASSERT_EQ(initComm(true), "");
  }
  void TearDown() override {
    EndComm(true);
    link.reset();
    forgetOwedReplies();
  }
  // The station quick and whole again; the line quiet long enough that nothing is owed.
  void settle() {
    station->splitAfter = station->splitGapMs = 0;
    station->replyDelayMs = 20;
    station->progDelayMs = 300;
    clock.advance(40000);
  }
  // The next reads are right.
  void expectCleanReads() {
    EXPECT_EQ(ReadCV(8, 3), kCv8);
    EXPECT_EQ(ReadCV(3, 3), kCv3);
  }

  pump::VirtualClock clock;
  std::shared_ptr<::sim::Station> station;
  ::sim::Decoder* decoder = nullptr;
  std::unique_ptr<::sim::PtyLink> link;
};

// At a time-out of a second the first wait ends 2 s after the request. The answer begins just
// before that (or well before) and its rest comes after it: soon, within the next wait, or later
// than one time-out more. What came within the wait after is read whole; a rest later still is
// never taken for a reply of its own.
TEST_P(WholeReplies, AnAnswerSplitAcrossTheEndOfAWaitIsReadWholeOrFails) {
  const Family& family = GetParam();
  struct Split {
    int answerMs, cut, gapMs;
    bool whole;  // the rest comes within one time-out after the first wait: the value is read
  };
  const Split kSplits[] = {
      {1960, 1, 40, true},     {1990, 1, 40, true},      {1970, 2, 40, true},
      {1970, -1, 40, true},    {800, 1, 1500, true},     {1500, 2, 1200, true},
      {1900, -1, 900, true},  {1950, 1, 4000, false},   {1950, -1, 4000, false},
  };
  for (const Split& sp : kSplits) {
    const int cut = sp.cut > 0 ? sp.cut : family.replyLen + sp.cut;
    SCOPED_TRACE(testing::Message() << "answer at " << sp.answerMs << " ms, cut after " << cut << " bytes, rest "
                                    << sp.gapMs << " ms later");
    station->replyDelayMs = station->progDelayMs = sp.answerMs;
    station->splitAfter = cut;
    station->splitGapMs = sp.gapMs;
    const int16_t r = ReadCV(7, 3);
    if (sp.whole) {
      EXPECT_EQ(r, kCv7);
    } else {
      EXPECT_TRUE(r == kCv7 || r < 0) << r;
    }
    settle();
    expectCleanReads();
  }
}

// A digit or a letter before a value, or before an error answer, makes the answer no value: in
// the same wait as the answer, or alone at the end of the first wait, where a byte that could begin
// an answer is kept for it (a "7" begins an LI-DP or Tams MC answer, no MX1 reply), and one that
// begins none is noise that the program drops, so that the answer after it is read.
TEST_P(WholeReplies, NoiseBeforeAnAnswerNeverMakesAValue) {
  enum Expect { Fails, Reads, ReadsOnMx1 };
  struct Noise {
    const char* bytes;
    int beforeMs;  // before the answer
    int answerMs;
    bool error;    // the station answers with an error
    Expect expect;
  };
  const Noise kNoise[] = {
      {"7", 10, 500, false, Fails},       {"a", 10, 500, false, Fails},  {"X", 10, 500, false, Fails},
      {"7", 1500, 2500, false, ReadsOnMx1}, {"z", 1500, 2500, false, Reads},
      {"1", 10, 500, true, Fails},        {"Q", 10, 500, true, Fails},   {"1", 1500, 2500, true, Fails},
  };
  const Family& family = GetParam();
  for (const Noise& n : kNoise) {
    SCOPED_TRACE(testing::Message() << '"' << n.bytes << "\" " << n.beforeMs << " ms before the answer at "
                                    << n.answerMs << " ms" << (n.error ? ", an error answer" : ""));
    ASSERT_TRUE(station->setMode(n.error ? family.errorMode : "normal"));
    station->replyDelayMs = station->progDelayMs = n.answerMs;
    link->feed(n.bytes, n.answerMs - n.beforeMs);
    const int16_t r = ReadCV(7, 3);
    if (n.expect == Reads || (n.expect == ReadsOnMx1 && family.comType == MX1)) {
      EXPECT_EQ(r, kCv7);
    } else {
      EXPECT_LT(r, 0);
    }
    ASSERT_TRUE(station->setMode("normal"));
    settle();
    expectCleanReads();
  }
}

// The station answers so late that the answer begins 12.95 s after its request, just within the
// bound of 13 s, and ends 100 ms later. The next request waits for its end; the next read gets its
// own value, and a write the decoder refuses is never reported done.
TEST_P(WholeReplies, AReplyBegunWithinTheBoundNeverReachesTheNextRequest) {
  for (const bool write : {false, true}) {
    SCOPED_TRACE(write ? "write" : "read");
    station->replyDelayMs = station->progDelayMs = 12950;
    station->splitAfter = write ? 2 : 1;  // LI-DP: "91", then "OK"
    station->splitGapMs = 100;
    EXPECT_EQ(ReadCV(7, 3), StationResult::NoAnswer);
    station->splitAfter = station->splitGapMs = 0;
    station->replyDelayMs = 20;
    station->progDelayMs = 300;
    if (write) {
      state().comDo = JobWriteProg;
      ASSERT_TRUE(decoder->setBehaviour(u"gonefrom:8"));
      EXPECT_LT(WriteCV(8, 99, 3, ProgDirect), 0);
      EXPECT_EQ(decoder->cv(8), kCv8);
      ASSERT_TRUE(decoder->setBehaviour(u"normal"));
      state().comDo = JobRead;
    } else {
      EXPECT_EQ(ReadCV(8, 3), kCv8);
    }
    EXPECT_EQ(ReadCV(3, 3), kCv3);
    settle();
  }
}

INSTANTIATE_TEST_SUITE_P(Families, WholeReplies, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });
