#include "comm/InputGate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPointingDevice>
#include <QSet>
#include <QStyleHints>
#include <QTabletEvent>
#include <QTimer>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <private/qwindow_p.h>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "comm/dlg_comm.h"
#include "platform/msgbox.h"
#include "platform/pump.h"
#include "station/Exchange.h"
#include "station/Progress.h"

QWidgetData* qt_qwidget_data(QWidget* widget);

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

bool popup(const QWidget* w) { return w && w->windowType() == Qt::Popup; }
bool popupOrTip(const QWidget* w) { return w && (w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip); }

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

// ---- the windows, in the order of the user's actions ----------------------------------------------
//
// While actions wait, the gate keeps what the window system would have shown had each taken effect
// as it was given: when each window came up and went, and which came to the front (shown, clicked,
// made active) in that order. Each action is placed after the actions given before it (its order);
// what a held action or a step does is placed at that action's or step's place (cause()), anything
// else after everything given so far. At its turn an action sees what was placed before it.

constexpr quint64 kOpen = std::numeric_limits<quint64>::max();

// One showing of a window, from its coming up to its going.
struct Life {
  QPointer<QWidget> window;
  quint64 shownAt = 0;       // its place (0: up since before anything now held)
  quint64 closedAt = kOpen;  // the place at which it went
  QRect geometry;            // where it was when it went
  quint64 givenRaise = 0;    // the last held click or activation given to it (the window manager raised it then)

  bool up() const { return closedAt == kOpen && window && window->isVisible() && !window->isMinimized(); }
  // Gone by the turn of the `order`-th action, in that order: the window system had moved on.
  bool goneBefore(quint64 order) const { return closedAt < order; }
  bool covers(QPoint global) const { return (up() ? window->frameGeometry() : geometry).contains(global); }
};
using LifeRef = std::shared_ptr<Life>;

std::vector<std::weak_ptr<Life>>& lives() {
  static std::vector<std::weak_ptr<Life>> v;
  return v;
}

// The current showing of `w` (one up since before anything held, if none is noted; a window not
// shown has none, and is taken as gone).
LifeRef lifeOf(QWidget* w) {
  auto& v = lives();
  v.erase(std::remove_if(v.begin(), v.end(), [](const std::weak_ptr<Life>& l) { return l.expired(); }), v.end());
  for (const auto& weak : v)
    if (LifeRef l = weak.lock(); l && l->window == w && l->closedAt == kOpen) return l;
  auto l = std::make_shared<Life>();
  l->window = w;
  if (!w || !w->isVisible()) {
    l->closedAt = 0;
    return l;
  }
  v.push_back(l);
  return l;
}

// A window came to the front: shown, clicked, or made active. Kept in the order of the places,
// then as it happened.
struct Front {
  LifeRef life;
  quint64 place = 0;
  quint64 seq = 0;        // counts what came to the front, as it happened
  bool activates = true;  // it became the active window (not a menu or list)
  // It came up, or the program raised it: over what lay there before. (A window the user clicked or
  // made active the window manager raised as the user did it, before anything given after it.)
  bool raises = false;
  bool byUser = false;  // the user made it active, or clicked it, where it lay as given
};
std::vector<Front>& fronts() {
  static std::vector<Front> v;
  return v;
}
quint64 frontSeq = 0;

// Without held actions only the order of the windows on screen matters: each open window's last
// coming to the front is kept, so that what lies below a window that goes is known.
void keepStackingOnly() {
  auto& v = fronts();
  std::vector<Front> kept;
  for (auto it = v.rbegin(); it != v.rend(); ++it) {
    const bool seen = std::any_of(kept.begin(), kept.end(), [&](const Front& f) { return f.life == it->life; });
    if (!seen && it->life->closedAt == kOpen && it->life->window) kept.push_back(*it);
  }
  v.assign(kept.rbegin(), kept.rend());
}

void noteFront(LifeRef life, quint64 place, bool activates, bool raises = false, bool byUser = false) {
  // Only held actions look back on how the windows came to the front.
  if (heldInputCount() == 0 && !acting()) keepStackingOnly();
  auto& v = fronts();
  const auto at = std::upper_bound(v.begin(), v.end(), place, [](quint64 p, const Front& f) { return p < f.place; });
  v.insert(at, Front{std::move(life), place, ++frontSeq, activates, raises, byUser});
}

void noteFront(QWidget* w, quint64 place, bool activates, bool raises = false, bool byUser = false) {
  if (!w || w->windowType() == Qt::ToolTip) return;
  noteFront(lifeOf(w), place, activates && !popup(w), raises, byUser);
}

