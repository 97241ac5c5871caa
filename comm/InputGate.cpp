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
#include <map>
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
constexpr const char* kOpening = "velkorOpening";

QPointer<QWidget> modalAtStart;  // the modal window that was up when the outermost hold began

QWidget* activeModal() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activeModalWidget() : nullptr;
}
QWidget* activePopup() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activePopupWidget() : nullptr;
}

bool popupOrTip(const QWidget* w) {
  return w && (w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip);
}

// The window and the windows it belongs to (a popup's or dialog's parent chain).
bool belongsTo(const QWidget* w, const QWidget* window) {
  for (const QWidget* win = w ? w->window() : nullptr; win; win = win->parentWidget() ? win->parentWidget()->window() : nullptr)
    if (win == window) return true;
  return false;
}

// The window whose actions an event belongs to: a popup (a menu, a list of a combo box) belongs to
// the window it opened from.
QWidget* anchorOf(QWidget* w) {
  QWidget* win = w ? w->window() : nullptr;
  while (popupOrTip(win) && win->parentWidget()) win = win->parentWidget()->window();
  return win;
}

// A modal window is up and `w` is not it nor a window of it: the window system gives it nothing.
bool blocked(const QWidget* w) {
  QWidget* modal = activeModal();
  return modal && !belongsTo(w, modal);
}

// `owner` is (inside) the topmost modal window: what it asks for is that window's own question.
bool insideTopModal(const QObject* owner) {
  QWidget* modal = activeModal();
  if (!modal || !owner) return false;
  for (const QObject* o = owner; o; o = o->parent())
    if (o->isWidgetType()) return belongsTo(static_cast<const QWidget*>(o), modal);
  return false;
}

bool ownWindow(const QWidget* window) { return window && window->property(kOwnWork).toBool(); }
bool openingWindow(const QWidget* window) { return window && window->property(kOpening).toBool(); }

// A control marked to queue its own work, or inside one, below its window.
bool ownControl(const QWidget* target, const QWidget* window) {
  for (const QWidget* w = target; w && w != window; w = w->parentWidget())
    if (w->property(kOwnWork).toBool()) return true;
  return false;
}

QWidget* widgetOfWindow(const QWindow* window) {
  if (!window) return nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowHandle() == window) return w;
  return nullptr;
}

// ---- where each window came up in the order of the user's actions ---------------------------------
//
// A window shown while a held action or a step is carried out belongs to it: what was given after
// that action goes to the window. One shown otherwise (a sibling's cab) came after everything given
// so far, and takes none of it.

struct Shown {
  QPointer<QWidget> window;
  quint64 place = 0;
  quint64 serial = 0;  // counts the windows shown, in the order they came up
};
std::vector<Shown>& shownWindows() {
  static std::vector<Shown> v;
  return v;
}
quint64 shownSerial = 0;

const Shown* shownEntry(const QWidget* w) {
  for (const Shown& s : shownWindows())
    if (s.window == w) return &s;
  return nullptr;
}

quint64 placeOf(const QWidget* w) {
  const Shown* s = shownEntry(w);
  return s ? s->place : 0;
}

// The window was up, or came up for an action given before, when the `order`-th action was given.
bool upFor(const QWidget* w, quint64 order) { return placeOf(w) < order; }

// ---- activation -----------------------------------------------------------------------------------
//
// Which window is active, in the order of the user's actions: a window that comes up (for an
// action, a step, or another source) is active from its place on, a click makes its window active,
// and so does an activation the user made through the window manager. It runs ahead of the window
// system's while the actions wait; at each turn the window system is made to agree.

struct Active {
  QPointer<QWidget> window;
  quint64 place = 0;  // active for the actions given after this one
};
std::vector<Active>& activeHistory() {
  static std::vector<Active> v;
  return v;
}

void becomesActive(QWidget* w, quint64 place) {
  if (!w || popupOrTip(w)) return;
  // Only held actions look back; without them the last window made active is all there is.
  if (heldInputCount() == 0 && !acting()) activeHistory().clear();
  activeHistory().push_back({w, place});
}

