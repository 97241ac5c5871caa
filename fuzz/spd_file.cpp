// The speed-table file reader on arbitrary bytes. The first byte chooses the decoder (FAMILY 1 or
// not) and the top value; the rest is the file. Checks what the window relies on: at most 15 or
// 28 entries, none above the top, and a file the program wrote reads back to the same entries.
#include "fuzz/fuzz_check.h"
#include "decoder/SpdFile.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace spd = velkor::dec::spd;

#define check(ok) FUZZ_CHECK(ok)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int top = 1 + data[0] % 255;
  const int maxEntries = (data[0] & 0x80) ? 15 : 28;
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  const auto entries = spd::parse(bytes, top, maxEntries);
  if (bytes.isEmpty()) check(!entries);
  if (!entries) return 0;
  check(int(entries->size()) <= maxEntries);
  for (const uint8_t v : *entries) check(v <= top);

  // Round trip: the entries (filled up to 28) written and read back with the top 255.
  std::array<uint8_t, 28> table{};
  for (size_t i = 0; i < entries->size(); ++i) table[i] = (*entries)[i];
  const QByteArray written = spd::format(table);
  check(!written.contains('\n') && !written.contains('\r') && written.count(',') == 27);
  const auto back = spd::parse(written, 255, 28);
  check(back && back->size() == 28);
  for (size_t i = 0; i < 28; ++i) check((*back)[i] == table[i]);
  return 0;
}
