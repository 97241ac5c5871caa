// The Lenz decoder programmer's answer reading on outside bytes, and what counts as a whole
// answer. Properties: a value read is the two hexadecimal digits before "OK", a write succeeds
// only on "OK"; an exact answer is a whole one of at most five bytes; a whole answer ends in "OK" or "X" and a digit, then CR, whatever came before it;
// each beginning of an answer (after the LF before it) counts as an answer begun.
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
  if (beginsAnswer(in)) FUZZ_CHECK(!in.contains('\r') && in.size() <= 5);
  if (read >= 0 && in.size() == 5 && in.endsWith('\r'))
    for (qsizetype n = 1; n < in.size(); ++n) FUZZ_CHECK(beginsAnswer(in.first(n)));
  for (const bool r : {true, false}) {
    if (!exactAnswer(in, r)) continue;
    FUZZ_CHECK(endsAnswer(in) && in.size() <= 5 && !in.chopped(1).contains('\r'));
    if (r && !in.startsWith('X')) FUZZ_CHECK(read >= 0);
    if (!r && !in.startsWith('X')) FUZZ_CHECK(in == "OK\r");
  }
  if (endsAnswer(in)) {
    const QByteArray a = in.chopped(1);
    FUZZ_CHECK(in.endsWith('\r') && (a.endsWith("OK") || (a.size() >= 2 && a[a.size() - 2] == 'X')));
    FUZZ_CHECK(endsAnswer("\x7F" + in));
  }
  return 0;
}
