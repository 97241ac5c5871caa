#pragma once
// The drive page's speed curve without widgets: where the points of the three-point curve (CV2,
// CV6, CV5) or of the speed table (CV67..CV94) lie, which point a pointer picks, what value a
// pointer height stands for, and the table passes (non-decreasing, smoothing).
//
// Coordinates are those of the picture's drawing area: origin top left, y downwards, the area
// W x H (the window draws on a 2580 x 2580 area, the picture's size in twips).
#include <QByteArray>
#include <QPointF>
#include <QPoint>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace velkor::dec::curve {

constexpr double kArea = 2580;      // the drawing area's side
constexpr double kPickReach = 40;   // a point is picked strictly within this distance
constexpr double kMarkerFactor = 0.4;
constexpr int kTableEntries = 28;   // CV67..CV94: entry k (1..28) is CV 66 + k

// The table curve's shape for a decoder family and the speed-steps option.
struct TableLayout {
  int points = 28;     // points drawn
  int step = 1;        // point i shows table entry step * i
  int divisions = 28;  // grid divisions on each axis
  int spacing = 1;     // point i lies at spacing * i divisions
  int entryOf(int point) const { return step * point; }
};
TableLayout tableLayout(int family, bool steps14);

// Grid divisions of the paint: the legend's number (14 or 28); FAMILY 1 with the table shown has
// 15 (14 steps) or 30.
int divisions(int legend, int family, bool tableShown, bool steps14);

// Half the side of a point's square: W / N x 0.4, cut.
int pointHalfSize(double width, int divisions);

// A point of the last paint; index 1..count used (index 0 unused), (0, 0) for a point not drawn.
struct Points {
  std::array<QPoint, 29> at{};
  int count = 0;
};

// Mouse down: the point strictly within reach on both axes whose x is above 0; the last that
// matches wins; without a match `current` stays.
int pickPoint(const Points& pts, double x, double y, int current);
// While dragging a table point: the point within reach by x alone whose x is 1 or more; the last
// match wins; without a match `current` stays.
int pickByX(const Points& pts, double x, int current);
// The value a pointer height stands for: (H - y) / H x top, rounded half to even, then raised to
// `low` and cut to `top`. A picture without height gives `low`.
int valueAt(double height, double y, int top, int low = 0);

// The shown table entries made non-decreasing, forward on the raised values; entries not shown
// stay. `values` holds CV n at index n - 1 (at least 94 bytes). Returns the entries (1..28) whose
// value changed.
std::vector<int> makeNonDecreasing(QByteArray& values, const TableLayout& layout);
// Smoothing: point i (1..n - 1) becomes the mean of point i - 1 as already smoothed (0 before
// point 1) and point i + 1, rounded half to even; the last point stays. Returns the changed
// entries.
std::vector<int> smooth(QByteArray& values, const TableLayout& layout);
// The same passes on a plain list of point values (for tests and the list view).
void makeNonDecreasing(std::vector<int>& points);
void smooth(std::vector<int>& points);

// ---- the speed-table list ----------------------------------------------------------------------
// Fields of the list: the table's points (15 for FAMILY 1, 14 entries of every second CV in
// 14-step mode, else 28), field i editing entry step * i. Designed places in twips: four columns
// of seven fields, 1200 apart from left 840, rows 360 apart from top 120, fields 375 wide.
inline double listFieldLeft(int field) { return 840 + 1200.0 * ((field - 1) / 7); }
inline double listFieldTop(int field) { return 120 + 360.0 * ((field - 1) % 7); }
// The dialog's width for `count` fields: the right edge of the last field and 200.
inline double listWidth(int count) { return listFieldLeft(count) + 375 + 200; }
// An entry of the list: the number rounded half to even, accepted within 0..top.
std::optional<int> listEntry(std::optional<double> number, int top);

// ---- what a paint draws ----------------------------------------------------------------------
enum class Fill { Grey, Blue, Red };
struct Marker {
  QPoint at;
  Fill fill = Fill::Grey;
};
struct Drawing {
  int divisions = 28;
  int halfSize = 0;
  bool grid = true;                 // only between drags
  std::vector<QPointF> curve;       // the polyline, starting at the bottom left corner
  std::vector<Marker> markers;
  Points points;
};

// One CV of the three-point curve: its value (nullopt when the field holds no number) and the
// largest value its description allows.
struct CurveCv {
  std::optional<int> value;
  int maxValue = 0;
};
Drawing threePointCurve(double width, double height, int divisions, const CurveCv& cv2, const CurveCv& cv6,
                        const CurveCv& cv5, bool grid);
// `values` and `states` hold CV n at index n - 1; `divisions` is the paint's N (the layout's
// spacing places the points on it).
Drawing tableCurve(double width, double height, const TableLayout& layout, int divisions, int internalSteps,
                   const QByteArray& values, const QByteArray& states, bool grid);

}  // namespace velkor::dec::curve