// The window active for the `order`-th action: the last one made active before it that is still
// shown (a dialog closed by then gives the activation back to the window below it).
QWidget* activeFor(quint64 order, quint64* since = nullptr) {
  const auto& v = activeHistory();
  for (auto it = v.rbegin(); it != v.rend(); ++it)
    if (it->place < order && it->window && it->window->isVisible()) {
      if (since) *since = it->place;
      return it->window;
    }
  return nullptr;
}

// Activations the program asked the window system for, and which it will report: not the user's.
struct Expected {
  QPointer<QWindow> window;
  QElapsedTimer since;
};
std::vector<Expected>& expectedActivations() {
  static std::vector<Expected> v;
  return v;
}
constexpr int kExpectedMs = 3000;

void expectActivation(QWindow* w) {
  if (!w || QGuiApplication::focusWindow() == w) return;
  for (Expected& e : expectedActivations())
    if (e.window == w) {
      e.since.start();
      return;
    }
  Expected e{w, {}};
  e.since.start();
  expectedActivations().push_back(e);
}

// Whether the window system's activation of `w` is one the program asked for (it is forgotten then).
bool expected(QWindow* w) {
  auto& v = expectedActivations();
  v.erase(std::remove_if(v.begin(), v.end(), [](const Expected& e) { return !e.window || e.since.elapsed() > kExpectedMs; }),
          v.end());
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it->window == w) {
      v.erase(it);
      return true;
    }
  return false;
}

// A window an action made active takes a moment to become so in the window system, and the user's
// next action came after it had: held input waits until the window system reports it active, a
// moment at most.
constexpr int kActivationMs = 500;
QPointer<QWindow> awaitedActivation;
QElapsedTimer awaitedSince;
QTimer* activationTimer = nullptr;

// Held input goes on once the moment is over, should the window system say nothing.
void wakeAfter(qint64 ms) {
  if (!activationTimer) {
    activationTimer = new QTimer(QCoreApplication::instance());
    activationTimer->setSingleShot(true);
    activationTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(activationTimer, &QTimer::timeout, [] { wake(); });
  }
  activationTimer->start(int(std::max<qint64>(ms, 0)) + 1);
}

bool activationPending() {
  if (!awaitedActivation) return false;
  const qint64 waited = awaitedSince.elapsed();
  if (QGuiApplication::focusWindow() == awaitedActivation || !awaitedActivation->isVisible() || waited >= kActivationMs) {
    awaitedActivation = nullptr;
    return false;
  }
  wakeAfter(kActivationMs - waited);
  return true;
}

void awaitActivation(QWindow* w) {
  if (!w || QGuiApplication::focusWindow() == w) return;
  awaitedActivation = w;
  awaitedSince.start();
  wakeAfter(kActivationMs);
}

// Makes `top` the active window at an action's turn, in the window system and in Qt at once.
void activateFor(QWidget* top) {
  if (!top || !top->isVisible() || popupOrTip(top) || activePopup()) return;
  if (QApplication::activeWindow() == top) return;
  expectActivation(top->windowHandle());
  top->activateWindow();                                                      // the window system's focus follows
  if (QApplication::activeWindow() != top) QApplication::setActiveWindow(top);  // and Qt's at once
  awaitActivation(top->windowHandle());
}

// ---- the busy cursor ------------------------------------------------------------------------------
//
// Windows and controls shown with the busy cursor while their input waits (with the cursor of their
// own, if any, to put back). Cabs, panels and the progress dialog keep theirs: they answer.

struct BusyWidget {
  QPointer<QWidget> widget;
  bool hadCursor = false;
  QCursor cursor;
};
std::vector<BusyWidget>& busyWidgets() {
  static std::vector<BusyWidget> v;
  return v;
}
bool waiting = false;           // the exchange that holds the link has begun to wait
bool mouseGestureOpen = false;  // a delivered press's button is still down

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
  for (const BusyWidget& b : busyWidgets())
    if (b.widget == w) return;  // its own cursor is noted once
  busyWidgets().push_back({w, w->testAttribute(Qt::WA_SetCursor), w->cursor()});
  w->setCursor(Qt::BusyCursor);
}

