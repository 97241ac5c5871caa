// The switch panel's readers of station answers on outside bytes: the MX1 text state answer, the
// Zimo binary query answer, the P50X group answer and the XpressNet half answers. Properties: a
// state word comes only from an answer of the right form and holds what its bytes say; a P50X
// word names every output exactly once; an XpressNet half never reaches beyond its four bits.
#include <cstddef>
#include <cstdint>

#include "cab/accessory_proto.h"
#include "fuzz/fuzz_check.h"
#include "state/MainState.h"

using namespace velkor;
using namespace velkor::cab;

namespace {
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
uint8_t at(const QByteArray& a, int i) { return uint8_t(a.at(i)); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray in(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  if (const auto w = mx1AccState(in)) {
    FUZZ_CHECK(in.size() == kMx1AccAnswerLength && isHex(in[7]) && isHex(in[8]));
    FUZZ_CHECK(*w == in.mid(7, 2).toInt(nullptr, 16));
  }
  (void)mx1AccRefused(in);

  const ZbinAccAnswer kind = zbinAccClassify(in);
  const auto z = zbinAccState(in);
  FUZZ_CHECK(z.has_value() == (kind == ZbinAccAnswer::Good));
  if (z) {
    FUZZ_CHECK(in.size() >= 6 && at(in, 0) == 0x09 && at(in, 1) == 0x00);
    FUZZ_CHECK(z->word == at(in, 5));
    FUZZ_CHECK(z->cmdBuf.size() == 3 && at(z->cmdBuf, 0) == 0x07 && z->cmdBuf.mid(1) == in.mid(2, 2));
    FUZZ_CHECK(zbinAccSwitch(z->cmdBuf, 3, true).size() == 4);
  }

  for (int address : {1, 2, 509, 510}) {
    if (const auto w = p50xAccState(in, address)) {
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

  for (int type : {int(LI100), int(LI100V3), int(LIUSB)}) {
    if (const auto n = xnAccNibble(in, type)) {
      const int skip = type == LIUSB ? 2 : 0;
      FUZZ_CHECK(in.size() >= xnAccAnswerLength(type) && at(in, skip) == 0x42);
      FUZZ_CHECK(*n == (at(in, skip + 2) & 0x0F));
      FUZZ_CHECK(xnAccWord(*n, *n) <= 0xFF);
    }
  }
  return 0;
}
