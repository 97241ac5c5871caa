// The XpressNet answer reading on outside bytes, for each of the three interfaces: prefix
// removal, cutting a result or an acknowledgement out of other messages, the read, write and
// main-track results, the status test. Properties: values read are bytes, cuts only shorten,
// a result for another CV is never this CV's.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "station/xpressnet_proto.h"

using namespace velkor::xpressnet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const int kTypes[] = {2, 3, 6};
  const int type = kTypes[data[0] % 3];
  const QByteArray in(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

  const QByteArray a = stripPrefix(in, type);
  FUZZ_CHECK(a.size() <= in.size());
  const QByteArray result = cutToResult(a);
  FUZZ_CHECK(result.size() <= a.size());
  FUZZ_CHECK(resultBytesMissing(a) >= 0 && resultBytesMissing(a) <= 4);

  const ReadOutcome read = interpretRead(result);
  if (read.usable) FUZZ_CHECK(read.result <= 255 && (read.result >= 0 || read.result <= ReadErrorBase));
  if (read.usable && read.result >= 0) FUZZ_CHECK(isResultHeader(result) && checkOk(result.left(5)));

  const int cv = 1 + (data[0] * 7) % 1024;
  if (const auto request = readRequest(cv, data[0] & 1, data[0] & 2)) {
    if (resultForOtherCv(result, *request)) FUZZ_CHECK(isResultHeader(result) && result.at(2) != request->at(2));
  }

  FUZZ_CHECK(cutToAck(a).size() <= a.size());
  isWriteAck(cutToAck(a));
  FUZZ_CHECK(interpretWrite(result) <= 255);
  FUZZ_CHECK(interpretMain(a, 42) <= 255);
  hasResumed(a);

  const VersionInfo v = readVersionAnswer(in, type);
  FUZZ_CHECK(v.type == 2 || v.type == 3 || v.type == 6);
  FUZZ_CHECK(!v.text.isEmpty() || (v.valid && a.size() <= 2));
  stationStatusText(a);
  return 0;
}