// The window shows the busy cursor, over its fields too (a control's own cursor, the I-beam of a
// text field, would show through one set on the window alone). A dialog of it is a window of its
// own, with fields of its own.
void showBusy(QWidget* win) {
  if (!win || (ownWindow(win) && !openingWindow(win))) return;
  setBusy(win);
  for (QWidget* child : win->findChildren<QWidget*>())
    if (child->window() == win && child->testAttribute(Qt::WA_SetCursor)) setBusy(child);
}

// A wait begins: every window whose input it holds says so at once.
void showBusyEverywhere() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && !popupOrTip(w)) showBusy(w);
}

// ---- the user's actions held, in the order given -------------------------------------------------

enum class Kind {
  Key,       // a key, or text from an input method: to the window active at its turn
  Pointer,   // a mouse button, a drag or the wheel: to what is under the pointer at its turn
  Close,     // the window manager's close
  Activate,  // the user made another window active (through the window manager)
};

struct Held {
  Kind kind = Kind::Key;
  QPointer<QWidget> window;  // the window the window system gave it to (a popup's: its parent)
  bool toActive = false;     // a close given to the window active then (Alt+F4): it follows the activation
  quint64 activeSince = 0;   // the place from which `window` was the active one as it was given
  quint64 shownBefore = 0;   // the windows shown before it was given (their count)
  QPointF global;            // a pointer's place on the screen
};
std::map<quint64, Held>& heldActions() {
  static std::map<quint64, Held> m;
  return m;
}

// The window that is active at the `order`-th action's turn, where keys and the window manager's
// requests go: the one made active by what came before (a window it opened, modal or not), or the
// one the window system gave it to. A modal window up since before blocks any other.
QWidget* activeAtTurn(const Held& h, quint64 order) {
  quint64 since = 0;
  QWidget* t = activeFor(order, &since);
  // The window it was given to, and all made active after it, are gone: it goes nowhere.
  if (t && since < h.activeSince) return nullptr;
  if (!t) t = h.window;
  if (!t || !t->isVisible()) return nullptr;
  QWidget* modal = activeModal();
  if (!modal || belongsTo(t, modal)) return t;
  // A modal window that came up after this was given: it waits for it to go.
  if (!upFor(modal, order)) return t;
  // A modal window that came up after `t` was made active took the keyboard; a window it blocks
  // that the user made active since takes nothing (the window system drops its keys).
  return placeOf(modal) >= since ? modal : nullptr;
}

// Where a pointer lands at the `order`-th action's turn: on the window under it then, when that
// window came up since it was given, for input given before it (a window a held click opened,
// modal or not); on nothing when a modal window that came up so blocks its window (the window
// system drops such a click); else on the window it was given to. `waitsForModal`: a modal window
// that came up after it was given blocks its window.
QWidget* landingAtTurn(const Held& h, quint64 order, bool* waitsForModal = nullptr) {
  QWidget* top = h.window;
  if (!top || !top->isVisible()) return nullptr;
  QWidget* under = QApplication::topLevelAt(h.global.toPoint());
  if (under && !under->windowHandle()) under = nullptr;
  QWidget* modal = activeModal();
  if (modal && !belongsTo(top, modal)) {
    if (!upFor(modal, order)) {
      if (waitsForModal) *waitsForModal = true;
      return top;
    }
    return under && belongsTo(under, modal) ? under : nullptr;
  }
  const Shown* came = under && under != top ? shownEntry(under) : nullptr;
  if (came && came->serial > h.shownBefore && came->place < order && !blocked(under)) return under;
  return top;
}

// Where the `order`-th action goes at its turn (nullptr: nowhere).
QWidget* targetAtTurn(const Held& h, quint64 order) {
  switch (h.kind) {
    case Kind::Key: return activeAtTurn(h, order);
    case Kind::Close: return h.toActive ? activeAtTurn(h, order) : h.window.data();
    case Kind::Pointer: return landingAtTurn(h, order);
    case Kind::Activate: return h.window;
  }
  return nullptr;
}

