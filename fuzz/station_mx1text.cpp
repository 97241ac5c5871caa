// The Zimo MX1 text family: the CV reply and status readers on whatever the station sends.
// Property: a final result is a value 0..255 or a negative result.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "station/mx1text.h"

using namespace velkor::mx1text;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray a(reinterpret_cast<const char*>(data), qsizetype(size));
  const velkor::Verdict v = interpretCvReply(a);
  if (v.result > 255) fuzz::fail("result out of range");
  (void)statusText(a);
  return 0;
}
