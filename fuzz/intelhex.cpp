// The MX1 firmware file reader: any bytes either give a whole 64 KB image or a refusal with a
// text. An accepted image written out again as a HEX file must read back to the same image.
#include <cstdint>
#include <cstdlib>

#include "station/firmware_proto.h"

namespace {

QByteArray record(int type, int offset, const QByteArray& data) {
  QByteArray bytes;
  bytes.append(char(data.size()));
  bytes.append(char(offset >> 8));
  bytes.append(char(offset & 0xFF));
  bytes.append(char(type));
  bytes.append(data);
  uint8_t sum = 0;
  for (char b : bytes) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(b));
  bytes.append(char(0x100 - sum));
  return ":" + bytes.toHex().toUpper() + "\n";
}

}  // namespace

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