Turn actionMayGo(quint64 order, bool showing) {
  const auto it = heldActions().find(order);
  if (it == heldActions().end()) return Turn::Go;
  if (activationPending() && !mouseGestureOpen) return Turn::Wait;
  const Held& h = it->second;
  bool waitsForModal = false;
  QWidget* target = h.kind == Kind::Pointer ? landingAtTurn(h, order, &waitsForModal) : targetAtTurn(h, order);
  if (waitsForModal) return Turn::WaitForModal;
  if (!target || !target->isVisible()) return Turn::Go;  // it goes nowhere
  // A window still opening takes its input once it is open; its close ends the opening.
  if (openingWindow(target) && (h.kind == Kind::Key || h.kind == Kind::Pointer)) return Turn::Wait;
  QWidget* modal = activeModal();
  if (modal && !belongsTo(target, modal)) {
    // A modal window that came up for input given before takes it (a pointer's lands on what is
    // under it then, or nowhere); one that came up after waits to be closed.
    return upFor(modal, order) ? Turn::Go : Turn::WaitForModal;
  }
  if (!showing) return Turn::Go;
  // A step or delivered input is up: only its own window, or a menu it opened, takes input now.
  if (modal && belongsTo(target, modal)) return Turn::Go;
  QWidget* popup = activePopup();
  return popup && anchorOf(popup) == target->window() ? Turn::Go : Turn::Wait;
}

// Input given earlier still waits, so that what is given now must wait behind it: any held action,
// but those that wait for a modal window up now when `window` belongs to it; for a window that
// queues its own work, the actions given to it.
bool earlierInputWaits(const QWidget* window) {
  if (heldInputCount() == 0) return false;
  if (ownWindow(window)) {
    for (const auto& [order, h] : heldActions())
      if (h.window == window && h.kind != Kind::Activate) return true;
    return false;
  }
  QWidget* modal = activeModal();
  if (modal && belongsTo(window, modal)) return inputHeldAfter(placeOf(modal));
  return true;
}

// Whether input for `target` waits now.
bool holdsBack(QWidget* target) {
  QWidget* window = anchorOf(target);
  if (!window) return false;
  const bool earlier = earlierInputWaits(window);
  // Drive and Switch (and a cab's "Schließen") only queue their work: they wait only behind what
  // was given earlier.
  if (!earlier && ownControl(target, window)) return false;
  if (earlier || openingWindow(window)) return true;
  if (ownWindow(window) || !insideWait()) return false;
  // A modal window that came up after the exchange began is its own question or a breach: its
  // input is never held back, or nothing could close it.
  QWidget* modal = activeModal();
  if (modal && modal != modalAtStart && belongsTo(target, modal)) return false;
  return true;
}

// The window active as the user gave the actions held so far, and the place from which it was.
QPointer<QWidget> givenActive;
quint64 givenActiveSince = 0;

// A window the user made active takes effect at its turn: the active one from then on, in the
// window system too unless a modal window blocks it.
void deliverActivation(const Held& h) {
  if (!h.window || !h.window->isVisible()) return;
  becomesActive(h.window, cause());
  if (!blocked(h.window)) activateFor(h.window);
}

// Holds an action given to `window`; `press`: a mouse button pressed there, which makes it active;
// `global`: a pointer's place on the screen.
void hold(Kind kind, QWidget* window, std::function<void(const Held&)> deliver, bool toActive = false, bool press = false,
          QPointF global = {}) {
  if (kind != Kind::Activate) showBusy(window);
  if (heldInputCount() == 0) {
    // What is held from now on starts from the windows as they are.
    activeHistory().clear();
    becomesActive(QApplication::activeWindow(), lastGiven());
    givenActive = QApplication::activeWindow();
    givenActiveSince = lastGiven();
  }
  // A key comes to the window that had the focus then: the window system made it active before,
  // whether or not it has said so yet.
  if ((kind == Kind::Key || (kind == Kind::Close && toActive)) && window && window != givenActive)
    hold(Kind::Activate, window, deliverActivation);
  const quint64 since = givenActiveSince;
  const quint64 order = holdInput([deliver = std::move(deliver)] {
    const auto it = heldActions().find(cause());
    if (it == heldActions().end()) return;
    const Held h = it->second;
    heldActions().erase(it);
    deliver(h);
  });
  heldActions()[order] = Held{kind, window, toActive, since, shownSerial, global};
  if (kind == Kind::Activate || press) {
    givenActive = window;
    givenActiveSince = order;
  }
}

