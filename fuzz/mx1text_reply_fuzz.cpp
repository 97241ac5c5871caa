// The MX1 text protocol's answer reading on outside bytes: the CV reply, the status reply and
// the address index reply, and what counts as a whole CV reply. Properties: a value read is the two
// hexadecimal digits at characters 7 and 8 of a "QN00" reply, whatever characters 5 and 6 hold; a
// failure is never the value 0; a whole reply is "QN", six characters and a CR, whatever came
// before it, and each beginning of one without noise counts as a reply begun.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "station/mx1text.h"

using namespace velkor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray in(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const Verdict v = mx1text::interpretCvReply(in);
  FUZZ_CHECK(v.result <= 255);
  if (v.kind == Verdict::Result && v.result >= 0) {
    bool ok = false;
    FUZZ_CHECK(in.startsWith("QN00") && in.mid(6, 2).toInt(&ok, 16) == v.result && ok);
    // The same reply with other characters 5 and 6 reads the same.
    QByteArray other = in;
    other[4] = '?';
    other[5] = '-';
    const Verdict w = mx1text::interpretCvReply(other);
    FUZZ_CHECK(w.kind == v.kind && w.result == v.result);
  }
  if (v.kind == Verdict::UseRetry) FUZZ_CHECK(v.result < 0);
  FUZZ_CHECK(!mx1text::statusText(in).isEmpty());
  if (mx1text::beginsCvReply(in)) FUZZ_CHECK(in.startsWith('Q') && in.size() < 9 && !in.contains('\r'));
  if (mx1text::endsCvReply(in) && in.size() == 9 && !in.chopped(1).contains('\r'))
    for (qsizetype n = 1; n < in.size(); ++n) FUZZ_CHECK(mx1text::beginsCvReply(in.first(n)));
  if (mx1text::endsCvReply(in)) {
    FUZZ_CHECK(in.endsWith('\r') && in.size() >= 9 && in.sliced(in.size() - 9).startsWith("QN"));
    FUZZ_CHECK(mx1text::endsCvReply("\x7F" + in));
  }
  const int32_t index = mx1text::addrIndexFromReply(in);
  FUZZ_CHECK(index == -1 || (index >= 0x80 && index <= 0xFF));
  return 0;
}
