#include "comm/InputGate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <vector>

#include "comm/dlg_comm.h"
#include "platform/msgbox.h"
#include "platform/pump.h"
#include "station/Exchange.h"
#include "station/Progress.h"

namespace velkor::exchange {

namespace {

constexpr const char* kOwnWork = "velkorQueuesOwnWork";

QPointer<QWidget> modalAtStart;  // the modal window that was up when the outermost hold began
// Windows whose input waits, shown with the busy cursor meanwhile (with whether they had a cursor
// of their own, to put back). Cabs and panels keep theirs: they answer.
struct BusyWindow {
  QPointer<QWidget> window;
  bool hadCursor = false;
  QCursor cursor;
};
std::vector<BusyWindow>& busyWindows() {
  static std::vector<BusyWindow> v;
  return v;
}

QWidget* activeModal() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activeModalWidget() : nullptr;
}
QWidget* activePopup() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activePopupWidget() : nullptr;
}

// The window and the windows it belongs to (a popup's or dialog's parent chain).
bool belongsTo(const QWidget* w, const QWidget* window) {
  for (const QWidget* win = w ? w->window() : nullptr; win; win = win->parentWidget() ? win->parentWidget()->window() : nullptr)
    if (win == window) return true;
  return false;
}

// The window whose order an event keeps: a popup (a menu, a list of a combo box) belongs to the
// window it opened from, so keys typed into the window and then into its menu stay in order.
QWidget* anchorOf(QWidget* w) {
  QWidget* win = w ? w->window() : nullptr;
  while (win && (win->windowType() == Qt::Popup || win->windowType() == Qt::ToolTip) && win->parentWidget())
    win = win->parentWidget()->window();
  return win;
}

// A modal window is up and `anchor` is not it nor a window of it: the window system gives it nothing.
bool blocked(const QWidget* anchor) {
  QWidget* modal = activeModal();
  return modal && !belongsTo(anchor, modal);
}

// `owner` is (inside) the topmost modal window: what it asks for is that window's own question.
bool insideTopModal(const QObject* owner) {
  QWidget* modal = activeModal();
  if (!modal || !owner) return false;
  for (const QObject* o = owner; o; o = o->parent())
    if (o->isWidgetType()) return belongsTo(static_cast<const QWidget*>(o), modal);
  return false;
}

void restoreCursor() {
  if (heldInputCount() > 0) return;
  for (const BusyWindow& b : busyWindows()) {
    if (!b.window) continue;
    if (b.hadCursor) b.window->setCursor(b.cursor);
    else b.window->unsetCursor();
  }
  busyWindows().clear();
}

void showBusy(QWidget* win) {
  if (!win) return;
  for (const BusyWindow& b : busyWindows())
    if (b.window == win) return;
  busyWindows().push_back({win, win->testAttribute(Qt::WA_SetCursor), win->cursor()});
  win->setCursor(Qt::BusyCursor);
}

// Held input goes on when nothing opened by earlier input or a step is showing over its window,
// or when what is showing is its window's own: the window itself as the topmost modal one, or a
// menu it opened (keys typed after a click that opens a menu go to the menu, as they would have).
bool inputMayGo(QWidget* anchor, bool showing) {
  if (!anchor || blocked(anchor)) return false;
  if (!showing) return true;
  if (anchor == activeModal()) return true;
  QWidget* popup = activePopup();
  return popup && anchorOf(popup) == anchor;
}

// The windows as the exchange queue sees them.
class QueueWindows : public Windows {
 public:
  bool modalUp() const override { return activeModal() != nullptr; }
  bool insideTopModal(const QObject* owner) const override { return exchange::insideTopModal(owner); }
  bool inputMayGo(const QObject* anchor, bool showing) const override {
    return exchange::inputMayGo(static_cast<QWidget*>(const_cast<QObject*>(anchor)), showing);
  }
  bool closed(const QObject* anchor) const override { return !static_cast<const QWidget*>(anchor)->isVisible(); }
  void holdBegins() override { modalAtStart = activeModal(); }
  void holdEnds() override { modalAtStart = nullptr; }
  void settled() override { restoreCursor(); }
};

// What the station code shows and tells, in the progress dialog and in message boxes.
class CommProgress : public Progress {
 public:
  void status(const QString& text) override { setDialogStatus(text); }
  void caption(const QString& caption) override { setDialogButtonCaption(caption); }
  void percent(float percent) override { showDialogProgress(percent); }
  void hide() override { hideDialog(); }
  void tell(const QString& text) override { msgbox::show(text, msgbox::Buttons::OK); }
  void beep() override { msgbox::beep(); }
  void optionFound(const QString& objectName) override { selectOptionButton(objectName); }
};

// ---- the input gate -------------------------------------------------------------------------------
//
// Input is held where the window system hands it to the program: at the window (QWindow), before
// Qt picks the widget, gives the focus on a click or tries the shortcuts. Delivered later to the
// same window, Qt picks the widget under the pointer, the focus widget or the open menu then, and
// tries the shortcuts then, as if the event had come at that moment.

