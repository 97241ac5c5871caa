#include "tests/sim/wire.h"

#include <array>

namespace velkor::sim::zimowire {

namespace {

// The CRC-8 as a table of the 256 byte values, the form the protocol's description gives it in.
constexpr std::array<uint8_t, 256> crc8Table() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint8_t r = uint8_t(i);
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? uint8_t((r >> 1) ^ 0x8C) : uint8_t(r >> 1);
    t[size_t(i)] = r;
  }
  return t;
}
constexpr std::array<uint8_t, 256> kCrc8 = crc8Table();
static_assert(kCrc8[1] == 0x5E && kCrc8[255] == 0x35);

bool escaped(uint8_t b) { return b == kStart || b == kEscape || b == kEnd; }

}  // namespace

uint8_t crc8(const QByteArray& bytes) {
  uint8_t crc = 0xFF;
  for (char c : bytes) crc = kCrc8[uint8_t(crc ^ uint8_t(c))];
  return crc;
}

uint16_t crc16(const QByteArray& bytes) {
  uint16_t crc = 0;
  for (char c : bytes) {
    crc = uint16_t(crc ^ uint8_t(c));
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
  }
  return crc;
}

QByteArray stuff(const QByteArray& bytes) {
  QByteArray out;
  for (char c : bytes) {
    if (escaped(uint8_t(c))) out.append(char(kEscape)).append(char(uint8_t(c) ^ kEscapeXor));
    else out.append(c);
  }
  return out;
}

std::optional<QByteArray> unstuff(const QByteArray& stuffed) {
  QByteArray out;
  for (qsizetype i = 0; i < stuffed.size(); ++i) {
    uint8_t b = uint8_t(stuffed[i]);
    if (b == kEscape) {
      if (++i == stuffed.size()) return std::nullopt;
      b = uint8_t(stuffed[i]) ^ kEscapeXor;
      if (!escaped(b)) return std::nullopt;
    }
    out.append(char(b));
  }
  return out;
}

QByteArray frameAsIs(const QByteArray& contentWithCheck) {
  return QByteArray(2, char(kStart)) + stuff(contentWithCheck) + char(kEnd);
}

QByteArray frame(const QByteArray& content) { return frameAsIs(content + char(crc8(content))); }

QByteArray longFrame(const QByteArray& content) {
  const uint16_t crc = crc16(content);
  return frameAsIs(content + char(crc >> 8) + char(crc & 0xFF));
}

QByteArray message(uint8_t seq, uint8_t type, const QByteArray& body) {
  QByteArray content;
  content.append(char(seq)).append(char(type)).append(body);
  return frame(content);
}

QList<QByteArray> takeFrames(QByteArray& stream) {
  QList<QByteArray> frames;
  qsizetype at = 0;
  for (;;) {
    while (at + 1 < stream.size() && !(stream[at] == char(kStart) && stream[at + 1] == char(kStart))) ++at;
    if (at + 1 >= stream.size()) break;  // no start pair (a last start byte may be its first half)
    qsizetype from = at + 2;
    while (from < stream.size() && stream[from] == char(kStart)) ++from;  // further start bytes
    qsizetype i = from;
    while (i < stream.size() && stream[i] != char(kEnd) && stream[i] != char(kStart)) ++i;
    if (i == stream.size()) break;  // unfinished: kept from its start pair on
    if (stream[i] == char(kStart)) {  // cut short by the next frame's start
      at = i;
      continue;
    }
    frames.append(stream.mid(from, i - from));
    at = i + 1;
  }
  stream.remove(0, at);
  if (stream.size() == 1 && stream[0] != char(kStart)) stream.clear();
  return frames;
}

std::optional<QByteArray> checkedContent(const QByteArray& stuffed) {
  const std::optional<QByteArray> c = unstuff(stuffed);
  if (!c || c->size() < 3) return std::nullopt;
  const QByteArray content = c->chopped(1);
  if (crc8(content) != uint8_t(c->back())) return std::nullopt;
  return content;
}

}  // namespace velkor::sim::zimowire

namespace velkor::sim::xnetwire {

uint8_t xorOf(const QByteArray& bytes) {
  uint8_t x = 0;
  for (char c : bytes) x ^= uint8_t(c);
  return x;
}

QByteArray withXor(QByteArray bytes) { return bytes.append(char(xorOf(bytes))); }

bool xorOk(const QByteArray& frame) { return frame.size() >= 2 && xorOf(frame) == 0; }

int frameLength(uint8_t header) { return (header & 0x0F) + 2; }

}  // namespace velkor::sim::xnetwire
