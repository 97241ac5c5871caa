// The check of every frame a simulated station receives: what the program sends (every request
// kind, the bytes between frames, P50X commands byte by byte) passes without a bad frame, and
// split, corrupt, unknown and garbage frames are each reported once with their reason.
#include <gtest/gtest.h>

#include <QList>
#include <random>
#include <string>
#include <vector>

#include "station/xpressnet_proto.h"
#include "station/zimobin_proto.h"
#include "tests/sim/frame_check.h"

using velkor::sim::BadFrame;
using velkor::sim::FrameChecker;
namespace zb = velkor::zimobin;
namespace xn = velkor::xpressnet;

namespace {

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }
QByteArray zbin(uint8_t seq, const char* body, bool ack = false) { return zb::encodeFrame(seq, ack, hex(body)); }
QByteArray xnet(const char* withoutCheck) { return xn::withCheck(hex(withoutCheck)); }
QByteArray usb(const QByteArray& frame) { return xn::usbWire(frame); }

// A boot loader line as the firmware download sends it: "!", bank, address, 16 bytes, sum.
QByteArray loaderLine(int address, char fill) {
  QByteArray l = "!";
  l.append(char(address >= 0x8000 ? 1 : 0)).append(char((address >> 8) & 0x7F)).append(char(address & 0xFF));
  l.append(QByteArray(16, fill));
  uint8_t sum = 0;
  for (int i = 1; i < 20; ++i) sum = uint8_t(sum + uint8_t(l.at(i)));
  return l.append(char(sum));
}

struct Family {
  const char* station;
  QList<QByteArray> frames;   // each a whole frame the program sends
  QByteArray between;         // bytes it sends between frames (no frame)
};

// Every request kind the program sends, per family (the protocols' worked examples among them).
QList<Family> goodFamilies() {
  const QList<QByteArray> xpressnet = {
      xnet("2121"), xnet("2124"), xnet("2110"), xnet("2181"),          // version, status, result, resume
      xnet("221405"), xnet("221500"), xnet("221800"), xnet("22192c"),  // reads: paged, direct, 3.6
      xnet("231705" "03"), xnet("23161d06"), xnet("231c1d06"),         // writes
      xnet("e6300003ec0003"), xnet("e630c3e8ecff06"),                  // on the main, short and long
      xnet("e3000003"), xnet("e300c3e8"), xnet("a20300"),              // locomotive queries
      xnet("e4120003" "98"), xnet("e4200003" "11"), xnet("e4210003" "05"), xnet("e4130003" "ff"),
      xnet("b3034000"), hex("8080"),                                   // LI100 drive, stop all
      xnet("420080"), xnet("420081"), xnet("520089"), xnet("52048b"),  // accessories
  };
  QList<QByteArray> liusb;
  for (const QByteArray& f : xpressnet) liusb << usb(f);
  const QByteArray fw = "Download\r";
  return {
      {"mx1text",
       {"Z\r", "QN05\r", "QN12C\r", "QN400\r", "RN1D06\r", "RN12CFF\r", "L031403EC000A\r", "L0515C3E8EC1C06\r",
        "L031403ED2B05\r", "L031403EC12B05\r", "E03E8\r", "E0080\r", "AFN03\r", "AFN85\r", "FN03000400\r",
        "FN030E0400\r", "F030000C0000\r", "F030E00C00\r", "SS\r", "SE\r", "AWN0C\r", "MN0C0B\r", "MN050E\r", "MN0C00\r",
        "REN\r", "RE\r", fw, loaderLine(0, '\0'), loaderLine(0x8010, '\x17'), loaderLine(0xFFF0, '\r')},
       "\r"},
      {"mx1bin",
       {zbin(0, "00"), zbin(1, "110401"), zbin(2, "0d00"), zbin(3, "0203"), zbin(4, "138000012c"),
        zbin(5, "138000001d06"), zbin(6, "1383e8001d06"), zbin(7, "132a00", true), zbin(8, "110400"),
        zbin(9, "080003"), zbin(0x10, "0300030e0c00"), zbin(0x17, "0300030e0c0001"), zbin(0x01, "09012c"),
        zbin(0xff, "07012c0b"), zbin(0, "0200"), zbin(0x11, "0202"), zbin(0x12, "1380000110")},
       {}},
      {"ibx",
       {hex("78a0"), hex("78a2"), hex("78ee2c01"), hex("78ec2c00"), hex("78f21d00"), hex("78de030001000a"),
        hex("78ef2c0105"), hex("78ed050003"), hex("78f11d0006"), hex("78ce"), hex("78e2"), hex("78840300"),
        hex("788c0300"), hex("788003004060"), hex("7888030001"), hex("78a5"), hex("78a7"), hex("789502"),
        hex("789001c0"), hex("78900840"), "xPTRB 29\r", "xPTRP 1\r", "xPTRR 5\r", "xPTWD 29, 6\r",
        "xPTWP 1024, 255\r", "xPD 1234, 3, 10\r"},
       "\r"},
      {"li100", xpressnet, {}},
      {"li100v3", xpressnet, {}},
      {"liusb", liusb, {}},
      {"lidp", {"01\r", "0B001C\r", "0B03FF\r", "0A000083\r", "0A03FF00\r"}, {}},
  };
}

