#include "comm/InputGate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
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
#include <algorithm>
#include <memory>
#include <optional>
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

// Held events are numbered in the order given; the one being delivered is known while it runs.
quint64 lastOrder = 0;
quint64 deliveringOrder = 0;

// Modal windows that delivered input opened, each with the number of the event that opened it:
// what was given after that event went, without the wait, to that window.
struct OpenedByInput {
  QPointer<QWidget> window;
  quint64 by = 0;
};
std::vector<OpenedByInput>& openedByInput() {
  static std::vector<OpenedByInput> v;
  return v;
}
// The number of the event whose delivery opened `modal`, if delivered input opened it.
std::optional<quint64> openerOf(const QWidget* modal) {
  for (const OpenedByInput& o : openedByInput())
    if (o.window == modal) return o.by;
  return std::nullopt;
}

// Windows and controls shown with the busy cursor while their input waits (with the cursor of
// their own, if any, to put back). Cabs, panels and the progress dialog keep theirs: they answer.
struct BusyWidget {
  QPointer<QWidget> widget;
  bool hadCursor = false;
  QCursor cursor;
};
std::vector<BusyWidget>& busyWidgets() {
  static std::vector<BusyWidget> v;
  return v;
}
bool waiting = false;  // the exchange that holds the link has begun to wait
bool mouseGestureOpen = false;  // a delivered press's button is still down

// A window the delivery of held input made active (a click's or key's window again, a modal window
// it opened): the window system takes a moment to do so, and the user's next input came after it
// had. Held input waits until the window system reports the window active, a moment at most.
constexpr int kActivationMs = 500;
QPointer<QWindow> awaitedActivation;
QElapsedTimer awaitedSince;

bool activationPending() {
  if (!awaitedActivation) return false;
  if (QGuiApplication::focusWindow() == awaitedActivation || !awaitedActivation->isVisible() ||
      awaitedSince.elapsed() > kActivationMs) {
    awaitedActivation = nullptr;
    return false;
  }
  return true;
}

void awaitActivation(QWindow* w) {
  if (!w || QGuiApplication::focusWindow() == w) return;
  awaitedActivation = w;
  awaitedSince.start();
  QTimer::singleShot(kActivationMs + 10, QCoreApplication::instance(), [] { wake(); });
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

bool ownWindow(const QWidget* anchor) { return anchor && anchor->property(kOwnWork).toBool(); }

void restoreCursor() {
  if (heldInputCount() > 0 || waiting) return;
  for (const BusyWidget& b : busyWidgets()) {
    if (!b.widget) continue;
    if (b.hadCursor) b.widget->setCursor(b.cursor);
    else b.widget->unsetCursor();
  }
  busyWidgets().clear();
}

void setBusy(QWidget* w) {
  busyWidgets().push_back({w, w->testAttribute(Qt::WA_SetCursor), w->cursor()});
  w->setCursor(Qt::BusyCursor);
}

// The window shows the busy cursor, over its fields too (a control's own cursor, the I-beam of a
// text field, would show through one set on the window alone).
void showBusy(QWidget* win) {
  if (!win || ownWindow(win)) return;
  for (const BusyWidget& b : busyWidgets())
    if (b.widget == win) return;
  setBusy(win);
  for (QWidget* child : win->findChildren<QWidget*>())
    if (!child->isWindow() && child->testAttribute(Qt::WA_SetCursor)) setBusy(child);
}

// A wait begins: every window whose input it holds says so at once.
void showBusyEverywhere() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip) showBusy(w);
}

// The topmost modal window, when input delivered before the `order`-th event opened it: that
// event goes to it at its turn, since without the wait it would have come up first.
QWidget* takenOverBy(const QWidget* anchor, quint64 order) {
  QWidget* modal = activeModal();
  if (!modal || !anchor || belongsTo(anchor, modal)) return nullptr;
  const auto by = openerOf(modal);
  return by && *by < order ? modal : nullptr;
}

void noteShown(QWidget* w) {
  if (!deliveringOrder || !w->isWindow() || !w->isModal()) return;
  auto& v = openedByInput();
  v.erase(std::remove_if(v.begin(), v.end(), [](const OpenedByInput& o) { return !o.window || !o.window->isVisible(); }), v.end());
  v.push_back({w, deliveringOrder});
  awaitActivation(w->windowHandle());
}

