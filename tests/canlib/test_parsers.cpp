// The receive parsers: the vectors of the wire formats, and random input (no crash, no record
// longer than allowed, back in step afterwards).
#include <gtest/gtest.h>

#include <random>

#include "canlib/Parsers.h"
#include "canlib/Protocol.h"

using namespace tarvox;

namespace {

struct Capture : ParserSink {
  std::vector<Bytes> replies, messages;
  int resends = 0;
  void pushReply(const uint8_t* b, size_t n) override { replies.emplace_back(b, b + n); }
  void pushMessage(const uint8_t* b, size_t n) override { messages.emplace_back(b, b + n); }
  void resendBitrate() override { ++resends; }
};

Bytes zframe(uint32_t id, bool ext, Bytes data) {
  CanMsg m{};
  m.ID = id;
  m.MSGTYPE = ext ? 2 : 0;
  m.LEN = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), m.DATA);
  return zFrame(m);
}

// Every record an MX10 parser may push: header = LEN (+0x80 with a 4-byte identifier),
// LEN <= 9, and exactly header, identifier and data.
void expectValidMx10Records(const std::vector<Bytes>& recs) {
  for (const Bytes& r : recs) {
    ASSERT_FALSE(r.empty());
    const size_t len = r[0] & 0x3F;
    EXPECT_LE(len, 9u);
    EXPECT_EQ(r[0] & 0x40, 0);
    EXPECT_EQ(r.size(), 1 + ((r[0] & 0x80) ? 4u : 2u) + len);
  }
}

void expectValidAdapterRecords(const Capture& c) {
  for (const Bytes& r : c.messages) {
    ASSERT_FALSE(r.empty());
    if (r.size() == 1) {
      EXPECT_EQ(r[0], ',');
      continue;
    }
    EXPECT_GE(r[0], 0x20);
    EXPECT_LE(r[0], 0x28);
    EXPECT_EQ(r.size(), 3u + (r[0] & 0x0F));
  }
  for (const Bytes& r : c.replies) {
    ASSERT_FALSE(r.empty());
    if (r[0] == '+') EXPECT_EQ(r.size(), 10u);
    else if (r[0] == '-') EXPECT_EQ(r.size(), 5u);
    else EXPECT_EQ(r.size(), 1u);
  }
}

// Random bytes biased towards the protocols' own characters, so the parsers' deeper states
// are reached.
Bytes noise(std::mt19937& rng, size_t n, const Bytes& favourites) {
  Bytes out(n);
  std::uniform_int_distribution<int> any(0, 255), pick(0, static_cast<int>(favourites.size()) - 1), coin(0, 2);
  for (auto& b : out) b = coin(rng) ? static_cast<uint8_t>(any(rng)) : favourites[static_cast<size_t>(pick(rng))];
  return out;
}

}  // namespace

TEST(AdapterParser, Vectors) {
  struct Case {
    const char* what;
    Bytes in;
    std::vector<Bytes> messages;
    std::vector<Bytes> replies;
    int resends;
  } cases[] = {
      {"escaped 0x23 restored", {0x22, 0x01, 0x2E, 0x03, 0xAA, 0xBB}, {{0x22, 0x01, 0x23, 0xAA, 0xBB}}, {}, 0},
      {"frame broken at 0x25, then 0x00 ignored", {0x21, 0x01, 0x25, 0x00}, {}, {}, 0},
      {"four full stops ask for the bit rate", {'.', '.', '.', '.'}, {}, {}, 1},
      {"three full stops and '*': nothing, '*' dropped", {'.', '.', '.', '*'}, {}, {}, 0},
      {"four full stops after two data bytes", {0x24, 0x01, 0x02, '.', '.', '.', '.'}, {}, {}, 1},
      {"reply bytes", {')', '*', '/'}, {}, {{')'}, {'*'}, {'/'}}, 0},
      {"status record is a message of its own", {','}, {{','}}, {}, 0},
      {"plus reply, not escaped", {'+', 1, 2, 0x2E, 4, 5, 6, 7, 8, 0x13}, {}, {{'+', 1, 2, 0x2E, 4, 5, 6, 7, 8, 0x13}}, 0},
      {"minus reply", {'-', 0x2B, 0, 0, 1}, {}, {{'-', 0x2B, 0, 0, 1}}, 0},
      {"LEN 0 frame", {0x20, 0x07, 0xFF}, {{0x20, 0x07, 0xFF}}, {}, 0},
      {"bytes outside a frame ignored", {0x00, 0x41, 0xFF, 0x29}, {}, {{')'}}, 0},
  };
  for (const auto& c : cases) {
    Capture cap;
    AdapterParser p(cap);
    p.feed(c.in.data(), c.in.size());
    EXPECT_EQ(cap.messages, c.messages) << c.what;
    EXPECT_EQ(cap.replies, c.replies) << c.what;
    EXPECT_EQ(cap.resends, c.resends) << c.what;
    EXPECT_EQ(p.state(), 0) << c.what;
  }
}