struct Fed {
  QList<BadFrame> bad;
  int good = 0;
};

// Feeds `parts` (bytes, at a time in ms); empty bytes stand for a look at that time (expire).
Fed feed(const char* station, const QList<std::pair<QByteArray, qint64>>& parts) {
  auto c = FrameChecker::forStation(station);
  Fed f;
  for (const auto& [bytes, at] : parts) f.bad += bytes.isEmpty() ? c->expire(at) : c->feed(bytes, at);
  f.good = c->good();
  EXPECT_EQ(c->bad(), f.bad.size());
  return f;
}

std::vector<std::string> strings(const QList<QByteArray>& list) {
  std::vector<std::string> out;
  for (const QByteArray& b : list) out.push_back(b.toStdString());
  return out;
}
std::vector<std::string> lines(const QList<BadFrame>& bad) {
  QList<QByteArray> out;
  for (const BadFrame& b : bad) out << b.line();
  return strings(out);
}
QByteArray spaced(const QByteArray& bytes) { return bytes.toHex(' ').toUpper(); }

}  // namespace

TEST(FrameCheck, EveryRequestTheProgramSendsPasses) {
  for (const Family& fam : goodFamilies()) {
    SCOPED_TRACE(fam.station);
    // One frame per write, the bytes between frames in front of every frame.
    QList<std::pair<QByteArray, qint64>> parts;
    qint64 t = 0;
    for (const QByteArray& f : fam.frames) parts.append({fam.between + f, t += 30});
    parts.append({{}, t + 5000});
    const Fed f = feed(fam.station, parts);
    EXPECT_EQ(lines(f.bad), std::vector<std::string>());
    EXPECT_EQ(f.good, fam.frames.size());
  }
}

TEST(FrameCheck, AnyCuttingOfTheStreamWithinTheBoundPasses) {
  // P50X commands go out byte by byte 10 ms apart; every other family may arrive in any pieces.
  std::mt19937 rng(7);
  for (const Family& fam : goodFamilies()) {
    SCOPED_TRACE(fam.station);
    QByteArray all;
    for (const QByteArray& f : fam.frames) all += fam.between + f;
    auto c = FrameChecker::forStation(fam.station);
    QList<BadFrame> bad;
    qint64 t = 0;
    for (qsizetype i = 0; i < all.size();) {
      const qsizetype n = std::uniform_int_distribution<qsizetype>(1, 5)(rng);
      bad += c->feed(all.mid(i, n), t += 10);
      i += n;
    }
    bad += c->expire(t + 5000);
    EXPECT_EQ(lines(bad), std::vector<std::string>());
    EXPECT_EQ(c->good(), fam.frames.size());
  }
}

