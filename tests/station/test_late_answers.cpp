// A station that answers after the time-out, per family, on the virtual clock: its late answers
// never become the value of the next CV. Each CV holds a value of its own, so a read that
// returned another CV's value shows; a read may fail, but never with a wrong value, and a write
// never reports another CV's answer. (The MX1 names the CV in its reply; the Lenz decoder
// programmer and the Tams MC name nothing: their replies are told apart by counting, until the
// line has been quiet for long enough.)
#include <gtest/gtest.h>

#include <QLabel>
#include <functional>
#include <memory>
#include <ostream>

#include "state/MainState.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "station/Link.h"
#include "station/StationOps.h"
#include "station/dlg_comm.h"
#include "tests/sim/FakePort.h"
#include "tests/sim/lenzdp_sim.h"
#include "tests/sim/mx1text_sim.h"
#include "tests/sim/p50x_sim.h"
#include "tests/sim/xpressnet_sim.h"
#include "tests/sim/zimobin_sim.h"

using namespace velkor;

namespace {

using SetCv = std::function<void(int cv, uint8_t value)>;

struct Family {
  const char* name;
  int comType;
  std::function<std::pair<std::shared_ptr<::sim::Station>, SetCv>()> make;
};

template <class Sim>
std::pair<std::shared_ptr<::sim::Station>, SetCv> adapted() {
  auto st = std::make_shared<Sim>();
  return {st, [st](int cv, uint8_t v) { st->logic.setCv(cv, v); }};
}

const Family kFamilies[] = {
    {"mx1text", MX1,
     [] {
       auto st = std::make_shared<::sim::Mx1TextStation>();
       return std::pair<std::shared_ptr<::sim::Station>, SetCv>{st, [st](int cv, uint8_t v) { st->decoder.setCv(cv, v); }};
     }},
    {"mx1bin", MX1BIN, adapted<::sim::Mx1BinStation>},
    {"li100", LI100, adapted<::sim::Li100Station>},
    {"li100v3", LI100V3, adapted<::sim::Li100V3Station>},
    {"liusb", LIUSB, adapted<::sim::LiUsbStation>},
    {"ibx", IBX, adapted<::sim::IbxStation>},
    {"tamsmc", TAMSMC, adapted<::sim::TamsMcStation>},
    {"lidp", LIDP, adapted<::sim::LenzDpSimStation>},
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
  struct Late {
    int timeout, ms;
  };
  // One, three and five time-outs late, and late by less than one wait, by more than one and by
  // more than both (each wait ends between one time-out and one more second).
  const Late cases[] = {{2, 2000}, {2, 6000}, {2, 10000}, {1, 1500}, {1, 2600}, {1, 4300}, {1, 5000}};
  for (const Late& late : cases) {
    SCOPED_TRACE(testing::Message() << "time-out " << late.timeout << " s, answers after " << late.ms << " ms");
    resetState();
    forgetOwedReplies();
    auto& s = state();
    s.comType = static_cast<int16_t>(GetParam().comType);
    s.comPort = 2;
    s.comTimeout = static_cast<int16_t>(late.timeout);
    s.comDo = JobRead;
    dlgComm();
    auto [station, setCv] = GetParam().make();
    for (int cv = 1; cv <= 8; ++cv) setCv(cv, valueOf(cv));
    link.reset();  // one link at a time: the old one takes its port with it
    link = std::make_unique<::sim::SimLink>(station, 2);
    ASSERT_EQ(initComm(true), "");
    station->replyDelayMs = station->progDelayMs = late.ms;

    int read = 0;
    for (int16_t cv = 1; cv <= 6; ++cv) {
      const int16_t r = ReadCV(cv, 3);
      if (r >= 0) {
        EXPECT_EQ(r, valueOf(cv)) << "CV " << cv;
        ++read;
      }
    }
    // Writes of the programming track, each with a value of its own: a success is this write's.
    s.comDo = JobWriteProg;
    for (int16_t cv = 7; cv <= 8; ++cv) {
      const int16_t v = static_cast<int16_t>(valueOf(cv) + 1);
      const int16_t r = WriteCV(cv, v, 3, ProgDirect);
      if (r >= 0) EXPECT_EQ(r, v) << "CV " << cv;
    }
    // Once the station is quick again, the next read is right (and comes in the end).
    station->replyDelayMs = 20;
    station->progDelayMs = 300;
    s.comDo = JobRead;
    EXPECT_EQ(ReadCV(3, 3), valueOf(3));
    EndComm(true);
    RecordProperty(std::string("read_") + std::to_string(late.timeout) + "_" + std::to_string(late.ms), read);
  }
}

INSTANTIATE_TEST_SUITE_P(Stations, LateAnswers, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });
