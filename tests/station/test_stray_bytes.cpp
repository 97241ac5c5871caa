// Stray bytes and late answers from a station whose replies name no CV (MX1 text, Lenz decoder
// programmer, Tams MC), through the program's serial port on a pseudo-terminal, on the virtual
// clock: a byte that ends no reply, a burst of reply ends or a real answer that comes late never
// stands for a reply, so no CV ever takes another CV's value, and where the station answers within
// the time-out the CV after the noise is read. Per family, time-outs of 1 and 5 s, the station
// answering later than the time-out or in time, the noise at several moments after the request.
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
  QByteArray endsBurst;  // reply ends without a reply
};

const Family kFamilies[] = {
    {"mx1text", MX1, QByteArray(9, '\r')},
    {"lidp", LIDP, QByteArray(4, '\r')},
    {"tamsmc", TAMSMC, "]]]"},
};
void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

enum class Noise { None, StrayByte, EndsBurst };

struct Timing {
  int timeout;    // s
  int answerMs;   // the station's answers, after each request
  Noise noise;
  int noiseMs;    // after the first CV's request
};

// Answers later than the time-out; the noise anywhere within the first wait and beyond it.
const Timing kTimings[] = {
    {1, 2000, Noise::None, 0},           {1, 3000, Noise::None, 0},           {1, 4000, Noise::None, 0},
    {1, 2000, Noise::StrayByte, 100},    {1, 2000, Noise::StrayByte, 600},    {1, 2000, Noise::StrayByte, 1200},
    {1, 2000, Noise::StrayByte, 1800},   {1, 3000, Noise::StrayByte, 100},    {1, 3000, Noise::StrayByte, 1200},
    {1, 3000, Noise::StrayByte, 1800},   {1, 4000, Noise::StrayByte, 100},    {1, 4000, Noise::StrayByte, 1800},
    {1, 3700, Noise::EndsBurst, 0},      {1, 4200, Noise::EndsBurst, 0},      {1, 4800, Noise::EndsBurst, 0},
    {1, 2500, Noise::EndsBurst, 1500},
    {5, 6000, Noise::None, 0},           {5, 10000, Noise::None, 0},          {5, 6000, Noise::StrayByte, 100},
    {5, 6000, Noise::StrayByte, 1800},   {5, 8000, Noise::StrayByte, 4000},   {5, 10000, Noise::StrayByte, 1800},
    {5, 7000, Noise::EndsBurst, 0},      {5, 9500, Noise::EndsBurst, 5500},
    // Answers within the time-out, the noise just before the first: the CVs after it are read.
    {1, 300, Noise::StrayByte, 250},     {1, 300, Noise::EndsBurst, 250},     {5, 300, Noise::StrayByte, 100},
    {5, 300, Noise::EndsBurst, 100},
};

uint8_t valueOf(int cv) { return uint8_t(10 + 7 * cv); }

const char* nameOf(Noise n) {
  switch (n) {
    case Noise::None: return "no noise";
    case Noise::StrayByte: return "a stray byte";
    case Noise::EndsBurst: return "a burst of reply ends";
  }
  return "";
}

}  // namespace

class StrayBytes : public ::testing::TestWithParam<Family> {
 protected:
  void TearDown() override {
    link.reset();
    forgetOwedReplies();
  }
  pump::VirtualClock clock;
  std::unique_ptr<::sim::PtyLink> link;
};

TEST_P(StrayBytes, NoCvTakesAnotherCvsValue) {
  const Family& family = GetParam();
  resetState();
  exchange::clearCancel();
  auto& s = state();
  s.comType = static_cast<int16_t>(family.comType);
  s.comPort = 2;
  s.comDelay = false;
  s.comDo = JobRead;
  std::shared_ptr<::sim::Station> station = ::sim::makeStation(family.name);
  ASSERT_TRUE(station);
  ::sim::Decoder& decoder = *station->decoderModel();
  for (int cv = 1; cv <= 8; ++cv) decoder.setCv(cv, valueOf(cv));
  link = std::make_unique<::sim::PtyLink>(station, 2);
  ASSERT_TRUE(link->ok());
  ASSERT_EQ(initComm(true), "");
  for (const Timing& t : kTimings) {
    SCOPED_TRACE(testing::Message() << "time-out " << t.timeout << " s, answers after " << t.answerMs << " ms, "
                                    << nameOf(t.noise) << " after " << t.noiseMs << " ms");
    s.comTimeout = static_cast<int16_t>(t.timeout);
    station->replyDelayMs = station->progDelayMs = t.answerMs;
    if (t.noise == Noise::StrayByte) link->feed("\x7F", t.noiseMs);
    if (t.noise == Noise::EndsBurst) link->feed(family.endsBurst, t.noiseMs);
    for (int16_t cv = 7; cv <= 8; ++cv) {
      const int16_t r = ReadCV(cv, 3);
      if (r >= 0 || (cv == 8 && t.answerMs < 1000 * t.timeout)) {
        EXPECT_EQ(r, valueOf(cv)) << "CV " << cv;
      }
    }
    // Once the station is quick again, the next read is right.
    station->replyDelayMs = 20;
    station->progDelayMs = 300;
    EXPECT_EQ(ReadCV(3, 3), valueOf(3));
    clock.advance(1000);
  }
  EXPECT_TRUE(link->written().startsWith(family.comType == MX1 ? "\rQN07\r" : family.comType == LIDP ? "0B0006\r" : "xPTRB 7\r"))
      << link->written().left(40).toStdString();
  EndComm(true);
}

INSTANTIATE_TEST_SUITE_P(Families, StrayBytes, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });
