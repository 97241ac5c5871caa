// Zimo MX1 text protocol: every frame the program builds (programming, locomotives, functions,
// accessory decoders) and the reading of the cab's and the switch panel's answers.
#include <gtest/gtest.h>

#include "station/mx1text_proto.h"

using namespace velkor::mx1text;
namespace zimobin = velkor::zimobin;

namespace {

std::string shown(std::optional<uint16_t> w) { return w ? std::to_string(*w) : "(no data)"; }

}  // namespace

// What counts as a whole reply to "QN" or "RN" (the bytes since the last CR, up to the next):
// "QN", six characters and the CR; a stray byte, a CR alone or a reply cut short is none.
TEST(Mx1TextReplyForm, WholeCvReplies) {
  const struct {
    QByteArray segment;
    bool whole;
  } cases[] = {
      {"QN00052A\r", true},   {"QN00??2A\r", true}, {"QN0201G?\r", true},  // garbled, but a reply
      {"\x7FQN00052A\r", true},  // noise before it
      {"\r", false},          {"\x7F\r", false},     {"QN00\r", false},     {"QN0005\r", false},
      {"QN00052A", false},     {"QN000\r52A\r", false}, {"Z02\r", false},     {"??\r", false},
      {"QM00052A\r", false},  {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(endsCvReply(c.segment), c.whole) << c.segment.toHex().constData();
}

TEST(Mx1TextRequests, AsTheWireFormatGivesThem) {
  EXPECT_EQ(opening(), "\r");
  EXPECT_EQ(statusRequest(), "Z\r");
  EXPECT_EQ(readRequest(5), "QN05\r");
  EXPECT_EQ(readRequest(300), "QN12C\r");
  EXPECT_EQ(readRequest(1024), "QN400\r");
  EXPECT_EQ(writeRequest(29, 6), "RN1D06\r");
  EXPECT_EQ(writeRequest(1, 255), "RN01FF\r");
  struct Main {
    int progAddr, addr, cv, value;
    QByteArray request;
  } mains[] = {
      {3, 3, 1, 10, "L031403EC000A\r"},
      {5, 1000, 29, 6, "L0515C3E8EC1C06\r"},
      {127, 127, 256, 1, "L7F147FECFF01\r"},
      {1000, 1000, 29, 6, "L3E815C3E8EC1C06\r"},  // a cab passes the address itself
      // CVs above 256: the high bits of CV-1 go into the instruction byte
      {3, 3, 257, 1, "L031403ED0001\r"},
      {3, 3, 300, 2, "L031403ED2B02\r"},
      {3, 3, 1024, 0, "L031403EFFF00\r"},
  };
  for (const auto& m : mains)
    EXPECT_EQ(mainWriteRequest(m.progAddr, m.addr, m.cv, m.value), m.request) << m.request.constData();
}

// The cab's and the switch panel's frames as they go on the wire; the programming frames are
// Mx1TextRequests above.
TEST(Mx1TextFrames, LocoFunctionAndAccessory) {
  QByteArray speed = locoTemplate(3), reverse = locoTemplate(3), manual = locoTemplate(3), light = locoTemplate(3);
  patchSpeed(speed, 14);
  patchFlag(reverse, zimobin::kFlagReverse, true);
  patchFlag(manual, zimobin::kFlagManual, true);
  QByteArray f3 = locoTemplate(3), f9 = locoTemplate(3), f9Twelve = "F0300E18050A\r";
  patchFunction(light, 0, true);
  patchFunction(f3, 3, true);
  const bool f9Carried = patchFunction(f9, 9, true);
  patchFunction(f9Twelve, 9, true);
  QByteArray forward = reverse;
  patchFlag(forward, zimobin::kFlagReverse, false);

  QByteArray mx12 = accCmdBuf(12), mx5 = accCmdBuf(5);
  const QByteArray mx12Before = mx12;
  accPatch(mx12, 1, true);
  accPatch(mx5, 3, false);

  struct Case {
    const char* name;
    QByteArray bytes;
    QByteArray expected;
  } cases[] = {
      // locomotives
      {"state request A=3", locoStateRequest(3), "AFN03\r"},
      {"state request object index 5", locoStateRequest(5), "AFN05\r"},
      {"template A=5", locoTemplate(5), "FN05000400\r"},
      {"speed 14", speed, "FN030E0400\r"},
      {"reverse", reverse, "FN03002400\r"},
      {"forward again", forward, "FN03000400\r"},
      {"manual mode", manual, "FN03008400\r"},
      {"stop", stopRequest(false), "SS\r"},
      {"release", stopRequest(true), "SE\r"},
      // functions
      {"F0", light, "FN03001400\r"},
      {"F3", f3, "FN03000404\r"},
      {"F9 without the twelve-function form", f9, "FN03000400\r"},
      {"F9 in the twelve-function form", f9Twelve, "F0300E18050B\r"},
      // accessory decoders
      {"query A=12", accQuery(12), "AWN0C\r"},
      {"cmdBuf A=12", mx12Before, "MN0C00\r"},
      {"A=12 output 2 on", mx12, "MN0C0B\r"},
      {"query A=5", accQuery(5), "AWN05\r"},
      {"A=5 output 4 off", mx5, "MN050E\r"},
      {"query A=255", accQuery(255), "AWNFF\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bytes, c.expected) << c.name;
  EXPECT_FALSE(f9Carried);
  EXPECT_TRUE(hasHighFunctions(f9Twelve));
  EXPECT_EQ(locoAnswerLength(true), 26);
  EXPECT_EQ(locoAnswerLength(false), 16);
  EXPECT_EQ(zimobin::flagSteps(driveFlags(locoTemplate(3))), 14);
}

TEST(Mx1TextAnswers, LocoStateAnswer) {
  // Speed 0E, flags 28 steps + light + reverse, F1..F8 05, F9..F12 0A: characters 3 on give the drive
  // command's form "FN" hh speed flags F1..F8 F9..F12.
  const QByteArray answer = "AFN03" "0E" "38" "05" "0A" "00" "\r";
  const auto a = decodeLocoAnswer(answer, 16, 5, 12);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->steps, 28);
  EXPECT_EQ(a->speed, 14);
  EXPECT_TRUE(a->reverse);
  EXPECT_FALSE(a->manual);
  EXPECT_EQ(a->functions, 1 | (0x05 << 1));
  EXPECT_EQ(a->carried, 0x1FF);  // 16 characters carry no F9..F12 at 16-17
  EXPECT_EQ(a->driveCommand, "FN030E38050A\r");
  // Type 1 keeps the nine-character command.
  const auto one = decodeLocoAnswer(answer, 16, 1, 12);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->driveCommand, "FN030E3805\r");
  // Type 5 takes F9..F12 from characters 16-17 of the longer form.
  const auto high = decodeLocoAnswer("AFN03" "0E" "38" "05" "0A" "00" "0A" "\r", 16, 5, 12);
  ASSERT_TRUE(high);
  EXPECT_EQ(high->functions, 1 | (0x05 << 1) | (0x0A << 9));
  EXPECT_EQ(high->carried, 0x1FFF);

  // What the family leaves open is never looked at (characters 1-5, 12-15, the object index's
  // block); the length, the fields read and the answer's end are.
  const QByteArray body = "0E" "38" "05" "0A" "00" "\r";  // characters 6 on
  struct Case {
    const char* name;
    QByteArray received;
    int expected, type;
    bool taken;
  } cases[] = {
      {"16 characters", "AFN03" + body, 16, 5, true},
      {"another object named", "AFN04" + body, 16, 5, true},
      {"characters 1-5 anything", "?x-\x7FZ" + body, 16, 5, true},
      {"characters 12-15 anything", "AFN030E3805" "--zz" "\r", 16, 5, true},
      {"18 characters", "AFN03" "0E" "38" "05" "0A" "00" "0A" "\r", 16, 5, true},
      {"an object index's block", "E850000000" "AFN85" + body, 26, 5, true},
      {"28 with the block", "E85xxxxxxx" "AFN85" "0E" "38" "05" "0A" "00" "0A" "\r", 26, 5, true},
      {"15 characters", "FN03" + body, 16, 5, false},
      {"17 characters", "AFN03" "0E" "38" "05" "0A" "00" "0" "\r", 16, 5, false},
      {"19 characters", "AFN03" "0E" "38" "05" "0A" "00" "0A" "0" "\r", 16, 5, false},
      {"no CR at its end", "AFN03" "0E" "38" "05" "0A" "00" "0", 16, 5, false},
      {"a stray byte in the speed", "AFN03" "0W" "38" "05" "0A" "00" "\r", 16, 5, false},
      {"a sign in the flags", "AFN03" "0E" "+8" "05" "0A" "00" "\r", 16, 5, false},
      {"a stray byte in F1..F8", "AFN03" "0E" "38" "0\r" "0A" "00" "\r", 16, 5, false},
      {"type 5: a stray byte in F9..F12", "AFN03" "0E" "38" "05" "0A" "00" "0?" "\r", 16, 5, false},
      {"type 1 reads no F9..F12", "AFN03" "0E" "38" "05" "0A" "00" "0?" "\r", 16, 1, true},
      {"an E block on 16 characters", "E0000000000000A\r", 16, 5, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decodeLocoAnswer(c.received, c.expected, c.type, 12).has_value(), c.taken) << c.name;
}

TEST(Mx1TextAnswers, AccessoryStateWordAndRefusal) {
  struct Case {
    const char* name;
    std::optional<uint16_t> word;
    std::optional<uint16_t> expected;
  } cases[] = {
      {"10 bytes", accState("AW0C00044\r"), 0x44},
      {"the query's echo in front", accState("AWN0C0044\r"), 0x44},
      {"characters 1-7 anything", accState("?-zz\x7F" "0B44\r"), 0x44},
      {"lower-case digits", accState("AW0C000af\r"), 0xAF},
      {"9 bytes", accState("AW0C0004\r"), std::nullopt},
      {"11 bytes", accState("AW0C000440\r"), std::nullopt},
      {"no CR at its end", accState("AW0C0AW0B0"), std::nullopt},  // two answers' heads
      {"digits garbled", accState("##########"), std::nullopt},
      {"sign in the field", accState("AW0C000+4\r"), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.word), shown(c.expected)) << c.name;
  EXPECT_TRUE(accRefused("???\r"));
  EXPECT_FALSE(accRefused("??\r"));
  EXPECT_FALSE(accRefused({}));
}
