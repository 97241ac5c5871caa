// The switch panel's exchanges against each family's simulated station on the virtual clock: the
// state query, switch commands, and the station's failures (silence, busy, refusals, answers in
// pieces, wrong sizes, late answers, the device going away); and a cab's command on the same port.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "cab/AccessoryLink.h"
#include "cab/CabLink.h"
#include "cab/PanelOutputs.h"
#include "station/zimobin_proto.h"
#include "comm/InputGate.h"
#include "platform/msgbox.h"
#include "platform/pump.h"
#include "state/MainState.h"
#include "station/Link.h"
#include "tests/sim/FakePort.h"
#include "tests/sim/ScriptedStation.h"
#include "tests/sim/SimStation.h"
#include "tests/sim/mx1text_sim.h"
#include "tests/sim/zimobin_sim.h"

using namespace velkor;
using velkor::cab::PanelState;

namespace {

struct Family {
  const char* station;
  int comType;
};
const Family kFamilies[] = {{"mx1text", MX1},  {"mx1bin", MX1BIN},   {"mxulf", MX1ULF}, {"ibx", IBX},
                            {"tamsmc", TAMSMC}, {"li100", LI100}, {"li100v3", LI100V3}, {"liusb", LIUSB}};
void PrintTo(const Family& f, std::ostream* os) { *os << f.station; }

std::string spaced(const QByteArray& b) { return b.toHex(' ').toStdString(); }

class AccessoryLink : public ::testing::Test {
 protected:
  // `replies`: what the station says in place of its own replies, one after the other (then its own).
  void use(const char* name, int comType, const QString& mode = ::sim::mode::Normal, QList<QByteArray> replies = {}) {
    if (opened) FinishComm();
    opened = false;
    resetState();
    auto& s = state();
    s.comType = int16_t(comType);
    s.comPort = 2;
    s.comTimeout = 2;
    link.reset();
    station = ::sim::makeStation(name);
    ASSERT_TRUE(station);
    ASSERT_TRUE(station->setMode(mode));
    if (!replies.isEmpty()) {
      auto scripted = std::make_shared<::sim::ScriptedStation>(station);
      scripted->script = [replies](int i) {
        ::sim::ReplyPlan p;
        p.replace = replies.value(i);
        return p;
      };
      station = scripted;
    }
    link = std::make_unique<::sim::SimLink>(station, 2);
    msgbox::setBeepHook([this] { ++beeps; });
    exchange::installGates();  // the station code's bell and boxes, as the program's windows have them
    ASSERT_EQ(initComm(false), "");
    opened = true;
    pump::delay(50);
    link->clearWritten();
  }
  void TearDown() override {
    if (opened) FinishComm();
    link.reset();
    msgbox::setBeepHook({});
  }
  ::sim::AccessoryOutputs& outputs() { return *station->accessories(); }
  PanelState query(int address) { return cab::panelQuery(state().comType, address, cmdBuf); }
  void flip(int address, int i, bool on) {
    cab::panelSwitch(state().comType, address, cmdBuf, i, on);
    pump::delay(100);  // the station takes the command
  }

  pump::VirtualClock clock;
  msgbox::Recorder boxes;
  std::shared_ptr<::sim::Station> station;
  std::unique_ptr<::sim::SimLink> link;
  QByteArray cmdBuf;
  int beeps = 0;
  bool opened = false;
};

class AccessoryFamilies : public AccessoryLink, public ::testing::WithParamInterface<Family> {};

}  // namespace

// The query shows what the station holds; two switch commands change exactly those outputs, with
// no beep; a second address of the same group stays apart.
TEST_P(AccessoryFamilies, QueryThenSwitchesMatchTheStation) {
  ASSERT_NO_FATAL_FAILURE(use(GetParam().station, GetParam().comType));
  const int a = 12, b = 11;  // one P50X group
  outputs().set(a, 0, true);
  outputs().set(a, 2, true);
  outputs().set(b, 1, true);
  const PanelState st = query(a);
  ASSERT_EQ(st.kind, PanelState::Known);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cab::outputOn(st.word, i), outputs().on(a, i)) << "output " << i + 1;

  flip(a, 1, true);
  flip(a, 0, false);
  EXPECT_EQ(outputs().bits(a), 0b0110);
  EXPECT_EQ(outputs().bits(b), 0b0010);
  EXPECT_EQ(beeps, 0);

  // A panel opened again reads the new state.
  const PanelState again = query(a);
  ASSERT_EQ(again.kind, PanelState::Known);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cab::outputOn(again.word, i), outputs().on(a, i)) << "output " << i + 1;
}

