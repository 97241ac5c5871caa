// The cab's state and commands per family: state answers taken into the cab, which frame a speed,
// direction, function, stop and release sends, and the templates a cab drives with when no answer
// was decoded. The frames themselves are in the families' tests (tests/station/test_*_proto).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>

#include "cab/CabLink.h"
#include "cab/CabCommands.h"
#include "station/mx1text_proto.h"
#include "station/p50x_proto.h"
#include "station/xpressnet_proto.h"
#include "station/zimobin_proto.h"

using namespace velkor::cab;

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }
QByteArray mx1Template(int number) { return velkor::mx1text::locoTemplate(number); }
QByteArray zbinTemplate(int address) { return velkor::zimobin::locoTemplate(address); }
QByteArray p50xTemplate(int address) { return velkor::p50x::locoTemplate(address); }
QByteArray xnTemplate(int comType, int address) { return velkor::xpressnet::locoTemplate(comType, address); }

Loco at3(int16_t steps, int16_t pos) {
  Loco l;
  l.address = 3;
  l.speedSteps = steps;
  l.sliderPos = pos;
  return l;
}

// An MX1 answer of `len` characters: "AFN03", speed 0E, flags 28 steps + light, F1..F8 05, F9..F12
// 0A, "00", then F9..F12 again where the length allows.
QByteArray mx1Answer(int len) {
  QByteArray a = "AFN03" "0E" "18" "05" "0A" "00" "0A";
  a = a.left(len - 1);
  while (a.size() < len - 1) a += "0";
  return a + "\r";
}

TEST(CabStateAnswers, Mx1TextLengthsTemplatesAndTheTwelveFunctionVariant) {
  for (int len : {16, 17, 18}) {
    Loco l = at3(0, 0);
    EXPECT_EQ(mx1Decode(mx1Answer(len), 16, 5, 12, l), len != 17) << len;
  }
  Loco l = at3(0, 0);
  ASSERT_TRUE(mx1Decode(mx1Answer(18), 16, 5, 12, l));
  EXPECT_EQ(l.speedSteps, 28);
  EXPECT_EQ(l.sliderPos, 64);  // speed 14 of 28: Int(14 * 128 / 28 + 0.999)
  EXPECT_TRUE(l.funcState[0]);
  EXPECT_TRUE(l.funcState[1] && l.funcState[3] && !l.funcState[2]);
  EXPECT_TRUE(l.funcState[10] && l.funcState[12] && !l.funcState[9]);
  EXPECT_EQ(l.locoCmd, "FN03" "0E" "18" "05" "0A" "\r");
  EXPECT_EQ(firstDisabledLamp(5, 12, l.locoCmd), 13);

  // Type 1, or 8 functions: nine characters of the answer, F9..F12 disabled.
  for (auto [type, fcts] : {std::pair{1, 12}, std::pair{5, 8}}) {
    Loco k = at3(0, 0);
    ASSERT_TRUE(mx1Decode(mx1Answer(16), 16, type, fcts, k));
    EXPECT_EQ(k.locoCmd, "FN03" "0E" "18" "05" "\r");
    EXPECT_EQ(firstDisabledLamp(type, fcts, k.locoCmd), 9);
  }

  // Address 200 with object index 5.
  Loco e = at3(0, 0);
  EXPECT_TRUE(mx1Decode("E050000000" + mx1Answer(16), 26, 5, 12, e));
  EXPECT_EQ(e.sliderPos, 64);
}

TEST(CabStateAnswers, XpressNetAddressesAndTheTwentyEightStepCodes) {
  struct Case {
    int code;
    bool half;  // bit 0x10
    int16_t slider;
  };
  for (const Case& c : {Case{2, false, sliderFromSpeed(1, 28)}, Case{2, true, sliderFromSpeed(2, 28)}, Case{1, false, 0},
                        Case{1, true, 0}}) {
    Loco l = at3(0, 0);
    const int b3 = 0x80 | c.code | (c.half ? 0x10 : 0);
    const QByteArray frame = QByteArray::fromRawData("\xE4\x02", 2) + char(b3) + hex("1100");
    ASSERT_TRUE(xnDecode(frame + char(velkor::xpressnet::checkByte(frame)), 3, l));
    EXPECT_EQ(l.speedSteps, 28);
    EXPECT_EQ(l.sliderPos, c.slider) << c.code << c.half;
    EXPECT_FALSE(l.dirReverse);
    EXPECT_TRUE(l.funcState[0] && l.funcState[1]);
  }
  EXPECT_EQ(sliderFromSpeed(1, 28), 5);
  EXPECT_EQ(sliderFromSpeed(2, 28), 10);
  Loco shortAnswer = at3(0, 0);
  EXPECT_FALSE(xnDecode(hex("e40280"), 3, shortAnswer));
  Loco other = at3(0, 0);
  EXPECT_FALSE(xnDecode(hex("61820000e3e3"), 3, other));  // another kind: no data, nothing decoded
  EXPECT_EQ(other.speedSteps, 0);
}

