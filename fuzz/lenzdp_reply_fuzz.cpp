// The Lenz decoder programmer's answer reading on outside bytes. Properties: a value read is
// the two hexadecimal digits before "OK", a write succeeds only on "OK".
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "station/lenzdp_proto.h"

using namespace velkor::lenzdp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray in(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const int read = readResult(in);
  FUZZ_CHECK(read <= 255);
  if (read >= 0) {
    bool ok = false;
    FUZZ_CHECK(in.mid(2, 2) == "OK" && in.left(2).toInt(&ok, 16) == read && ok);
  }
  const int written = writeResult(in, 200);
  FUZZ_CHECK((written == 200) == in.startsWith("OK"));
  statusText(in);
  return 0;
}
