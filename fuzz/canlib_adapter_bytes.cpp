// The adapter's byte stream: AdapterFrames, reply bytes, "+"/"-" replies, restarts.
// Checks: records have the layout the exports expect; a stream fed byte by byte gives what it
// gives fed whole; after any input, twelve bytes outside 0x20..0x2F bring the parser back to
// idle and an encoded frame then comes out as the message it was made from.
#include "canlib/Protocol.h"
#include "fuzz/CanlibFuzz.h"

using namespace canlibfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Capture whole, single;
  tarvox::AdapterParser a(whole), b(single);
  a.feed(data, size);
  for (size_t i = 0; i < size; ++i) b.feed(data + i, 1);
  require(whole == single);

  for (const Bytes& r : whole.messages) {
    require(!r.empty());
    if (r.size() == 1 && r[0] == ',') continue;
    require(r[0] >= 0x20 && r[0] <= 0x28 && r.size() == 3u + (r[0] & 0x0F));
  }
  for (const Bytes& r : whole.replies) {
    require(!r.empty());
    if (r[0] == '+') require(r.size() == 10);
    else if (r[0] == '-') require(r.size() == 5);
    else require(r.size() == 1 && (r[0] == ')' || r[0] == '*' || r[0] == '/'));
  }

  const Bytes filler(12, 0x00);
  a.feed(filler.data(), filler.size());
  require(a.state() == 0);
  const CanMsg m = messageFrom(data, size, false, 8);
  const Bytes frame = tarvox::adapterFrame(m);
  const size_t before = whole.messages.size();
  a.feed(frame.data(), frame.size());
  require(whole.messages.size() == before + 1);
  Bytes expected{static_cast<uint8_t>(0x20 + m.LEN), static_cast<uint8_t>(m.ID >> 8), static_cast<uint8_t>(m.ID)};
  expected.insert(expected.end(), m.DATA, m.DATA + m.LEN);
  require(whole.messages.back() == expected);
  // The escape rule: no byte of 0x20..0x2F after the first, so no run of full stops either.
  for (size_t i = 1; i < frame.size(); ++i)
    if (frame[i] >= 0x20 && frame[i] <= 0x2F) require(frame[i] == '.' && i + 1 < frame.size() && frame[i + 1] < 0x10);
  return 0;
}
