#pragma once
// Dialogs that place their controls themselves in twips (the bit editor, the function mapping):
// each control at its designed place, all of them and the dialog scaled by the program's scale
// factors, fonts by the smaller one.
#include <QFont>
#include <QSize>

class QWidget;

namespace velkor::dec {

struct DialogScale {
  double x = 1.0, y = 1.0;
  bool active = false;  // false when both factors are exactly 1.0: nothing is scaled
};
// The factors of the main window (the screen now and at design time count as the same).
DialogScale dialogScale();

// The font the designed places were made for (Tahoma 8.25 pt, 11 pixels at 96 dpi), with a
// narrow stand-in where Tahoma is missing, so texts fit the designed widths.
QFont designFont();

// Places `w` at a designed place (twips), scaled; it takes the design font, scaled by the smaller
// factor.
void placeTwips(QWidget* w, double left, double top, double width, double height, const DialogScale& s);
// A designed size (twips) in pixels, scaled.
QSize sizeTwips(double width, double height, const DialogScale& s);

// What a dialog's frame takes of its outer size (twips): the borders and the title bar.
constexpr double kFrameWidth = 90, kFrameHeight = 360;

}  // namespace velkor::dec
