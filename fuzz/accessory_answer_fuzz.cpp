// The families' readers of accessory state answers on outside bytes: the MX1 text state answer, the
// Zimo binary query answer, the P50X group answer and the XpressNet half answers. Properties: a
// state word comes only from an answer of the right form and holds what its bytes say; a P50X
// word names every output exactly once; an XpressNet half never reaches beyond its four bits.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "station/mx1text_proto.h"
#include "station/p50x_proto.h"
#include "station/xpressnet_proto.h"
#include "station/zimobin_proto.h"

using namespace velkor;

namespace {
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
uint8_t at(const QByteArray& a, int i) { return uint8_t(a.at(i)); }
// Output i of a state word is on: its bit 2*i is clear.
bool outputOn(uint16_t word, int i) { return ((word >> (2 * i)) & 1) == 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray in(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  if (const auto w = mx1text::accState(in)) {
    FUZZ_CHECK(in.size() == mx1text::kAccAnswerLength && in.endsWith('\r') && isHex(in[7]) && isHex(in[8]));
    FUZZ_CHECK(*w == in.mid(7, 2).toInt(nullptr, 16));
  }
  (void)mx1text::accRefused(in);

  const zimobin::AccAnswer kind = zimobin::classifyAccAnswer(in);
  const auto z = zimobin::accState(in);
  FUZZ_CHECK(z.has_value() == (kind == zimobin::AccAnswer::Good));
  if (z) {
    FUZZ_CHECK(in.size() >= 6 && at(in, 0) == 0x09 && at(in, 1) == 0x00);
    FUZZ_CHECK(z->word == at(in, 5));
    FUZZ_CHECK(z->cmdBuf.size() == 3 && at(z->cmdBuf, 0) == 0x07 && z->cmdBuf.mid(1) == in.mid(2, 2));
    FUZZ_CHECK(zimobin::accSwitch(z->cmdBuf, 3, true).size() == 4);
  }

  for (int address : {1, 2, 509, 510}) {
    if (const auto w = p50x::accState(in, address)) {
      FUZZ_CHECK(in.size() >= 2 && at(in, 0) == 0);
      const int base = address % 2 ? 0 : 4;
      for (int i = 0; i < 4; ++i) {
        const bool off = (*w >> (2 * i)) & 1, on = (*w >> (2 * i + 1)) & 1;
        FUZZ_CHECK(off != on);
        FUZZ_CHECK(outputOn(*w, i) == (((at(in, 1) >> (base + i)) & 1) == 1));
      }
      FUZZ_CHECK(*w <= 0xFF);
    }
  }

  for (int address : {1, 300, 10239}) {
    if (zimobin::accAnswerNames(in, address)) FUZZ_CHECK(at(in, 2) * 256 + at(in, 3) == address);
  }

  for (int type : {2, 3, 6}) {  // LI100, LI100 V3, LI-USB
    for (int address : {1, 256}) {
      for (bool upper : {false, true}) {
        if (!xpressnet::accAnswerFor(in, type, address, upper)) continue;
        const int skip = type == 6 ? 2 : 0;
        FUZZ_CHECK(in.size() == skip + 4 && at(in, skip) == 0x42 && at(in, skip + 1) == ((address - 1) & 0xFF));
        FUZZ_CHECK((at(in, skip) ^ at(in, skip + 1) ^ at(in, skip + 2)) == at(in, skip + 3));
        FUZZ_CHECK(bool(at(in, skip + 2) & 0x10) == upper);
      }
    }
    if (const auto n = xpressnet::accNibble(in, type)) {
      const int skip = type == 6 ? 2 : 0;
      FUZZ_CHECK(in.size() >= xpressnet::accAnswerLength(type) && at(in, skip) == 0x42);
      FUZZ_CHECK(*n == (at(in, skip + 2) & 0x0F));
      FUZZ_CHECK(xpressnet::accWord(*n, *n) <= 0xFF);
    }
  }
  return 0;
}