TEST(FrameCheck, BadFramesAreReportedOnceWithTheirReason) {
  struct Case {
    const char* name;
    const char* station;
    QList<std::pair<QByteArray, qint64>> parts;
    QList<QByteArray> bad;
    int good;
  };
  // 05 10 0D 00 with its CRC-8 A9 made F3.
  const QByteArray wrongCrc = hex("0101" "05" "1030" "0d00" "f3" "17");
  const QByteArray xnBadCheck = hex("212101");
  const Case cases[] = {
      // The fault of a command's rest going out 14 s later, reported once the second has passed.
      {"p50x rest 14 s later", "ibx", {{hex("78ee1d"), 0}, {{}, 1500}, {hex("00"), 14000}, {hex("78a2"), 14010}},
       {"bad-frame p50x split 78 EE 1D"}, 1},
      {"p50x rest 14 s later, no look in between", "ibx", {{hex("78ee1d"), 0}, {hex("00"), 14000}},
       {"bad-frame p50x split 78 EE 1D 00"}, 0},
      {"text line over more than a second", "mx1text", {{"QN", 0}, {"1D\r", 1001}},
       {"bad-frame mx1text split 51 4E 31 44 0D"}, 0},
      {"a second exactly is still whole", "mx1text", {{"QN", 0}, {"1D\r", 1000}}, {}, 1},
      {"never ended", "lidp", {{"0B00", 0}, {{}, 1000}, {{}, 1001}}, {"bad-frame lenzdp split 30 42 30 30"}, 0},
      {"zimo frame split", "mx1bin", {{zbin(1, "0d00").left(3), 0}, {zbin(1, "0d00").mid(3), 2000}},
       {"bad-frame zimobin split " + spaced(zbin(1, "0d00"))}, 0},
      {"unknown MX1 command", "mx1text", {{"X\r", 0}, {"qn05\r", 1}, {"QN5\r", 2}, {"QN005\r", 3}},
       {"bad-frame mx1text unknown 58 0D", "bad-frame mx1text unknown 71 6E 30 35 0D",
        "bad-frame mx1text unknown 51 4E 35 0D", "bad-frame mx1text unknown 51 4E 30 30 35 0D"},
       0},
      {"MX1 CV out of range", "mx1text", {{"QN401\r", 0}, {"QN00\r", 1}},
       {"bad-frame mx1text unknown 51 4E 34 30 31 0D", "bad-frame mx1text unknown 51 4E 30 30 0D"}, 0},
      {"MX1 line without end", "mx1text", {{QByteArray(41, 'A'), 0}},
       {"bad-frame mx1text length " + spaced(QByteArray(40, 'A'))}, 0},
      {"loader line with a wrong sum", "mx1text",
       {{"Download\r\r", 0}, {loaderLine(0x100, 1).left(20) + char(0), 5}},
       {"bad-frame mx1text check " + spaced(loaderLine(0x100, 1).left(20) + char(0))}, 1},
      {"no loader line without Download", "mx1text", {{loaderLine(0, 'A') + "\r", 0}},
       {"bad-frame mx1text unknown " + spaced(loaderLine(0, 'A') + "\r")}, 0},
      {"end marks only after a download", "mx1text", {{".Z\r", 0}}, {"bad-frame mx1text unknown 2E 5A 0D"}, 0},
      {"zimo wrong check byte", "mx1bin", {{wrongCrc, 0}},
       {"bad-frame zimobin check " + spaced(wrongCrc)}, 0},
      {"zimo bad stuffing", "mx1bin", {{hex("010105101005" "17"), 0}},
       {"bad-frame zimobin stuffing 01 01 05 10 10 05 17"}, 0},
      {"zimo frame cut by the next", "mx1bin", {{hex("0101051013") + zbin(6, "0d00"), 0}},
       {"bad-frame zimobin incomplete 01 01 05 10 13"}, 1},
      {"zimo unknown message and length", "mx1bin",
       {{zbin(1, "55"), 0}, {zbin(2, "13800001"), 1}, {zbin(3, "0d00", true), 2}, {zbin(4, "1380000000"), 3}},
       {"bad-frame zimobin unknown " + spaced(zbin(1, "55")),
        "bad-frame zimobin length " + spaced(zbin(2, "13800001")),
        "bad-frame zimobin unknown " + spaced(zbin(3, "0d00", true)),
        "bad-frame zimobin unknown " + spaced(zbin(4, "1380000000"))},
       0},
      {"zimo garbage between frames", "mx1bin", {{hex("0055aa") + zbin(1, "0d00") + hex("00"), 0}},
       {"bad-frame zimobin garbage 00 55 AA", "bad-frame zimobin garbage 00"}, 1},
      {"p50x unknown and out of range", "ibx",
       {{hex("7899"), 0}, {hex("78ee0000"), 1}, {hex("788003008060"), 2}, {"xPTRB 0\r", 3}, {"xPTRB 029\r", 4}},
       {"bad-frame p50x unknown 78 99", "bad-frame p50x unknown 78 EE 00 00",
        "bad-frame p50x unknown 78 80 03 00 80 60", "bad-frame p50x unknown 78 50 54 52 42 20 30 0D",
        "bad-frame p50x unknown 78 50 54 52 42 20 30 32 39 0D"},
       0},
      {"p50x garbage", "tamsmc", {{"abc" + hex("78a2") + "Z", 0}},
       {"bad-frame p50x garbage 61 62 63", "bad-frame p50x garbage 5A"}, 1},
      {"xpressnet check and unknown", "li100v3", {{xnBadCheck, 0}, {xnet("2199"), 1}, {xnet("e4300003" "00"), 2}},
       {"bad-frame xpressnet check 21 21 01", "bad-frame xpressnet unknown 21 99 B8",
        "bad-frame xpressnet unknown E4 30 00 03 00 D7"},
       0},
      {"LI-USB frame without its prefix", "liusb", {{xnet("2121"), 0}}, {"bad-frame xpressnet prefix 21 21 00"}, 0},
      {"LI100 frame with the LI-USB prefix", "li100", {{usb(xnet("2121")), 0}},
       {"bad-frame xpressnet prefix FF FE 21 21 00"}, 0},
      {"xpressnet split", "liusb", {{hex("fffe22"), 0}, {hex("1505") + char(0x22 ^ 0x15 ^ 0x05), 3000}},
       {"bad-frame xpressnet split FF FE 22 15 05 32"}, 0},
      {"lenz unknown", "lidp", {{"0B1C\r", 0}, {"0b001c\r", 1}, {"\r", 2}, {"0B0400\r", 3}, {"0A0000\r", 4}},
       {"bad-frame lenzdp unknown 30 42 31 43 0D", "bad-frame lenzdp unknown 30 62 30 30 31 63 0D",
        "bad-frame lenzdp unknown 0D", "bad-frame lenzdp unknown 30 42 30 34 30 30 0D",
        "bad-frame lenzdp unknown 30 41 30 30 30 30 0D"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fed f = feed(c.station, c.parts);
    EXPECT_EQ(lines(f.bad), strings(c.bad));
    EXPECT_EQ(f.good, c.good);
  }
}

TEST(FrameCheck, ASplitFrameIsDueOnceAndALostOneIsNotJudged) {
  auto c = FrameChecker::forStation("ibx");
  EXPECT_FALSE(c->expiresAt());
  c->feed("x", 100);
  ASSERT_TRUE(c->expiresAt());
  EXPECT_EQ(*c->expiresAt(), 100 + FrameChecker::kMaxFrameSpanMs + 1);
  EXPECT_TRUE(c->expire(*c->expiresAt() - 1).isEmpty());
  EXPECT_EQ(c->expire(*c->expiresAt()).size(), 1);
  EXPECT_FALSE(c->expiresAt());  // reported: not again
  EXPECT_TRUE(c->expire(99999).isEmpty());
  // The device goes away in the middle of the next command: that one is lost, not bad.
  c->feed(hex("a2") + hex("78ee"), 20000);
  c->dropPartial();
  EXPECT_FALSE(c->expiresAt());
  EXPECT_TRUE(c->expire(99999).isEmpty());
  EXPECT_TRUE(c->feed(hex("78a2"), 30000).isEmpty());
  EXPECT_EQ(c->good(), 1);
  EXPECT_EQ(c->bad(), 1);
}

TEST(FrameCheck, NoiseNeverCrashesAndIsReported) {
  std::mt19937 rng(11);
  for (const char* station : {"mx1text", "mx1bin", "ibx", "li100", "liusb", "lidp"}) {
    SCOPED_TRACE(station);
    auto c = FrameChecker::forStation(station);
    qint64 t = 0;
    for (int round = 0; round < 200; ++round) {
      QByteArray noise(std::uniform_int_distribution<int>(1, 40)(rng), '\0');
      for (char& b : noise) b = char(std::uniform_int_distribution<int>(0, 255)(rng));
      c->feed(noise, t += std::uniform_int_distribution<int>(0, 1500)(rng));
      c->expire(t);
    }
    EXPECT_GT(c->bad(), 0);
  }
  EXPECT_EQ(FrameChecker::forStation("mx10"), nullptr);
}
