// The P50X answer reading on outside bytes: the Intellibox's acceptance, "not done yet" and
// programming result, the Tams MC's text answers (and what counts as a whole one), and the status
// test of both. Properties: values read are bytes; a Tams MC value is read only from a line of
// its exact form, every beginning of which counts as one; a whole Tams MC answer ends with CR and
// the prompt, whatever came before it.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "station/p50x_proto.h"

using namespace velkor::p50x;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray in(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  accepted(in);
  notDone(in);
  FUZZ_CHECK(resultBytesMissing(in) >= 0);
  const int read = interpretResult(in, true, 0);
  FUZZ_CHECK(read <= 255);
  if (read >= 0) FUZZ_CHECK(in.size() >= 3 && uint8_t(in[1]) == 0 && read == uint8_t(in[2]));
  FUZZ_CHECK(interpretResult(in, false, 77) <= 255);

  const int tams = tamsReadResult(in);
  FUZZ_CHECK(tams <= 255);
  if (tams >= 0) {
    // The whole line: blanks and at most three digits, CR and the prompt, nothing else; each
    // beginning of it before the prompt is one that is kept for its rest.
    const QByteArray digits = in.chopped(2).trimmed();
    bool ok = false;
    FUZZ_CHECK(in.endsWith("\r]") && digits.size() <= 3 && digits.toInt(&ok) == tams && ok);
    for (qsizetype n = 1; n < in.size(); ++n) FUZZ_CHECK(beginsTamsAnswer(in.first(n)));
  }
  if (beginsTamsAnswer(in)) FUZZ_CHECK(!in.contains(']') && in.count('\r') <= 1);
  const int written = tamsWriteResult(in, 9);
  FUZZ_CHECK(written == 9 || written < 0);
  tamsComplete(in);
  if (endsTamsAnswer(in)) {
    FUZZ_CHECK(tamsComplete(in));
    FUZZ_CHECK(endsTamsAnswer("\x7F" + in));
  }

  for (const Variant& v : kVariants) {
    const QString text = versionStatusText(v.type, in);
    FUZZ_CHECK(text.startsWith(QString::fromLatin1(v.statusPrefix)));
  }
  if (!in.isEmpty()) stateText(uint8_t(in[0]));
  return 0;
}
