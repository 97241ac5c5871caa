#include "decoder/DialogScale.h"

#include "platform/resize.h"
#include "platform/vb.h"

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

QFont designFont() {
  QFont f;
  f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Nimbus Sans"), QStringLiteral("Liberation Sans"),
                 QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
  f.setPixelSize(11);
  return f;
}

void placeTwips(QWidget* w, double left, double top, double width, double height, const DialogScale& s) {
  w->setGeometry(px(left * s.x), px(top * s.y), std::max(1, px(width * s.x)), std::max(1, px(height * s.y)));
  // Set on every control, so a control inside a scaled frame is not scaled twice.
  QFont f = designFont();
  if (s.active) f.setPixelSize(std::max(1, int(std::lround(f.pixelSize() * std::min(s.x, s.y)))));
  w->setFont(f);
}

QSize sizeTwips(double width, double height, const DialogScale& s) {
  return QSize(std::max(1, px(width * s.x)), std::max(1, px(height * s.y)));
}

}  // namespace velkor::dec
