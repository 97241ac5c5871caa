#pragma once
// The decoder window's rules without widgets: the page layout a description gives, the working
// set's defaults, the state colours, the CV29/CV19 bit folding and the field check's verdict.
#include "decoder/DecFile.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace velkor::dec {

// ---- page layout -------------------------------------------------------------------------------
// Pages of the description: 2 drive page (one user row), 3 function, 4 manufacturer, 5 other,
// 6 sound. Tabs of the window: 0 "Allg.", 1 "Fahren", 2-4 function, 5-6 manufacturer,
// 7-8 other, 9-14 sound.
constexpr int kTabs = 15;
// Rows a page holds (page 2..6), and the first tab of each page.
int pageCapacity(int page);
int firstTab(int page);
// The tab that shows row `row` (1-based) of `page`, and the row's place on it (0-based): the first
// tab holds rows 1-20, every further tab 21 rows.
int tabOfRow(int page, int row);
int placeOnTab(int page, int row);
// The page a CV is shown on: its description's page, 0 and 1 giving 3.
int shownPage(const CvDescription& e);

struct RowPlan {
  int cv = 0;             // internal number: the text box's Tag
  int page = 0;           // 2..6
  int row = 0;            // 1-based within the page
  QString caption;        // name (32), " (", values (24), "):"
  QString labelTag;       // "CV48", or "CV48 (2)" for a banked CV
  bool bitButton = false; // a bit description exists (pages 3-6)
  bool readEnabled = false, writeEnabled = false, locked = false;
};

struct FixedPlan {          // CV2..CV6, the fixed boxes of the general and drive pages
  bool described = false;   // false: label and box disabled, "0", ticks cleared and disabled
  QString caption;          // name (32), " (", values (16), "):"
};

struct LayoutPlan {
  QString adrCaption;                 // "Adresse (1-<dMaxAddress>):"
  std::array<bool, kTabs> tabVisible{};
  bool stepsEnabled = true;           // 28 steps can be chosen
  bool analogEnabled = true, directionEnabled = true, speedTableEnabled = true, consistEnabled = true;
  bool detectPulseVisible = false, manBitVisible = false, railComVisible = false;
  bool progMainVisible = false;
  bool funcMapVisible = false;
  QString legend2;                    // dInternalSteps
  std::array<FixedPlan, 7> fixed{};   // index 2..6
  std::vector<RowPlan> rows;          // ascending internal CV number
  std::array<int16_t, 7> pageRows{};  // rows in use per page (index 2..6)
  std::vector<int16_t> rowOf = std::vector<int16_t>(kCvEntries, 0);  // row per internal CV, 0 none
};

// The window's shape for a description and a station (comType, comV36).
LayoutPlan planLayout(const Description& d, int comType, bool comV36);
// Whether a CV can be written / read through the station (by the CV number that goes to the
// decoder), and whether a CV that cannot be read still takes typed values.
bool stationCanWrite(int cvNumber, int comType);
bool stationCanRead(int cvNumber, int comType, bool comV36);
bool stationTakesUnreadable(int comType);

// The working set after the user chose a decoder: the states of CV2..CV1024 become 0, the speed
// table gets the decoder's values, and each described CV its default (0 where it lies outside
// 0..255). `values` and `states` hold CV n at index n - 1.
void applyDecoderDefaults(const Description& d, QByteArray& values, QByteArray& states);

// ---- state colours -----------------------------------------------------------------------------
enum class CvColour { WindowText, Blue, Red };
CvColour stateColour(uint8_t state);
// ColorCV29 / ColorCV19 / ColorCVx: while the window loads or a run sets values (`keep`), the
// colour of the CV's stored state; otherwise the state becomes 0 and the normal colour.
CvColour colourCv(QByteArray& states, int cv, bool keep);
// ColorAdr: by CV17 and CV18 for a long address (a number above 127), else by CV1; outside
// loading and runs the three states become 0. `address` is the box's number (nullopt: none).
CvColour colourAdr(QByteArray& states, std::optional<double> address, bool keep);

// ---- CV29 and CV19 bits ------------------------------------------------------------------------
inline uint8_t foldBit(uint8_t value, uint8_t mask, bool set) {
  return set ? uint8_t(value | mask) : uint8_t(value & ~mask);
}

// ---- the field check's verdict -----------------------------------------------------------------
struct FieldCheck {
  enum Kind { Ignore, Store, Refuse } kind = Ignore;
  uint8_t value = 0;
  bool operator==(const FieldCheck&) const = default;
};
// `text` is the box's text with its blanks removed; `number` what it reads as (nullopt: no number);
// `present` the CV's stored value (CV19 keeps its bit 7); `quiet` while messages are held back
// (loading, a run): a value outside the list but inside 0..255 is then stored.
FieldCheck checkCvValue(const QString& text, std::optional<double> number, int cv, const QString& allowed,
                        uint8_t present, bool quiet);

}  // namespace velkor::dec
