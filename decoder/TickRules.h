#pragma once
// The tick and copy buttons' tables without widgets: which read or write boxes a button sets, in
// which order and whether only when enabled, and which CVs a page's "Kopieren" lists.
#include <vector>

namespace velkor::dec::ticks {

// A box by role; the row kinds stand for all their rows 1..n.
enum class Box { Adr, Gen29, Cv19, Cv3, Cv4, Drv29, Cv2, Cv5, Cv6, User, Table, FuncRows, ManufRows, OtherRows, SoundRows };
enum class Button { All, None, Gen, Drv, Func, Manuf, Other, Sound };

struct Step {
  Box box;
  bool ifEnabled;  // set only when the box is enabled
  bool operator==(const Step&) const = default;
};
// The boxes a button walks, in order. "Keine ..." sets 0, every other button 1; the read buttons
// act on read boxes, the write buttons on the matching write boxes.
std::vector<Step> steps(Button b);

struct CopyEntry {
  Box box;  // its write box
  int cv;
  bool operator==(const CopyEntry&) const = default;
};
// The fixed CVs a page's "Kopieren" lists when their write box is ticked (general and drive page;
// the drive page's own row with its own CV, none when it shows no CV). The row pages list their
// rows' CVs in row order.
std::vector<CopyEntry> copyEntries(Button page, int userCv);

}  // namespace velkor::dec::ticks