// Notes where a window came up. One that is activated as it comes up is the active one from its
// place on; the window system will report it so. What was given after an action that opened it
// waits for that.
void noteShown(QWidget* w) {
  if (!w->isWindow() || popupOrTip(w)) return;
  auto& v = shownWindows();
  v.erase(std::remove_if(v.begin(), v.end(), [w](const Shown& s) { return !s.window || s.window == w; }), v.end());
  v.push_back({w, cause(), ++shownSerial});
  if (w->testAttribute(Qt::WA_ShowWithoutActivating) || w->windowType() == Qt::SplashScreen) return;
  becomesActive(w, cause());
  expectActivation(w->windowHandle());
  if (acting()) awaitActivation(w->windowHandle());
}

// The window system made a window active. Where the program asked for it, nothing more; where the
// user chose it through the window manager during a wait, after input that still waits, it takes
// effect at its turn; otherwise it is active from now on.
void activationChanged(QWindow* now) {
  QWidget* top = widgetOfWindow(now);
  if (!top || popupOrTip(top) || expected(now)) {
    if (heldInputCount() > 0) wake();
    return;
  }
  if (insideWait() && heldInputCount() > 0) {
    // The report of what a click held last did (the window system may report it after the click)
    // changes nothing.
    if (top != givenActive) hold(Kind::Activate, top, deliverActivation);
    return;
  }
  becomesActive(top, cause());
  if (heldInputCount() > 0) wake();
}

