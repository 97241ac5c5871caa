#include "comm/InputGate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMoveEvent>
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
#include <map>
#include <memory>
#include <optional>
#include <private/qguiapplication_p.h>
#include <private/qwindow_p.h>
#include <qpa/qwindowsysteminterface.h>
#include <qpa/qwindowsysteminterface_p.h>
#include <vector>

#include "comm/HeldAction.h"
#include "comm/InputTiming.h"
#include "comm/WindowOrder.h"
#include "comm/dlg_comm.h"
#include "platform/msgbox.h"
#include "platform/pump.h"
#include "station/Exchange.h"
#include "station/Progress.h"

QWidgetData* qt_qwidget_data(QWidget* widget);

namespace velkor::exchange {

namespace {

using gate::ActionKind;
using gate::Decision;
using gate::Effect;
using gate::HeldAction;
using gate::LifeId;
using gate::Place;
using gate::WindowId;

constexpr const char* kOwnWork = "velkorQueuesOwnWork";
constexpr const char* kOpening = "velkorOpening";
constexpr const char* kWindowId = "velkorWindowId";

bool widgetsApp() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }
QWidget* activeModal() { return widgetsApp() ? QApplication::activeModalWidget() : nullptr; }
QWidget* activePopup() { return widgetsApp() ? QApplication::activePopupWidget() : nullptr; }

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

// `owner` is (inside) the topmost modal window: what it asks for is that window's own question.
bool insideTopModal(const QObject* owner) {
  QWidget* modal = activeModal();
  if (!modal || !owner) return false;
  for (const QObject* o = owner; o; o = o->parent())
    if (o->isWidgetType()) return belongsTo(static_cast<const QWidget*>(o), modal);
  return false;
}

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

gate::Rect rectOf(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }
gate::Point pointOf(QPointF p) { return {p.toPoint().x(), p.toPoint().y()}; }

// ---- the gate's state -----------------------------------------------------------------------------

// A mouse event as it came, to be made anew when delivered: Qt's pointer events share their point
// with the device's current one, which every later event moves, so a copy would not keep it.
struct HeldMouse {
  QEvent::Type type = QEvent::None;
  Qt::MouseButton button = Qt::NoButton;
  Qt::MouseButtons buttons;
  Qt::KeyboardModifiers modifiers;
  const QPointingDevice* device = nullptr;
  quint64 timestamp = 0;
};

// A held action: the plain data the decision is made from, and what the window system gave.
struct Held {
  HeldAction action;
  QPointF global;                 // a pointer's place on the screen, exactly
  std::shared_ptr<QEvent> event;  // a key, input-method text, wheel turn, move or resize (copies keep their data)
  std::shared_ptr<HeldMouse> mouse;
  QPointer<QObject> owner;  // a request's: it goes with it
  std::function<void()> request;
  Place raisedBefore = 0;   // when the user had last raised `given` before this action
  Place ownActivation = 0;  // a press's: the activation held just before it, which was the click's own
};

// The held event being replayed through the window system's interface: it comes back as the window
// system's own, and goes on.
struct Replay {
  const QWindow* window = nullptr;
  quint64 timestamp = 0;
  bool on = false;
};

// Windows and controls shown with the busy cursor while their input waits (with the cursor of their
// own, if any, to put back). Cabs, panels and the progress dialog keep theirs: they answer.
struct BusyWidget {
  QPointer<QWidget> widget;
  bool hadCursor = false;
  QCursor cursor;
};

struct State {
  gate::WindowOrder windows;
  gate::InputTiming timing{[] {
    static const QElapsedTimer clock = [] {
      QElapsedTimer c;
      c.start();
      return c;
    }();
    return clock.elapsed();
  }};
  std::map<Place, Held> held;
  std::map<LifeId, Place> lastRaise;     // the last held press or activation given to each showing
  WindowId givenActive = 0;              // the window active as the user gave the actions held so far
  std::uint64_t givenActiveSeq = 0;      // the fronts noted when the user made it so
  Place lastPress = 0;                   // the last press held (a double click marks it)
  QPointer<QWidget> modalAtStart;        // the modal window that was up when the outermost hold began
  bool waiting = false;                  // the exchange that holds the link has begun to wait
  std::vector<BusyWidget> busy;
  QSet<const QPointingDevice*> ignoredStrokes;
  Replay replay;
  QTimer* look = nullptr;  // wakes the queue when something that waits by the clock may go
  std::map<WindowId, QPointer<QWidget>> widgets;
};

State& state() {
  static State s;
  return s;
}
gate::WindowOrder& windows() { return state().windows; }
gate::InputTiming& timing() { return state().timing; }

// ---- the windows as the model knows them ----------------------------------------------------------

WindowId idOf(QWidget* w) {
  if (!w) return 0;
  bool ok = false;
  const WindowId known = w->property(kWindowId).toULongLong(&ok);
  if (ok && known) return known;
  static WindowId next = 0;
  const WindowId id = ++next;
  w->setProperty(kWindowId, QVariant::fromValue<qulonglong>(id));
  auto& all = state().widgets;
  if (all.size() % 64 == 63)
    for (auto it = all.begin(); it != all.end();) it = it->second ? std::next(it) : all.erase(it);
  all[id] = w;
  return id;
}

QWidget* widgetOf(WindowId id) {
  const auto it = state().widgets.find(id);
  return it == state().widgets.end() ? nullptr : it->second.data();
}
QWidget* widgetOfLife(LifeId life) { return widgetOf(windows().windowOf(life)); }

gate::Geometry geometryOf(const QWidget* w) { return {rectOf(w->frameGeometry()), rectOf(w->geometry())}; }

gate::WindowFacts factsOf(QWidget* w) {
  gate::WindowFacts f;
  f.belongsTo = w->parentWidget() ? idOf(w->parentWidget()->window()) : 0;
  f.popup = popup(w);
  f.modal = w->isModal();
  f.activates = !f.popup && !w->testAttribute(Qt::WA_ShowWithoutActivating) && w->windowType() != Qt::SplashScreen;
  f.geometry = geometryOf(w);
  return f;
}

// What the model keeps of a window besides its showings, told when the gate first meets it (since
// the last forget()).
WindowId describe(QWidget* w) {
  const WindowId id = idOf(w);
  if (!id || windows().knows(id)) return id;
  windows().setEnabled(id, w->isEnabled());
  windows().setMinimized(id, w->isMinimized());
  if (w->property(kOwnWork).toBool()) windows().setOwnWork(id);
  windows().setOpening(id, w->property(kOpening).toBool());
  return id;
}

// The current showing of `w`: one up since before anything held if none is noted (a window not
// shown has none, and is taken as gone).
LifeId known(QWidget* w) {
  if (!w) return 0;
  const WindowId id = describe(w);
  if (const LifeId life = windows().lifeOf(id)) return life;
  return w->isVisible() ? windows().upAlready(id, factsOf(w)) : 0;
}

bool ownWindow(QWidget* window) { return window && windows().ownWork(describe(window)); }
bool openingWindow(QWidget* window) { return window && windows().opening(describe(window)); }

// Where the windows lie now, as the program has them: the window system may move a window's own
// area within its frame (a frame that comes late) without telling the widget, and a move the user
// made waits for its turn before the widget takes it.
void noteWhereWindowsLie() {
  for (const auto& [id, w] : state().widgets)
    if (w && w->isVisible() && windows().lifeOf(id)) windows().placed(id, geometryOf(w));
}

void noteFront(LifeId life, Place place, bool activates, bool raises = false, bool byUser = false) {
  // Only held actions look back on how the windows came to the front.
  if (heldInputCount() == 0 && !acting()) windows().keepStackingOnly();
  windows().fronted(life, place, activates, raises, byUser);
}

// ---- the clock ------------------------------------------------------------------------------------

// Held input goes on once what waits by the clock may go, should nothing else wake it.
void lookWhenDue() {
  const std::optional<gate::InputTiming::Ms> at = timing().nextLook();
  if (!at || !QCoreApplication::instance()) return;
  State& s = state();
  if (!s.look) {
    s.look = new QTimer(QCoreApplication::instance());
    s.look->setSingleShot(true);
    s.look->setTimerType(Qt::PreciseTimer);
    QObject::connect(s.look, &QTimer::timeout, [] { wake(); });
  }
  s.look->start(int(std::max<gate::InputTiming::Ms>(*at - timing().now(), 0)) + 1);
}

void wakeIfHeld() {
  if (heldInputCount() > 0) wake();
}

// ---- activation -----------------------------------------------------------------------------------
//
// The gate's order runs ahead of the window system's while actions wait; at each turn the window
// system is made to agree.

// The program asks the window system to make `w` active: its report will be the program's doing.
void expect(QWidget* w) {
  const WindowId id = idOf(w);
  if (!id || windows().systemActive() == id) return;
  timing().expectActivation(id, windows().systemActive());
}

// Makes `top` the active window (the window manager's doing for a click or an activation), in the
// window system and in Qt at once; held input given after waits for the window system's report.
void activate(QWidget* top) {
  if (!top || !top->isVisible() || popupOrTip(top) || activePopup()) return;
  if (QApplication::activeWindow() == top) return;
  expect(top);
  top->activateWindow();                                                      // the window system's focus follows
  if (QApplication::activeWindow() != top) QApplication::setActiveWindow(top);  // and Qt's at once
  if (windows().systemActive() != idOf(top)) timing().awaitActivation(idOf(top));
  lookWhenDue();
}

// ---- the busy cursor ------------------------------------------------------------------------------

void restoreCursor() {
  State& s = state();
  if (heldInputCount() > 0 || s.waiting) return;
  for (const BusyWidget& b : s.busy) {
    if (!b.widget) continue;
    if (b.hadCursor) b.widget->setCursor(b.cursor);
    else b.widget->unsetCursor();
  }
  s.busy.clear();
}

void setBusy(QWidget* w) {
  for (const BusyWidget& b : state().busy)
    if (b.widget == w) return;  // its own cursor is noted once
  state().busy.push_back({w, w->testAttribute(Qt::WA_SetCursor), w->cursor()});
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

// ---- carrying a decision out ----------------------------------------------------------------------
//
// The decision says where the action goes and what it does there; this carries it out and nothing
// else. A wheel turn is replayed through the window system's interface, so that Qt routes it as its
// own: to an open menu or list, through a modal window's block, and up the widgets to one that
// takes it. A mouse button's event is given to the window as the window system gave it: Qt's own
// reading of presses has seen each held one already, and would take it again for a double click.

// The second press of a double click, marked as the window system marks it: the window takes it
// for the press of what follows (the double click and its release) without passing it on.
struct DoubleClickPress : QMouseEvent {
  using QMouseEvent::QMouseEvent;
  DoubleClickPress& marked() {
    m_doubleClick = true;
    return *this;
  }
};

class Replaying {
 public:
  Replaying(const QWindow* window, quint64 timestamp)
      : was_(state().replay), sync_(QWindowSystemInterfacePrivate::synchronousWindowSystemEvents) {
    state().replay = {window, timestamp, true};
    QWindowSystemInterfacePrivate::synchronousWindowSystemEvents = true;
  }
  ~Replaying() {
    QWindowSystemInterfacePrivate::synchronousWindowSystemEvents = sync_;
    state().replay = was_;
  }
  Replaying(const Replaying&) = delete;
  Replaying& operator=(const Replaying&) = delete;

 private:
  Replay was_;
  bool sync_;
};

void carryOutPointer(Place order, const Held& h, const Decision& d) {
  const HeldAction& a = h.action;
  QWidget* to = widgetOfLife(d.target);
  QWindow* win = to ? to->windowHandle() : nullptr;
  const QPointF local(d.local.x, d.local.y);
  if (a.wheel) {
    if (d.effect != Effect::Deliver || !win) return;
    const auto& w = static_cast<const QWheelEvent&>(*h.event);
    const Replaying replaying(win, w.timestamp());
    QWindowSystemInterface::handleWheelEvent(win, ulong(w.timestamp()), w.pointingDevice(), local, h.global, w.pixelDelta(),
                                             w.angleDelta(), w.modifiers(), w.phase(), w.source(), w.inverted());
    return;
  }
  const HeldMouse& m = *h.mouse;
  // The window system sends the rest of a press's gesture where the press went (its pointer grab).
  if (a.press) windows().buttonsDown(d.effect == Effect::Deliver ? d.target : 0);
  else if (m.buttons == Qt::NoButton) windows().buttonsUp();
  if (d.effect == Effect::Drop || !win) return;
  if (a.press) {
    // A click makes its window the front and active one (the window manager's doing); one on the
    // frame or on a disabled window does only that.
    noteFront(d.target, order, true, false, windows().windowOf(a.given) == windows().windowOf(d.target));
    activate(to);
    if (d.effect == Effect::ActivateOnly) return;
  }
  if (a.press && !a.doubleClick && m.type == QEvent::MouseButtonPress) {
    // The pointer came to the spot before the press; what lies there now sees it come, as the
    // window system's motion would have shown it (a list takes the entry under it).
    QMouseEvent move(QEvent::MouseMove, local, local, h.global, Qt::NoButton, Qt::NoButton, m.modifiers, m.device);
    move.setTimestamp(m.timestamp);
    QCoreApplication::sendEvent(win, &move);
  }
  DoubleClickPress ev(m.type, local, local, h.global, m.button, m.buttons, m.modifiers, m.device);
  if (a.doubleClick) {
    ev.marked();
    timing().doubleClickTookEffect(a.heldAt, a.at);
  }
  ev.setTimestamp(m.timestamp);
  QCoreApplication::sendEvent(win, &ev);
}

// Carries out the `order`-th action as `d` decided.
void carryOut(Place order, const Decision& d) {
  auto& held = state().held;
  const auto it = held.find(order);
  if (it == held.end()) return;
  const Held h = std::move(it->second);
  held.erase(it);
  QWidget* to = widgetOfLife(d.target);
  switch (h.action.kind) {
    case ActionKind::Key:
      if (d.effect != Effect::Deliver || !to) return;
      if (h.event->type() == QEvent::InputMethod) {
        QCoreApplication::sendEvent(to->focusWidget() ? to->focusWidget() : to, h.event.get());
        return;
      }
      // The window system made the key's window active before the key reached it.
      if (h.event->type() == QEvent::KeyPress) activate(to);
      if (to->windowHandle()) QCoreApplication::sendEvent(to->windowHandle(), h.event.get());
      return;
    case ActionKind::Close:
      if (d.effect == Effect::Close && to) to->close();
      return;
    case ActionKind::Activate:
      if (d.effect == Effect::Drop) return;
      // Active from here on, also when it has gone since (what was given to it went with it); the
      // window manager raises it too. A window that a modal one blocks hands the activation to it:
      // the modal window is the active one then.
      noteFront(d.handBack ? h.action.given : d.target, order, true, true, true);
      if (d.handBack) {
        // The window it went back to loses the focus and gets it back.
        QPointer<QWidget> keep(to);
        if (!keep) return;
        QApplication::setActiveWindow(nullptr);
        if (keep && keep->isVisible()) QApplication::setActiveWindow(keep);
        return;
      }
      activate(to);
      return;
    case ActionKind::Move:
      // The window takes the place the window system gave it.
      if (d.effect == Effect::Deliver && to && to->windowHandle()) QCoreApplication::sendEvent(to->windowHandle(), h.event.get());
      return;
    case ActionKind::Pointer:
      carryOutPointer(order, h, d);
      return;
    case ActionKind::Request:
      if (d.effect == Effect::Run && h.owner) h.request();
      return;
  }
}

// ---- holding --------------------------------------------------------------------------------------

// Input given earlier still waits, so that what is given now must wait behind it: any held action,
// but those that wait for a modal window up now when `window` belongs to it; for a window that
// queues its own work, the actions given to it (not its activation: a cab keeps answering).
bool earlierInputWaits(QWidget* window) {
  if (heldInputCount() == 0) return false;
  if (ownWindow(window)) {
    const WindowId id = idOf(window);
    for (const auto& [order, h] : state().held)
      if (h.action.anchor == id &&
          (h.action.kind == ActionKind::Key || h.action.kind == ActionKind::Pointer || h.action.kind == ActionKind::Close))
        return true;
    return false;
  }
  QWidget* modal = activeModal();
  if (modal && belongsTo(window, modal)) return inputHeldAfter(windows().shownAt(known(modal)));
  return true;
}

// Whether input for `target` waits now (`key`: a key for the control with the focus).
bool holdsBack(QWidget* target, bool key = false) {
  QWidget* window = anchorOf(target);
  if (!window) return false;
  const bool earlier = earlierInputWaits(window);
  // Drive and Switch (and a cab's "Schließen") only queue their work: they wait only behind what
  // was given earlier; in a window still opening, whose own input waits for it, a click on
  // "Schließen" ends the opening at once. A key there is the window's (a panel's output, a cab's
  // function) wherever the focus lies: it waits as the window's other input.
  if (ownControl(target, window) && (openingWindow(window) ? !key : !earlier)) return false;
  if (earlier || openingWindow(window)) return true;
  if (ownWindow(window) || !insideWait()) return false;
  // A modal window that came up after the exchange began is its own question or a breach: its
  // input is never held back, or nothing could close it.
  QWidget* modal = activeModal();
  if (modal && modal != state().modalAtStart && belongsTo(target, modal)) return false;
  return true;
}

// What is held from now on starts from the windows as they are.
void startHolding() {
  if (heldInputCount() > 0) return;
  windows().keepStackingOnly();
  state().lastRaise.clear();
  QWidget* active = QApplication::activeWindow();
  if (active) noteFront(known(active), lastGiven(), true);
  state().givenActive = idOf(active);
  state().givenActiveSeq = windows().frontsSoFar();
}

Held activationOf(QWidget* window) {
  Held a;
  a.action.kind = ActionKind::Activate;
  a.action.given = known(window);
  a.action.anchor = idOf(window);
  return a;
}

// Holds an action; a key or Alt+F4 given to another window than the one active as the actions so
// far were given comes after that window was made active (the window system did so first). Not so
// where the program brought that window to the front since, for what held input did (a box it
// opened, a sibling's cab): the order knows its place, and the key goes to the window active at its
// turn.
void hold(Held h) {
  State& s = state();
  HeldAction& a = h.action;
  if (a.kind != ActionKind::Activate && a.kind != ActionKind::Move) showBusy(widgetOf(a.anchor));
  startHolding();
  a.heldAt = timing().now();
  if ((a.kind == ActionKind::Key || (a.kind == ActionKind::Close && a.toActive)) && a.anchor && a.anchor != s.givenActive &&
      !windows().frontedByProgram(windows().lifeOf(a.anchor), s.givenActiveSeq))
    hold(activationOf(widgetOf(a.anchor)));
  a.seq = windows().frontsSoFar();
  h.raisedBefore = s.lastRaise.count(a.given) ? s.lastRaise[a.given] : 0;
  a.givenRaisedAt = h.raisedBefore;
  if (a.kind == ActionKind::Pointer && a.press && !s.held.empty()) {
    // The window manager makes a clicked window active just before the click reaches it: that
    // activation is the click's own, and goes where the click goes at its turn.
    const auto& [lastOrder, last] = *std::prev(s.held.end());
    if (last.action.kind == ActionKind::Activate && last.action.anchor == a.anchor &&
        timing().withClick(last.action.heldAt, a.heldAt)) {
      h.ownActivation = lastOrder;
      a.givenRaisedAt = last.raisedBefore;
    }
  }
  const Place order = holdInput();
  if (a.kind == ActionKind::Activate || a.press) {
    s.lastRaise[a.given] = order;
    s.givenActive = a.anchor;
    s.givenActiveSeq = windows().frontsSoFar();
  }
  if (a.press) s.lastPress = h.mouse && h.mouse->type == QEvent::MouseButtonPress ? order : 0;
  s.held[order] = std::move(h);
}

// How far the user has moved `window` by moves still held: the window system has it there already,
// the program not yet.
QPoint heldMoveOf(WindowId window) {
  QPoint by;
  for (const auto& [order, h] : state().held)
    if (h.action.kind == ActionKind::Move && h.action.anchor == window && h.event->type() == QEvent::Move) {
      const auto& m = static_cast<const QMoveEvent&>(*h.event);
      by += m.pos() - m.oldPos();
    }
  return by;
}

// A menu, a list or a dialog placed by the screen place of the window it opened from comes up where
// it would have at its turn, before the user's moves of that window still held: the clicks given
// meanwhile were aimed at it there. (A dialog places itself as it is shown, unless the program
// placed it.)
void placeByTurn(QWidget* w) {
  const bool placedByParent = popup(w) || (qobject_cast<QDialog*>(w) && !w->testAttribute(Qt::WA_Moved));
  QWidget* from = popup(w) ? anchorOf(w) : w->parentWidget() ? w->parentWidget()->window() : nullptr;
  if (!placedByParent || !from || heldInputCount() == 0) return;
  if (const QPoint by = heldMoveOf(idOf(from)); !by.isNull()) w->move(w->pos() - by);
}

// Notes a window coming up. One that is activated as it comes up is the active one from its place
// on; the window system will report it so. What was given after an action that opened it waits for
// that.
void noteShown(QWidget* w) {
  if (!w->isWindow() || w->windowType() == Qt::ToolTip) return;
  if (popup(w)) placeByTurn(w);
  const WindowId id = describe(w);
  if (windows().lifeOf(id)) return;  // shown again as it was
  if (heldInputCount() == 0 && !acting()) windows().keepStackingOnly();
  bool activates = false;
  windows().shown(id, factsOf(w), cause(), &activates);
  if (!activates) return;
  expect(w);
  if (acting()) {
    timing().awaitActivation(id);
    lookWhenDue();
  }
}

// Notes a window going, where it was then.
void noteHidden(QWidget* w) {
  if (!w->isWindow() || w->isVisible()) return;
  windows().hidden(idOf(w), cause());
}

// The window system made a window active. Where the program asked for it, nothing more; where the
// user chose it through the window manager during a wait, after input that still waits, it takes
// effect at its turn; otherwise it is active from now on.
void activationChanged(QWindow* now) {
  QWidget* top = widgetOfWindow(now);
  if (top && popupOrTip(top)) {
    wakeIfHeld();
    return;
  }
  const WindowId id = top ? describe(top) : 0;
  windows().systemActivated(id);
  if (!top || timing().expected(id)) {
    wakeIfHeld();
    return;
  }
  if (insideWait() && heldInputCount() > 0) {
    // The report of what a click held last did (the window system may report it after the click)
    // changes nothing.
    if (id != state().givenActive) hold(activationOf(top));
    return;
  }
  noteFront(known(top), cause(), true);
  wakeIfHeld();
}

// The windows as the exchange queue sees them.
class QueueWindows : public Windows {
 public:
  bool modalUp() const override { return activeModal() != nullptr; }
  bool insideTopModal(const QObject* owner) const override { return exchange::insideTopModal(owner); }
  InputTurn inputTurn(quint64 order, bool showing) override {
    auto& held = state().held;
    const auto it = held.find(order);
    if (it == held.end()) return {Turn::Go, {}};
    HeldAction a = it->second.action;
    noteWhereWindowsLie();
    // The activation a press held right after it named as its own.
    if (const auto next = held.upper_bound(order); next != held.end() && next->second.ownActivation == order)
      a.withClick = true;
    const Decision d = gate::resolve(windows(), timing(), a, {order, cause(), showing});
    lookWhenDue();
    switch (d.turn) {
      case Decision::Turn::Wait: return {Turn::Wait, {}};
      case Decision::Turn::WaitForModal: return {Turn::WaitForModal, {}};
      case Decision::Turn::Go: break;
    }
    return {Turn::Go, [order, d] { carryOut(order, d); }};
  }
  void holdBegins() override { state().modalAtStart = activeModal(); }
  void holdEnds() override {
    state().modalAtStart = nullptr;
    state().waiting = false;
    restoreCursor();
  }
  void waitBegins() override {
    if (state().waiting || !widgetsApp()) return;
    state().waiting = true;
    showBusyEverywhere();
  }
  void settled() override {
    if (heldInputCount() == 0) windows().buttonsUp();
    restoreCursor();
  }
  bool gestureOpen() const override { return windows().gestureOpen(); }
  void forget() override {
    State& s = state();
    s.held.clear();
    s.lastRaise.clear();
    s.lastPress = 0;
    s.givenActive = 0;
    s.givenActiveSeq = 0;
    s.modalAtStart = nullptr;
    s.ignoredStrokes.clear();
    s.replay = {};
    if (s.look) s.look->stop();
    s.windows.forget();
    s.timing.forget();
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
bool touchOrPenHeld(QWidget* top, QEvent* e) {
  auto& ignored = state().ignoredStrokes;
  const auto* dev = static_cast<QPointerEvent*>(e)->pointingDevice();
  const bool begins = e->type() == QEvent::TouchBegin || e->type() == QEvent::TabletPress;
  const bool ends = e->type() == QEvent::TouchEnd || e->type() == QEvent::TouchCancel || e->type() == QEvent::TabletRelease;
  if (!begins) {
    const bool wasIgnored = ignored.contains(dev);
    if (ends) ignored.remove(dev);
    if (wasIgnored) e->accept();
    return wasIgnored;
  }
  QWidget* target = targetOf(top, e);
  const bool ignore = (gateActive() || openingWindow(anchorOf(target))) && holdsBack(target);
  if (!ignore) {
    ignored.remove(dev);
    return false;
  }
  ignored.insert(dev);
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
        wakeIfHeld();
        return false;
      case QEvent::Show:
        if (o->isWidgetType()) noteShown(static_cast<QWidget*>(o));
        return false;
      case QEvent::ShowToParent:
        if (auto* dialog = qobject_cast<QDialog*>(o); dialog && dialog->isWindow()) placeByTurn(dialog);
        return false;
      case QEvent::Hide:
        if (o->isWidgetType()) noteHidden(static_cast<QWidget*>(o));
        return false;
      case QEvent::Move:
      case QEvent::Resize:
        if (o->isWidgetType()) {
          notePlaced(static_cast<QWidget*>(o));
          return false;
        }
        break;
      case QEvent::EnabledChange:
        if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow()) windows().setEnabled(describe(w), w->isEnabled());
        return false;
      case QEvent::WindowStateChange:
        if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow()) windows().setMinimized(describe(w), w->isMinimized());
        return false;
      default:
        break;
    }
    if (o->isWindowType()) return windowEvent(static_cast<QWindow*>(o), e);
    if (o->isWidgetType()) return widgetEvent(static_cast<QWidget*>(o), e);
    return false;
  }

