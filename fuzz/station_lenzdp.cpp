// The Lenz programming interface (text answers): the read, write and status readers on whatever
// it sends. Property: a result is a value 0..255 or a negative result, the value of a write
// being the value written.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "station/lenzdp_proto.h"

using namespace velkor::lenzdp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray a(reinterpret_cast<const char*>(data), qsizetype(size));
  const int value = size ? data[size - 1] : 0;
  const int read = readResult(a);
  const int written = writeResult(a, value);
  if (read > 255 || written > 255 || (written >= 0 && written != value)) fuzz::fail("result out of range");
  (void)statusText(a);
  return 0;
}