TEST(CabDrive, SpeedAtSlider64AndSlider127PerFamilyAndStepMode) {
  Loco x = at3(28, 64);
  x.locoCmd = xnTemplate(3, 3);
  EXPECT_EQ(speedCommand(x, 3), (Command{Via::XpressNet, hex("e41200039 86d").replace(' ', "")}));
  Loco p = at3(0, 64);
  p.locoCmd = p50xTemplate(3);
  EXPECT_EQ(speedCommand(p, 4), (Command{Via::P50X, hex("8003004060")}));
  Loco m = at3(28, 64);
  m.locoCmd = mx1Template(3);
  EXPECT_EQ(speedCommand(m, 1).bytes.mid(4, 2), "0E");

  struct Case {
    int16_t steps;
    int type;
    QByteArray expect;  // MX1 text: characters 5-6; Zimo binary: byte 4; XpressNet: byte 5
  };
  const Case cases[] = {
      {14, 3, hex("8e")}, {27, 3, hex("9e")}, {28, 3, hex("8f")}, {128, 3, hex("ff")},
      {128, 1, "7E"},     {128, 8, hex("7e")},
  };
  for (const Case& c : cases) {
    Loco l = at3(c.steps, 127);
    l.locoCmd = c.type == 3 ? xnTemplate(3, 3) : c.type == 1 ? mx1Template(3) : zbinTemplate(3);
    const Command cmd = speedCommand(l, c.type);
    const QByteArray got = c.type == 1 ? cmd.bytes.mid(4, 2) : c.type == 8 ? cmd.bytes.mid(3, 1) : cmd.bytes.mid(4, 1);
    EXPECT_EQ(got.toHex(), c.expect.toHex()) << c.steps << " " << c.type;
  }
}

TEST(CabDrive, FunctionCommandsPerFamily) {
  Loco x = at3(28, 0);
  x.locoCmd = xnTemplate(3, 3);
  x.funcState[0] = x.funcState[1] = true;  // F0 on, F1 just switched on
  EXPECT_EQ(functionCommand(x, 3, 1), (Command{Via::XpressNet, hex("e420000311d6")}));

  Loco p = at3(0, 0);
  p.locoCmd = p50xTemplate(3);
  p.funcState[1] = true;
  EXPECT_EQ(functionCommand(p, 4, 1), (Command{Via::P50X, hex("88030001")}));

  Loco m = at3(28, 0);
  m.locoCmd = mx1Template(3);
  m.funcState[1] = true;
  functionCommand(m, 1, 1);
  m.funcState[3] = true;
  EXPECT_EQ(functionCommand(m, 1, 3).bytes.mid(8, 2), "05");

  Loco b = at3(14, 0);
  b.locoCmd = xnTemplate(2, 3);
  const QByteArray before = b.locoCmd;
  b.funcState[5] = true;
  EXPECT_EQ(functionCommand(b, 2, 5), (Command{Via::XpressNet, before + char(0xB3 ^ 0x03 ^ 0x40 ^ 0x00)}));
  EXPECT_EQ(b.locoCmd, before);
}

TEST(CabDrive, StopAndReleasePerFamily) {
  struct Case {
    int type;
    Command stop, release;
  };
  const Case cases[] = {
      {1, {Via::Text, "SS\r"}, {Via::Text, "SE\r"}},
      {8, {Via::ZimoBinary, hex("0200")}, {Via::ZimoBinary, hex("0202")}},
      {7, {Via::P50X, hex("a5")}, {Via::P50X, hex("a7")}},
      {6, {Via::XpressNet, hex("8080")}, {Via::XpressNet, hex("2181a0")}},
      {11, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stopCommand(c.type, false), c.stop) << c.type;
    EXPECT_EQ(stopCommand(c.type, true), c.release) << c.type;
  }
}

