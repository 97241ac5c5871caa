// The Zimo binary answer reading on outside bytes: first and second answers of a CV message,
// the status test's texts. Properties: a value read is a byte, never a value without a check;
// an unacknowledged second answer is a failure.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "station/zimobin_proto.h"

using namespace velkor::zimobin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray in(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const FirstAnswer first = classifyFirst(in);
  FUZZ_CHECK((first == FirstAnswer::TooShort) == (in.size() < 2));
  const int refused = refusedResult(in);
  FUZZ_CHECK(refused < 0);

  const SecondAnswer second = interpretSecond(in);
  FUZZ_CHECK(second.result <= 255);
  if (second.result >= 0) FUZZ_CHECK(second.acknowledge && in.size() >= 6 && second.result == uint8_t(in[5]));
  if (!second.acknowledge) FUZZ_CHECK(second.result == WrongAnswer);

  const int cv = size >= 2 ? (data[0] << 8 | data[1]) : 1;
  if (isResultForOtherCv(in, cv)) FUZZ_CHECK(in.size() >= 6);

  statusText(in);
  const QString station = stationStatusText(in);
  FUZZ_CHECK(in.isEmpty() == station.isEmpty());
  return 0;
}
