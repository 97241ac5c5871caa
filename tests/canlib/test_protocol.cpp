// Wire vectors: CRC-16, adapter frames and escaping, ZFrames, UdpRecords, fixed frames, the
// mode byte, device names, bit-rate words, serial speeds and the address helpers.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "canlib/FtdiTransport.h"
#include "canlib/Protocol.h"
#include "canlib/UdpSockets.h"
#include "tests/canlib/CanlibTestSupport.h"

using namespace tarvox;

namespace {
// Pins the bytes the frame and record builders produce, and the results of the small decoding,
// table and address helpers, against literal expected values. Most tests walk a local table and
// stream the row's name or input into the failure message, so a failing row can be told apart. The
// expected ZFrames get their checksum from the same Crc16 the library exports; those cases
// therefore check which bytes are covered and where the checksum sits, while its values are pinned
// by the Crc16 vectors. The tests share no state and can run in any order.
Bytes bytesOf(const char* s) { return Bytes(s, s + std::strlen(s)); }
using canlibtest::makeMsg;
// Appends the checksum of `covered` to `head`, high byte first, then `tail`. The covered bytes are
// passed separately because the two opening bytes of a ZFrame are not part of the checksum.
Bytes withCrc(Bytes head, const Bytes& covered, Bytes tail) {
  const uint16_t c = Crc16(covered.data(), covered.size());
  head.push_back(static_cast<uint8_t>(c >> 8));
  head.push_back(static_cast<uint8_t>(c));
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}
}  // namespace

TEST(Crc16, KnownVectors) {
  const Bytes check = bytesOf("123456789");
  EXPECT_EQ(Crc16(check.data(), check.size()), 0x31C3);
  // No input leaves the start value, 0, and the null pointer must not be read.
  EXPECT_EQ(Crc16(nullptr, 0), 0);
  const Bytes one{0x01};
  // A single 0x01 yields the polynomial itself.
  EXPECT_EQ(Crc16(one.data(), 1), 0x1021);
}