// A silent station: no data within the time-outs, and a switch command still goes out.
TEST_P(AccessoryFamilies, SilentStationGivesNoData) {
  ASSERT_NO_FATAL_FAILURE(use(GetParam().station, GetParam().comType, ::sim::mode::Silent));
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(query(3).kind, PanelState::NoData);
  // Zimo binary: five requests, each awaited up to 31 s and followed by a 500 ms pause; the
  // others one or two time-outs.
  EXPECT_LE(clock.now() - t0, 5 * 31'500);
  EXPECT_FALSE(cmdBuf.isEmpty());
  link->clearWritten();
  cab::panelSwitch(state().comType, 3, cmdBuf, 0, true);
  EXPECT_FALSE(link->written().isEmpty());
}

// A panel whose opening never reached the station has no command buffer: a click sends nothing,
// never a frame without its address, and is not taken as sent.
TEST_P(AccessoryFamilies, WithoutItsCommandBufferNothingGoesOut) {
  ASSERT_NO_FATAL_FAILURE(use(GetParam().station, GetParam().comType));
  cmdBuf.clear();
  link->clearWritten();
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(cab::panelSwitch(state().comType, 12, cmdBuf, i, true));
  pump::delay(100);
  EXPECT_TRUE(link->written().isEmpty()) << link->written().toHex(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Families, AccessoryFamilies, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.station); });

TEST_F(AccessoryLink, Mx1TextWireAndWrongSizes) {
  ASSERT_NO_FATAL_FAILURE(use("mx1text", MX1));
  outputs().set(12, 1, true);
  EXPECT_EQ(query(12).kind, PanelState::Known);
  EXPECT_EQ(link->written(), "AWN0C\r");
  EXPECT_EQ(cmdBuf, "MN0C00\r");
  link->clearWritten();
  flip(12, 1, false);
  EXPECT_EQ(link->written(), "MN0C0A\r");

  for (const QString& mode : {QString("long"), QString(::sim::mode::Short), QString(::sim::mode::Garbage)}) {
    ASSERT_NO_FATAL_FAILURE(use("mx1text", MX1, mode));
    EXPECT_EQ(query(12).kind, PanelState::NoData) << mode.toStdString();
  }
}

// An MX1 text state answer is read by its length, its end and the fields the family reads, nothing
// else: whatever a station puts in the other characters (the query's echo, another object's name),
// a cab and a panel take it; one of another length, or without its CR at the end, gives no data.
TEST_F(AccessoryLink, Mx1TextStateAnswersAreReadByTheirLengthAndFieldsOnly) {
  struct Row {
    const char* name;
    QByteArray answer;
    bool taken;
  };
  const Row cab[] = {
      {"the query's echo in front", "AFN03" "1B" "18" "01" "01" "00" "\r", true},
      {"another locomotive named", "AFN04" "1B" "18" "01" "01" "00" "\r", true},
      {"any first characters", "xy?\x7F#" "1B" "18" "01" "01" "00" "\r", true},
      {"F9..F12 at 16-17", "AFN03" "1B" "18" "01" "01" "00" "01" "\r", true},
      {"17 characters", "AFN03" "1B" "18" "01" "01" "00" "0" "\r", false},
      {"no CR at the end", "AFN03" "1B" "18" "01" "01" "00" "0", false},
  };
  for (const Row& r : cab) {
    SCOPED_TRACE(r.name);
    ASSERT_NO_FATAL_FAILURE(use("mx1text", MX1V25, ::sim::mode::Normal, {r.answer}));
    cab::Loco l;
    l.address = 3;
    EXPECT_EQ(cab::queryAttempt(l, MX1V25, 12), r.taken);
    if (r.taken) {
      EXPECT_EQ(l.locoCmd, r.answer.mid(2, 11).prepend('F') + '\r');  // the drive command's form
      EXPECT_EQ(l.speedSteps, 28);
      EXPECT_TRUE(l.funcState[0] && l.funcState[1] && !l.funcState[2]);
    }
  }
  const Row panel[] = {
      {"the query's echo in front", "AWN0C0044\r", true},
      {"another address named", "AW0B00044\r", true},
      {"any first characters", "?#\x7Fzz0044\r", true},
      {"9 bytes", "AWN0C044\r", false},
      {"no CR at the end", "AWN0C00440", false},
  };
  for (const Row& r : panel) {
    SCOPED_TRACE(r.name);
    ASSERT_NO_FATAL_FAILURE(use("mx1text", MX1, ::sim::mode::Normal, {r.answer}));
    const PanelState st = query(12);
    EXPECT_EQ(st.kind, r.taken ? PanelState::Known : PanelState::NoData);
    if (r.taken) EXPECT_EQ(st.word, 0x44);
  }
}

