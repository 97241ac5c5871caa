#include "tests/support/PlatformInput.h"

#include <QCursor>
#include <QPointingDevice>
#include <QTest>
#include <QWidget>
#include <QPointer>
#include <QWindow>
#include <cstdlib>
#include <qpa/qwindowsysteminterface.h>
#include <qpa/qwindowsysteminterface_p.h>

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

void activateByWindowManager(QWidget* widget) {
  QWindow* w = widget->window()->windowHandle();
  QWindowSystemInterface::handleWindowActivated(w, Qt::ActiveWindowFocusReason);
  QWindowSystemInterface::flushWindowSystemEvents();
}

void closeBoxByWindowSystem(QWidget* widget) {
  QWidget* top = widget->window();
  const QRect frame = top->frameGeometry();
  QCursor::setPos(frame.center().x(), frame.top());
  QWindowSystemInterface::handleCloseEvent(top->windowHandle());
  QWindowSystemInterface::flushWindowSystemEvents();
}

struct ActivationRefused::Handler : QWindowSystemEventHandler {
  QPointer<QWindow> window;
  bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent* e) override {
    if (e->type == QWindowSystemInterfacePrivate::ActivatedWindow &&
        static_cast<QWindowSystemInterfacePrivate::ActivatedWindowEvent*>(e)->activated == window)
      return true;
    return next ? next->sendEvent(e) : QWindowSystemEventHandler::sendEvent(e);
  }
  QWindowSystemEventHandler* next = nullptr;  // the program's own (the input gate's) follows
};

ActivationRefused::ActivationRefused(QWidget* widget) : handler_(new Handler) {
  widget->winId();
  handler_->window = widget->window()->windowHandle();
  handler_->next = QWindowSystemInterfacePrivate::eventHandler;
  QWindowSystemInterfacePrivate::eventHandler = handler_;
}

ActivationRefused::~ActivationRefused() {
  if (QWindowSystemInterfacePrivate::eventHandler == handler_) QWindowSystemInterfacePrivate::eventHandler = handler_->next;
  delete handler_;
}

namespace {
QPointingDevice* touchScreen() {
  static QPointingDevice* device = QTest::createTouchDevice();
  return device;
}
}  // namespace

void touchDown(QWidget* widget) {
  QWidget* top = widget->window();
  QTest::touchEvent(top->windowHandle(), touchScreen()).press(0, widget->mapTo(top, widget->rect().center()));
}

void touchUp(QWidget* widget) {
  QWidget* top = widget->window();
  QTest::touchEvent(top->windowHandle(), touchScreen()).release(0, widget->mapTo(top, widget->rect().center()));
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
