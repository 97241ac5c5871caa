#include "decoder/DialogScale.h"

#include "platform/resize.h"
#include "platform/vb.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace velkor::dec {

namespace {
int px(double twips) { return vb::TwipsToPixelsX(int(std::lround(twips))); }
}  // namespace

DialogScale dialogScale() {
  const resize::Factors f = resize::totalScale();
  DialogScale s;
  s.active = f.x != 1.0 || f.y != 1.0;
  if (s.active) {
    s.x = f.x;
    s.y = f.y;
  }
  return s;
}

void placeTwips(QWidget* w, double left, double top, double width, double height, const DialogScale& s) {
  w->setGeometry(px(left * s.x), px(top * s.y), std::max(1, px(width * s.x)), std::max(1, px(height * s.y)));
  if (s.active) {
    // From the toolkit's font for the control, so a control inside a scaled frame is not scaled twice.
    QFont f = QApplication::font(w);
    const double m = std::min(s.x, s.y);
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * m);
    else if (f.pixelSize() > 0) f.setPixelSize(std::max(1, int(std::lround(f.pixelSize() * m))));
    w->setFont(f);
  }
}

QSize sizeTwips(double width, double height, const DialogScale& s) {
  return QSize(std::max(1, px(width * s.x)), std::max(1, px(height * s.y)));
}

}  // namespace velkor::dec
