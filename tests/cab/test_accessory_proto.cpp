// The switch panel's station messages per family: every request and switch command, the reading
// of the answers into the state word, and the address range of each station type.
#include <gtest/gtest.h>

#include "cab/accessory_proto.h"
#include "state/MainState.h"

using namespace velkor;
using namespace velkor::cab;

namespace {

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }
std::string spaced(const QByteArray& b) { return b.toHex(' ').toStdString(); }
std::string shown(std::optional<uint16_t> w) { return w ? std::to_string(*w) : "(no data)"; }

}  // namespace

TEST(AccessoryMessages, RequestsAndSwitchCommandsOfEveryFamily) {
  QByteArray mx12 = mx1AccCmdBuf(12), mx5 = mx1AccCmdBuf(5);
  const QByteArray mx12Before = mx12;
  mx1AccPatch(mx12, 1, true);
  mx1AccPatch(mx5, 3, false);

  QByteArray ibx1 = p50xAccCmdBuf(1), ibx2 = p50xAccCmdBuf(2);
  const QByteArray ibx1Before = ibx1;
  p50xAccPatch(ibx1, 1, 0, true);
  const QByteArray ibx1On = ibx1;
  p50xAccPatch(ibx1, 1, 0, false);
  p50xAccPatch(ibx2, 2, 3, true);

  QByteArray xn1 = xnAccCmdBuf(1), xn5 = xnAccCmdBuf(5);
  const QByteArray xn1On = xnAccSwitch(xn1, 0, true);
  const QByteArray xn5On = xnAccSwitch(xn5, 1, true);

  struct Case {
    const char* name;
    QByteArray bytes;
    QByteArray expected;
  } cases[] = {
      {"MX1 text query A=12", mx1AccQuery(12), "AWN0C\r"},
      {"MX1 text cmdBuf A=12", mx12Before, "MN0C00\r"},
      {"MX1 text A=12 output 2 on", mx12, "MN0C0B\r"},
      {"MX1 text query A=5", mx1AccQuery(5), "AWN05\r"},
      {"MX1 text A=5 output 4 off", mx5, "MN050E\r"},
      {"MX1 text query A=255", mx1AccQuery(255), "AWNFF\r"},
      {"Zimo binary query A=300", zbinAccQuery(300), hex("09012c")},
      {"Zimo binary cmdBuf without answer A=300", zbinAccCmdBuf(300), hex("07012c")},
      {"Zimo binary output 2 on", zbinAccSwitch(hex("07012c"), 1, true), hex("07012c0b")},
      {"Zimo binary output 1 off", zbinAccSwitch(hex("07012c"), 0, false), hex("07012c08")},
      {"P50X query A=3", p50xAccQuery(3), hex("9502")},
      {"P50X query A=4", p50xAccQuery(4), hex("9502")},
      {"P50X query A=510", p50xAccQuery(510), hex("95ff")},
      {"P50X cmdBuf A=1", ibx1Before, hex("900100")},
      {"P50X A=1 output 1 on", ibx1On, hex("9001c0")},
      {"P50X A=1 output 1 off", ibx1, hex("900140")},
      {"P50X A=2 output 4 on", ibx2, hex("9008c0")},
      {"XpressNet query A=1 lower", xnAccQuery(1, false), hex("420080c2")},
      {"XpressNet query A=1 upper", xnAccQuery(1, true), hex("420081c3")},
      {"XpressNet query A=256", xnAccQuery(256, false), hex("42ff803d")},
      {"XpressNet A=1 output 1 on", xn1On, hex("520089db")},
      {"XpressNet A=1 cmdBuf keeps three bytes", xn1, hex("520089")},
      {"XpressNet A=5 output 2 on", xn5On, hex("52048bdd")},
  };
  for (const Case& c : cases) EXPECT_EQ(spaced(c.bytes), spaced(c.expected)) << c.name;
}

TEST(AccessoryMessages, P50xTurnoutAboveTheFirstByte) {
  // A = 510, output 4: T = 2040 = 7 * 256 + 248.
  QByteArray cmd = p50xAccCmdBuf(510);
  p50xAccPatch(cmd, 510, 3, true);
  EXPECT_EQ(spaced(cmd), spaced(hex("90f8c7")));
  p50xAccPatch(cmd, 510, 3, false);
  EXPECT_EQ(spaced(cmd), spaced(hex("90f847")));
}

TEST(AccessoryAnswers, StateWordOfEveryFamily) {
  struct Case {
    const char* name;
    std::optional<uint16_t> word;
    std::optional<uint16_t> expected;
  } cases[] = {
      {"MX1 text 10 bytes", mx1AccState("AW0C00044\r"), 0x44},
      {"MX1 text lower-case digits", mx1AccState("AW0C000af\r"), 0xAF},
      {"MX1 text 9 bytes", mx1AccState("AW0C0004\r"), std::nullopt},
      {"MX1 text 11 bytes", mx1AccState("AW0C000440\r"), std::nullopt},
      {"MX1 text digits garbled", mx1AccState("##########"), std::nullopt},
      {"MX1 text sign in the field", mx1AccState("AW0C000+4\r"), std::nullopt},
      {"P50X A=3 group byte 05", p50xAccState(hex("0005"), 3), 102},
      {"P50X A=3 with the power byte", p50xAccState(hex("000500"), 3), 102},
      {"P50X A=4 reads bits 4..7", p50xAccState(hex("00a0"), 4), 1 + 8 + 16 + 128},
      {"P50X A=3 ignores bits 4..7", p50xAccState(hex("00a0"), 3), 1 + 4 + 16 + 64},
      {"P50X error byte", p50xAccState(hex("0205"), 3), std::nullopt},
      {"P50X one byte", p50xAccState(hex("00"), 3), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.word), shown(c.expected)) << c.name;
}

TEST(AccessoryAnswers, ZimoBinaryAnswerKinds) {
  EXPECT_EQ(zbinAccClassify(hex("0904")), ZbinAccAnswer::Busy);
  EXPECT_EQ(zbinAccClassify(hex("0900012c00")), ZbinAccAnswer::Other);  // too short for a state
  EXPECT_EQ(zbinAccClassify(hex("0700")), ZbinAccAnswer::Other);
  EXPECT_EQ(zbinAccClassify({}), ZbinAccAnswer::Other);
  const auto good = zbinAccState(hex("0900012c0044"));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->word, 0x44);
  EXPECT_EQ(spaced(good->cmdBuf), spaced(hex("07012c")));
  EXPECT_FALSE(zbinAccState(hex("0904012c0044")));
}

TEST(AccessoryAnswers, XpressNetHalvesAndTheUsbPrefix) {
  struct Case {
    const char* name;
    QByteArray received;
    int type;
    int expected;  // -1: no data
  } cases[] = {
      {"LI100 V3 answer", hex("42000547"), LI100V3, 0x5},
      {"LI-USB answer with its prefix", hex("fffe42000547"), LIUSB, 0x5},
      {"LI-USB answer missing its last bytes", hex("fffe4200"), LIUSB, -1},
      {"LI-USB answer without byte 3", hex("fffe420005"), LIUSB, -1},
      {"I, TT and N bits stay out of the outputs", hex("4200b5f7"), LI100, 0x5},
      {"other answer", hex("01040105"), LI100V3, -1},
      {"three bytes", hex("420005"), LI100, -1},
  };
  for (const Case& c : cases) {
    const auto n = xnAccNibble(c.received, c.type);
    EXPECT_EQ(n ? int(*n) : -1, c.expected) << c.name;
  }
  EXPECT_EQ(xnAccAnswerLength(LIUSB), 6);
  EXPECT_EQ(xnAccAnswerLength(LI100), 4);
  // Both halves with every flag bit set: only the low half-bytes reach the word, nothing carries.
  EXPECT_EQ(xnAccWord(0xB5, 0xBA), 0xA5);
  EXPECT_TRUE(outputOn(0x44, 0));
  EXPECT_FALSE(outputOn(0x44, 1));
  EXPECT_TRUE(outputOn(0x44, 2));
  EXPECT_FALSE(outputOn(0x44, 3));
}

TEST(AccessoryAnswers, MX1TextRefusal) {
  EXPECT_TRUE(mx1AccRefused("???\r"));
  EXPECT_FALSE(mx1AccRefused("??\r"));
  EXPECT_FALSE(mx1AccRefused({}));
}

TEST(AccessoryAnswers, P50xSwitchTaken) {
  EXPECT_TRUE(p50xAccTaken(hex("00")));
  EXPECT_FALSE(p50xAccTaken(hex("01")));
  EXPECT_FALSE(p50xAccTaken(hex("0000")));
  EXPECT_FALSE(p50xAccTaken({}));
}

TEST(AccessoryRange, LastAddressOfEachStationType) {
  struct Case {
    int type;
    int last;  // 0: no panel address at all
  } cases[] = {
      {MX1, 255}, {MX1V25, 255}, {IBX, 510},     {TAMSMC, 510}, {LI100, 256}, {LI100V3, 256},
      {LIUSB, 256}, {MX1BIN, 10239}, {MX1ULF, 10239}, {MX10, 10239}, {MX10IP, 10239}, {LIDP, 0},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(accessoryReachable(c.type, 0)) << c.type;
    EXPECT_EQ(accessoryReachable(c.type, 1), c.last > 0) << c.type;
    if (c.last > 0) {
      EXPECT_TRUE(accessoryReachable(c.type, c.last)) << c.type;
    }
    EXPECT_FALSE(accessoryReachable(c.type, c.last + 1)) << c.type;
  }
}
