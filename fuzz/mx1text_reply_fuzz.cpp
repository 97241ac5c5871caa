// The MX1 text protocol's answer reading on outside bytes: the CV reply, the status reply and
// the address index reply. Properties: a value read is the two hexadecimal digits at
// characters 7 and 8 of a "QN00" reply that names the CV asked for (characters 5 and 6, its low
// byte); a failure is never the value 0.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "station/mx1text.h"

using namespace velkor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray in(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  // The CV asked for: the first byte chooses it, so both matching and other CVs are tried.
  const int cv = size > 0 ? 1 + data[0] * 4 : 1;
  const Verdict v = mx1text::interpretCvReply(in, cv);
  FUZZ_CHECK(v.result <= 255);
  if (v.kind == Verdict::Result && v.result >= 0) {
    bool ok = false, cvOk = false;
    FUZZ_CHECK(in.startsWith("QN00") && in.mid(6, 2).toInt(&ok, 16) == v.result && ok);
    FUZZ_CHECK(in.mid(4, 2).toInt(&cvOk, 16) == (cv & 0xFF) && cvOk);
  }
  if (v.kind == Verdict::UseRetry) FUZZ_CHECK(v.result < 0);
  FUZZ_CHECK(!mx1text::statusText(in).isEmpty());
  const int32_t index = mx1text::addrIndexFromReply(in);
  FUZZ_CHECK(index == -1 || (index >= 0x80 && index <= 0xFF));
  return 0;
}
