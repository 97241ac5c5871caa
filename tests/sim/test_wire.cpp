// The simulators' framing against frames written out by hand from the protocols' descriptions:
// what a simulated station sends and accepts is the protocol's framing, whatever the program's
// own framing does.
#include <gtest/gtest.h>

#include <string>

#include "tests/sim/wire.h"

namespace zw = velkor::sim::zimowire;
namespace xw = velkor::sim::xnetwire;

namespace {

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }
std::string spaced(const QByteArray& b) { return b.toHex(' ').toUpper().toStdString(); }

}  // namespace

TEST(WireZimo, ChecksAsTheProtocolDefinesThem) {
  // CRC-8 from the start value FF: one byte b gives entry FF ^ b of the description's table
  // (00 5E BC E2 ... 6B 35).
  struct Crc8 {
    QByteArray bytes;
    int crc;
  };
  const Crc8 crc8s[] = {
      {hex("ff"), 0x00},
      {hex("fe"), 0x5E},
      {hex("fd"), 0xBC},
      {hex("00"), 0x35},
      {"123456789", 0x0B},
      {hex("05100d00"), 0xA9},
  };
  for (const Crc8& c : crc8s) {
    SCOPED_TRACE(spaced(c.bytes));
    EXPECT_EQ(zw::crc8(c.bytes), c.crc);
  }
  // The CRC-16 of the long header (bit-reflected 8408, start 0, no final XOR): its catalogue
  // check value.
  EXPECT_EQ(zw::crc16("123456789"), 0x2189);
  EXPECT_EQ(zw::crc16({}), 0);
}

TEST(WireZimo, FramesAsTheProtocolLaysThemOut) {
  struct Case {
    const char* name;
    QByteArray content;
    bool longHeader;
    QByteArray wire;
  };
  const Case cases[] = {
      {"read CV23: sequence 01, type 10 and CV 17 stuffed", hex("01101380000017"), false,
       hex("0101" "1021" "1030" "13800000" "1037" "95" "17")},
      {"read CV300", hex("0510138000012c"), false, hex("0101" "05" "1030" "138000" "1021" "2c" "3b" "17")},
      {"acknowledgement of result 2A: nothing to stuff", hex("2a50132a00"), false, hex("0101" "2a50132a00" "dc" "17")},
      {"the check byte stuffed itself", hex("0010138000003e"), false,
       hex("0101" "00" "1030" "138000003e" "1037" "17")},
      {"long answer with its CRC-16, high byte first", hex("07a0130500800000172a"), true,
       hex("0101" "07a01305008000" "00" "1037" "2a" "0a84" "17")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spaced(c.longHeader ? zw::longFrame(c.content) : zw::frame(c.content)), spaced(c.wire));
    QByteArray stream = c.wire;
    const QList<QByteArray> frames = zw::takeFrames(stream);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_TRUE(stream.isEmpty());
    const std::optional<QByteArray> unstuffed = zw::unstuff(frames[0]);
    ASSERT_TRUE(unstuffed);
    EXPECT_EQ(spaced(unstuffed->left(c.content.size())), spaced(c.content));
    if (!c.longHeader) EXPECT_EQ(spaced(zw::checkedContent(frames[0]).value_or("none")), spaced(c.content));
  }
  EXPECT_EQ(spaced(zw::message(0x2a, zw::kTypeAck, hex("132a00"))), spaced(hex("01012a50132a00dc17")));
}

TEST(WireZimo, TheStreamIsCutIntoFramesAndBrokenOnesAreRefused) {
  // Noise, a frame with further start bytes, one cut short by the next start, a whole one, and
  // the start of one still on its way.
  QByteArray stream = hex("55aa" "010101" "2a50132a00dc17" "01010510" "0101" "001030" "0d0028" "17" "01012a");
  const QList<QByteArray> frames = zw::takeFrames(stream);
  ASSERT_EQ(frames.size(), 2);
  EXPECT_EQ(spaced(frames[0]), spaced(hex("2a50132a00dc")));
  EXPECT_EQ(spaced(frames[1]), spaced(hex("0010300d0028")));
  EXPECT_EQ(spaced(stream), spaced(hex("01012a")));
  QByteArray lastStart = hex("5501");
  EXPECT_TRUE(zw::takeFrames(lastStart).isEmpty());
  EXPECT_EQ(spaced(lastStart), spaced(hex("01")));

  struct Bad {
    const char* name;
    QByteArray stuffed;
  };
  const Bad bad[] = {
      {"escape at the end", hex("2a50132a00dc10")},
      {"escape before a byte that needs none", hex("2a501033" "2a00dc")},
      {"wrong CRC-8", hex("2a50132a00dd")},
      {"check byte only", hex("35")},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    EXPECT_FALSE(zw::checkedContent(b.stuffed));
  }
}

TEST(WireXpressNet, FramesWithTheirXorAsTheProtocolLaysThemOut) {
  struct Case {
    const char* name;
    QByteArray data;
    QByteArray wire;
  };
  const Case cases[] = {
      {"version request", hex("2121"), hex("212100")},
      {"resume operations", hex("2181"), hex("2181a0")},
      {"stop all locomotives: header only", hex("80"), hex("8080")},
      {"direct read CV29", hex("22151d"), hex("22151d2a")},
      {"3.6 read CV44", hex("22182c"), hex("22182c16")},
      {"direct write CV29 value 6", hex("23161d06"), hex("23161d062e")},
      {"locomotive 1000", hex("e300c3e8"), hex("e300c3e8c8")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spaced(xw::withXor(c.data)), spaced(c.wire));
    EXPECT_TRUE(xw::xorOk(c.wire));
    EXPECT_EQ(xw::frameLength(uint8_t(c.wire[0])), c.wire.size());
    EXPECT_EQ(spaced(xw::usb(c.wire)), spaced(hex("fffe") + c.wire));
    QByteArray corrupt = c.wire;
    corrupt[1] = char(corrupt[1] ^ 0x01);
    EXPECT_FALSE(xw::xorOk(corrupt));
  }
}
