// Register mode, per family, on the virtual clock: the decoder runs pass the register number
// (5 for CV29). Families without a register request send their direct request for the CV the
// register stands for; the P50X family keeps its own register requests.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

#include "state/MainState.h"
#include "platform/pump.h"
#include "station/Link.h"
#include "station/StationOps.h"
#include "station/p50x_proto.h"
#include "station/xpressnet_proto.h"
#include "station/zimobin_proto.h"
#include "tests/sim/FakePort.h"
#include "tests/sim/lenzdp_sim.h"
#include "tests/sim/mx1text_sim.h"
#include "tests/sim/p50x_sim.h"
#include "tests/sim/xpressnet_sim.h"
#include "tests/sim/zimobin_sim.h"

using namespace velkor;

namespace {

// The Zimo binary message bodies in what the program wrote.
QList<QByteArray> zimoBodies(QByteArray written) {
  // Bodies are compared after unframing and decoding, so the rows for this family need not know
  // how a message is framed on the wire.
  QList<QByteArray> bodies;
  for (const QByteArray& f : zimobin::takeFrames(written)) bodies << zimobin::decodeRequest(f).body;
  return bodies;
}

// One row per station type, and both parameterised tests run on each row.
struct Family {
  const char* name;
  int comType;
  // A factory rather than a ready station, because SetUp builds a new one for each test and no
  // decoder state carries over.
  std::function<std::shared_ptr<::sim::Station>()> make;
  // What a read of register 5 and a write of 14 into register 5 must have sent.
  std::function<bool(const QByteArray& written)> sentRead;
  std::function<bool(const QByteArray& written)> sentWrite;
  // A negative value also marks a family with its own register requests, which makes
  // ARegisterWithoutACvSendsNothing skip it.
  int16_t readResult;  // -1: not checked
};

template <class Sim>
std::shared_ptr<::sim::Station> make() { return std::make_shared<Sim>(); }

// Looks for the request anywhere in the written bytes, so other traffic around it does not fail
// the test. The bytes are captured by value because the callers pass temporaries.
std::function<bool(const QByteArray&)> contains(QByteArray wire) {
  return [wire](const QByteArray& written) { return written.contains(wire); };
}

// Register 5 stands for CV29, hex 1D, and the value 14 is hex 0E, hence "RN1D0E". The lidp rows
// carry 001C, which is 28, one less than the CV number.
const Family kFamilies[] = {
    {"mx1text", MX1, make<::sim::Mx1TextStation>, contains("QN1D\r"), contains("RN1D0E\r"), 6},
    {"mx1bin", MX1BIN, make<::sim::Mx1BinStation>,
     [](const QByteArray& w) { return zimoBodies(w).contains(zimobin::readCv(29)); },
     [](const QByteArray& w) { return zimoBodies(w).contains(zimobin::writeCvProg(29, 14)); }, 6},
    {"li100", LI100, make<::sim::Li100Station>, contains(*xpressnet::readRequest(29, ProgDirect, false)),
     contains(*xpressnet::writeRequest(29, 14, ProgDirect, false)), 6},
    {"li100v3", LI100V3, make<::sim::Li100V3Station>, contains(*xpressnet::readRequest(29, ProgDirect, false)),
     contains(*xpressnet::writeRequest(29, 14, ProgDirect, false)), 6},
    {"liusb", LIUSB, make<::sim::LiUsbStation>, contains(xpressnet::usbWire(*xpressnet::readRequest(29, ProgDirect, false))),
     contains(xpressnet::usbWire(*xpressnet::writeRequest(29, 14, ProgDirect, false))), 6},
    {"lidp", LIDP, make<::sim::LenzDpSimStation>, contains("0B001C\r"), contains("0A001C0E\r"), 6},
    // The P50X family has register requests of its own: register 5 travels as 5.
    {"ibx", IBX, make<::sim::IbxStation>, contains(p50x::wire(p50x::readRequest(5, ProgRegister))),
     contains(p50x::wire(*p50x::writeRequest(5, 14, ProgRegister))), -1},
    {"tamsmc", TAMSMC, make<::sim::TamsMcStation>, contains("xPTRR 5\r"), contains("xPTWR 5, 14\r"), -1},
};

// googletest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

}  // namespace

class RegisterMode : public ::testing::TestWithParam<Family> {
 protected:
  void SetUp() override {
    resetState();
    auto& s = state();
    s.comType = static_cast<int16_t>(GetParam().comType);
    s.comPort = 2;
    s.comTimeout = 2;
    s.comDo = JobWriteProg;
    station = GetParam().make();
    link = std::make_unique<::sim::SimLink>(station, 2);
    // ReadCV takes no mode argument, so register mode has to reach it through this source.
    setDecoderProgModeSource([] { return int16_t(ProgRegister); });
    // A fatal failure here keeps the test body from running, while TearDown still runs.
    ASSERT_EQ(initComm(true), "");
    pump::delay(50);
    // Drops what opening the link sent, so the tests see only the bytes of their own requests.
    link->clearWritten();
  }
  void TearDown() override {
    link.reset();
    // The source outlives the fixture, so it is emptied here or later tests would still run in
    // register mode.
    setDecoderProgModeSource({});
  }
  // Declared first, so it exists before the station and link and is destroyed after them.
  pump::VirtualClock clock;
  std::shared_ptr<::sim::Station> station;
  std::unique_ptr<::sim::SimLink> link;
};

TEST_P(RegisterMode, RegisterFiveTravelsAsTheFamilyForCv29) {
  const Family& f = GetParam();
  const int16_t r = ReadCV(5, 3);
  if (f.readResult >= 0) {
    EXPECT_EQ(r, f.readResult);
  }
  EXPECT_TRUE(f.sentRead(link->written())) << link->written().toHex(' ').toStdString();

  // Without this the write check would also search the bytes of the read.
  link->clearWritten();
  WriteCV(5, 14, 3, ProgRegister);
  EXPECT_TRUE(f.sentWrite(link->written())) << link->written().toHex(' ').toStdString();
}

// Registers 6 and 9 map to CV 0, so both calls must fail before a byte goes out.
TEST_P(RegisterMode, ARegisterWithoutACvSendsNothing) {
  if (GetParam().readResult < 0) GTEST_SKIP() << "the family has register requests of its own";
  EXPECT_EQ(ReadCV(6, 3), StationResult::WrongAnswer);  // the page register
  EXPECT_EQ(WriteCV(9, 1, 3, ProgRegister), StationResult::WrongAnswer);
  EXPECT_TRUE(link->written().isEmpty());
}

TEST(RegisterNumbers, StandForTheirCvs) {
  // The index is the register number, and 0 means that no CV belongs to it.
  const int16_t cvs[] = {0, 1, 2, 3, 4, 29, 0, 7, 8, 0};
  for (int16_t reg = 0; reg <= 9; ++reg) EXPECT_EQ(registerCv(reg), cvs[reg]) << reg;
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Stations, RegisterMode, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });
