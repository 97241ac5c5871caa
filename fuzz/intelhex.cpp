// The MX1 firmware file reader: any bytes either give a whole 64 KB image or a refusal with a
// text. An accepted image written out again as a HEX file must read back to the same image.
#include <cstdint>
#include <cstdlib>

#include "station/firmware_proto.h"
#include "tests/station/IntelHexRecord.h"

using hextest::record;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velkor::firmware;
  HexImage hex;
  QString error;
  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (!readIntelHex(input, hex, error)) {
    if (error.isEmpty() || hex.dataBytes != 0) std::abort();  // refused: a reason, nothing taken
    return 0;
  }
  if (hex.image.size() != kImageSize || hex.dataBytes < 0 || romBlocksFor(hex.dataBytes) < 1) std::abort();
  // Written out as the boot loader's lines would go: every line that is not blank.
  QByteArray again;
  for (int a = 0; a < kImageSize; a += kLineBytes) {
    if (lineIsBlank(hex.image, a)) continue;
    again += record(0, a, hex.image.mid(a, kLineBytes));
    if (firmwareLine(hex.image, a).mid(4, kLineBytes) != hex.image.mid(a, kLineBytes)) std::abort();
  }
  again += record(1, 0, {});
  HexImage back;
  if (!readIntelHex(again, back, error) || back.image != hex.image) std::abort();
  return 0;
}