bool windowInput(const QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
      return true;
    case QEvent::MouseMove:  // a drag; a bare move changes nothing
      return static_cast<const QMouseEvent*>(e)->buttons() != Qt::NoButton;
    default:
      return false;
  }
}

QWidget* widgetOfWindow(const QWindow* window) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowHandle() == window) return w;
  return nullptr;
}

// The widget the window would give the event to now.
QWidget* targetOf(QWidget* top, QEvent* e) {
  const bool key = e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease || e->type() == QEvent::ShortcutOverride;
  if (key) {
    if (QWidget* grabber = QWidget::keyboardGrabber()) return grabber;
    if (QWidget* popup = activePopup()) return popup->focusWidget() ? popup->focusWidget() : popup;
    return top->focusWidget() ? top->focusWidget() : top;
  }
  if (QWidget* popup = activePopup()) return popup;
  if (QWidget* grabber = QWidget::mouseGrabber()) return grabber;
  if (auto* me = dynamic_cast<QSinglePointEvent*>(e))
    if (QWidget* child = top->childAt(me->position().toPoint())) return child;
  return top;
}

bool ownWindow(const QWidget* anchor) { return anchor && anchor->property(kOwnWork).toBool(); }

bool ownControl(const QWidget* target) {
  for (const QWidget* w = target; w; w = w->parentWidget())  // also across a popup's or dialog's parent
    if (w->property(kOwnWork).toBool()) return true;
  return false;
}

// Whether input for `target` waits now.
bool holds_back(QWidget* target) {
  QWidget* anchor = anchorOf(target);
  if (!anchor || ownWindow(anchor)) return false;
  const bool earlier = inputHeldFor(anchor);
  // Drive and Switch only queue their work; they wait only behind what was given earlier.
  if (!earlier && ownControl(target)) return false;
  if (earlier) return true;
  if (!insideWait()) return false;
  // A modal window that came up after the exchange began is its own question or a breach: its
  // input is never held back, or nothing could close it.
  QWidget* modal = activeModal();
  if (modal && modal != modalAtStart && belongsTo(target, modal)) return false;
  return true;
}

void hold(QWidget* anchor, std::function<void()> deliver) {
  showBusy(anchor);
  holdInput(anchor, std::move(deliver));
}

bool gateActive() { return heldInputCount() > 0 || insideWait(); }

// A mouse event as it came, to be made anew when delivered: Qt's pointer events share their point
// with the device's current one, which every later event moves, so a copy would not keep it.
struct HeldMouse {
  QEvent::Type type;
  QPointF position, scenePosition, globalPosition;
  Qt::MouseButton button;
  Qt::MouseButtons buttons;
  Qt::KeyboardModifiers modifiers;
  const QPointingDevice* device;
  quint64 timestamp;
  bool partOfDoubleClick = false;  // the second press of a double click: the window skips it
};
std::weak_ptr<HeldMouse> lastHeldPress;

// A click made its window the active one when it was given (the window manager's doing), and
// keys go to the active window: at their turn they find it so again, whatever was activated since
// (another window clicked meanwhile, a box's parent once the box has gone). Shortcuts and menu
// keys match only in the active window.
void activateFor(QWindow* w) {
  QWidget* top = widgetOfWindow(w);
  if (!top || !top->isVisible() || top->windowType() == Qt::Popup || QApplication::activePopupWidget()) return;
  if (QApplication::activeWindow() == top) return;
  top->activateWindow();                                                      // the window system's focus follows
  if (QApplication::activeWindow() != top) QApplication::setActiveWindow(top);  // and Qt's at once
}

// What delivers a held window event: sent to the window again, which handles it as it comes.
std::function<void()> replayOf(QPointer<QWindow> w, QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
      auto* me = static_cast<QMouseEvent*>(e);
      auto held = std::make_shared<HeldMouse>(HeldMouse{e->type(), me->position(), me->scenePosition(), me->globalPosition(),
                                                        me->button(), me->buttons(), me->modifiers(), me->pointingDevice(),
                                                        me->timestamp()});
      // A double click comes as press, then double click; Qt delivers the double click alone.
      if (e->type() == QEvent::MouseButtonDblClick)
        if (auto press = lastHeldPress.lock(); press && press->button == held->button) press->partOfDoubleClick = true;
      lastHeldPress = e->type() == QEvent::MouseButtonPress ? held : nullptr;
      return [w, held] {
        if (!w || held->partOfDoubleClick) return;
        if (held->type == QEvent::MouseButtonPress || held->type == QEvent::MouseButtonDblClick) activateFor(w);
        QMouseEvent ev(held->type, held->position, held->scenePosition, held->globalPosition, held->button, held->buttons,
                       held->modifiers, held->device);
        ev.setTimestamp(held->timestamp);
        QCoreApplication::sendEvent(w, &ev);
      };
    }
    case QEvent::Wheel: {
      auto* we = static_cast<QWheelEvent*>(e);
      const QPointF pos = we->position(), global = we->globalPosition();
      const QPoint pixels = we->pixelDelta(), angle = we->angleDelta();
      const Qt::MouseButtons buttons = we->buttons();
      const Qt::KeyboardModifiers mods = we->modifiers();
      const Qt::ScrollPhase phase = we->phase();
      const bool inverted = we->inverted();
      const QPointingDevice* device = we->pointingDevice();
      const quint64 ts = we->timestamp();
      return [=] {
        if (!w) return;
        QWheelEvent ev(pos, global, pixels, angle, buttons, mods, phase, inverted, Qt::MouseEventNotSynthesized, device);
        ev.setTimestamp(ts);
        QCoreApplication::sendEvent(w, &ev);
      };
    }
    default: {
      // Keys carry no shared state: a copy is the event.
      std::shared_ptr<QEvent> copy(e->clone());
      return [w, copy] {
        if (!w) return;
        if (copy->type() == QEvent::KeyPress) activateFor(w);
        QCoreApplication::sendEvent(w, copy.get());
      };
    }
  }
}