TEST(CabDrive, WithoutADecodedAnswerTheTemplatesDriveInTheirOwnStepMode) {
  // Zimo binary: a drive command (03), 128 steps; LI100: forward (0x40), 14 steps; XpressNet
  // 0xE4: 28 steps; MX1 text: 14 steps.
  struct Case {
    int type;
    QByteArray cmd;
    int16_t steps;
  };
  for (const Case& c : {Case{8, zbinTemplate(3), 128}, Case{2, xnTemplate(2, 3), 14}, Case{3, xnTemplate(3, 3), 28},
                        Case{1, mx1Template(3), 14}}) {
    Loco l = at3(0, 64);
    l.locoCmd = c.cmd;
    takeTemplateSteps(l, c.type);
    EXPECT_EQ(l.speedSteps, c.steps) << c.type;
    EXPECT_NE(speedCommand(l, c.type).bytes, Command{}.bytes);
  }
  // A speed after a function click on XpressNet 0xE4 is a speed frame again.
  Loco x = at3(0, 64);
  x.locoCmd = xnTemplate(3, 3);
  takeTemplateSteps(x, 3);
  x.funcState[1] = true;
  functionCommand(x, 3, 1);
  EXPECT_EQ(speedCommand(x, 3).bytes.left(2), hex("e412"));
  // LI100: a direction press keeps forward at 0x40.
  Loco b = at3(14, 0);
  b.locoCmd = xnTemplate(2, 3);
  b.dirReverse = true;
  EXPECT_EQ(directionCommand(b, 2).bytes.mid(2, 1), hex("00"));
  b.dirReverse = false;
  EXPECT_EQ(directionCommand(b, 2).bytes.mid(2, 1), hex("40"));
}

// A cab whose link never opened has no template: what it would send is no frame of any family.
TEST(CabDrive, WithoutATemplateNoLocomotiveCommandGoesOut) {
  for (int type : {1, 2, 4, 6, 8}) {
    SCOPED_TRACE(type);
    Loco l;
    l.address = 3;
    l.sliderPos = 40;
    l.funcState[1] = true;
    l.manMode = true;
    EXPECT_EQ(speedCommand(l, type).via, Via::Nothing);
    EXPECT_EQ(directionCommand(l, type).via, Via::Nothing);
    EXPECT_EQ(functionCommand(l, type, 1).via, Via::Nothing);
    EXPECT_EQ(manualCommand(l, type).via, Via::Nothing);
    EXPECT_NE(stopCommand(type, false).via, Via::Nothing);  // the collective stop needs no template
  }
}

TEST(CabDrive, AddressesAFamilyCannotCarry) {
  EXPECT_TRUE(reachable(2, 255, 0));
  EXPECT_FALSE(reachable(2, 256, 0));
  EXPECT_FALSE(reachable(1, 200, -1));
  EXPECT_TRUE(reachable(1, 200, 0x85));
  EXPECT_TRUE(reachable(3, 10239, 0));
}

}  // namespace

// A command that went out makes the state it carries the station's; one that did not sets exactly
// that state back (a frame carrying a whole group of functions carries every one of them).
TEST(CabDrive, WhatEachCommandCarries) {
  struct Case {
    int comType;
    Concern what;
    int index;
    bool direction;        // dirReverse carried
    QList<int> functions;  // functions carried
  } cases[] = {
      {1, Concern::Speed, 0, false, {}},        {4, Concern::Speed, 0, true, {0}},
      {6, Concern::Speed, 0, true, {}},         {2, Concern::Speed, 0, false, {}},
      {8, Concern::Direction, 0, true, {}},     {1, Concern::Function, 3, false, {3}},
      {9, Concern::Function, 11, false, {11}},  {7, Concern::Function, 2, false, {1, 2, 3, 4, 5, 6, 7}},
      {3, Concern::Function, 2, false, {0, 1, 2, 3, 4}}, {6, Concern::Function, 6, false, {5, 6, 7}},
      {2, Concern::Function, 2, false, {2}},    {5, Concern::Manual, 0, false, {}},
  };
  for (const Case& c : cases) {
    Loco from = at3(28, 90);
    from.dirReverse = true;
    from.manMode = true;
    from.funcState.fill(true);
    from.locoCmd = "sent";
    Loco to = at3(28, 10);
    carry(c.comType, c.what, c.index, from, to);
    const std::string which = std::to_string(c.comType) + "/" + std::to_string(int(c.what)) + "/" + std::to_string(c.index);
    EXPECT_EQ(to.locoCmd, "sent") << which;
    EXPECT_EQ(to.sliderPos, c.what == Concern::Speed ? 90 : 10) << which;
    EXPECT_EQ(to.dirReverse, c.direction) << which;
    EXPECT_EQ(to.manMode, c.what == Concern::Manual) << which;
    for (int i = 0; i <= 12; ++i) EXPECT_EQ(to.funcState[size_t(i)], c.functions.contains(i)) << which << " F" << i;
  }
}
