#include "decoder/SpeedCurve.h"

#include <algorithm>
#include <cmath>

namespace velkor::dec::curve {

namespace {

// Halves to the even neighbour, as every rounding of the curve.
int nearest(double v) { return int(std::nearbyint(v)); }
QPoint nearest(QPointF p) { return QPoint(nearest(p.x()), nearest(p.y())); }

uint8_t entry(const QByteArray& values, int k) { return uint8_t(values[65 + k]); }

}  // namespace

TableLayout tableLayout(int family, bool steps14) {
  if (family == 1) return steps14 ? TableLayout{15, 1, 15, 1} : TableLayout{15, 1, 30, 2};
  return steps14 ? TableLayout{14, 2, 14, 1} : TableLayout{28, 1, 28, 1};
}

int divisions(int legend, int family, bool tableShown, bool steps14) {
  if (family == 1 && tableShown) return steps14 ? 15 : 30;
  return legend > 0 ? legend : 28;
}

int pointHalfSize(double width, int divisions) {
  if (divisions <= 0) return 0;
  return int(width / divisions * kMarkerFactor);
}

int pickPoint(const Points& pts, double x, double y, int current) {
  for (int i = 1; i <= pts.count && i < int(pts.at.size()); ++i) {
    const QPoint p = pts.at[i];
    if (p.x() > 0 && p.x() - kPickReach < x && x < p.x() + kPickReach && p.y() - kPickReach < y &&
        y < p.y() + kPickReach)
      current = i;
  }
  return current;
}

int pickByX(const Points& pts, double x, int current) {
  for (int i = 1; i <= pts.count && i < int(pts.at.size()); ++i) {
    const QPoint p = pts.at[i];
    if (p.x() >= 1 && p.x() - kPickReach < x && x < p.x() + kPickReach) current = i;
  }
  return current;
}

int valueAt(double height, double y, int top, int low) {
  if (!(height > 0) || !std::isfinite(y)) return low;
  double v = std::nearbyint((height - y) / height * top);
  if (v < low) v = low;
  if (v > top) v = top;
  return int(v);
}

std::optional<int> listEntry(std::optional<double> number, int top) {
  if (!number || !std::isfinite(*number)) return std::nullopt;
  const double v = std::nearbyint(*number);
  if (v < 0 || v > top) return std::nullopt;
  return int(v);
}

void makeNonDecreasing(std::vector<int>& points) {
  for (size_t i = 1; i < points.size(); ++i)
    if (points[i] < points[i - 1]) points[i] = points[i - 1];
}

void smooth(std::vector<int>& points) {
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const int p = i == 0 ? 0 : points[i - 1];
    points[i] = nearest((p + points[i + 1]) / 2.0);
  }
}

namespace {

// Runs a pass over the shown entries and writes back the ones it changed.
template <class Pass>
std::vector<int> onShownEntries(QByteArray& values, const TableLayout& layout, Pass pass) {
  std::vector<int> pts;
  for (int i = 1; i <= layout.points; ++i) pts.push_back(entry(values, layout.entryOf(i)));
  pass(pts);
  std::vector<int> changed;
  for (int i = 1; i <= layout.points; ++i) {
    const int k = layout.entryOf(i);
    if (pts[i - 1] != entry(values, k)) {
      values[65 + k] = char(uint8_t(pts[i - 1]));
      changed.push_back(k);
    }
  }
  return changed;
}

}  // namespace

std::vector<int> makeNonDecreasing(QByteArray& values, const TableLayout& layout) {
  return onShownEntries(values, layout, [](std::vector<int>& p) { makeNonDecreasing(p); });
}

std::vector<int> smooth(QByteArray& values, const TableLayout& layout) {
  return onShownEntries(values, layout, [](std::vector<int>& p) { smooth(p); });
}

Drawing threePointCurve(double width, double height, int divisions, const CurveCv& cv2, const CurveCv& cv6,
                        const CurveCv& cv5, bool grid) {
  Drawing d;
  d.divisions = divisions > 0 ? divisions : 1;
  d.halfSize = pointHalfSize(width, d.divisions);
  d.grid = grid;
  d.points.count = 3;
  d.curve.push_back(QPointF(0, height));
  const double unit = width / d.divisions;
  // One CV's point: drawn when its value is above `above` and its description has a top.
  auto place = [&](const CurveCv& c, int above, double x, int point) {
    if (!c.value || *c.value <= above || c.maxValue <= 0) return false;
    const int v = std::min(*c.value, c.maxValue);
    const QPointF to(x, height - height / c.maxValue * v);
    d.curve.push_back(to);
    d.points.at[point] = nearest(to);
    d.markers.push_back({d.points.at[point], Fill::Grey});
    return true;
  };
  place(cv2, 0, unit, 1);
  place(cv6, 1, d.divisions * unit / 2, 2);
  if (!place(cv5, 1, width, 3)) d.curve.push_back(QPointF(width, 0));
  return d;
}

Drawing tableCurve(double width, double height, const TableLayout& layout, int divisions, int internalSteps,
                   const QByteArray& values, const QByteArray& states, bool grid) {
  Drawing d;
  d.divisions = divisions > 0 ? divisions : 1;
  d.halfSize = pointHalfSize(width, d.divisions);
  d.grid = grid;
  d.points.count = layout.points;
  d.curve.push_back(QPointF(0, height));
  const int top = internalSteps > 0 ? internalSteps : 255;
  for (int i = 1; i <= layout.points; ++i) {
    const int k = layout.entryOf(i);
    const QPointF to(layout.spacing * i * width / d.divisions, height - height / top * entry(values, k));
    d.curve.push_back(to);
    d.points.at[i] = nearest(to);
    const uint8_t st = uint8_t(states[65 + k]);
    d.markers.push_back({d.points.at[i], st == 0x31 ? Fill::Blue : st == 0x32 ? Fill::Red : Fill::Grey});
  }
  return d;
}

}  // namespace velkor::dec::curve