// The place at which `w` came up (0: before anything now held).
quint64 placeOf(QWidget* w) { return w ? lifeOf(w)->shownAt : 0; }

// ---- activation -----------------------------------------------------------------------------------
//
// The gate's order runs ahead of the window system's while actions wait; at each turn the window
// system is made to agree.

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

// Whether the window system's activation of `w` is one the program asked for (it is forgotten then),
// or one it passed through before such a request took effect (the window a closing menu gives the
// focus back to, reported just before the dialog that the menu's command opened): the program's
// requests are reported in the order made, after what came before them.
bool expected(QWindow* w) {
  auto& v = expectedActivations();
  v.erase(std::remove_if(v.begin(), v.end(), [](const Expected& e) { return !e.window || e.since.elapsed() > kExpectedMs; }),
          v.end());
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it->window == w) {
      v.erase(it);
      return true;
    }
  return !v.empty();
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
  // The window system hands the focus of a window that a modal one blocks to the modal window.
  if (blocked(top)) top = activeModal();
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
  Close,     // the window manager's close: Alt+F4 to the active window, the close box to its own
  Activate,  // the user made another window active (through the window manager)
  Request,   // a request from outside (the sibling program's), carried out in its place (inTurn)
};

// A mouse event as it came, to be made anew when delivered: Qt's pointer events share their point
// with the device's current one, which every later event moves, so a copy would not keep it.
struct HeldMouse {
  QEvent::Type type = QEvent::None;
  Qt::MouseButton button = Qt::NoButton;
  Qt::MouseButtons buttons;
  Qt::KeyboardModifiers modifiers;
  const QPointingDevice* device = nullptr;
  quint64 timestamp = 0;
  bool partOfDoubleClick = false;  // the second press of a double click
};

// An action as plain data: what it is, the window the window system gave it to, where, and when.
struct Held {
  Kind kind = Kind::Key;
  LifeRef given;             // the window it was given to (a menu or list itself, not its window)
  QPointer<QWidget> anchor;  // the window it belongs to (a menu's or list's: the one it opened from)
  QPointF global;            // a pointer's place on the screen
  quint64 seq = 0;           // what had come to the front when it was given
  bool toActive = false;     // a close given to the window active then (Alt+F4), not its close box
  std::shared_ptr<QEvent> event;  // a key, input-method text or wheel turn (their copies keep their data)
  std::shared_ptr<HeldMouse> mouse;
  QPointer<QObject> owner;        // a request's: it goes with it
  std::function<void()> request;
  qint64 heldAt = 0;  // when it was held (clock())
  quint64 givenRaisedAt = 0;  // a pointer's: `given`'s givenRaise as it was given

  bool followsPress() const {
    return mouse && (mouse->type == QEvent::MouseButtonRelease || mouse->type == QEvent::MouseMove);
  }
  bool press() const {
    return mouse && (mouse->type == QEvent::MouseButtonPress || mouse->type == QEvent::MouseButtonDblClick);
  }
};
// An activation reported this shortly before a press on the same window came with the click.
constexpr qint64 kWithClickMs = 20;
const QElapsedTimer& clock() {
  static const QElapsedTimer t = [] {
    QElapsedTimer e;
    e.start();
    return e;
  }();
  return t;
}

std::map<quint64, Held>& heldActions() {
  static std::map<quint64, Held> m;
  return m;
}
std::weak_ptr<HeldMouse> lastHeldPress;

// The window the last delivered held press went to: the window system sends the rest of that
// gesture there (its pointer grab), wherever the pointer is.
struct {
  bool open = false;
  QPointer<QWidget> to;
} heldGesture;

// The window active as the user gave the actions held so far.
QPointer<QWidget> givenActive;

// ---- where an action goes at its turn ------------------------------------------------------------
//
// Decided once, by resolve(), when the queue asks whether the action may go; the delivery sends it
// there and nowhere else.

struct Decision {
  Turn turn = Turn::Go;
  QPointer<QWidget> to;  // the window it goes to; nullptr: nowhere
};

QWidget* upOrNull(const Life& l) { return l.up() ? l.window.data() : nullptr; }

// The window active for the `order`-th action: the last one made active before it that had not
// gone by then. One that went only after the action was given (a window closed at once while the
// action waited) would have taken it: it goes nowhere.
QWidget* activeAt(quint64 order, const Held& h) {
  const auto& v = fronts();
  for (auto it = v.rbegin(); it != v.rend(); ++it) {
    if (!it->activates || it->place >= order || it->life->goneBefore(order)) continue;
    return upOrNull(*it->life);
  }
  return h.given->goneBefore(order) ? nullptr : upOrNull(*h.given);
}

