#pragma once
// What a read or write run of the decoder window transfers, and in which order: the CV table of
// the window (fixed boxes, CV19, CV29, the described rows, the speed table) with the ticks and
// the decoder's programming mode in, the ordered transfer items out. No widgets.
#include "decoder/DecFile.h"

#include <array>
#include <vector>

namespace velkor::dec {

struct TransferItem {
  enum Kind {
    Fixed,       // CV2..CV6 in their fixed boxes
    Consist,     // CV19
    Cv29,        // CV29 and its options
    Row,         // a described CV in its page row (page 2: the drive page's user row)
    SpeedTable,  // an undescribed CV67..CV94
    IndexA,      // index CV A of the banked window, before the bank's first CV
    IndexB,      // index CV B
  };
  Kind kind = Fixed;
  int internal = 0;  // internal CV number (the index CV's number for IndexA/IndexB)
  int cv = 0;        // the number that travels: real CV number, register 5 for CV29 in register mode
  int bank = 0;      // 0 unbanked, 1..3
  int page = 0, row = 0;  // Row: page 2..6 (0 and 1 show on page 3) and the row on it
  int value = 0;     // IndexA/IndexB: the index value the bank needs
  bool counts() const { return kind != IndexA && kind != IndexB; }
  bool operator==(const TransferItem&) const = default;
};

// The boxes of one direction (read or write) that are ticked and enabled; a disabled box
// counts as not ticked.
struct TransferTicks {
  std::array<bool, 7> fixed{};  // CV2..CV6 at their numbers
  bool consist = false, cv29 = false, speedTable = false;
  std::array<std::vector<bool>, 7> rows;  // page 2..6, row (1-based); page 2 row 1 is the user row
  bool row(int page, int r) const {
    const auto& v = rows.at(size_t(page));
    return r >= 0 && size_t(r) < v.size() && v[size_t(r)];
  }
  void tickRow(int page, int r) {
    auto& v = rows.at(size_t(page));
    if (v.size() <= size_t(r)) v.resize(size_t(r) + 1);
    v[size_t(r)] = true;
  }
};

// The items of a run in visiting order (internal numbers 2..1024), index CV writes included
// where the bank changes. `rowOf` is the row of each internal CV (LayoutPlan::rowOf).
std::vector<TransferItem> transferPlan(const Description& d, const std::vector<int16_t>& rowOf,
                                       const TransferTicks& ticks);
// The items that count as transfers (index CV writes do not).
int countedItems(const std::vector<TransferItem>& items);

}  // namespace velkor::dec
