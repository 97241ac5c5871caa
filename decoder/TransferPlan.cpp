#include "decoder/TransferPlan.h"

namespace velkor::dec {

std::vector<TransferItem> transferPlan(const Description& d, const std::vector<int16_t>& rowOf,
                                       const TransferTicks& ticks) {
  const Capabilities& c = d.caps;
  const bool direct = c.dProg == 0;
  std::vector<TransferItem> out;
  int lastBank = 0;
  for (int n = 2; n <= 1024; ++n) {
    TransferItem it;
    it.internal = it.cv = n;
    if (n <= 6) {
      if ((n <= 4 || direct) && ticks.fixed[size_t(n)]) {
        it.kind = TransferItem::Fixed;
        out.push_back(it);
      }
      continue;
    }
    if (n == 19) {
      if (direct && ticks.consist) {
        it.kind = TransferItem::Consist;
        out.push_back(it);
      }
      continue;
    }
    if (n == 29) {
      if (ticks.cv29) {
        it.kind = TransferItem::Cv29;
        it.cv = c.dProg == 2 ? 5 : 29;
        out.push_back(it);
      }
      continue;
    }
    if (!direct) continue;
    const CvDescription& e = d.cvDesc[size_t(n)];
    if (e.described()) {
      // Rows of page 0 and 1 show on the function page and travel as its rows.
      const int page = e.page < 2 ? 3 : e.page;
      const int row = size_t(n) < rowOf.size() ? rowOf[size_t(n)] : 0;
      if (page < 2 || page > 6 || row <= 0 || !ticks.row(page, row)) continue;
      it.kind = TransferItem::Row;
      it.page = page;
      it.row = row;
      it.bank = e.bank >= 1 && e.bank <= 3 ? e.bank : 0;
      if (it.bank) {
        it.cv = n - (it.bank - 1) * c.dMapLength;
        if (it.bank != lastBank) {
          const Capabilities::MapVal& v = c.dMapVal[size_t(it.bank)];
          if (c.dMapCvA > 0) out.push_back({TransferItem::IndexA, c.dMapCvA, c.dMapCvA, it.bank, 0, 0, v.valA});
          if (c.dMapCvB > 0) out.push_back({TransferItem::IndexB, c.dMapCvB, c.dMapCvB, it.bank, 0, 0, v.valB});
          lastBank = it.bank;
        }
      }
      out.push_back(it);
    } else if (n >= 67 && n <= 94 && ticks.speedTable && (c.dFamily != 1 || n < 82)) {
      it.kind = TransferItem::SpeedTable;
      out.push_back(it);
    }
  }
  return out;
}

int countedItems(const std::vector<TransferItem>& items) {
  int n = 0;
  for (const TransferItem& it : items) n += it.counts() ? 1 : 0;
  return n;
}

}  // namespace velkor::dec