TEST(AdapterParser, FrameMaySpanReads) {
  Capture cap;
  AdapterParser p(cap);
  const Bytes f = adapterFrame(CanMsg{0x1F4, 0, 2, {0xAA, 0x2B}, 0});
  for (uint8_t b : f) p.feed(&b, 1);
  ASSERT_EQ(cap.messages.size(), 1u);
  EXPECT_EQ(cap.messages[0], (Bytes{0x22, 0x01, 0xF4, 0xAA, 0x2B}));
}

TEST(ZFrameParser, Vectors) {
  const Bytes d8{1, 2, 3, 4, 5, 6, 7, 8};
  Bytes good = zframe(0x0A1981C2, true, d8);
  Bytes badCrc = good;
  badCrc[badCrc.size() - 4] ^= 1;
  Bytes badType = good;
  badType[badType.size() - 2] = '1';
  Bytes badEnd = good;
  badEnd.back() = 'Q';
  struct Case {
    const char* what;
    Bytes in;
    std::vector<Bytes> out;
  } cases[] = {
      {"extended, 8 bytes", good, {{0x88, 0x0A, 0x19, 0x81, 0xC2, 1, 2, 3, 4, 5, 6, 7, 8}}},
      {"standard, LEN 0", zframe(0x100, false, {}), {{0x00, 0x01, 0x00}}},
      {"nine data bytes", zframe(0x062D86C2, true, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
       {{0x89, 0x06, 0x2D, 0x86, 0xC2, 1, 2, 3, 4, 5, 6, 7, 8, 9}}},
      {"wrong CRC dropped", badCrc, {}},
      {"wrong closing type dropped", badType, {}},
      {"wrong closing Z dropped", badEnd, {}},
      {"leading junk and repeated Z", [&] {
         Bytes b{0x00, 'Z', 'Z', 'x', 'Z'};
         b.insert(b.end(), good.begin(), good.end());
         return b;
       }(),
       {{0x88, 0x0A, 0x19, 0x81, 0xC2, 1, 2, 3, 4, 5, 6, 7, 8}}},
  };
  for (const auto& c : cases) {
    Capture cap;
    FirstFrameWord w;
    ZFrameParser p(cap, w);
    p.feed(c.in.data(), c.in.size());
    EXPECT_EQ(cap.messages, c.out) << c.what;
    // The next good frame is read whatever came before.
    p.feed(good.data(), good.size());
    ASSERT_FALSE(cap.messages.empty());
    EXPECT_EQ(cap.messages.back().size(), 13u) << c.what;
    EXPECT_EQ(p.state(), 0) << c.what;
  }
}

TEST(ZFrameParser, LongFrameIsPassedOverWhole) {
  // LEN 200 cannot be a CAN frame. It is taken by its length and dropped, so a frame that its
  // data happens to hold is not delivered; the frame after it is.
  const Bytes inner = zframe(0x0A0286C2, true, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  const Bytes after = zframe(0x0B1D80C2, true, {9, 8, 7, 6, 5, 4, 3, 2});
  for (const uint8_t type : {'1', '2'}) {
    Capture cap;
    FirstFrameWord w;
    ZFrameParser p(cap, w);
    Bytes in{'Z', type, 200};
    const size_t payload = 200u + (type == '2' ? 4u : 2u);
    while (in.size() < 3 + payload) {
      in.insert(in.end(), inner.begin(), inner.end());
      in.push_back(0x00);
    }
    in.resize(3 + payload);
    in.insert(in.end(), {0x12, 0x34, type, 'Z'});
    in.insert(in.end(), after.begin(), after.end());
    p.feed(in.data(), in.size());
    ASSERT_EQ(cap.messages.size(), 1u) << type;
    EXPECT_EQ(cap.messages[0][1], 0x0B) << type;
    EXPECT_EQ(w.get(), 0xC2 + 256 * 9) << type;  // not from the dropped frame
    EXPECT_EQ(p.dropped(), 1u) << type;
    EXPECT_EQ(p.state(), 0) << type;
  }
}

TEST(UdpRecordParser, Vectors) {
  const Bytes rec{0x08, 0x00, 0x00, 0x00, 0x0B, 0x1D, 0x80, 0xC2, 0x34, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* what;
    Bytes in;
    std::vector<Bytes> out;
  } cases[] = {
      {"one record", rec, {{0x88, 0x0B, 0x1D, 0x80, 0xC2, 0x34, 2, 3, 4, 5, 6, 7, 8}}},
      {"two records in one datagram", [&] {
         Bytes b = rec;
         b.insert(b.end(), {0x00, 0x00, 0x00, 0x00, 0x0A, 0x19, 0x86, 0xC2});
         return b;
       }(),
       {{0x88, 0x0B, 0x1D, 0x80, 0xC2, 0x34, 2, 3, 4, 5, 6, 7, 8}, {0x80, 0x0A, 0x19, 0x86, 0xC2}}},
      {"partial record at the end dropped", [&] {
         Bytes b = rec;
         b.insert(b.end(), {0x02, 0x00, 0x00, 0x00, 0x0A});
         return b;
       }(),
       {{0x88, 0x0B, 0x1D, 0x80, 0xC2, 0x34, 2, 3, 4, 5, 6, 7, 8}}},
      {"record of 10 data bytes skipped, next kept", [&] {
         Bytes b{0x0A, 0x00, 0x00, 0x00, 1, 2, 3, 4, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
         b.insert(b.end(), rec.begin(), rec.end());
         return b;
       }(),
       {{0x88, 0x0B, 0x1D, 0x80, 0xC2, 0x34, 2, 3, 4, 5, 6, 7, 8}}},
      {"length high byte set", {0x01, 0x01, 0, 0, 1, 2, 3, 4, 5}, {}},
      {"reserved bytes ignored", {0x01, 0x00, 0xEE, 0xFF, 0x0A, 0x02, 0x12, 0x34, 0x77}, {{0x81, 0x0A, 0x02, 0x12, 0x34, 0x77}}},
  };
  for (const auto& c : cases) {
    Capture cap;
    FirstFrameWord w;
    UdpRecordParser p(cap, w);
    p.feed(c.in.data(), c.in.size());
    EXPECT_EQ(cap.messages, c.out) << c.what;
  }
}

TEST(UdpRecordParser, EveryDatagramStartsFresh) {
  Capture cap;
  FirstFrameWord w;
  UdpRecordParser p(cap, w);
  const Bytes head{0x08, 0x00, 0x00, 0x00, 0x0A, 0x02};  // cut off
  const Bytes whole{0x00, 0x00, 0x00, 0x00, 0x0A, 0x02, 0x12, 0x34};
  p.feed(head.data(), head.size());
  p.feed(whole.data(), whole.size());
  ASSERT_EQ(cap.messages.size(), 1u);
  EXPECT_EQ(cap.messages[0], (Bytes{0x80, 0x0A, 0x02, 0x12, 0x34}));
}

TEST(FirstFrameWord, TakenFromTheFirstRecordOnly) {
  Capture cap;
  FirstFrameWord w;
  UdpRecordParser p(cap, w);
  const Bytes a{0x08, 0, 0, 0, 0x0B, 0x1D, 0x80, 0xC2, 0x34, 2, 3, 4, 5, 6, 7, 8};
  const Bytes b{0x08, 0, 0, 0, 0x0B, 0x1D, 0x80, 0x11, 0x22, 2, 3, 4, 5, 6, 7, 8};
  p.feed(a.data(), a.size());
  p.feed(b.data(), b.size());
  EXPECT_EQ(w.get(), 0xC2 + 256 * 0x34);
  w.reset();
  EXPECT_EQ(w.get(), 0);
}

TEST(ParsersRandom, AdapterNeverBreaksItsRecordsAndResyncs) {
  std::mt19937 rng(12345);
  const Bytes fav{'.', '+', '-', ',', ')', '*', '/', 0x20, 0x22, 0x28, 0x2B, 0x0F};
  const Bytes good = adapterFrame(CanMsg{0x2A5, 0, 3, {0x2E, 0x41, 0x00}, 0});
  for (int round = 0; round < 300; ++round) {
    Capture cap;
    AdapterParser p(cap);
    const Bytes junk = noise(rng, 1 + rng() % 400, fav);
    p.feed(junk.data(), junk.size());
    // Twelve bytes outside 0x20..0x2F bring any state back to idle.
    const Bytes filler(12, 0x00);
    p.feed(filler.data(), filler.size());
    EXPECT_EQ(p.state(), 0);
    p.feed(good.data(), good.size());
    expectValidAdapterRecords(cap);
    ASSERT_FALSE(cap.messages.empty());
    EXPECT_EQ(cap.messages.back(), (Bytes{0x23, 0x02, 0xA5, 0x2E, 0x41, 0x00}));
  }
}

TEST(ParsersRandom, ZFramesNeverTooLongAndResync) {
  std::mt19937 rng(777);
  const Bytes fav{'Z', '1', '2', 0x00, 0x08, 0x09, 0x0A};
  const Bytes good = zframe(0x0A0286C2, true, {1, 2, 3, 4, 5, 6, 7, 8});
  for (int round = 0; round < 300; ++round) {
    Capture cap;
    FirstFrameWord w;
    ZFrameParser p(cap, w);
    const Bytes junk = noise(rng, 1 + rng() % 600, fav);
    p.feed(junk.data(), junk.size());
    // Longer than the longest frame a LEN byte can announce: back to the hunt for "Z".
    const Bytes filler(300, 0x00);
    p.feed(filler.data(), filler.size());
    EXPECT_EQ(p.state(), 0);
    p.feed(good.data(), good.size());
    expectValidMx10Records(cap.messages);
    ASSERT_FALSE(cap.messages.empty());
    EXPECT_EQ(cap.messages.back()[1], 0x0A);
    EXPECT_EQ(cap.messages.back().size(), 13u);
  }
}

TEST(ParsersRandom, UdpRecordsNeverTooLong) {
  std::mt19937 rng(99);
  const Bytes fav{0x00, 0x08, 0x09, 0x0A, 0xFF};
  Capture cap;
  FirstFrameWord w;
  UdpRecordParser p(cap, w);
  for (int round = 0; round < 2000; ++round) {
    const Bytes dgram = noise(rng, rng() % 100, fav);
    p.feed(dgram.data(), dgram.size());
  }
  expectValidMx10Records(cap.messages);
  const Bytes good{0x00, 0x00, 0x00, 0x00, 0x0A, 0x02, 0x12, 0x34};
  p.feed(good.data(), good.size());
  EXPECT_EQ(cap.messages.back(), (Bytes{0x80, 0x0A, 0x02, 0x12, 0x34}));
}
