#include "decoder/TickRules.h"

namespace velkor::dec::ticks {

std::vector<Step> steps(Button b) {
  switch (b) {
    case Button::All:
    case Button::None: {
      // "Keine ..." clears every row, also where the box is disabled.
      const bool rowsIfEnabled = b == Button::All;
      return {{Box::Adr, false},       {Box::Gen29, false},    {Box::Cv19, true},
              {Box::Cv3, true},        {Box::Cv4, true},       {Box::Drv29, false},
              {Box::Cv2, true},        {Box::Cv5, true},       {Box::Cv6, true},
              {Box::User, true},       {Box::Table, true},     {Box::FuncRows, rowsIfEnabled},
              {Box::ManufRows, rowsIfEnabled}, {Box::OtherRows, rowsIfEnabled}, {Box::SoundRows, rowsIfEnabled}};
    }
    case Button::Gen:
      return {{Box::Gen29, false}, {Box::Cv19, true}, {Box::Cv3, true}, {Box::Cv4, true}, {Box::Drv29, false}};
    case Button::Drv:
      return {{Box::Drv29, false}, {Box::Cv2, true},   {Box::Cv5, true},
              {Box::Cv6, true},    {Box::User, true},  {Box::Table, true}, {Box::Gen29, false}};
    // The row pages tick only the boxes the station can serve, for reading as for writing.
    case Button::Func: return {{Box::FuncRows, true}};
    case Button::Manuf: return {{Box::ManufRows, true}};
    case Button::Other: return {{Box::OtherRows, true}};
    case Button::Sound: return {{Box::SoundRows, true}};
  }
  return {};
}

std::vector<CopyEntry> copyEntries(Button page, int userCv) {
  if (page == Button::Gen) return {{Box::Cv19, 19}, {Box::Cv3, 3}, {Box::Cv4, 4}, {Box::Gen29, 29}};
  if (page == Button::Drv) {
    std::vector<CopyEntry> e = {{Box::Drv29, 29}, {Box::Cv2, 2}, {Box::Cv5, 5}, {Box::Cv6, 6}};
    if (userCv > 0) e.push_back({Box::User, userCv});
    return e;
  }
  return {};
}

}  // namespace velkor::dec::ticks
