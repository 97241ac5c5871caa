#pragma once
// The function-mapping matrix without widgets: rows 0..13 (CV33..CV46: "Licht vorw.", "Licht
// rückw.", F1..F12), eight boxes per row (the CV's bits), each group of FUNCCOUNT rows moved on
// by FUNCSHIFT outputs; its filling, its OK and its designed places in twips.
#include <QByteArray>
#include <array>
#include <vector>

namespace velkor::dec::funcmap {

constexpr int kRows = 14;
constexpr int kBoxes = 8 * kRows;

struct Shape {
  int functions = 8;  // FUNCTIONS 1..12
  int shift = 3;      // FUNCSHIFT 1..4
  int count = 4;      // FUNCCOUNT 1..8
};

// Rows shown: 0 .. functions + 1.
inline int visibleRows(const Shape& s) { return s.functions + 2; }
// Outputs row i is moved on by.
int rowShift(int row, const Shape& s);
// The row's default box, the key's own output: bit row - shift (may lie outside 0..7).
inline int defaultBit(int row, const Shape& s) { return row - rowShift(row, s); }

using Ticks = std::array<bool, kBoxes>;  // box 8 * row + bit
// The boxes on opening, from the working values (CV n at index n - 1): a row's set bits, or its
// default box when the CV is 0 (none when that bit lies outside 0..7).
Ticks fill(const QByteArray& values, const Shape& s);
// The values OK stores for the shown rows (index = row): the sum of the ticked bits; a CV that was
// 0 and keeps only its default box stays 0.
std::vector<int> values(const Ticks& ticks, const QByteArray& current, const Shape& s);

// Designed places (twips).
constexpr double kPitch = 360;
inline double boxLeft(int row, int bit, const Shape& s) { return 5805 - (bit + rowShift(row, s)) * kPitch; }
inline double boxTop(int row) { return 405 + 360.0 * row; }
// y of the line under the last shown row; the buttons stand 100 below it, the dialog's outer
// height is 900 more.
inline double lastLineY(const Shape& s) { return 360.0 * (s.functions + 3); }

}  // namespace velkor::dec::funcmap
