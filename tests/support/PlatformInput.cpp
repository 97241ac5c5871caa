#include "tests/support/PlatformInput.h"

#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <qpa/qwindowsysteminterface.h>

namespace user {

void wheel(QWidget* widget, int notches) {
  QWidget* top = widget->window();
  const QPoint at = widget->mapTo(top, widget->rect().center());
  for (int i = 0; i < std::abs(notches); ++i) {
    QWindowSystemInterface::handleWheelEvent(top->windowHandle(), QPointF(at), QPointF(top->mapToGlobal(at)), QPoint(),
                                             QPoint(0, notches < 0 ? -120 : 120));
    QWindowSystemInterface::flushWindowSystemEvents();
  }
}

void queueClick(QWidget* widget) {
  QWidget* top = widget->window();
  const QPointF at = widget->mapTo(top, widget->rect().center());
  const QPointF global = top->mapToGlobal(at);
  QWindowSystemInterface::handleMouseEvent(top->windowHandle(), at, global, Qt::LeftButton, Qt::LeftButton,
                                           QEvent::MouseButtonPress);
  QWindowSystemInterface::handleMouseEvent(top->windowHandle(), at, global, Qt::NoButton, Qt::LeftButton,
                                           QEvent::MouseButtonRelease);
}

}  // namespace user