// Held input goes on when nothing opened by earlier input or a step is showing over its window,
// or when what is showing is its window's own: the window itself as the topmost modal one, or a
// menu it opened (keys typed after a click that opens a menu go to the menu, as they would have).
// Input given after the event that opened the topmost modal window goes to that window.
bool inputMayGo(QWidget* anchor, quint64 order, bool showing) {
  if (!anchor || (activationPending() && !mouseGestureOpen)) return false;
  if (blocked(anchor)) return takenOverBy(anchor, order) != nullptr;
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
  bool inputMayGo(const QObject* anchor, quint64 order, bool showing) const override {
    return exchange::inputMayGo(static_cast<QWidget*>(const_cast<QObject*>(anchor)), order, showing);
  }
  bool closed(const QObject* anchor) const override { return !static_cast<const QWidget*>(anchor)->isVisible(); }
  void holdBegins() override { modalAtStart = activeModal(); }
  void holdEnds() override {
    modalAtStart = nullptr;
    waiting = false;
    restoreCursor();
  }
  void waitBegins() override {
    if (waiting || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    waiting = true;
    showBusyEverywhere();
  }
  void settled() override {
    if (heldInputCount() == 0) mouseGestureOpen = false;
    restoreCursor();
  }
  bool gestureOpen() const override { return mouseGestureOpen; }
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
  void stationFound(int type, bool v36) override { selectStationFound(type, v36); }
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


bool ownControl(const QWidget* target) {
  for (const QWidget* w = target; w; w = w->parentWidget())  // also across a popup's or dialog's parent
    if (w->property(kOwnWork).toBool()) return true;
  return false;
}

// Input given to `anchor` earlier still waits; or `anchor` is the topmost modal window, which
// delivered input opened, and input given after that (going to it) still waits.
bool earlierInputWaits(const QWidget* anchor) {
  if (inputHeldFor(anchor)) return true;
  QWidget* modal = activeModal();
  if (!modal || !belongsTo(anchor, modal)) return false;
  const auto by = openerOf(modal);
  return by && inputHeldAfter(*by);
}

// Whether input for `target` waits now.
bool holdsBack(QWidget* target) {
  QWidget* anchor = anchorOf(target);
  if (!anchor || ownWindow(anchor)) return false;
  const bool earlier = earlierInputWaits(anchor);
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
  const quint64 order = ++lastOrder;
  holdInput(anchor, order, [order, deliver = std::move(deliver)] {
    const quint64 outer = deliveringOrder;
    deliveringOrder = order;
    deliver();
    deliveringOrder = outer;
  });
}

// The window a held key goes to at its turn: its own, or the modal window that input delivered
// before it opened (and which, without the wait, would have had the keyboard by then).
QWindow* keyWindowAtTurn(QWindow* w) {
  if (QWidget* modal = takenOverBy(anchorOf(widgetOfWindow(w)), deliveringOrder)) return modal->windowHandle();
  return w;
}

// Where a held pointer event lands at its turn. When input delivered before it opened a modal
// window, it lands on the window under the pointer then: that window, or nothing when it is one
// the modal window blocks (the window system drops such a click).
struct Landing {
  QWindow* window = nullptr;
  QPointF position;
};
std::optional<Landing> landingAtTurn(QWindow* w, QPointF position, QPointF global) {
  QWidget* modal = takenOverBy(anchorOf(widgetOfWindow(w)), deliveringOrder);
  if (!modal) return Landing{w, position};
  QWidget* under = QApplication::topLevelAt(global.toPoint());
  if (!under || !belongsTo(under, modal) || !under->windowHandle()) return std::nullopt;
  return Landing{under->windowHandle(), under->mapFromGlobal(global)};
}

// A wheel turn goes to the widget under the pointer and on up to its parents until one takes it,
// as Qt passes on the window system's own. (Qt passes a sent copy to the first widget only: a
// field inside a combo box would swallow it.)
void deliverWheel(QWindow* window, QPointF position, const QWheelEvent& as) {
  QWidget* top = widgetOfWindow(window);
  if (!top || blocked(top)) return;
  QWidget* root = top;
  QPoint pos = position.toPoint();
  QWidget* popup = activePopup();
  if (popup && popup != top) {
    root = popup;
    pos = popup->mapFromGlobal(as.globalPosition()).toPoint();
  }
  QWidget* w = root->childAt(pos);
  if (!w) w = root;
  if (popup && w->window() != popup) return;  // an open popup takes the wheel alone
  QPoint at = w->mapFrom(root, pos);
  for (; w; w = w->parentWidget()) {
    QWheelEvent ev(at, as.globalPosition(), as.pixelDelta(), as.angleDelta(), as.buttons(), as.modifiers(), as.phase(),
                   as.inverted(), as.source(), as.pointingDevice());
    ev.setTimestamp(as.timestamp());
    QCoreApplication::sendEvent(w, &ev);
    if (ev.isAccepted() || w->isWindow() || w->testAttribute(Qt::WA_NoMousePropagation)) break;
    at += w->pos();
  }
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
  bool partOfDoubleClick = false;  // the second press of a double click
};

// The second press of a double click, marked as the window system marks it: the window takes it
// for the press of what follows (the double click and its release) without passing it on.
struct DoubleClickPress : QMouseEvent {
  using QMouseEvent::QMouseEvent;
  DoubleClickPress& marked() {
    m_doubleClick = true;
    return *this;
  }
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
  awaitActivation(w);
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
      // A double click comes as press, then double click; Qt passes on the double click alone.
      if (e->type() == QEvent::MouseButtonDblClick)
        if (auto press = lastHeldPress.lock(); press && press->button == held->button) press->partOfDoubleClick = true;
      lastHeldPress = e->type() == QEvent::MouseButtonPress ? held : nullptr;
      return [w, held] {
        if (!w) return;
        mouseGestureOpen = held->buttons != Qt::NoButton;
        const auto landing = landingAtTurn(w, held->position, held->globalPosition);
        if (!landing) return;
        const QPointF scene = landing->window == w ? held->scenePosition : landing->position;
        if (held->type == QEvent::MouseButtonPress || held->type == QEvent::MouseButtonDblClick) activateFor(landing->window);
        DoubleClickPress ev(held->type, landing->position, scene, held->globalPosition, held->button, held->buttons,
                            held->modifiers, held->device);
        if (held->partOfDoubleClick) ev.marked();
        ev.setTimestamp(held->timestamp);
        QCoreApplication::sendEvent(landing->window, &ev);
      };
    }
    case QEvent::Wheel: {
      auto* we = static_cast<QWheelEvent*>(e);
      auto held = std::make_shared<QWheelEvent>(we->position(), we->globalPosition(), we->pixelDelta(), we->angleDelta(),
                                                we->buttons(), we->modifiers(), we->phase(), we->inverted(),
                                                Qt::MouseEventNotSynthesized, we->pointingDevice());
      held->setTimestamp(we->timestamp());
      return [w, held] {
        if (!w) return;
        if (const auto landing = landingAtTurn(w, held->position(), held->globalPosition()))
          deliverWheel(landing->window, landing->position, *held);
      };
    }
    default: {
      // Keys carry no shared state: a copy is the event.
      std::shared_ptr<QEvent> copy(e->clone());
      return [w, copy] {
        if (!w) return;
        QWindow* to = keyWindowAtTurn(w);
        if (copy->type() == QEvent::KeyPress) activateFor(to);
        QCoreApplication::sendEvent(to, copy.get());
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
    if (e->type() == QEvent::Show) {
      if (o->isWidgetType()) noteShown(static_cast<QWidget*>(o));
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
    if (!holdsBack(target)) return false;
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
    if (!holdsBack(widget)) return false;
    QPointer<QWidget> w(widget);
    if (close) {
      // Refused for now; the window closes once its turn comes, as if closed then.
      e->ignore();
      hold(anchorOf(widget), [w] {
        // A modal window that earlier input opened blocks it now: the close goes nowhere.
        if (w && w->isVisible() && !blocked(w->window())) w->close();
      });
      return true;
    }
    std::shared_ptr<QEvent> copy(e->clone());
    QPointer<QWidget> anchor(anchorOf(widget));
    hold(anchor, [anchor, copy] {
      if (!anchor) return;
      QWidget* to = takenOverBy(anchor, deliveringOrder);
      if (!to) to = anchor;
      QCoreApplication::sendEvent(to->focusWidget() ? to->focusWidget() : to, copy.get());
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
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    QCoreApplication::instance()->installEventFilter(new InputGate(QCoreApplication::instance()));
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [] {
      if (heldInputCount() > 0) wake();
    });
  }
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