// What lies under the pointer for the `order`-th action once the window it was given to has gone
// before its turn: the window last come to the front there by then.
QWidget* below(quint64 order, const Held& h) {
  const QPoint at = h.global.toPoint();
  const auto& v = fronts();
  for (auto it = v.rbegin(); it != v.rend(); ++it) {
    const Life& l = *it->life;
    if (it->place >= order || it->life == h.given || l.goneBefore(order) || !l.covers(at)) continue;
    return upOrNull(l);
  }
  QWidget* under = QApplication::topLevelAt(at);
  return under && under->windowHandle() && lifeOf(under)->shownAt < order ? under : nullptr;
}

// The window under the pointer for the `order`-th action. The window system gave it to the window
// on top there as it was given (`given`); what has come up over that spot since, or was raised there
// by the program, for input given before it (a window or menu that input opened), lies over it
// unless `given` came to the front after that (the user clicked it again). Of those, the one that
// came to the front last in the order of the actions.
QWidget* landingAt(quint64 order, const Held& h) {
  const QPoint at = h.global.toPoint();
  const auto& v = fronts();
  // When a window last came to the front before the action's turn: (place, as it happened).
  // A window the user made active was raised at once, as it was given: the action still went to
  // `given`, which lay over it there, unless `given` was raised only by a later action that went
  // elsewhere at its turn. Such a raise puts it over `given` no more than it did then.
  const auto overGiven = [&](const Front& f) { return !f.byUser || f.place < h.givenRaisedAt; };
  auto lastFront = [&](const LifeRef& life, bool covering) {
    std::pair<quint64, quint64> last{0, 0};
    for (const Front& f : v)
      if (f.life == life && f.place < order && (!covering || overGiven(f)))
        last = std::max(last, std::pair{f.place, f.seq});
    return last;
  };
  LifeRef top;
  std::pair<quint64, quint64> topFront{0, 0};
  if (!h.given->goneBefore(order)) {
    top = h.given;
    topFront = lastFront(h.given, false);
  }
  for (const Front& f : v) {
    if (!f.raises || f.seq <= h.seq || f.place >= order || f.life == top || f.life->goneBefore(order) ||
        !f.life->covers(at))
      continue;
    if (!overGiven(f)) continue;
    const auto front = lastFront(f.life, true);
    if (!top || front > topFront) {
      top = f.life;
      topFront = front;
    }
  }
  if (top) return upOrNull(*top);
  return below(order, h);  // the window it was given to went before its turn
}

// A text field takes a press soon after a double click on the same spot for a third click, by the
// clock, each field by its own. Held presses come through faster than they were given: one given
// later than that after the double click there waits until as long has passed since that double
// click took effect.
struct DoubleClickDone {
  qint64 givenAt = -1;  // clock() when the double click was given
  QPointF global;       // where
  QElapsedTimer since;  // from when it took effect
};
std::deque<DoubleClickDone> recentDoubleClicks;
QTimer* thirdClickTimer = nullptr;

qint64 thirdClickSpan() {
  // The field's own timer may come up to 5% late (a coarse timer): ours comes after it.
  const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  return interval + interval / 20 + 10;
}

void noteDoubleClick(qint64 givenAt, QPointF global) {
  while (!recentDoubleClicks.empty() && recentDoubleClicks.front().since.elapsed() >= thirdClickSpan())
    recentDoubleClicks.pop_front();
  DoubleClickDone d{givenAt, global, {}};
  d.since.start();
  recentDoubleClicks.push_back(d);
}

bool thirdClickTooSoon(const Held& h) {
  if (!h.press() || h.mouse->partOfDoubleClick) return false;
  const int near = QGuiApplication::styleHints()->startDragDistance();
  auto it = std::find_if(recentDoubleClicks.rbegin(), recentDoubleClicks.rend(), [&](const DoubleClickDone& d) {
    return (h.global - d.global).manhattanLength() < near;
  });
  if (it == recentDoubleClicks.rend()) return false;
  const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  if (h.heldAt - it->givenAt < interval) return false;  // a third click as it was given
  const qint64 left = thirdClickSpan() - it->since.elapsed();
  if (left <= 0) return false;
  if (!thirdClickTimer) {
    thirdClickTimer = new QTimer(QCoreApplication::instance());
    thirdClickTimer->setSingleShot(true);
    thirdClickTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(thirdClickTimer, &QTimer::timeout, [] { wake(); });
  }
  if (!thirdClickTimer->isActive()) thirdClickTimer->start(int(left) + 1);
  return true;
}

Decision resolve(quint64 order, const Held& h, bool showing) {
  if (activationPending() && !mouseGestureOpen) return {Turn::Wait, {}};
  if (h.kind == Kind::Pointer && h.mouse && thirdClickTooSoon(h)) return {Turn::Wait, {}};
  QWidget* to = nullptr;
  switch (h.kind) {
    case Kind::Key: to = activeAt(order, h); break;
    case Kind::Close:
      // A click on a close box while a menu or list is open goes to that (it closes), not to the
      // window manager.
      if (!h.toActive && activePopup()) return {Turn::Go, activePopup()};
      to = h.toActive ? activeAt(order, h) : upOrNull(*h.given);
      break;
    case Kind::Activate: to = upOrNull(*h.given); break;
    case Kind::Request:
      // After what input given before it brought (a window it opens under a modal window comes to
      // the front once that has gone).
      return {Turn::Go, {}};
    case Kind::Pointer:
      if (h.followsPress()) to = heldGesture.open ? heldGesture.to.data() : upOrNull(*h.given);
      else if (QWidget* open = activePopup()) to = open;  // an open menu or list holds the pointer
      else to = landingAt(order, h);
      break;
  }
  if (!to || !to->isVisible()) return {Turn::Go, {}};  // it goes nowhere
  QWidget* modal = activeModal();
  if (modal && !belongsTo(to, modal)) {
    // A modal window that came up after it was given is waited for. One that came up for earlier
    // input blocks it: the window system drops it, but a window the user makes active is so even
    // then (the modal window keeps the keys).
    if (placeOf(modal) >= order) return {Turn::WaitForModal, {}};
    return {Turn::Go, h.kind == Kind::Activate ? to : nullptr};
  }
  // A window that is disabled (while a dialog that disables every other window is up) takes
  // nothing, as one that a modal window blocks.
  // A press there still makes it active, as the window manager does.
  if (!anchorOf(to)->isEnabled() && h.kind != Kind::Activate && h.kind != Kind::Close && !h.press())
    return {Turn::Go, {}};
  // A window still opening takes its input once it is open; its close ends the opening.
  if (openingWindow(anchorOf(to)) && (h.kind == Kind::Key || h.kind == Kind::Pointer)) return {Turn::Wait, {}};
  // A press on a disabled window or on a window's frame only makes the window active (the window
  // manager's doing): no handler of the window runs.
  const bool activatesOnly =
      h.press() && (!anchorOf(to)->isEnabled() || (!to->geometry().contains(h.global.toPoint()) && !popup(to)));
  if (showing && h.kind != Kind::Activate && h.kind != Kind::Close && !activatesOnly) {
    // A step or delivered input is up: only a window it opened, or a menu of it, takes input now
    // (an activation runs no handler of the window, and goes on).
    QWidget* open = activePopup();
    const bool ownLoop = (modal && belongsTo(to, modal)) || (open && anchorOf(open) == anchorOf(to)) ||
                         placeOf(anchorOf(to)) >= cause();
    if (!ownLoop) return {Turn::Wait, {}};
  }
  return {Turn::Go, to};
}

// The decision for the action about to be carried out: the queue asks, then delivers at once.
struct {
  quint64 order = 0;
  Decision decision;
} decided;

Turn actionMayGo(quint64 order, bool showing) {
  const auto it = heldActions().find(order);
  if (it == heldActions().end()) return Turn::Go;
  decided = {order, resolve(order, it->second, showing)};
  return decided.decision.turn;
}

// ---- carrying an action out ---------------------------------------------------------------------

// The second press of a double click, marked as the window system marks it: the window takes it
// for the press of what follows (the double click and its release) without passing it on.
struct DoubleClickPress : QMouseEvent {
  using QMouseEvent::QMouseEvent;
  DoubleClickPress& marked() {
    m_doubleClick = true;
    return *this;
  }
};