// The windows as the exchange queue sees them.
class QueueWindows : public Windows {
 public:
  bool modalUp() const override { return activeModal() != nullptr; }
  bool insideTopModal(const QObject* owner) const override { return exchange::insideTopModal(owner); }
  Turn inputMayGo(quint64 order, bool showing) const override { return actionMayGo(order, showing); }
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
  void forget() override {
    heldActions().clear();
    shownWindows().clear();
    shownSerial = 0;
    activeHistory().clear();
    expectedActivations().clear();
    givenActive = nullptr;
    awaitedActivation = nullptr;
    if (activationTimer) activationTimer->stop();
    mouseGestureOpen = false;
    restoreCursor();
  }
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
// window of its turn, Qt picks the widget under the pointer, the focus widget or the open menu
// then, and tries the shortcuts then, as if the event had come at that moment.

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

bool keyEvent(const QEvent* e) {
  return e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease || e->type() == QEvent::ShortcutOverride;
}

// The widget the window would give the event to now.
QWidget* targetOf(QWidget* top, QEvent* e) {
  if (keyEvent(e)) {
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

// What carries out a held window event at its turn: sent to the window of that moment, which
// handles it as it comes. A click makes its window the active one (the window manager's doing),
// and keys go to the active window; shortcuts and menu keys match only there.
std::function<void(const Held&)> replayOf(QPointer<QWindow> w, QEvent* e) {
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
      return [w, held](const Held& h) {
        if (!w) return;
        mouseGestureOpen = held->buttons != Qt::NoButton;
        QWidget* landing = landingAtTurn(h, cause());
        if (!landing) return;
        // Given to its window (or a menu of it) as it came, or to the window that now lies there.
        const bool asGiven = landing == h.window;
        QWindow* to = asGiven ? w.data() : landing->windowHandle();
        const QPointF at = asGiven ? held->position : landing->mapFromGlobal(held->globalPosition);
        const QPointF scene = asGiven ? held->scenePosition : at;
        if (held->type == QEvent::MouseButtonPress || held->type == QEvent::MouseButtonDblClick) {
          becomesActive(landing, cause());
          activateFor(landing);
        }
        DoubleClickPress ev(held->type, at, scene, held->globalPosition, held->button, held->buttons, held->modifiers,
                            held->device);
        if (held->partOfDoubleClick) ev.marked();
        ev.setTimestamp(held->timestamp);
        QCoreApplication::sendEvent(to, &ev);
      };
    }
    case QEvent::Wheel: {
      auto* we = static_cast<QWheelEvent*>(e);
      auto held = std::make_shared<QWheelEvent>(we->position(), we->globalPosition(), we->pixelDelta(), we->angleDelta(),
                                                we->buttons(), we->modifiers(), we->phase(), we->inverted(),
                                                Qt::MouseEventNotSynthesized, we->pointingDevice());
      held->setTimestamp(we->timestamp());
      return [w, held](const Held& h) {
        if (!w) return;
        QWidget* landing = landingAtTurn(h, cause());
        if (!landing) return;
        if (landing == h.window) deliverWheel(w, held->position(), *held);
        else deliverWheel(landing->windowHandle(), landing->mapFromGlobal(held->globalPosition()), *held);
      };
    }
    default: {
      // Keys carry no shared state: a copy is the event.
      std::shared_ptr<QEvent> copy(e->clone());
      return [copy](const Held& h) {
        QWidget* to = activeAtTurn(h, cause());
        if (!to || blocked(to) || !to->windowHandle()) return;
        if (copy->type() == QEvent::KeyPress) activateFor(to);
        QCoreApplication::sendEvent(to->windowHandle(), copy.get());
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
    if (!windowInput(e) || !e->spontaneous()) return false;
    QWidget* top = widgetOfWindow(window);
    if (!top) return false;
    QWidget* target = targetOf(top, e);
    if (!gateActive() && !openingWindow(anchorOf(target))) return false;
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
    const bool press = e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick;
    QPointF global;
    if (auto* pe = dynamic_cast<QSinglePointEvent*>(e)) global = pe->globalPosition();
    hold(keyEvent(e) ? Kind::Key : Kind::Pointer, anchorOf(target), replayOf(QPointer<QWindow>(window), e), false, press,
         global);
    return true;
  }

  // A window manager's close reaches the widget itself, spontaneous (the program's own close()
  // does not); text from an input method goes to the focus widget directly.
  static bool widgetEvent(QWidget* widget, QEvent* e) {
    const bool close = e->type() == QEvent::Close && e->spontaneous();
    if (!close && e->type() != QEvent::InputMethod) return false;
    if (deliveryDepth() >= 0 && pump::depth() <= deliveryDepth()) return false;
    QWidget* window = anchorOf(widget);
    if (close && openingWindow(window)) return false;  // closing it ends its opening at once
    if (!gateActive() && !openingWindow(window)) return false;
    if (!holdsBack(widget)) return false;
    if (close) {
      // Refused for now; it closes at its turn what it would have closed then: the window active
      // then when it was given to the active one (Alt+F4), else its own window. A modal window
      // that blocks that window drops it.
      e->ignore();
      hold(Kind::Close, window, [](const Held& h) {
        QWidget* to = targetAtTurn(h, cause());
        if (to && to->isVisible() && !blocked(to)) to->close();
      }, window == QApplication::activeWindow());
      return true;
    }
    std::shared_ptr<QEvent> copy(e->clone());
    hold(Kind::Key, window, [copy](const Held& h) {
      QWidget* to = activeAtTurn(h, cause());
      if (!to || blocked(to)) return;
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
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, activationChanged);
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

void opening(QWidget* window, bool opening) {
  installGates();
  if (!window) return;
  window->setProperty(kOpening, opening);
  if (!opening && heldInputCount() > 0) wake();
}

std::shared_ptr<void> openingUntilDone(QWidget* window) {
  struct Mark {
    explicit Mark(QWidget* w) : window(w) { opening(w, true); }
    ~Mark() {
      if (window) opening(window, false);
    }
    QPointer<QWidget> window;
  };
  return std::make_shared<Mark>(window);
}

void bringToFront(QWidget* window) {
  installGates();
  if (!window) return;
  becomesActive(window, cause());
  expectActivation(window->windowHandle());
  window->raise();
  window->activateWindow();
}

void deleteWhenIdle(QWidget* window) {
  if (!window) return;
  installGates();
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  deleteLaterWhenIdle(window);
}

}  // namespace velkor::exchange
