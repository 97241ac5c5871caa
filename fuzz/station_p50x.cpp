// The P50X family (Intellibox in binary, Tams MC in text): every answer reader on whatever the
// station sends. Property: a programming result is a value 0..255 or a negative result, the
// value of a write being the value written.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "station/p50x_proto.h"

using namespace velkor::p50x;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray a(reinterpret_cast<const char*>(data), qsizetype(size));
  const int value = size ? data[size - 1] : 0;
  (void)accepted(a);
  (void)notDone(a);
  (void)resultBytesMissing(a);
  if (a.size() >= 2) {  // the exchange reads a result only once it holds two bytes
    const int read = interpretResult(a, true, value);
    const int written = interpretResult(a, false, value);
    if (read > 255 || written > 255 || (written >= 0 && written != value)) fuzz::fail("binary result out of range");
  }
  const int tamsRead = tamsReadResult(a);
  const int tamsWritten = tamsWriteResult(a, value);
  if (tamsRead > 255 || tamsWritten > 255 || (tamsWritten >= 0 && tamsWritten != value))
    fuzz::fail("text result out of range");
  (void)tamsComplete(a);
  for (const Variant& v : kVariants) {
    if (!versionStatusText(v.type, a).startsWith(QLatin1String(v.statusPrefix))) fuzz::fail("status text without its prefix");
  }
  if (!a.isEmpty()) (void)stateText(uint8_t(a.at(0)));
  return 0;
}