// A wheel turn goes to the widget under the pointer and on up to its parents until one takes it,
// as Qt passes on the window system's own. (Qt passes a sent copy to the first widget only: a
// field inside a combo box would swallow it.)
void deliverWheel(QWidget* top, QPointF globalPos, const QWheelEvent& as) {
  QWidget* root = top;
  QWidget* open = activePopup();
  if (open) root = open;  // an open popup takes the wheel alone
  const QPoint pos = root->mapFromGlobal(globalPos).toPoint();
  QWidget* w = root->childAt(pos);
  if (!w) w = root;
  QPoint at = w->mapFrom(root, pos);
  // The wheel gives the focus to what takes it by the wheel, as Qt does with the window system's own.
  for (QWidget* f = w; f; f = f->parentWidget()) {
    QWidget* proxy = f->focusProxy() ? f->focusProxy() : f;
    if (f->isEnabled() && (f->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus &&
        (proxy->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) {
      f->setFocus(Qt::MouseFocusReason);
      break;
    }
    if (f->isWindow() || proxy->hasFocus()) break;
  }
  for (; w; w = w->parentWidget()) {
    QWheelEvent ev(at, globalPos, as.pixelDelta(), as.angleDelta(), as.buttons(), as.modifiers(), as.phase(), as.inverted(),
                   as.source(), as.pointingDevice());
    ev.setTimestamp(as.timestamp());
    QCoreApplication::sendEvent(w, &ev);
    if (ev.isAccepted() || w->isWindow() || w->testAttribute(Qt::WA_NoMousePropagation)) break;
    at += w->pos();
  }
}

void deliverPointer(quint64 order, const Held& h, QWidget* to) {
  if (h.kind == Kind::Pointer && h.event) {  // the wheel
    if (to) deliverWheel(to, h.global, static_cast<const QWheelEvent&>(*h.event));
    return;
  }
  const HeldMouse& m = *h.mouse;
  mouseGestureOpen = m.buttons != Qt::NoButton;
  if (h.press()) heldGesture = {true, to};
  else if (m.buttons == Qt::NoButton) heldGesture = {false, nullptr};
  if (!to) return;
  QWindow* win = to->windowHandle();
  if (!win) return;
  const QPoint at = h.global.toPoint();
  if (h.press()) {
    // A click makes its window the front and active one (the window manager's doing); one on the
    // frame does only that.
    noteFront(to, order, true, false, h.given && h.given->window == to);
    activateFor(to);
    if ((!to->geometry().contains(at) && !popup(to)) || !anchorOf(to)->isEnabled()) {
      heldGesture = {true, nullptr};
      return;
    }
  }
  const QPointF local = win->mapFromGlobal(h.global);
  if (h.press() && !m.partOfDoubleClick) {
    // The pointer came to the spot before the press; what lies there now sees it come, as the
    // window system's motion would have shown it (a list takes the entry under it).
    QMouseEvent move(QEvent::MouseMove, local, local, h.global, Qt::NoButton, Qt::NoButton, m.modifiers, m.device);
    move.setTimestamp(m.timestamp);
    QCoreApplication::sendEvent(win, &move);
  }
  DoubleClickPress ev(m.type, local, local, h.global, m.button, m.buttons, m.modifiers, m.device);
  if (m.partOfDoubleClick) {
    ev.marked();
    noteDoubleClick(h.heldAt, h.global);
  }
  ev.setTimestamp(m.timestamp);
  QCoreApplication::sendEvent(win, &ev);
}

// The user activated a window that has gone by its turn: it had taken the activation, and given it
// back when it went, as the window system does: the active window loses the focus and gets it back.
void activationLost() {
  QWidget* active = QApplication::activeWindow();
  if (!active) return;
  QPointer<QWidget> keep(active);
  QApplication::setActiveWindow(nullptr);
  if (keep && keep->isVisible()) QApplication::setActiveWindow(keep);
}

// Carries out the `order`-th action where its decision sends it.
void deliverHeld(quint64 order) {
  const auto it = heldActions().find(order);
  if (it == heldActions().end()) return;
  const Held h = it->second;
  heldActions().erase(it);
  const Decision d = decided.order == order ? decided.decision : resolve(order, h, false);
  decided = {};
  QWidget* to = d.to.data();
  switch (h.kind) {
    case Kind::Key:
      if (!to) return;
      if (h.event->type() == QEvent::InputMethod) {
        QCoreApplication::sendEvent(to->focusWidget() ? to->focusWidget() : to, h.event.get());
        return;
      }
      if (h.event->type() == QEvent::KeyPress) activateFor(to);
      if (to->windowHandle()) QCoreApplication::sendEvent(to->windowHandle(), h.event.get());
      return;
    case Kind::Close:
      if (to) to->close();
      return;
    case Kind::Activate:
      // Active from here on, also when it has gone since (what was given to it went with it); the
      // window manager raises it too.
      noteFront(h.given, order, true, true, true);
      if (!to) activationLost();
      else activateFor(to);  // also under a modal window, which keeps the keys (Qt drops them)
      return;
    case Kind::Pointer:
      deliverPointer(order, h, to);
      return;
    case Kind::Request:
      if (h.owner) h.request();
      return;
  }
}

// ---- holding --------------------------------------------------------------------------------------

// Input given earlier still waits, so that what is given now must wait behind it: any held action,
// but those that wait for a modal window up now when `window` belongs to it; for a window that
// queues its own work, the actions given to it (not its activation: a cab keeps answering).
bool earlierInputWaits(const QWidget* window) {
  if (heldInputCount() == 0) return false;
  if (ownWindow(window)) {
    for (const auto& [order, h] : heldActions())
      if (h.anchor == window && (h.kind == Kind::Key || h.kind == Kind::Pointer || h.kind == Kind::Close)) return true;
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
  // was given earlier; in a window still opening, whose own input waits for it, "Schließen" ends
  // the opening at once.
  if ((!earlier || openingWindow(window)) && ownControl(target, window)) return false;
  if (earlier || openingWindow(window)) return true;
  if (ownWindow(window) || !insideWait()) return false;
  // A modal window that came up after the exchange began is its own question or a breach: its
  // input is never held back, or nothing could close it.
  QWidget* modal = activeModal();
  if (modal && modal != modalAtStart && belongsTo(target, modal)) return false;
  return true;
}

// Holds an action; a key or Alt+F4 given to another window than the one active as the actions so
// far were given comes after that window was made active (the window system did so first).
// What is held from now on starts from the windows as they are.
void startHolding() {
  if (heldInputCount() > 0) return;
  keepStackingOnly();
  QWidget* active = QApplication::activeWindow();
  if (active) noteFront(active, lastGiven(), true);
  givenActive = active;
}

void hold(Held h) {
  if (h.kind != Kind::Activate) showBusy(h.anchor);
  startHolding();
  h.heldAt = clock().elapsed();
  if (h.press() && !h.mouse->partOfDoubleClick && !heldActions().empty()) {
    // The window manager makes a clicked window active just before the click reaches it: that
    // activation is the click's own, and goes where the click goes at its turn.
    const auto last = std::prev(heldActions().end());
    if (last->second.kind == Kind::Activate && last->second.anchor == h.anchor &&
        h.heldAt - last->second.heldAt < kWithClickMs) {
      if (last->second.given) last->second.given->givenRaise = last->second.givenRaisedAt;
      heldActions().erase(last);
    }
  }
  if ((h.kind == Kind::Key || (h.kind == Kind::Close && h.toActive)) && h.anchor && h.anchor != givenActive) {
    Held a;
    a.kind = Kind::Activate;
    a.given = lifeOf(h.anchor);
    a.anchor = h.anchor;
    hold(a);
  }
  h.seq = frontSeq;
  if (h.given) h.givenRaisedAt = h.given->givenRaise;
  const quint64 order = holdInput([] { deliverHeld(cause()); });
  if (h.given && (h.kind == Kind::Activate || h.press())) h.given->givenRaise = order;
  if (h.kind == Kind::Activate || h.press()) givenActive = h.anchor;
  heldActions()[order] = std::move(h);
}

// Notes a window coming up. One that is activated as it comes up is the active one from its place
// on; the window system will report it so. What was given after an action that opened it waits for
// that.
void noteShown(QWidget* w) {
  if (!w->isWindow() || w->windowType() == Qt::ToolTip) return;
  for (const auto& weak : lives())
    if (LifeRef l = weak.lock(); l && l->window == w && l->closedAt == kOpen) return;  // shown again as it was
  LifeRef l = lifeOf(w);
  l->shownAt = cause();
  // A window that comes up under a modal window does not become active, and the window manager
  // puts it below the program's windows: the modal one keeps the keys (the window is brought to the
  // front once that has gone). A modal one comes up over it (as it is shown, it is not yet the
  // active modal window).
  const bool underModal = !popup(w) && !w->isModal() && blocked(w);
  const bool activates = !popup(w) && !w->testAttribute(Qt::WA_ShowWithoutActivating) &&
                         w->windowType() != Qt::SplashScreen && !underModal;
  noteFront(w, cause(), activates, !underModal);
  if (!activates) return;
  expectActivation(w->windowHandle());
  if (acting()) awaitActivation(w->windowHandle());
}

// Notes a window going, where it was then.
void noteHidden(QWidget* w) {
  if (!w->isWindow() || w->isVisible()) return;
  for (const auto& weak : lives())
    if (LifeRef l = weak.lock(); l && l->window == w && l->closedAt == kOpen) {
      l->closedAt = cause();
      l->geometry = w->frameGeometry();
    }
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
    if (top != givenActive) {
      Held a;
      a.kind = Kind::Activate;
      a.given = lifeOf(top);
      a.anchor = top;
      hold(a);
    }
    return;
  }
  noteFront(top, cause(), true);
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
    if (heldInputCount() == 0) {
      mouseGestureOpen = false;
      heldGesture = {false, nullptr};
    }
    restoreCursor();
  }
  bool gestureOpen() const override { return mouseGestureOpen; }
  void forget() override {
    heldActions().clear();
    fronts().clear();
    lives().clear();
    expectedActivations().clear();
    givenActive = nullptr;
    heldGesture = {false, nullptr};
    decided = {};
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
      return true;
    case QEvent::MouseMove:  // a drag; a bare move changes nothing
      return static_cast<const QMouseEvent*>(e)->buttons() != Qt::NoButton;
    default:
      return false;
  }
}

bool touchOrPen(const QEvent* e) {
  switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
      return true;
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
    if (QWidget* open = activePopup()) return open->focusWidget() ? open->focusWidget() : open;
    return top->focusWidget() ? top->focusWidget() : top;
  }
  if (QWidget* open = activePopup()) return open;
  if (QWidget* grabber = QWidget::mouseGrabber()) return grabber;
  if (auto* me = dynamic_cast<QSinglePointEvent*>(e))
    if (QWidget* child = top->childAt(me->position().toPoint())) return child;
  return top;
}

