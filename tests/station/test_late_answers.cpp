// A station that answers after the time-out, per family, on the virtual clock: its late answers
// never become the value of the next CV. Each CV holds a value of its own, so a read that
// returned another CV's value shows; a read may fail, but never with a wrong value, and a write
// never reports another CV's answer: the decoder refuses the last write, so a success reported
// for it was an earlier request's. (XpressNet and Zimo binary results name their CV; the MX1 text
// protocol, the Lenz decoder programmer and the P50X stations name nothing: their replies are
// told apart by counting, and those still owed are awaited before the next request, up to the
// bound after the last request they may answer. A run ends once a station sent nothing for a
// failed CV nor by that bound.)
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>

#include "state/MainState.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "station/Link.h"
#include "station/StationOps.h"
#include "tests/sim/FakePort.h"
#include "tests/sim/SimStation.h"
#include "tests/sim/decoder_model.h"

using namespace velkor;

namespace {

// How late the station answers: one, three and five time-outs, late by less than one wait, by
// more than one and by more than both (each wait ends between one time-out and one more second),
// nine and twelve time-outs at a time-out of a second (a slow programming read, within the bound
// of 13 s), and nine and twelve time-outs of 2 s: past it.
struct Late {
  int timeout, ms;
};
const Late kLate[] = {{2, 2000}, {2, 6000},  {2, 10000}, {1, 1500},  {1, 2600}, {1, 4300},
                      {1, 5000}, {1, 9000}, {1, 12000}, {2, 18000}, {2, 24000}};
constexpr size_t kCases = std::size(kLate);

// What one run over the station gives: successful reads (of CV1 to CV6) and writes (CV7; the
// decoder refuses CV8), and the CV after whose failure the station stayed silent until the bound,
// so that the run ended (0: none).
struct Outcome {
  int reads, writes, endedAt;
};

struct Family {
  const char* name;  // the simulated station's
  int comType;
  std::array<Outcome, kCases> outcomes;  // one per row of kLate
};

// Where the answers name no CV, a station nine or twelve time-outs late at a time-out of a second
// answers within the bound: every CV fails, and the run goes on; past the bound, it ends after CV1,
// whose answers did not come by then (an Intellibox's long exchanges mostly take their own late
// answers, each CV failing; one whose acceptance came late lets it pass before it asks for the
// result, so reads a few time-outs late are read). Where they name it, late results still count for their own CV.
const Family kFamilies[] = {
    {"mx1text", MX1,
     {{{6, 1, 0}, {6, 1, 0}, {0, 0, 0}, {6, 1, 0}, {6, 1, 0}, {6, 1, 0},
       {5, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 1}}}},
    {"mx1bin", MX1BIN,
     {{{6, 1, 0}, {6, 1, 0}, {6, 0, 0}, {6, 1, 0}, {6, 1, 0}, {6, 1, 0},
       {6, 0, 0}, {6, 0, 0}, {6, 0, 0}, {6, 0, 0}, {6, 0, 0}}}},
    {"li100", LI100,
     {{{6, 1, 0}, {4, 1, 0}, {1, 1, 0}, {6, 1, 0}, {6, 1, 0}, {6, 1, 0},
       {6, 1, 0}, {2, 1, 0}, {1, 0, 0}, {2, 1, 0}, {2, 0, 0}}}},
    {"li100v3", LI100V3,
     {{{6, 1, 0}, {4, 1, 0}, {3, 0, 0}, {6, 1, 0}, {6, 1, 0}, {5, 1, 0},
       {3, 1, 0}, {1, 1, 0}, {2, 1, 0}, {2, 1, 0}, {3, 1, 0}}}},
    {"liusb", LIUSB,
     {{{6, 1, 0}, {6, 0, 0}, {6, 1, 0}, {6, 1, 0}, {6, 0, 0}, {5, 1, 0},
       {6, 1, 0}, {4, 0, 0}, {5, 0, 0}, {5, 0, 0}, {5, 0, 0}}}},
    {"ibx", IBX,
     {{{6, 1, 0}, {6, 0, 0}, {0, 0, 0}, {6, 1, 0}, {6, 1, 0}, {0, 0, 0},
       {6, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 7}}}},
    {"tamsmc", TAMSMC,
     {{{6, 1, 0}, {6, 1, 0}, {0, 0, 0}, {6, 1, 0}, {6, 1, 0}, {6, 1, 0},
       {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 1}}}},
    {"lidp", LIDP,
     {{{6, 1, 0}, {6, 1, 0}, {0, 0, 0}, {6, 1, 0}, {6, 1, 0}, {6, 1, 0},
       {5, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 1}}}},
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

uint8_t valueOf(int cv) { return uint8_t(10 + 7 * cv); }

}  // namespace

class LateAnswers : public ::testing::TestWithParam<Family> {
 protected:
  void TearDown() override { link.reset(); }
  pump::VirtualClock clock;
  std::unique_ptr<::sim::SimLink> link;
};

TEST_P(LateAnswers, NoCvGetsAnotherCvsValue) {
  for (size_t c = 0; c < kCases; ++c) {
    const Late& late = kLate[c];
    const Outcome& expected = GetParam().outcomes[c];
    SCOPED_TRACE(testing::Message() << "time-out " << late.timeout << " s, answers after " << late.ms << " ms");
    resetState();
    forgetOwedReplies();
    auto& s = state();
    s.comType = static_cast<int16_t>(GetParam().comType);
    s.comPort = 2;
    s.comTimeout = static_cast<int16_t>(late.timeout);
    s.comDo = JobRead;
    std::shared_ptr<::sim::Station> station = ::sim::makeStation(GetParam().name);
    ASSERT_TRUE(station);
    ::sim::Decoder& decoder = *station->decoderModel();
    for (int cv = 1; cv <= 8; ++cv) decoder.setCv(cv, valueOf(cv));
    ASSERT_TRUE(decoder.setBehaviour(u"gonefrom:8"));
    link.reset();  // one link at a time: the old one takes its port with it
    link = std::make_unique<::sim::SimLink>(station, 2);
    ASSERT_EQ(initComm(true), "");
    station->replyDelayMs = station->progDelayMs = late.ms;

    // As a decoder run does: every transfer either its own or failed; answers out of step end it.
    int reads = 0, writes = 0, endedAt = 0;
    for (int16_t cv = 1; cv <= 8 && !endedAt; ++cv) {
      int16_t r;
      if (cv <= 6) {
        r = ReadCV(cv, 3);
        if (r >= 0) {
          EXPECT_EQ(r, valueOf(cv)) << "CV " << cv;
          ++reads;
        }
      } else {
        s.comDo = JobWriteProg;
        const int16_t v = static_cast<int16_t>(valueOf(cv) + 1);
        r = WriteCV(cv, v, 3, ProgDirect);
        // A write that succeeded is in the decoder; the decoder took nothing for CV8.
        if (r >= 0) {
          EXPECT_EQ(cv, 7) << "another request's answer";
          EXPECT_EQ(decoder.cv(cv), v) << "CV " << cv;
          ++writes;
        }
      }
      // As the run does after a failed transfer with ContinueOnError.
      if (r < 0 && !awaitStationHeard()) endedAt = cv;
    }
    EXPECT_EQ(reads, expected.reads);
    EXPECT_EQ(writes, expected.writes);
    EXPECT_EQ(endedAt, expected.endedAt);
    // Once the station is quick again, the next read is right (and comes in the end).
    ASSERT_TRUE(decoder.setBehaviour(u"normal"));
    station->replyDelayMs = 20;
    station->progDelayMs = 300;
    s.comDo = JobRead;
    EXPECT_EQ(ReadCV(3, 3), valueOf(3));
    EndComm(true);
  }
}

INSTANTIATE_TEST_SUITE_P(Stations, LateAnswers, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });
