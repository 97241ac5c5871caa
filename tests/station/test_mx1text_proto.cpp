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
  // "FN03" "0" speed 0E, flags 28 steps + light + reverse, F1..F8 05, then F9..F12 0A.
  const QByteArray answer = "FN030" "0E" "38" "05" "0A" "00" "0A" "\r";
  const auto a = decodeLocoAnswer(answer, 16, 5, 12, 3);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->steps, 28);
  EXPECT_EQ(a->speed, 14);
  EXPECT_TRUE(a->reverse);
  EXPECT_FALSE(a->manual);
  EXPECT_EQ(a->functions, 1 | (0x05 << 1) | (0x0A << 9));
  EXPECT_EQ(a->carried, 0x1FFF);
  EXPECT_EQ(a->driveCommand, "F0300E38050A\r");
  // Type 1 reads no F9..F12 and keeps the nine-character command.
  const auto one = decodeLocoAnswer(answer, 16, 1, 12, 3);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->carried, 0x1FF);
  EXPECT_EQ(one->driveCommand, "F0300E3805\r");
  EXPECT_FALSE(decodeLocoAnswer(answer.left(15), 16, 5, 12, 3));
  EXPECT_FALSE(decodeLocoAnswer(answer + "x", 16, 5, 12, 3));
  // Another locomotive's answer (late to another query), and a stray byte in place of a digit.
  EXPECT_FALSE(decodeLocoAnswer(answer, 16, 5, 12, 4));
  QByteArray stray = answer;
  stray[7] = 'W';
  EXPECT_FALSE(decodeLocoAnswer(stray, 16, 5, 12, 3));
  EXPECT_FALSE(decodeLocoAnswer(answer.left(16) + "\r\r", 16, 5, 12, 3));
}

TEST(Mx1TextAnswers, AccessoryStateWordAndRefusal) {
  struct Case {
    const char* name;
    std::optional<uint16_t> word;
    std::optional<uint16_t> expected;
  } cases[] = {
      {"10 bytes", accState("AW0C00044\r"), 0x44},
      {"lower-case digits", accState("AW0C000af\r"), 0xAF},
      {"9 bytes", accState("AW0C0004\r"), std::nullopt},
      {"11 bytes", accState("AW0C000440\r"), std::nullopt},
      {"digits garbled", accState("##########"), std::nullopt},
      {"sign in the field", accState("AW0C000+4\r"), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.word), shown(c.expected)) << c.name;
  // Only an answer naming the queried address is its answer.
  EXPECT_TRUE(accAnswerFor("AW0C00044\r", 12));
  EXPECT_FALSE(accAnswerFor("AW0B00044\r", 12));
  EXPECT_FALSE(accAnswerFor("AW0c00044\r", 12));
  EXPECT_FALSE(accAnswerFor("AW0C0AW0B0", 12));  // two answers' heads
  EXPECT_FALSE(accAnswerFor("\rAW0C0004\r", 12));
  // What may begin an answer whose rest is still to come.
  for (const char* b : {"A", "AW", "AW0C00044"}) EXPECT_TRUE(beginsAccAnswer(b)) << b;
  for (const char* b : {"", "W", "AX", "AW0C000440", "AW\r"}) EXPECT_FALSE(beginsAccAnswer(b)) << b;
  EXPECT_TRUE(accRefused("???\r"));
  EXPECT_FALSE(accRefused("??\r"));
  EXPECT_FALSE(accRefused({}));
}