class InputGate : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::WindowUnblocked) {
      // A modal window has gone: input that waited for it may go on.
      if (heldInputCount() > 0) wake();
      return false;
    }
    if (o->isWindowType()) return windowEvent(static_cast<QWindow*>(o), e);
    if (o->isWidgetType()) return widgetEvent(static_cast<QWidget*>(o), e);
    return false;
  }

 private:
  // What the window system gives a window. Delivered held events come back non-spontaneous.
  static bool windowEvent(QWindow* window, QEvent* e) {
    if (!windowInput(e) || !e->spontaneous() || !gateActive()) return false;
    QWidget* top = widgetOfWindow(window);
    if (!top) return false;
    QWidget* target = targetOf(top, e);
    if (!holds_back(target)) return false;
    if (e->type() == QEvent::ShortcutOverride) {
      // The key must not fire a shortcut now; it is held next, and tries them when delivered.
      e->accept();
      return true;
    }
    if (dynamic_cast<QTouchEvent*>(e) || dynamic_cast<QTabletEvent*>(e)) {
      // Touch and pen points cannot be kept for later: ignored while the window waits, as a
      // window under a modal dialog ignores them.
      e->accept();
      return true;
    }
    QPointer<QWindow> w(window);
    hold(anchorOf(target), replayOf(w, e));
    return true;
  }

  // A window manager's close reaches the widget itself, spontaneous (the program's own close()
  // does not); text from an input method goes to the focus widget directly.
  static bool widgetEvent(QWidget* widget, QEvent* e) {
    const bool close = e->type() == QEvent::Close && e->spontaneous();
    if (!close && e->type() != QEvent::InputMethod) return false;
    if (!gateActive() || (deliveryDepth() >= 0 && pump::depth() <= deliveryDepth())) return false;
    if (!holds_back(widget)) return false;
    QPointer<QWidget> w(widget);
    if (close) {
      // Refused for now; the window closes once its turn comes, as if closed then.
      e->ignore();
      hold(anchorOf(widget), [w] {
        if (w && w->isVisible()) w->close();
      });
      return true;
    }
    std::shared_ptr<QEvent> copy(e->clone());
    QPointer<QWidget> anchor(anchorOf(widget));
    hold(anchor, [anchor, copy] {
      if (!anchor) return;
      QWidget* focus = anchor->focusWidget() ? anchor->focusWidget() : anchor.data();
      QCoreApplication::sendEvent(focus, copy.get());
    });
    return true;
  }
};

}  // namespace

void installGates() {
  static bool installed = false;
  if (installed || !QCoreApplication::instance()) return;
  installed = true;
  static QueueWindows queueWindows;
  setWindows(&queueWindows);
  static CommProgress shown;
  if (!progress()) setProgress(&shown);
  if (qobject_cast<QApplication*>(QCoreApplication::instance()))
    QCoreApplication::instance()->installEventFilter(new InputGate(QCoreApplication::instance()));
  msgbox::setGate([](const msgbox::Message& m, QWidget* parent) -> std::optional<msgbox::Answer> {
    if (!insideWait()) return std::nullopt;
    noteBreach("message box \"" + m.text + "\"");
    if (m.buttons != msgbox::Buttons::OK) return std::nullopt;  // the answer is needed now
    QPointer<QWidget> p(parent);
    whenFree(nullptr, [m, p] { msgbox::show(m.text, m.buttons, m.icon, m.title, p); });
    return msgbox::Answer::OK;
  });
}

void queuesOwnWork(QWidget* window) {
  installGates();
  if (window) window->setProperty(kOwnWork, true);
}

void deleteWhenIdle(QWidget* window) {
  if (!window) return;
  installGates();
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  deleteLaterWhenIdle(window);
}

}  // namespace velkor::exchange