bool gateActive() { return heldInputCount() > 0 || insideWait(); }

// Touch and pen points cannot be kept for later: a touch or stroke that begins on a waiting window
// is ignored, as a window under a modal dialog ignores it. The rest of one follows its beginning:
// ignored with it, or delivered as it comes when its beginning was (Qt then makes the mouse events
// it stands for, and those are held as any other).
QSet<const QPointingDevice*> ignoredStrokes;

bool touchOrPenHeld(QWidget* top, QEvent* e) {
  const auto* dev = static_cast<QPointerEvent*>(e)->pointingDevice();
  const bool begins = e->type() == QEvent::TouchBegin || e->type() == QEvent::TabletPress;
  const bool ends = e->type() == QEvent::TouchEnd || e->type() == QEvent::TouchCancel || e->type() == QEvent::TabletRelease;
  if (!begins) {
    const bool ignored = ignoredStrokes.contains(dev);
    if (ends) ignoredStrokes.remove(dev);
    if (ignored) e->accept();
    return ignored;
  }
  QWidget* target = targetOf(top, e);
  const bool ignore = (gateActive() || openingWindow(anchorOf(target))) && holdsBack(target);
  if (!ignore) {
    ignoredStrokes.remove(dev);
    return false;
  }
  ignoredStrokes.insert(dev);
  e->accept();
  return true;
}