// "???" waiting before a command: the refused command goes out again first.
TEST_F(AccessoryLink, Mx1TextResendsARefusedCommand) {
  ASSERT_NO_FATAL_FAILURE(use("mx1text", MX1, "refuseonce"));
  query(5);
  flip(5, 0, true);
  EXPECT_EQ(outputs().bits(5), 0);  // refused
  link->clearWritten();
  flip(5, 3, true);
  EXPECT_EQ(link->written(), "MN0509\rMN050F\r");
  EXPECT_EQ(outputs().bits(5), 0b1001);
}

TEST_F(AccessoryLink, ZimoBinaryBusyAnswers) {
  ASSERT_NO_FATAL_FAILURE(use("mx1bin", MX1BIN));
  auto& logic = std::static_pointer_cast<::sim::Mx1BinStation>(station)->logic;
  const qsizetype opening = logic.requests().size();
  outputs().set(300, 1, true);
  logic.accessoryBusy = 4;
  const PanelState st = query(300);
  ASSERT_EQ(st.kind, PanelState::Known);
  EXPECT_EQ(st.word & 0x55, 0x51);  // output 2 on, the others off
  EXPECT_EQ(logic.requests().size() - opening, 5);

  // Five busy answers: no data; a later switch still names the address the query sent.
  ASSERT_NO_FATAL_FAILURE(use("mx1bin", MX1BIN));
  auto& busy = std::static_pointer_cast<::sim::Mx1BinStation>(station)->logic;
  const qsizetype opened = busy.requests().size();
  busy.accessoryBusy = 5;
  EXPECT_EQ(query(300).kind, PanelState::NoData);
  EXPECT_EQ(busy.requests().size() - opened, 5);
  flip(300, 1, true);
  ASSERT_EQ(busy.requests().size() - opened, 6);
  EXPECT_EQ(spaced(busy.requests().back().body), spaced(QByteArray::fromHex("07012c0b")));
  EXPECT_TRUE(outputs().on(300, 1));
  EXPECT_EQ(beeps, 0);

  // A station busy for ever: the switch command gives up with a beep after five sends.
  ASSERT_NO_FATAL_FAILURE(use("mx1bin", MX1BIN, ::sim::mode::Busy));
  cmdBuf = zimobin::accCmdBuf(300);
  flip(300, 0, true);
  EXPECT_EQ(beeps, 1);
}

TEST_F(AccessoryLink, P50xRefusedOrUnansweredSwitchBeeps) {
  ASSERT_NO_FATAL_FAILURE(use("ibx", IBX, "refuseswitch"));
  ASSERT_EQ(query(2).kind, PanelState::Known);
  link->clearWritten();
  flip(2, 3, true);
  EXPECT_EQ(link->written(), QByteArray::fromHex("789008c0"));
  EXPECT_EQ(beeps, 1);
  EXPECT_FALSE(outputs().on(2, 3));

  ASSERT_NO_FATAL_FAILURE(use("ibx", IBX, ::sim::mode::Short));
  EXPECT_EQ(query(2).kind, PanelState::NoData);  // the group byte never comes
}

// The Intellibox answers 2.5 s late at a time-out of a second. A panel's query takes only its own
// answer: never the late answer to the query before it (address 11's outputs shown for 13), and
// never one run together with a late byte. Once the station is prompt, each query reads its own.
TEST_F(AccessoryLink, P50xQueryTakesOnlyItsOwnAnswer) {
  ASSERT_NO_FATAL_FAILURE(use("ibx", IBX));
  state().comTimeout = 1;
  outputs().set(11, 0, true);
  outputs().set(11, 1, true);
  outputs().set(12, 0, true);
  outputs().set(12, 2, true);
  station->replyDelayMs = 2500;
  EXPECT_EQ(query(12).kind, PanelState::NoData);
  const PanelState late = query(13);
  if (late.kind == PanelState::Known) {
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(cab::outputOn(late.word, i)) << "output " << i + 1;
  }
  // A stop command in between is answered late too: its answer is no panel's state.
  cab::sendToStation(cab::stopCommand(IBX, false));
  station->replyDelayMs = 20;
  for (const int a : {13, 12, 11}) {
    const PanelState st = query(a);
    ASSERT_EQ(st.kind, PanelState::Known) << "address " << a;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cab::outputOn(st.word, i), outputs().on(a, i)) << a << " output " << i + 1;
  }
}