 private:
  static void notePlaced(QWidget* w) {
    if (w->isWindow() && w->windowType() != Qt::ToolTip) windows().placed(describe(w), geometryOf(w));
  }

  // What the window system gives a window. Delivered held events come back as the window
  // system's own while they are replayed, or non-spontaneous.
  static bool windowEvent(QWindow* window, QEvent* e) {
    if (e->type() == QEvent::Close) return closeRequest(window, static_cast<QCloseEvent*>(e));
    if (!e->spontaneous()) return false;
    QWidget* top = widgetOfWindow(window);
    if (!top) return false;
    if (e->type() == QEvent::Move || e->type() == QEvent::Resize) return placeRequest(window, top, e);
    if (touchOrPen(e)) return touchOrPenHeld(top, e);
    if (!windowInput(e)) return false;
    if (const Replay& r = state().replay; r.on && r.window == window && dynamic_cast<QInputEvent*>(e) &&
                                          static_cast<QInputEvent*>(e)->timestamp() == r.timestamp)
      return false;
    QWidget* target = targetOf(top, e);
    if (!gateActive() && !openingWindow(anchorOf(target))) return false;
    return holdWindowInput(top, target, e);
  }

 public:
  // Holds what the window system gave `top` for `target`, unless it goes now.
  static bool holdWindowInput(QWidget* top, QWidget* target, QEvent* e) {
    if (!holdsBack(target, keyEvent(e))) return false;
    if (e->type() == QEvent::ShortcutOverride) {
      // The key must not fire a shortcut now; it is held next, and tries them when delivered.
      e->accept();
      return true;
    }
    State& s = state();
    if (e->type() == QEvent::MouseButtonDblClick) {
      // A double click comes as press, then double click; Qt passes on the double click alone.
      if (const auto it = s.held.find(s.lastPress); it != s.held.end() && it->second.mouse &&
                                                     it->second.mouse->type == QEvent::MouseButtonPress &&
                                                     it->second.mouse->button == static_cast<QMouseEvent*>(e)->button())
        it->second.action.doubleClick = true;
    }
    Held h;
    HeldAction& a = h.action;
    a.kind = keyEvent(e) ? ActionKind::Key : ActionKind::Pointer;
    a.given = known(top);
    a.anchor = describe(anchorOf(target));
    if (auto* pe = dynamic_cast<QSinglePointEvent*>(e)) {
      h.global = pe->globalPosition();
      a.at = pointOf(h.global);
    }
    if (auto* me = dynamic_cast<QMouseEvent*>(e)) {
      h.mouse = std::make_shared<HeldMouse>(HeldMouse{e->type(), me->button(), me->buttons(), me->modifiers(),
                                                      me->pointingDevice(), me->timestamp()});
      a.press = e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick;
      a.followsPress = e->type() == QEvent::MouseButtonRelease || e->type() == QEvent::MouseMove;
    } else if (auto* we = dynamic_cast<QWheelEvent*>(e)) {
      auto wheel = std::make_shared<QWheelEvent>(we->position(), we->globalPosition(), we->pixelDelta(), we->angleDelta(),
                                                 we->buttons(), we->modifiers(), we->phase(), we->inverted(),
                                                 Qt::MouseEventNotSynthesized, we->pointingDevice());
      wheel->setTimestamp(we->timestamp());
      h.event = wheel;
      a.wheel = true;
    } else {
      h.event.reset(e->clone());  // a key carries no shared state: a copy is the event
      a.keyPress = e->type() == QEvent::KeyPress;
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
    if (gateActive() && holdsBack(top)) {
      // Refused for now; it closes at its turn what it would have closed then. The request does not
      // say whether the close box was clicked or Alt+F4 pressed; the pointer on the window's frame,
      // outside its contents, does: a close box closes its own window, Alt+F4 the one active then.
      e->ignore();
      Held h;
      h.action.kind = ActionKind::Close;
      h.action.given = known(top);
      h.action.anchor = idOf(top);
      const QPoint pointer = QCursor::pos();
      const bool onFrame = top->frameGeometry().contains(pointer) && !top->geometry().contains(pointer);
      h.action.toActive = !onFrame && top == QApplication::activeWindow();
      hold(std::move(h));
      return true;
    }
    if (!windows().blocked(describe(top))) return false;
    e->ignore();
    return true;
  }

 private:
  // The program's own close() marks the window as closing while its request goes through; a request
  // that comes while that window's close already runs is the window manager's (a close() then
  // returns at once).
  static bool windowManagersClose(QWindow* window, QWidget* top) {
    return !qt_window_private(window)->inClose || qt_qwidget_data(top)->is_closing;
  }

  // The window system moved or resized a window. The program's own move or resize has placed the
  // window already (its report changes nothing), and the window manager places a window before it
  // is on the screen; any other is the user's, through the window manager, and takes its place in
  // the order of the user's actions: the window keeps its place for what was given before it.
  static bool placeRequest(QWindow* window, QWidget* top, QEvent* e) {
    const bool moved = e->type() == QEvent::Move;
    if (moved ? window->geometry().topLeft() == top->geometry().topLeft() : window->geometry().size() == top->size())
      return false;
    const WindowId id = describe(top);
    if (!window->isExposed() || !gateActive() || !holdsBack(top)) return false;
    Held h;
    h.action.kind = ActionKind::Move;
    h.action.given = known(top);
    h.action.anchor = id;
    h.event.reset(e->clone());
    hold(std::move(h));
    return true;
  }

  // Text from an input method goes to the focus widget directly.
  static bool widgetEvent(QWidget* widget, QEvent* e) {
    if (e->type() != QEvent::InputMethod) return false;
    if (deliveryDepth() >= 0 && pump::depth() <= deliveryDepth()) return false;
    QWidget* window = anchorOf(widget);
    if (!gateActive() && !openingWindow(window)) return false;
    if (!holdsBack(widget, true)) return false;
    Held h;
    h.action.kind = ActionKind::Key;
    h.action.given = known(window);
    h.action.anchor = describe(window);
    h.event.reset(e->clone());
    hold(std::move(h));
    return true;
  }
};

// Qt drops a click or the window manager's close for a window that a modal window blocks before
// any window sees it. While input given earlier waits, that modal window may be gone at the
// action's turn (a box that held input brought up and a held key answers): the action is held there
// as any other, and the decision at its turn drops it only if a modal window still blocks it then.
// Other handlers of the window system's events (one installed before) follow this one.
class BlockedInput : public QWindowSystemEventHandler {
 public:
  BlockedInput() : next_(QWindowSystemInterfacePrivate::eventHandler) { QWindowSystemInterfacePrivate::eventHandler = this; }
  bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent* e) override {
    if (e->type == QWindowSystemInterfacePrivate::Mouse && held(static_cast<QWindowSystemInterfacePrivate::MouseEvent*>(e)))
      return true;
    if (e->type == QWindowSystemInterfacePrivate::Close && held(static_cast<QWindowSystemInterfacePrivate::CloseEvent*>(e)))
      return true;
    return next_ ? next_->sendEvent(e) : QWindowSystemEventHandler::sendEvent(e);
  }