class InputGate : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* o, QEvent* e) override {
    switch (e->type()) {
      case QEvent::WindowUnblocked:
        // A modal window has gone: input that waited for it may go on.
        if (heldInputCount() > 0) wake();
        return false;
      case QEvent::Show:
        if (o->isWidgetType()) noteShown(static_cast<QWidget*>(o));
        return false;
      case QEvent::Hide:
        if (o->isWidgetType()) noteHidden(static_cast<QWidget*>(o));
        return false;
      default:
        break;
    }
    if (o->isWindowType()) return windowEvent(static_cast<QWindow*>(o), e);
    if (o->isWidgetType()) return widgetEvent(static_cast<QWidget*>(o), e);
    return false;
  }

 private:
  // What the window system gives a window. Delivered held events come back non-spontaneous.
  static bool windowEvent(QWindow* window, QEvent* e) {
    if (e->type() == QEvent::Close) return closeRequest(window, static_cast<QCloseEvent*>(e));
    if (!e->spontaneous()) return false;
    QWidget* top = widgetOfWindow(window);
    if (!top) return false;
    if (touchOrPen(e)) return touchOrPenHeld(top, e);
    if (!windowInput(e)) return false;
    QWidget* target = targetOf(top, e);
    if (!gateActive() && !openingWindow(anchorOf(target))) return false;
    if (!holdsBack(target)) return false;
    if (e->type() == QEvent::ShortcutOverride) {
      // The key must not fire a shortcut now; it is held next, and tries them when delivered.
      e->accept();
      return true;
    }
    Held h;
    h.kind = keyEvent(e) ? Kind::Key : Kind::Pointer;
    h.given = lifeOf(top);
    h.anchor = anchorOf(target);
    if (auto* pe = dynamic_cast<QSinglePointEvent*>(e)) h.global = pe->globalPosition();
    if (auto* me = dynamic_cast<QMouseEvent*>(e)) {
      h.mouse = std::make_shared<HeldMouse>(HeldMouse{e->type(), me->button(), me->buttons(), me->modifiers(),
                                                      me->pointingDevice(), me->timestamp()});
      // A double click comes as press, then double click; Qt passes on the double click alone.
      if (e->type() == QEvent::MouseButtonDblClick)
        if (auto press = lastHeldPress.lock(); press && press->button == me->button()) press->partOfDoubleClick = true;
      lastHeldPress = e->type() == QEvent::MouseButtonPress ? h.mouse : nullptr;
    } else if (auto* we = dynamic_cast<QWheelEvent*>(e)) {
      auto wheel = std::make_shared<QWheelEvent>(we->position(), we->globalPosition(), we->pixelDelta(), we->angleDelta(),
                                                 we->buttons(), we->modifiers(), we->phase(), we->inverted(),
                                                 Qt::MouseEventNotSynthesized, we->pointingDevice());
      wheel->setTimestamp(we->timestamp());
      h.event = wheel;
    } else {
      h.event.reset(e->clone());  // a key carries no shared state: a copy is the event
    }
    hold(std::move(h));
    return true;
  }

  // The window manager's close reaches the window (the program's own close() comes that way too,
  // marked as its own while it runs). A close of a window that a modal window blocks is dropped, as
  // Qt drops it, also while that window's own close runs (its question up): Qt lets it through
  // then and hides the window under its own question.
  static bool closeRequest(QWindow* window, QCloseEvent* e) {
    QWidget* top = widgetOfWindow(window);
    if (!top || !windowManagersClose(window, top)) return false;
    if (openingWindow(top)) return false;  // closing it ends its opening at once
    if ((gateActive() || openingWindow(top)) && holdsBack(top)) {
      // Refused for now; it closes at its turn what it would have closed then. The request does not
      // say whether the close box was clicked or Alt+F4 pressed; the pointer on the window's frame,
      // outside its contents, does: a close box closes its own window, Alt+F4 the one active then.
      e->ignore();
      Held h;
      h.given = lifeOf(top);
      h.anchor = top;
      const QPoint pointer = QCursor::pos();
      const bool onFrame = top->frameGeometry().contains(pointer) && !top->geometry().contains(pointer);
      h.kind = Kind::Close;
      h.toActive = !onFrame && top == QApplication::activeWindow();
      hold(std::move(h));
      return true;
    }
    if (!blocked(top)) return false;
    e->ignore();
    return true;
  }

  // The program's own close() marks the window as closing while its request goes through; a request
  // that comes while that window's close already runs is the window manager's (a close() then
  // returns at once).
  static bool windowManagersClose(QWindow* window, QWidget* top) {
    return !qt_window_private(window)->inClose || qt_qwidget_data(top)->is_closing;
  }

  // Text from an input method goes to the focus widget directly.
  static bool widgetEvent(QWidget* widget, QEvent* e) {
    if (e->type() != QEvent::InputMethod) return false;
    if (deliveryDepth() >= 0 && pump::depth() <= deliveryDepth()) return false;
    QWidget* window = anchorOf(widget);
    if (!gateActive() && !openingWindow(window)) return false;
    if (!holdsBack(widget)) return false;
    Held h;
    h.given = lifeOf(window);
    h.anchor = window;
    h.kind = Kind::Key;
    h.event.reset(e->clone());
    hold(std::move(h));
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

bool isOpening(const QWidget* window) { return openingWindow(window); }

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

namespace {
void toFront(QWidget* window, quint64 place) {
  // A window that a modal one blocks would hand the focus straight back to it: it comes to the
  // front once the modal window has gone.
  if (!window || blocked(window)) return;
  noteFront(window, place, true, true);
  expectActivation(window->windowHandle());
  window->raise();
  window->activateWindow();
}
}  // namespace

void bringToFront(QWidget* window) {
  installGates();
  toFront(window, cause());
}

void bringToFrontSoon(QWidget* window) {
  installGates();
  if (!window) return;
  const quint64 place = cause();
  // Held input given after now waits for it, as it would have come after it without the wait.
  if (heldInputCount() > 0) awaitActivation(window->windowHandle());
  QPointer<QWidget> w(window);
  QTimer::singleShot(0, window, [w, place] { toFront(w, place); });
}

bool inTurn(QObject* owner, std::function<void()> request) {
  installGates();
  if (!owner || !request || (heldInputCount() == 0 && !insideWait())) return false;
  Held h;
  h.kind = Kind::Request;
  h.given = std::make_shared<Life>();
  h.owner = owner;
  h.request = std::move(request);
  hold(std::move(h));
  return true;
}

void deleteWhenIdle(QWidget* window) {
  if (!window) return;
  installGates();
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  deleteLaterWhenIdle(window);
}

}  // namespace velkor::exchange
