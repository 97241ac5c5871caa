// The decoder description reader on arbitrary bytes, with what every caller builds from it: the
// window's page layout and defaults, the cab's list and the sheet's list. Checks the properties the
// window relies on.
#include "fuzz/fuzz_check.h"
#include "decoder/DecRules.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace velkor::dec;

#define check(ok) FUZZ_CHECK(ok)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  const Description d = readDescription(bytes);
  const int physicalLines = int(bytes.count('\n')) + 1;
  check(d.faultyLine >= 0 && d.faultyLine <= physicalLines);
  check(d.logicalLines <= physicalLines);
  const Capabilities& c = d.caps;
  check(c.dMaxAddress >= 1 && c.dMaxAddress <= 10239);
  check(c.dInternalSteps >= 1 && c.dInternalSteps <= 255);
  check(c.dSpeedSteps == 0 || c.dSpeedSteps == 14 || c.dSpeedSteps == 28 || c.dSpeedSteps == 128);
  check(c.dMapCvB == 0 || c.dMapCvA > 0);
  for (int i = 0; i < kCvEntries; ++i) {
    const CvDescription& e = d.cvDesc[i];
    if (!e.described()) continue;
    check(i >= 2 && i <= 1023 && i != 7 && i != 8 && i != 17 && i != 18 && i != 19 && i != 29);
    check(!e.values.isEmpty() && e.page >= 0 && e.page <= 6 && e.bank >= 0 && e.bank <= 3);
    check(e.minValue >= 0 && e.minValue <= e.maxValue && e.maxValue <= 255);
  }
  {
    const LayoutPlan p = planLayout(d, size % 2 ? 1 : 11, false);
    for (int page = 2; page <= 6; ++page) check(p.pageRows[page] <= pageCapacity(page));
    for (const RowPlan& r : p.rows) {
      check(r.row >= 1 && r.row <= pageCapacity(r.page) && p.rowOf[r.cv] == r.row);
      check(r.page == 2 || p.tabVisible[tabOfRow(r.page, r.row)]);  // the drive tab goes with TYPE
    }
  }
  QByteArray values(kCvEntries, 0), states(kCvEntries, 0);
  applyDecoderDefaults(d, values, states);
  check(values.size() == kCvEntries && states.size() == kCvEntries);
  const CabCvList cab = cabCvList(d, 1);
  for (const CabCvEntry& e : cab.entries) check(e.cv >= 2 && e.cv < 256 && !(e.cv >= 67 && e.cv <= 94));
  const QList<SheetCvEntry> sheet = sheetCvList(d);
  check(sheet.size() <= 1024);
  for (const SheetCvEntry& e : sheet) check(e.cv >= 2 && e.cv <= 1023);
  return 0;
}
