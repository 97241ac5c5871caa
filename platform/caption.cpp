#include "platform/caption.h"

#include <QApplication>
#include <QFontMetrics>

namespace caption {

int titleBarWidth(const QString& title, int buttons) {
  QFont font = QApplication::font();
  if (font.pointSizeF() > 0 && font.pointSizeF() < 9) font.setPointSizeF(9);
  font.setBold(true);
  const QFontMetrics fm(font);
  const int button = fm.height() + 4;
  constexpr int kMargins = 8;
  return fm.horizontalAdvance(title) + 2 * buttons * button + kMargins;
}

}  // namespace caption
