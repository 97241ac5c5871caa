// One datagram of UdpRecords from the MX10. Checks against a walk of the datagram written
// here: every whole record of at most 9 data bytes becomes exactly its MessageRecord, in
// order, longer ones are passed over by their length, a cut-off tail gives nothing; and a
// record encoded from a message comes out as that message.
#include "canlib/Protocol.h"
#include "fuzz/CanlibFuzz.h"

using namespace canlibfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Capture got;
  tarvox::FirstFrameWord word;
  tarvox::UdpRecordParser p(got, word);
  p.feed(data, size);

  std::vector<Bytes> expected;
  for (size_t i = 0; i + 8 <= size;) {
    const size_t len = data[i] | static_cast<size_t>(data[i + 1]) << 8;
    if (size - i - 8 < len) break;
    if (len <= 9) {
      Bytes r{static_cast<uint8_t>(0x80 + len)};
      r.insert(r.end(), data + i + 4, data + i + 8 + len);
      expected.push_back(r);
    }
    i += 8 + len;
  }
  require(got.messages == expected);
  for (const Bytes& r : got.messages) requireMx10Record(r);
  // The word comes from the first record unless its fifth byte is 0 (then a later one gives it).
  if (!expected.empty() && expected[0].size() >= 6 && expected[0][4] != 0)
    require(word.get() == (expected[0][4] | expected[0][5] << 8));

  const CanMsg m = messageFrom(data, size, true, 9);
  const Bytes rec = tarvox::udpRecord(m);
  Capture one;
  tarvox::UdpRecordParser q(one, word);
  q.feed(rec.data(), rec.size());
  require(one.messages.size() == 1 && one.messages[0].size() == 5u + m.LEN);
  require(one.messages[0][0] == 0x80 + m.LEN);
  for (int k = 0; k < 4; ++k) require(one.messages[0][1 + k] == static_cast<uint8_t>(m.ID >> (8 * (3 - k))));
  for (int k = 0; k < m.LEN; ++k) require(one.messages[0][5 + k] == m.DATA[k]);
  return 0;
}
