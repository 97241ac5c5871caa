#pragma once
// Shared checks of the CAN library's fuzz targets: every record a parser pushes has the layout
// the exports rely on, and feeding a stream in pieces gives what feeding it whole gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "canlib/Parsers.h"
#include "canlib/TarvoxX.h"

namespace canlibfuzz {

using Bytes = std::vector<uint8_t>;

struct Capture : tarvox::ParserSink {
  std::vector<Bytes> replies, messages;
  size_t restarts = 0;
  void pushReply(const uint8_t* b, size_t n) override { replies.emplace_back(b, b + n); }
  void pushMessage(const uint8_t* b, size_t n) override { messages.emplace_back(b, b + n); }
  void resendBitrate() override { ++restarts; }
  bool operator==(const Capture& o) const {
    return replies == o.replies && messages == o.messages && restarts == o.restarts;
  }
};

inline void require(bool ok) {
  if (!ok) std::abort();
}

// An MX10 MessageRecord: header = LEN (+0x80 with a four-byte identifier), LEN <= 9, then
// exactly the identifier and the data.
inline void requireMx10Record(const Bytes& r) {
  require(!r.empty());
  const size_t len = r[0] & 0x3F;
  require(len <= 9 && (r[0] & 0x40) == 0);
  require(r.size() == 1 + ((r[0] & 0x80) ? 4u : 2u) + len);
}

// A message of the input's first bytes: identifier, length (up to maxLen), data.
inline CanMsg messageFrom(const uint8_t* d, size_t n, bool extended, int maxLen) {
  CanMsg m{};
  auto at = [&](size_t i) -> uint8_t { return i < n ? d[i] : 0; };
  m.ID = (static_cast<uint32_t>(at(0)) << 24 | static_cast<uint32_t>(at(1)) << 16 | at(2) << 8 | at(3)) &
         (extended ? 0x1FFFFFFFu : 0x7FFu);
  m.MSGTYPE = extended ? 2 : 0;
  m.LEN = static_cast<uint8_t>(at(4) % (maxLen + 1));
  for (int i = 0; i < m.LEN; ++i) m.DATA[i] = at(5 + static_cast<size_t>(i));
  return m;
}

}  // namespace canlibfuzz