 private:
  static bool blocked(QWindow* window) {
    return window && heldInputCount() > 0 && !activePopup() && QGuiApplicationPrivate::instance()->isWindowBlocked(window);
  }
  static bool held(QWindowSystemInterfacePrivate::CloseEvent* c) {
    QWidget* top = widgetOfWindow(c->window);
    if (!blocked(c->window) || !top || popupOrTip(top)) return false;
    QCloseEvent e;
    return InputGate::closeRequest(c->window, &e) && !e.isAccepted();
  }
  static bool held(QWindowSystemInterfacePrivate::MouseEvent* m) {
    const bool button = m->buttonType == QEvent::MouseButtonPress || m->buttonType == QEvent::MouseButtonRelease;
    QWindow* window = m->window;
    if (!button || m->nonClientArea || state().replay.on || !blocked(window)) return false;
    QWidget* top = widgetOfWindow(window);
    if (!top || popupOrTip(top)) return false;
    QMouseEvent e(m->buttonType, m->localPos, m->localPos, m->globalPos, m->button, m->buttons, m->modifiers,
                  static_cast<const QPointingDevice*>(m->device));
    e.setTimestamp(m->timestamp);
    QWidget* target = top->childAt(m->localPos.toPoint());
    return InputGate::holdWindowInput(top, target ? target : top, &e);
  }
  QWindowSystemEventHandler* next_;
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
  if (widgetsApp()) {
    QCoreApplication::instance()->installEventFilter(new InputGate(QCoreApplication::instance()));
    static BlockedInput blockedInput;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, activationChanged);
    timing().setDoubleClick(QGuiApplication::styleHints()->mouseDoubleClickInterval(),
                            QGuiApplication::styleHints()->startDragDistance());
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

void queuesOwnWork(QWidget* widget) {
  installGates();
  if (!widget) return;
  widget->setProperty(kOwnWork, true);
  if (widget->isWindow()) windows().setOwnWork(describe(widget));
}

void opening(QWidget* window, bool opening) {
  installGates();
  if (!window) return;
  window->setProperty(kOpening, opening);
  windows().setOpening(describe(window), opening);
  if (!opening) wakeIfHeld();
}

bool isOpening(const QWidget* window) { return window && window->property(kOpening).toBool(); }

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
void toFront(QWidget* window, Place place) {
  // A window that a modal one blocks would hand the focus straight back to it: it comes to the
  // front once the modal window has gone.
  if (!window || windows().blocked(describe(window))) return;
  noteFront(known(window), place, true, true);
  expect(window);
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
  const Place place = cause();
  // Held input given after now waits for it, as it would have come after it without the wait.
  if (heldInputCount() > 0 && windows().systemActive() != describe(window)) {
    timing().awaitActivation(idOf(window));
    lookWhenDue();
  }
  QPointer<QWidget> w(window);
  QTimer::singleShot(0, window, [w, place] { toFront(w, place); });
}

bool inTurn(QObject* owner, std::function<void()> request) {
  installGates();
  if (!owner || !request || (heldInputCount() == 0 && !insideWait())) return false;
  Held h;
  h.action.kind = ActionKind::Request;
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
