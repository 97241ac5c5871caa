// ZFrames from the MX10's USB port. Checks: records have the MX10 layout; byte by byte gives
// what whole gives; after any input, 300 zero bytes (longer than any frame a LEN byte can
// announce) bring the parser back to the hunt for "Z", and an encoded frame then comes out
// as the message it was made from, both with a standard and an extended identifier.
#include "canlib/Protocol.h"
#include "fuzz/CanlibFuzz.h"

using namespace canlibfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Capture whole, single;
  tarvox::FirstFrameWord w1, w2;
  tarvox::ZFrameParser a(whole, w1), b(single, w2);
  a.feed(data, size);
  for (size_t i = 0; i < size; ++i) b.feed(data + i, 1);
  require(whole == single && w1.get() == w2.get());
  require(whole.replies.empty());
  for (const Bytes& r : whole.messages) requireMx10Record(r);

  for (const bool extended : {false, true}) {
    const Bytes filler(300, 0x00);
    a.feed(filler.data(), filler.size());
    require(a.state() == 0);
    const CanMsg m = messageFrom(data, size, extended, 9);
    const Bytes frame = tarvox::zFrame(m);
    require(frame.size() == m.LEN + (extended ? 11u : 9u));
    const size_t before = whole.messages.size();
    a.feed(frame.data(), frame.size());
    require(whole.messages.size() == before + 1);
    Bytes expected{static_cast<uint8_t>(m.LEN + (extended ? 0x80 : 0))};
    for (int k = extended ? 3 : 1; k >= 0; --k) expected.push_back(static_cast<uint8_t>(m.ID >> (8 * k)));
    expected.insert(expected.end(), m.DATA, m.DATA + m.LEN);
    require(whole.messages.back() == expected);
  }
  return 0;
}
