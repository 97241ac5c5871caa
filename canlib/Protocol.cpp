#include "canlib/Protocol.h"

#include <cstdio>

namespace tarvox {

uint16_t Crc16(const uint8_t* bytes, size_t count) {
  uint16_t crc = 0;
  for (size_t i = 0; i < count; ++i) {
    crc ^= static_cast<uint16_t>(bytes[i]) << 8;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

std::optional<uint8_t> bitrateCodeFor(uint16_t word) {
  // The code is the bit time in half microseconds, held in one byte (so 5 kbit/s gives 255).
  struct Row { uint16_t word; uint8_t code; };
  static constexpr Row table[] = {
      {0x0014, 2},  {0x001C, 4},  {0x011C, 8},   {0x031C, 16},  {0x432F, 20},
      {0x472F, 40}, {0x532F, 100}, {0x672F, 200}, {0x7F7F, 255},
  };
  for (const Row& r : table)
    if (r.word == word) return r.code;
  return std::nullopt;
}

uint32_t serialSpeedFor(uint32_t index) {
  static constexpr uint32_t speeds[] = {9600, 19200, 38400, 57600, 115200, 128000, 230400, 256000};
  if (index >= 1 && index <= 8) return speeds[index - 1];
  return 115200;
}

ModeByte decodeMode(uint8_t mode) {
  ModeByte m;
  m.port = mode & 0x0F;
  m.mx10 = (mode & 0x10) != 0;
  m.subAddress = m.mx10 ? (mode >> 5) & 0x07 : 0;
  return m;
}

std::string deviceNameFor(const ModeByte& mode) {
  char name[16];
  if (mode.port > 0 && mode.port <= 9) {
    std::snprintf(name, sizeof name, "COM%d", mode.port);
    return name;
  }
  if (mode.port >= 10) {
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", mode.port);
    return name;
  }
  return mode.mx10 ? "eth0" : "USB";
}

int comNumberOf(const std::string& deviceName) {
  std::string s = deviceName;
  if (s.rfind("\\\\.\\", 0) == 0) s = s.substr(4);
  if (s.size() < 4 || s.compare(0, 3, "COM") != 0) return 0;
  int n = 0;
  for (size_t i = 3; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9' || n > 1000) return 0;
    n = n * 10 + (s[i] - '0');
  }
  return n;
}

uint32_t ipv4FromInitArgs(uint16_t high, uint16_t low) {
  return (static_cast<uint32_t>(high) << 16) | low;
}

std::string formatIpv4(uint32_t a) {
  char text[20];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", (a >> 24) & 0xFF, (a >> 16) & 0xFF, (a >> 8) & 0xFF,
                a & 0xFF);
  return text;
}

Bytes escapeAdapter(const Bytes& raw, size_t first) {
  Bytes out;
  out.reserve(raw.size() * 2);
  for (size_t i = 0; i < raw.size(); ++i) {
    uint8_t b = raw[i];
    if (i >= first && b >= 0x20 && b <= 0x2F) {
      out.push_back(0x2E);
      out.push_back(b & 0xDF);
    } else {
      out.push_back(b);
    }
  }
  return out;
}

Bytes adapterFrame(const CanMsg& msg) {
  if (msg.LEN > kAdapterMaxLen) return {};
  Bytes raw{static_cast<uint8_t>(0x20 + msg.LEN), static_cast<uint8_t>((msg.ID >> 8) & 0xFF),
            static_cast<uint8_t>(msg.ID & 0xFF)};
  raw.insert(raw.end(), msg.DATA, msg.DATA + msg.LEN);
  return escapeAdapter(raw);
}

Bytes zFrame(const CanMsg& msg) {
  if (msg.LEN > kMx10MaxLen) return {};
  const bool extended = msg.MSGTYPE == 2;
  const uint8_t type = extended ? '2' : '1';
  Bytes body{msg.LEN};
  if (extended) {
    body.push_back(static_cast<uint8_t>(msg.ID >> 24));
    body.push_back(static_cast<uint8_t>(msg.ID >> 16));
  }
  body.push_back(static_cast<uint8_t>(msg.ID >> 8));
  body.push_back(static_cast<uint8_t>(msg.ID));
  body.insert(body.end(), msg.DATA, msg.DATA + msg.LEN);
  const uint16_t crc = Crc16(body.data(), body.size());
  Bytes frame{'Z', type};
  frame.insert(frame.end(), body.begin(), body.end());
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  frame.push_back(static_cast<uint8_t>(crc));
  frame.push_back(type);
  frame.push_back('Z');
  return frame;
}

Bytes udpRecord(const CanMsg& msg) {
  if (msg.LEN > kMx10MaxLen) return {};
  Bytes rec{msg.LEN, 0, 0, 0, static_cast<uint8_t>(msg.ID >> 24), static_cast<uint8_t>(msg.ID >> 16),
            static_cast<uint8_t>(msg.ID >> 8), static_cast<uint8_t>(msg.ID)};
  rec.insert(rec.end(), msg.DATA, msg.DATA + msg.LEN);
  return rec;
}

Bytes adapterInitFrame(uint8_t code) { return {0x2E, 0x2E, 0x2E, 0x2E, 0x2A, code}; }
Bytes adapterBitrateFrame(uint8_t code) { return {0x2A, code}; }
Bytes adapterCloseFrame() { return {0x2A, 0x00}; }
Bytes adapterStatusQuery() { return {0x2A, 0xFF}; }

static Bytes valueCommand(uint8_t command, uint32_t value) {
  Bytes raw{command, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return escapeAdapter(raw);
}

Bytes adapterPlusCommand(uint32_t value) { return valueCommand(0x2B, value); }

Bytes adapterMinusCommand(uint32_t value) {
  Bytes b = valueCommand(0x2D, value);
  b.push_back(0xAA);
  return b;
}

Bytes mx10SerialInit() { return {0x5A, 0x32, 0x32, 0x5A}; }

Bytes mx10AnnounceRecord(int sub) {
  return {0x00, 0x00, 0x00, 0x00, 0x0A, 0x19, static_cast<uint8_t>(0x80 + (sub & 7)), 0xC2};
}

Bytes mx10KeepAliveRecord() {
  Bytes b{0x08, 0x00, 0x00, 0x00, 0x0A, 0x02, 0x80, 0xC2};
  b.resize(16, 0x00);
  return b;
}

Bytes mx10SerialClose() {
  CanMsg m{};
  m.ID = 0x1A1D0000;
  m.MSGTYPE = 2;
  m.LEN = 2;
  return zFrame(m);
}

Bytes mx10UdpClose(int sub, uint16_t word) {
  return {0x02, 0x00, 0x00, 0x00, 0x0A, 0x1D, static_cast<uint8_t>(0x80 + (sub & 7)), 0xC2,
          static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
}

bool isMx10HandshakeReply(uint8_t header, uint8_t idTop) {
  return header == 0x88 && (idTop == 0x07 || idTop == 0x0A || idTop == 0x0B);
}

size_t mx10RecordSize(uint8_t header) {
  if (header & 0x40) return 1;
  return (header & 0x3F) + ((header & 0x80) ? 5u : 3u);
}

}  // namespace tarvox