TEST(AdapterFrames, BuildAndEscape) {
  // The first byte is 0x20 plus LEN and stays unescaped; LEN counts the data before escaping.
  // After it, each byte from 0x20 to 0x2F becomes 0x2E followed by its low four bits. In the first
  // row ID 0x123 gives 01 and 23, and 23 goes out as 2E 03. The neighbours 0x1F and 0x30 pass
  // unchanged.
  struct Case {
    const char* what;
    CanMsg in;
    Bytes out;
  } cases[] = {
      {"0x23 and 0x28 escaped, header kept", makeMsg(0x123, 0, {0x28, 0x41}), {0x22, 0x01, 0x2E, 0x03, 0x2E, 0x08, 0x41}},
      {"LEN 0, ID 0x7FF", makeMsg(0x7FF, 0, {}), {0x20, 0x07, 0xFF}},
      {"every escaped value", makeMsg(0x2020, 0, {0x2E, 0x2F, 0x1F, 0x30}),
       {0x24, 0x2E, 0x00, 0x2E, 0x00, 0x2E, 0x0E, 0x2E, 0x0F, 0x1F, 0x30}},
      {"eight data bytes", makeMsg(0x001, 0, {1, 2, 3, 4, 5, 6, 7, 8}), {0x28, 0x00, 0x01, 1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const auto& c : cases) EXPECT_EQ(adapterFrame(c.in), c.out) << c.what;
}

TEST(AdapterFrames, RefusesNineDataBytes) {
  EXPECT_TRUE(adapterFrame(makeMsg(0x100, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9})).empty());
}

TEST(AdapterFrames, EscapedFrameNeverHoldsFourFullStops) {
  // Data full of full stops must not look like the adapter's restart.
  Bytes f = adapterFrame(makeMsg(0x2E2E, 0, {0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E}));
  // Starts after the header, which lies in the escaped range but is sent as it is.
  for (size_t i = 1; i < f.size(); ++i) {
    if (f[i] == 0x2E) {
      // An escape as the last byte would lack its second half; the assertion also stops the test
      // before it reads past the end.
      ASSERT_LT(i + 1, f.size());
      EXPECT_FALSE(f[i + 1] >= 0x20 && f[i + 1] <= 0x2F) << "at " << i;
      // Skips the second half of the pair, so that it is not taken for the start of another one.
      ++i;
    }
  }
}

TEST(AdapterCommands, FixedFrames) {
  EXPECT_EQ(adapterInitFrame(0x10), (Bytes{0x2E, 0x2E, 0x2E, 0x2E, 0x2A, 0x10}));
  EXPECT_EQ(adapterBitrateFrame(0x28), (Bytes{0x2A, 0x28}));  // not escaped
  EXPECT_EQ(adapterCloseFrame(), (Bytes{0x2A, 0x00}));
  EXPECT_EQ(adapterStatusQuery(), (Bytes{0x2A, 0xFF}));
  // The argument goes out low byte first: 01 00 00 2B, with 2B escaped to 2E 0B. The closing 0xAA
  // belongs to this command only; the plus command has none.
  EXPECT_EQ(adapterMinusCommand(0x2B000001), (Bytes{0x2D, 0x01, 0x00, 0x00, 0x2E, 0x0B, 0xAA}));
  EXPECT_EQ(adapterPlusCommand(0), (Bytes{0x2B, 0, 0, 0, 0}));
  EXPECT_EQ(adapterPlusCommand(0x04030220), (Bytes{0x2B, 0x2E, 0x00, 0x02, 0x03, 0x04}));
}

TEST(ZFrames, Build) {
  // Type 0 gives the 0x31 marker and a two-byte ID, type 2 gives 0x32 and a four-byte ID. Both IDs
  // go high byte first, and the marker pair is mirrored at the end.
  struct Case {
    const char* what;
    CanMsg in;
    Bytes out;
  } cases[] = {
      {"standard, LEN 0", makeMsg(0x100, 0, {}), withCrc({0x5A, 0x31, 0x00, 0x01, 0x00}, {0x00, 0x01, 0x00}, {0x31, 0x5A})},
      {"extended", makeMsg(0x0A1281C2, 2, {0x05}),
       withCrc({0x5A, 0x32, 0x01, 0x0A, 0x12, 0x81, 0xC2, 0x05}, {0x01, 0x0A, 0x12, 0x81, 0xC2, 0x05}, {0x32, 0x5A})},
  };
  for (const auto& c : cases) EXPECT_EQ(zFrame(c.in), c.out) << c.what;
}

TEST(ZFrames, NineByteCvWriteIsLenPlusEleven) {
  // The MX10 CV write: CV 1024 at address 10239, value 0x80, NID 0x1234.
  const CanMsg m = makeMsg(0x062D86C2, 2, {0x12, 0x34, 0xFF, 0x27, 0x00, 0x04, 0x00, 0x00, 0x80});
  const Bytes f = zFrame(m);
  // The eleven are two opening bytes, LEN, four ID bytes, two checksum bytes and two closing
  // bytes.
  ASSERT_EQ(f.size(), 9u + 11u);
  EXPECT_EQ(f[2], 9);
  // Data starts at index 7, so the ninth data byte is at 15.
  EXPECT_EQ(f[15], 0x80);
  CanMsg ten = m;
  // Only LEN is raised; the length check alone must refuse the message.
  ten.LEN = 10;
  EXPECT_TRUE(zFrame(ten).empty());
}

TEST(ZFrames, SerialClose) {
  const Bytes f = mx10SerialClose();
  ASSERT_EQ(f.size(), 13u);
  EXPECT_EQ(f, withCrc({0x5A, 0x32, 0x02, 0x1A, 0x1D, 0x00, 0x00, 0x00, 0x00},
                       {0x02, 0x1A, 0x1D, 0x00, 0x00, 0x00, 0x00}, {0x32, 0x5A}));
}

TEST(UdpRecords, Build) {
  // LEN, three zero bytes, the ID high byte first, then the data, with no checksum: eight bytes
  // plus LEN.
  EXPECT_EQ(udpRecord(makeMsg(0x0A1281C2, 2, {0x05})), (Bytes{0x01, 0x00, 0x00, 0x00, 0x0A, 0x12, 0x81, 0xC2, 0x05}));
  const Bytes nine = udpRecord(makeMsg(0x062D86C2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
  ASSERT_EQ(nine.size(), 17u);
  EXPECT_EQ(nine[0], 9);
  EXPECT_EQ(nine[16], 9);
}

TEST(UdpRecords, FixedRecords) {
  // The argument lands in the low bits of the third ID byte: 0x80 with 6 becomes 0x86.
  EXPECT_EQ(mx10AnnounceRecord(6), (Bytes{0x00, 0x00, 0x00, 0x00, 0x0A, 0x19, 0x86, 0xC2}));
  EXPECT_EQ(mx10AnnounceRecord(0), (Bytes{0x00, 0x00, 0x00, 0x00, 0x0A, 0x19, 0x80, 0xC2}));
  Bytes keep{0x08, 0x00, 0x00, 0x00, 0x0A, 0x02, 0x80, 0xC2, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(mx10KeepAliveRecord(), keep);
  // The second argument is sent as data, low byte first, unlike the ID before it.
  EXPECT_EQ(mx10UdpClose(6, 0x34C2), (Bytes{0x02, 0x00, 0x00, 0x00, 0x0A, 0x1D, 0x86, 0xC2, 0xC2, 0x34}));
  EXPECT_EQ(mx10SerialInit(), (Bytes{0x5A, 0x32, 0x32, 0x5A}));
}

TEST(ModeByte, DecodeAndDeviceName) {
  // The low four bits are the port, bit 4 selects the MX10 and the top three bits are its
  // sub-address. 0xD3 is 110 1 0011: sub-address 6, MX10, port 3. Port 0 means eth0 with the MX10
  // bit and USB without it.
  struct Case {
    uint8_t mode;
    int port;
    bool mx10;
    int sub;
    const char* device;
  } cases[] = {
      {0xD3, 3, true, 6, "COM3"},     {0xD0, 0, true, 6, "eth0"},  {0x15, 5, true, 0, "COM5"},
      {0x30, 0, true, 1, "eth0"},     {0x00, 0, false, 0, "USB"},  {0x0C, 12, false, 0, "\\\\.\\COM12"},
      {0xE3, 3, false, 0, "COM3"},  // sub-address bits without bit 4 are not taken
      {0x09, 9, false, 0, "COM9"},    {0x1F, 15, true, 0, "\\\\.\\COM15"},
  };
  for (const auto& c : cases) {
    const ModeByte m = decodeMode(c.mode);
    // Cast to int, since a uint8_t would be printed as a character.
    EXPECT_EQ(m.port, c.port) << int(c.mode);
    EXPECT_EQ(m.mx10, c.mx10) << int(c.mode);
    EXPECT_EQ(m.subAddress, c.sub) << int(c.mode);
    EXPECT_EQ(deviceNameFor(m), c.device) << int(c.mode);
  }
  EXPECT_EQ(comNumberOf("COM3"), 3);
  EXPECT_EQ(comNumberOf("\\\\.\\COM12"), 12);
  EXPECT_EQ(comNumberOf("eth0"), 0);
  EXPECT_EQ(comNumberOf("USB"), 0);
  // A name without digits, or with anything after them, gives 0, the same answer as for a device
  // that is no COM port.
  EXPECT_EQ(comNumberOf("COM"), 0);
  EXPECT_EQ(comNumberOf("COM1x"), 0);
}

TEST(BitrateWords, Table) {
  struct Case {
    uint16_t word;
    int code;  // -1: not in the table
  } cases[] = {
      {0x0014, 2},  {0x001C, 4},  {0x011C, 8},   {0x031C, 16},  {0x432F, 20}, {0x472F, 40},
      {0x532F, 100}, {0x672F, 200}, {0x7F7F, 255}, {0x1234, -1}, {0xC0A8, -1}, {0x0000, -1},
  };
  for (const auto& c : cases) {
    auto code = bitrateCodeFor(c.word);
    // No row expects code 0, so the fallback 0 below shows a missing entry as a mismatch.
    if (c.code < 0)
      EXPECT_FALSE(code.has_value()) << std::hex << c.word;
    else
      EXPECT_EQ(code.value_or(0), c.code) << std::hex << c.word;
  }
}

TEST(SerialSpeeds, Table) {
  const uint32_t expected[] = {115200, 9600, 19200, 38400, 57600, 115200, 128000, 230400, 256000, 115200};
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(serialSpeedFor(i), expected[i]) << i;
  // Indexes beyond the table fall back to 115200, as 0 does.
  EXPECT_EQ(serialSpeedFor(0xFFFF), 115200u);
}

TEST(Addresses, InitArguments) {
  // Each argument packs two address parts, the first one times 256: 192 * 256 + 168 holds
  // "192.168".
  EXPECT_EQ(formatIpv4(ipv4FromInitArgs(192 * 256 + 168, 1 * 256 + 10)), "192.168.1.10");
  EXPECT_EQ(formatIpv4(ipv4FromInitArgs(127 * 256 + 0, 0 * 256 + 1)), "127.0.0.1");
  EXPECT_EQ(formatIpv4(ipv4FromInitArgs(0xFFFF, 0xFFFF)), "255.255.255.255");
}

TEST(Addresses, BroadcastAddress) {
  struct Case {
    const char* address;
    const char* mask;
    const char* broadcast;
  } cases[] = {
      {"192.168.1.10", "255.255.0.0", "192.168.255.255"},
      {"192.168.1.10", "255.255.255.0", "192.168.1.255"},
      {"192.168.1.10", "", "192.168.1.255"},
      {"192.168.1.10", "not a mask", "192.168.1.255"},
      {"127.0.0.1", "255.255.255.255", "127.0.0.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(broadcastAddressFor(c.address, c.mask), c.broadcast) << c.address << " " << c.mask;
}

TEST(Addresses, ParseAndFormat) {
  uint8_t out[16] = {};
  EXPECT_EQ(ParseAddress(AF_INET6, "::1", out), 1);
  const uint8_t loop6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(out, loop6, 16), 0);
  EXPECT_EQ(ParseAddress(7, "127.0.0.1", out), 0);
  EXPECT_EQ(ParseAddress(AF_INET, "300.1.1.1", out), 0);
  // Must succeed before `out` is read, because the buffer still holds the IPv6 address from above.
  ASSERT_EQ(ParseAddress(AF_INET, "10.1.2.3", out), 1);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[3], 3);
  char text[64];
  ASSERT_NE(FormatAddress(AF_INET, out, text, sizeof text), nullptr);
  EXPECT_STREQ(text, "10.1.2.3");
  EXPECT_EQ(FormatAddress(AF_INET, out, text, 4), nullptr);  // too small
  EXPECT_EQ(FormatAddress(7, out, text, sizeof text), nullptr);
  int fd = -1;
  CloseUdpSocket(fd);  // an invalid slot: nothing happens
  EXPECT_EQ(fd, -1);
}

TEST(Mx10Records, HandshakeReplyAndRecordSize) {
  EXPECT_TRUE(isMx10HandshakeReply(0x88, 0x0A));
  EXPECT_TRUE(isMx10HandshakeReply(0x88, 0x07));
  EXPECT_TRUE(isMx10HandshakeReply(0x88, 0x0B));
  EXPECT_FALSE(isMx10HandshakeReply(0x88, 0x1A));
  EXPECT_FALSE(isMx10HandshakeReply(0x87, 0x0A));
  // 0x88 and 0x80 differ by 8 in their low four bits, and their record sizes differ by the same 8
  // bytes.
  EXPECT_EQ(mx10RecordSize(0x88), 13u);
  EXPECT_EQ(mx10RecordSize(0x80), 5u);
  EXPECT_EQ(mx10RecordSize(0x02), 5u);
  EXPECT_EQ(mx10RecordSize(0x40), 1u);
}

TEST(FtdiDevices, Choice) {
  // With several devices the prefix decides, and its case matters; without a match the answer is
  // -1 instead of some arbitrary device.
  struct Case {
    std::vector<std::string> descriptions;
    int chosen;
  } cases[] = {
      {{"FT232R USB UART"}, 0},                          // the only one, whatever its name
      {{"FT232R USB UART", "KVT CAN", "KVT other"}, 1},  // the first beginning with "KVT"
      {{"KVT", "KVT CAN"}, 0},
      {{"FT232R", "Dual RS232"}, -1},
      {{"kvt lower case", "x"}, -1},
      {{}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(chooseFtdiDevice(c.descriptions), c.chosen);
}
