#pragma once
// The bit description of a CV (the sixth field of its CV_ line) without widgets: how the bit
// editor reads it, lays it out in twips, shows a value split into its fields and joins the
// entries back into one value.
//
// A description is a list of elements separated by "|", each a list of fields separated by ",":
// field 1 the kind (a bit width, "A" a long address, "#" a decimal digit), field 2 the caption,
// further fields the names of settings. Fields are used as they stand, without trimming.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace velkor::dec {
// The leading number of a text as Basic's Val reads it: blanks skipped, a sign, digits and one
// decimal point; 0 when the text starts with no number.
double leadingNumber(const QString& text);
}  // namespace velkor::dec

namespace velkor::dec::bits {

enum class Kind { Field, Address, Tens, Ones };

struct Element {
  int kindNumber = 0;    // as read; the bit position moves on by it after the element
  Kind kind = Kind::Field;
  int width = 0;         // bits of a field (kind Field)
  int position = 0;      // bit position at the element (may be below 0)
  QString caption;
  QStringList settings;  // the settings offered by a group (those that fit its width, at most 16)
  int rowsCounted = 1;   // rows this element counts for the column split
  bool shows = false;    // a group or a numeric field is shown
  bool group = false;
  // The bit the field starts at: a position below 0 counts from bit 0.
  int firstBit() const { return position < 0 ? 0 : position; }
};

// The elements of a description (the loading's appended "|" included).
std::vector<Element> parse(const QString& description);

// Whether a description makes its row the high part of a long-address pair: the first field of
// its first element is exactly "A".
bool isAddressPair(const QString& description);

// The value a shown element starts with for the value `vl`.
int shownValue(const Element& e, int vl);
// The entries a shown element takes (a group's settings lie within it too).
struct Range {
  int low = 0, high = 0;
};
Range accepted(const Element& e);
// An entry's number: its leading number (blanks skipped; empty or no number gives 0), rounded
// half to even; nullopt when it does not fit 16 bits.
std::optional<int> readEntry(const QString& text);

// Joins the entries back into one value. `choices` holds, for each shown group in order, the
// chosen setting's number from 0, or -1 for none; `texts` the text of each numeric field in
// order. Bits that no shown bit field covers keep their value from `vl` when every shown element
// is a bit field (a description with digits or an address makes the whole value).
struct Joined {
  bool ok = true;
  int refusedField = -1;  // numeric field (0-based, in order) whose entry is refused
  int value = 0;
};
Joined join(const std::vector<Element>& elements, int vl, const std::vector<int>& choices, const QStringList& texts);

// ---- layout in twips -------------------------------------------------------------------------
struct Box {
  double left = 0, top = 0, width = 0, height = 0;
};
struct Placed {
  enum What { Frame, Option, Label, Text } what = Label;
  int element = 0;
  Box box;              // an option's box lies in its frame's coordinates
  QString text;         // caption, setting name or the entry's text
  bool checked = false; // an option shows the element's value
};
struct Layout {
  std::vector<Placed> items;  // in the order of creation (also the tab order of options and texts)
  double width = 2625, height = 900;  // outer size of the dialog
  Box ok{120, 80, 1095, 375}, cancel{1440, 80, 975, 375};
  int rows = 0;               // rows counted for the split
  int split = 0;              // rows before the second column; 0 when one column
};
Layout layout(const std::vector<Element>& elements, int vl);

}  // namespace velkor::dec::bits