// The device goes away while a switch or stop command's answer is awaited, after all of its bytes
// left: the command was sent (the station switched), whatever the station would have answered.
TEST_F(AccessoryLink, P50xCommandThatLeftBeforeThePortWentAwayWasSent) {
  ASSERT_NO_FATAL_FAILURE(use("ibx", IBX));
  ASSERT_EQ(query(12).kind, PanelState::Known);
  station->replyDelayMs = 3000;
  clock.scheduleIn(1400, [this] { link->line().gone = true; });
  EXPECT_TRUE(cab::panelSwitch(IBX, 12, cmdBuf, 2, true));
  EXPECT_TRUE(outputs().on(12, 2));
  EXPECT_EQ(beeps, 0);  // the window tells of the lost port, not the bell

  ASSERT_NO_FATAL_FAILURE(use("ibx", IBX));
  station->replyDelayMs = 3000;
  clock.scheduleIn(1400, [this] { link->line().gone = true; });
  EXPECT_TRUE(cab::sendToStation(cab::stopCommand(IBX, false)));

  // A command that never left is not sent.
  EXPECT_FALSE(cab::sendToStation(cab::stopCommand(IBX, true)));
}

// LI-USB: both answers carry FF FE; whole, or in two pieces of which the first holds four bytes.
TEST_F(AccessoryLink, XpressNetUsbAnswersWholeAndInPieces) {
  for (const QString& mode : {QString(::sim::mode::Normal), QString("split")}) {
    ASSERT_NO_FATAL_FAILURE(use("liusb", LIUSB, mode));
    outputs().set(1, 0, true);
    outputs().set(1, 3, true);
    const PanelState st = query(1);
    ASSERT_EQ(st.kind, PanelState::Known) << mode.toStdString();
    EXPECT_EQ(st.word, 0x96) << mode.toStdString();  // 1 on, 2 off, 3 off, 4 on
    EXPECT_EQ(link->written(), QByteArray::fromHex("fffe420080c2fffe420081c3")) << mode.toStdString();
    link->clearWritten();
    flip(1, 0, false);
    EXPECT_EQ(link->written(), QByteArray::fromHex("fffe520088da")) << mode.toStdString();
    EXPECT_EQ(outputs().bits(1), 0b1000) << mode.toStdString();
  }
}

// An answer that is there the moment its request has left is this request's, not one to drop.
TEST_F(AccessoryLink, XpressNetAnswerWaitingAtOnceIsTaken) {
  for (const auto& [name, type] : {std::pair{"liusb", LIUSB}, std::pair{"li100v3", LI100V3}}) {
    ASSERT_NO_FATAL_FAILURE(use(name, type));
    link->line().atOnce = true;
    outputs().set(5, 1, true);
    const PanelState st = query(5);
    ASSERT_EQ(st.kind, PanelState::Known) << name;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cab::outputOn(st.word, i), outputs().on(5, i)) << name << " output " << i + 1;
  }
}

TEST_F(AccessoryLink, XpressNetFlagBitsAndAMissingHalf) {
  ASSERT_NO_FATAL_FAILURE(use("li100v3", LI100V3, "flagbits"));
  outputs().set(7, 1, true);
  outputs().set(7, 2, true);
  const PanelState st = query(7);
  ASSERT_EQ(st.kind, PanelState::Known);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cab::outputOn(st.word, i), outputs().on(7, i)) << "output " << i + 1;

  // The first answer missing: no data, and still both requests went out.
  ASSERT_NO_FATAL_FAILURE(use("li100v3", LI100V3, ::sim::mode::SilentOnce));
  EXPECT_EQ(query(7).kind, PanelState::NoData);
  EXPECT_EQ(link->written(), QByteArray::fromHex("420680c4420681c5"));
  EXPECT_EQ(cmdBuf, QByteArray::fromHex("520680"));
}

TEST_F(AccessoryLink, Mx10SendsNothing) {
  resetState();
  state().comType = MX10;
  QByteArray buf;
  EXPECT_EQ(cab::panelQuery(MX10, 12, buf).kind, PanelState::Unknown);
  cab::panelSwitch(MX10IP, 12, buf, 0, true);
  EXPECT_TRUE(buf.isEmpty());
}
