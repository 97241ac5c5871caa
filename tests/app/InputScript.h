#pragma once
// A user's input as the window system gives it, written down so that it can be given again: keys
// to the window that has the focus, pointer actions at a place on the screen to the window that
// lies there, the window manager's close and activation, a finger on the screen, and the sibling
// program's cab requests. The test's window system knows which window lies where from the order in
// which windows came up and were made active (the offscreen platform keeps none).
//
// And the end state of the whole program as a list of lines, for comparing two runs: the windows
// shown and which is active, every named field, the database, the message boxes with how each was
// answered, and what the station did for each locomotive and accessory decoder.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPointingDevice>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <QtEndian>
#include <functional>
#include <map>
#include <optional>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformwindow.h>
#include <qpa/qwindowsysteminterface.h>
#include <qpa/qwindowsysteminterface_p.h>

#include "app/Launcher.h"
#include "cab/frmCab.h"
#include "cab/frmPanel.h"
#include "platform/winmsg.h"
#include "station/Exchange.h"

namespace script {

// ---- the window system's order of windows --------------------------------------------------------

// Whether the active modal window blocks `w` (it is neither that window nor inside it).
inline bool blockedByModal(QWidget* w) {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return false;
  for (QWidget* p = w; p; p = p->parentWidget() ? p->parentWidget()->window() : nullptr)
    if (p->window() == modal) return false;
  return true;
}

// Which window lies on top where: a window comes to the top as it comes up and as it is made
// active, and leaves as it goes. And as a window manager does, when the active window goes and
// leaves none active, the window on top is made active.
class Stacking : public QObject {
 public:
  Stacking() { qApp->installEventFilter(this); }
  ~Stacking() override { qApp->removeEventFilter(this); }

  // The top window at `global` (a menu or list included), nullptr: none of the program's. Where a
  // window lies is the window system's word (the program may not have taken a move yet).
  QWidget* at(QPoint global) const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
      if (*it && (*it)->isVisible() && frameOf(*it).contains(global)) return *it;
    return nullptr;
  }
  static QRect frameOf(QWidget* w) { return w->windowHandle() ? w->windowHandle()->frameGeometry() : w->frameGeometry(); }
  // Whether `widget`'s place `global` shows it (no other window lies over it there).
  bool shows(QWidget* widget, QPoint global) const { return at(global) == widget->window(); }
  // Whether the window manager has yet to answer a window's going (the user acts after it has).
  bool settling() const { return fallsBackDue_ > 0; }

  bool eventFilter(QObject* o, QEvent* e) override {
    if (!o->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(o);
    // A press raises its window, as the window manager does on a click (Qt passes none to a
    // window a modal one blocks).
    if (e->type() == QEvent::MouseButtonPress && w->window()->windowType() != Qt::ToolTip &&
        stack_.contains(w->window())) {
      toTop(w->window());
      return false;
    }
    if (!w->isWindow() || w->windowType() == Qt::ToolTip) return false;
    switch (e->type()) {
      case QEvent::Show:
        // One that comes up while a modal window blocks it is not made active, and the window
        // manager puts it below the program's windows (openbox does) until it is raised.
        if (underModal(w)) {
          stack_.removeAll(w);
          stack_.prepend(w);
        } else {
          toTop(w);
        }
        break;
      case QEvent::WindowActivate:
        toTop(w);
        break;
      case QEvent::Hide:
        stack_.removeAll(w);
        // A moment later, as a window manager answers: the program has done what the window's
        // going set off (another window enabled again, say).
        ++fallsBackDue_;
        QTimer::singleShot(10, this, [this] {
          --fallsBackDue_;
          focusFallsBack();
        });
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void focusFallsBack() {
    // A window the program made active meanwhile came after the window's going: the window
    // manager gives it the focus after its own fall-back.
    QWindowSystemInterface::flushWindowSystemEvents();
    if (QApplication::activeWindow() || QApplication::activePopupWidget()) return;
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
      if (*it && (*it)->isVisible() && (*it)->windowType() != Qt::Popup && (*it)->windowHandle()) {
        QWindowSystemInterface::handleWindowActivated((*it)->windowHandle(), Qt::ActiveWindowFocusReason);
        QWindowSystemInterface::flushWindowSystemEvents();
        return;
      }
  }
  static bool underModal(QWidget* w) { return !w->isModal() && blockedByModal(w); }
  void toTop(QWidget* w) {
    stack_.removeAll(w);
    stack_.removeAll(nullptr);
    stack_ << w;
  }
  QList<QPointer<QWidget>> stack_;
  int fallsBackDue_ = 0;
};

// A window that a modal window blocks does not keep the focus: as the X11 platform does, its
// activation (the window system's as it comes up, or one the program asks for) goes to the modal
// window instead (the offscreen platform makes any window active).
class ModalKeepsFocus {
 public:
  // Before the program's own handler (the input gate's), which follows it.
  ModalKeepsFocus() : handler_(new Handler) {
    handler_->next = QWindowSystemInterfacePrivate::eventHandler;
    QWindowSystemInterfacePrivate::eventHandler = handler_;
  }
  ~ModalKeepsFocus() {
    if (QWindowSystemInterfacePrivate::eventHandler == handler_) QWindowSystemInterfacePrivate::eventHandler = handler_->next;
    delete handler_;
  }

 private:
  struct Handler : QWindowSystemEventHandler {
    bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent* e) override {
      if (e->type == QWindowSystemInterfacePrivate::ActivatedWindow) {
        auto* a = static_cast<QWindowSystemInterfacePrivate::ActivatedWindowEvent*>(e);
        // Nor does a menu or list that went before its activation came (X11 gives none to it).
        if (a->activated && a->activated->type() == Qt::Popup && !a->activated->isVisible()) return true;
        QWindow* top = a->activated;
        while (top && top->parent()) top = top->parent();
        QWindow* modal = nullptr;
        if (top && QGuiApplicationPrivate::instance()->isWindowBlocked(top, &modal) && modal && modal != top)
          a->activated = modal;
      }
      return next ? next->sendEvent(e) : QWindowSystemEventHandler::sendEvent(e);
    }
    QWindowSystemEventHandler* next = nullptr;
  };
  Handler* handler_;
};

// ---- naming windows and controls -----------------------------------------------------------------

inline QString addressOf(QWidget* w) {
  if (auto* c = qobject_cast<frmCab*>(w)) return c->dc_adr->text();
  if (auto* p = qobject_cast<frmPanel*>(w)) return p->property("Tag").toString() + ":" + p->windowTitle();
  return {};
}

// A window as the user tells it: by kind and what it shows.
inline QString windowName(QWidget* w) {
  if (!w) return "none";
  if (auto* c = qobject_cast<frmCab*>(w)) return "cab " + c->dc_adr->text();
  if (qobject_cast<frmPanel*>(w)) return "panel \"" + w->windowTitle() + "\"";
  if (auto* box = qobject_cast<QMessageBox*>(w)) return "box \"" + box->text() + "\"";
  if (auto* menu = qobject_cast<QMenu*>(w)) return "menu \"" + menu->title().remove('&') + "\"";
  if (w->windowType() == Qt::Popup) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
      if (auto* combo = qobject_cast<QComboBox*>(p)) return "list of " + combo->objectName();
    return "popup " + QString(w->metaObject()->className());
  }
  const QString name = w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
  return name + (w->windowTitle().isEmpty() ? QString() : " \"" + w->windowTitle() + "\"");
}

// A control inside its window: its name, else its caption, else its class.
inline QString controlName(QWidget* c) {
  if (!c) return "nothing";
  QString name = c->objectName();
  if (name.isEmpty() || name.startsWith("qt_")) {
    if (auto* b = qobject_cast<QAbstractButton*>(c); b && !b->text().isEmpty()) name = "\"" + b->text().remove('&') + "\"";
    else name = c->metaObject()->className();
  }
  return windowName(c->window()) + ": " + name;
}

// ---- actions -------------------------------------------------------------------------------------

struct Action {
  enum Kind { Key, Click, DoubleClick, Wheel, CloseBox, AltF4, Activate, Sibling, TouchDown, TouchUp, Place, Drag } kind = Key;
  int key = 0;
  Qt::KeyboardModifiers mods;
  QString text;      // a key's text
  QPoint at;         // a pointer's place on the screen
  QPoint to;         // Drag: where the button goes up
  int notches = 0;   // the wheel: down when negative
  QString window;    // the window the window manager acts on (CloseBox, Activate, Place)
  QPoint by;         // Place: the window moved by this much
  QSize grow{0, 0};  // Place: and made this much larger
  int address = 0;   // a sibling's cab request
  QString target;    // a written script's pointer place: "window|control" (see placeOf)
  QString what;      // what it reached in the run that made it, for the script's text
  QString givenTo;   // what it reached as given again (where that differs)
  bool activated = true;  // Activate: the window became the active one in the run that made it
  int afterMs = 0;        // how long after the action before it the run that made it gave it
  // A cab's or panel's own key or click given straight to `window`, without the window manager's
  // activation: where the run with the wait took it at once, the run without it gives it there.
  bool direct = false;
};

inline QString keyName(const Action& a) {
  QString k = QKeySequence(a.key).toString();
  if (a.mods & Qt::AltModifier) k = "Alt+" + k;
  if (a.mods & Qt::ShiftModifier) k = "Shift+" + k;
  return k;
}

inline QString describe(const Action& a) {
  const QString at = QString("(%1,%2)").arg(a.at.x()).arg(a.at.y());
  if (a.direct) {
    Action plain = a;
    plain.direct = false;
    return describe(plain) + "  (straight to " + a.window + ", as it took effect at once with the wait)";
  }
  switch (a.kind) {
    case Action::Key: return "key " + keyName(a) + (a.what.isEmpty() ? "" : "  [" + a.what + "]");
    case Action::Click: return "click at " + (a.at.isNull() ? a.target : at) + "  [" + a.what + "]";
    case Action::DoubleClick: return "double click at " + (a.at.isNull() ? a.target : at) + "  [" + a.what + "]";
    case Action::Wheel: return QString("wheel %1 at %2  [%3]").arg(a.notches).arg(at, a.what);
    case Action::Drag: return QString("drag from %1 to (%2,%3)  [%4]").arg(at).arg(a.to.x()).arg(a.to.y()).arg(a.what);
    case Action::CloseBox: return "close box of " + a.window;
    case Action::AltF4: return "Alt+F4  [" + a.what + "]";
    case Action::Activate: return "window manager activates " + a.window;
    case Action::Place:
      return QString("window manager moves %1 by (%2,%3) and resizes it by (%4,%5)")
          .arg(a.window)
          .arg(a.by.x())
          .arg(a.by.y())
          .arg(a.grow.width())
          .arg(a.grow.height());
    case Action::Sibling: return QString("sibling asks for cab %1").arg(a.address);
    case Action::TouchDown: return "finger down at " + at + "  [" + a.what + "]";
    case Action::TouchUp: return "finger up at " + at;
  }
  return {};
}

inline QString describe(const QList<Action>& script) {
  QString out;
  for (qsizetype i = 0; i < script.size(); ++i) {
    const Action& a = script[i];
    out += QString("  %1. %2").arg(i + 1).arg(describe(a));
    if (!a.givenTo.isEmpty() && a.givenTo != a.what) out += "  (given to " + a.givenTo + " in the wait)";
    out += "\n";
  }
  return out;
}

// What an action reaches as it is given now (the control under the pointer, the window with the
// focus), for the script's text.
inline QString reached(const Action& a, const Stacking& stacking) {
  switch (a.kind) {
    case Action::Click:
    case Action::DoubleClick:
    case Action::Drag:
    case Action::Wheel:
    case Action::TouchDown:
    case Action::TouchUp: {
      QWidget* w = stacking.at(a.at);
      if (!w) return "nothing";
      QWidget* c = w->childAt(w->mapFromGlobal(a.at));
      return controlName(c ? c : w);
    }
    case Action::Key:
    case Action::AltF4: {
      QWidget* f = QApplication::activePopupWidget();
      if (!f) f = QApplication::focusWidget();
      if (!f) f = QApplication::activeWindow();
      return f ? controlName(f) : "nothing";
    }
    default:
      return {};
  }
}

// The window a key goes to: the open menu's or list's, else the active window's.
inline QWindow* keyWindow() {
  if (QWidget* w = QApplication::activePopupWidget()) return w->windowHandle();
  if (QWidget* w = QApplication::activeWindow()) return w->windowHandle();
  return QGuiApplication::focusWindow();
}

// The visible top-level window the user means by `name` (or, where no name is the same, the one
// whose name begins with it, as "main_win" for the main window whatever its title).
inline QWidget* windowNamed(const QString& name) {
  QWidget* begins = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    if (windowName(w) == name) return w;
    if (!begins && windowName(w).startsWith(name)) begins = w;
  }
  return begins;
}

// Where a written script points: the middle of the control named in `target` ("window|control",
// the control by object name or caption; "|name#n": row n of a list or table) as it shows now.
inline std::optional<QPoint> placeOf(const QString& target) {
  const QString windowPart = target.section('|', 0, 0);
  QString controlPart = target.section('|', 1);
  QWidget* window = windowNamed(windowPart);
  if (!window) return std::nullopt;
  int row = -1;
  if (const qsizetype hash = controlPart.indexOf('#'); hash > 0) {
    row = controlPart.mid(hash + 1).toInt();
    controlPart = controlPart.left(hash);
  }
  for (QWidget* c : window->findChildren<QWidget*>()) {
    if (!c->isVisible() || c->window() != window) continue;
    auto* b = qobject_cast<QAbstractButton*>(c);
    if (c->objectName() != controlPart && !(b && b->text().remove('&') == controlPart)) continue;
    if (auto* view = qobject_cast<QAbstractItemView*>(c); view && row >= 0)
      return view->viewport()->mapToGlobal(view->visualRect(view->model()->index(row, 0)).center());
    return c->mapToGlobal(c->rect().center());
  }
  return std::nullopt;
}

inline QPointingDevice* touchScreen() {
  static QPointingDevice* device = QTest::createTouchDevice();
  return device;
}

// A request of the sibling program for a cab, over the program's own channel; answered() once the
// program has answered it.
class SiblingRequest {
 public:
  explicit SiblingRequest(int address) {
    socket_.connectToServer(winmsg::socketPath());
    QByteArray request(8, '\0');
    qToLittleEndian<qint32>(qint32(velkor::WM_OPENCAB), reinterpret_cast<uchar*>(request.data()));
    qToLittleEndian<qint32>(qint32(address), reinterpret_cast<uchar*>(request.data()) + 4);
    socket_.write(request);
  }
  bool answered() {
    answer_ += socket_.readAll();
    return answer_.size() >= 4 || socket_.state() == QLocalSocket::UnconnectedState;
  }

 private:
  QLocalSocket socket_;
  QByteArray answer_;
};

// The window system queues all that one action sends (a key's press and release with its
// modifiers', a click's presses and releases), and the program takes it from its loop: where a press
// opens a modal window, the rest is taken inside that window's loop, as it comes from the X server.
// QTest would send the rest only once the modal window has gone. Events and time stamps as QTest's.
inline void queueKeyClick(QWindow* w, Qt::Key key, const QString& text, Qt::KeyboardModifiers mods) {
  static const std::pair<Qt::KeyboardModifier, Qt::Key> modifierKeys[] = {
      {Qt::ShiftModifier, Qt::Key_Shift}, {Qt::ControlModifier, Qt::Key_Control},
      {Qt::AltModifier, Qt::Key_Alt}, {Qt::MetaModifier, Qt::Key_Meta}};
  auto queue = [w](QEvent::Type type, int k, Qt::KeyboardModifiers m, const QString& t = {}) {
    QWindowSystemInterface::handleKeyEvent(w, type, k, m, t);
  };
  Qt::KeyboardModifiers down;
  for (const auto& [m, k] : modifierKeys)
    if (mods & m) {
      queue(QEvent::KeyPress, k, down);
      down |= m;
    }
  queue(QEvent::KeyPress, key, mods, text);
  queue(QEvent::KeyRelease, key, mods, text);
  for (auto it = std::rbegin(modifierKeys); it != std::rend(modifierKeys); ++it)
    if (mods & it->first) {
      queue(QEvent::KeyRelease, it->second, down);
      down &= ~it->first;
    }
  QWindowSystemInterface::flushWindowSystemEvents();
}

inline void queueClick(QWindow* w, QPointF global, ulong at) {
  const QPointF local = w->mapFromGlobal(global);
  QWindowSystemInterface::handleMouseEvent(w, at, local, global, Qt::LeftButton, Qt::LeftButton,
                                           QEvent::MouseButtonPress);
  QWindowSystemInterface::handleMouseEvent(w, at, local, global, Qt::NoButton, Qt::LeftButton,
                                           QEvent::MouseButtonRelease);
}

// A double click's second click comes a moment after the first, to what lies there then: a box
// that the first brought up there takes it.
inline void queueClick(const Stacking& stacking, QWindow* w, QPoint global, bool twice) {
  const ulong at = ulong(QTest::lastMouseTimestamp += 1);
  queueClick(w, QPointF(global), at);
  QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;  // the next click is a click of its own
  if (twice)
    QTimer::singleShot(0, &stacking, [&stacking, global, at] {
      QWidget* there = stacking.at(global);
      if (!there || !there->windowHandle()) return;
      queueClick(there->windowHandle(), QPointF(global), at);
      QWindowSystemInterface::flushWindowSystemEvents();
    });
  QWindowSystemInterface::flushWindowSystemEvents();
}

// What an action reached as it was given: the window it went to, and whether the program took it
// at once (not held back for a turn later).
struct Given {
  QPointer<QWidget> window;  // nullptr: no window of the program's
  bool done = true;          // false: the action could not be given (its window is not there)
};

// Gives `a` as the window system would now; `stacking` tells what lies where.
inline Given give(const Action& a, const Stacking& stacking) {
  Given g;
  auto pointerWindow = [&](QPoint at) -> QWidget* {
    QWidget* w = stacking.at(at);
    g.window = w;
    if (!w || !w->windowHandle()) return nullptr;
    // A click makes its window the active one (the window manager's doing), but on a window that a
    // modal one blocks, and with a menu or list open (the click goes to that first).
    if (w->windowType() != Qt::Popup && !QApplication::activePopupWidget() && !blockedByModal(w) &&
        !w->isActiveWindow()) {
      QWindowSystemInterface::handleWindowActivated(w->windowHandle(), Qt::ActiveWindowFocusReason);
      QWindowSystemInterface::flushWindowSystemEvents();
    }
    return w;
  };
  if (a.direct) {
    QWidget* w = windowNamed(a.window);
    if (!w || !w->windowHandle()) return {nullptr, false};
    g.window = w;
    if (a.kind == Action::Key) {
      QString text = a.text;
      if (const char ascii = QTest::keyToAscii(Qt::Key(a.key)); text.isEmpty() && ascii) text = QChar::fromLatin1(ascii);
      queueKeyClick(w->windowHandle(), Qt::Key(a.key), text, a.mods);
    } else {
      queueClick(w->windowHandle(), QPointF(a.at), ulong(QTest::lastMouseTimestamp += 1));
      QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
      QWindowSystemInterface::flushWindowSystemEvents();
    }
    return g;
  }
  switch (a.kind) {
    case Action::Key: {
      QWindow* w = keyWindow();
      if (!w) return {nullptr, false};
      for (QWidget* t : QApplication::topLevelWidgets())
        if (t->windowHandle() == w) g.window = t;
      QString text = a.text;
      if (const char ascii = QTest::keyToAscii(Qt::Key(a.key)); text.isEmpty() && ascii) text = QChar::fromLatin1(ascii);
      queueKeyClick(w, Qt::Key(a.key), text, a.mods);
      return g;
    }
    case Action::Click:
    case Action::DoubleClick: {
      QWidget* w = pointerWindow(a.at);
      if (!w) return {nullptr, true};
      queueClick(stacking, w->windowHandle(), a.at, a.kind == Action::DoubleClick);
      return g;
    }
    case Action::Drag: {
      // Press, four moves and the release, all queued at once: the window system gives the whole
      // gesture to the window the press went to (its grab).
      QWidget* w = pointerWindow(a.at);
      if (!w) return {nullptr, true};
      QWindow* win = w->windowHandle();
      const ulong t = ulong(QTest::lastMouseTimestamp += 1);
      auto send = [win, t](QPoint global, Qt::MouseButtons buttons, QEvent::Type type) {
        QWindowSystemInterface::handleMouseEvent(win, t, win->mapFromGlobal(QPointF(global)), QPointF(global), buttons,
                                                 Qt::LeftButton, type);
      };
      send(a.at, Qt::LeftButton, QEvent::MouseButtonPress);
      for (int step = 1; step <= 4; ++step) send(a.at + (a.to - a.at) * step / 4, Qt::LeftButton, QEvent::MouseMove);
      send(a.to, Qt::NoButton, QEvent::MouseButtonRelease);
      QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
      QWindowSystemInterface::flushWindowSystemEvents();
      return g;
    }
    case Action::Wheel: {
      QWidget* w = stacking.at(a.at);
      g.window = w;
      if (!w || !w->windowHandle()) return g;
      const QPointF local = w->windowHandle()->mapFromGlobal(QPointF(a.at));
      for (int i = 0; i < std::abs(a.notches); ++i) {
        QWindowSystemInterface::handleWheelEvent(w->windowHandle(), local, QPointF(a.at), QPoint(),
                                                 QPoint(0, a.notches < 0 ? -120 : 120));
        QWindowSystemInterface::flushWindowSystemEvents();
      }
      return g;
    }
    case Action::CloseBox:
    case Action::AltF4: {
      QWidget* w = a.kind == Action::CloseBox ? windowNamed(a.window) : QApplication::activeWindow();
      if (a.kind == Action::CloseBox && w && w->isVisible() && QApplication::activePopupWidget()) {
        // An open menu or list holds the pointer: the click on the frame goes to it (it closes),
        // and the window manager never sees it.
        Action click = a;
        click.kind = Action::Click;
        click.at = QPoint(w->frameGeometry().center().x(), w->frameGeometry().top());
        return give(click, stacking);
      }
      if (w && (!w->isVisible() || w->windowType() == Qt::Popup)) w = nullptr;
      if (!w || !w->windowHandle()) return {nullptr, false};
      g.window = w;
      const QRect frame = w->frameGeometry();
      QCursor::setPos(a.kind == Action::CloseBox ? QPoint(frame.center().x(), frame.top()) : w->geometry().center());
      QWindowSystemInterface::handleCloseEvent(w->windowHandle());
      QWindowSystemInterface::flushWindowSystemEvents();
      return g;
    }
    case Action::Activate: {
      QWidget* w = windowNamed(a.window);
      // The window system says nothing of a window made active that already is.
      if (!w || !w->windowHandle() || QGuiApplication::focusWindow() == w->windowHandle()) return {w, false};
      g.window = w;
      QWindowSystemInterface::handleWindowActivated(w->windowHandle(), Qt::ActiveWindowFocusReason);
      QWindowSystemInterface::flushWindowSystemEvents();
      return g;
    }
    case Action::Place: {
      // The window manager moves or resizes the window: the window system has it there at once,
      // and tells the program.
      QWidget* w = windowNamed(a.window);
      if (!w || !w->windowHandle() || !w->windowHandle()->handle()) return {w, false};
      g.window = w;
      QPlatformWindow* platform = w->windowHandle()->handle();
      QRect r = platform->geometry();
      r.translate(a.by);
      r.setSize(r.size() + a.grow);
      platform->QPlatformWindow::setGeometry(r);
      QWindowSystemInterface::handleGeometryChange(w->windowHandle(), r);
      QWindowSystemInterface::flushWindowSystemEvents();
      return g;
    }
    case Action::TouchDown:
    case Action::TouchUp: {
      QWidget* w = stacking.at(a.at);
      g.window = w;
      if (!w || !w->windowHandle()) return g;
      const QPoint local = w->windowHandle()->mapFromGlobal(a.at);
      if (a.kind == Action::TouchDown) QTest::touchEvent(w->windowHandle(), touchScreen()).press(0, local);
      else QTest::touchEvent(w->windowHandle(), touchScreen()).release(0, local);
      return g;
    }
    case Action::Sibling:
      return g;  // the caller sends it
  }
  return g;
}

// Notes a window going while input given during the wait still waits.
class GoneWhileHeld : public QObject {
 public:
  GoneWhileHeld(QWidget* window, int index) : index(index) {
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, [this] { noteGone(); });
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Hide) noteGone();
    return false;
  }
  const int index;
  bool gone = false;

 private:
  void noteGone() { gone = gone || velkor::exchange::heldInputCount() > 0; }
};

// ---- the end state -------------------------------------------------------------------------------

// Every named control's value in `window`, one line each.
inline QStringList fieldsOf(QWidget* window) {
  QStringList out;
  const QString prefix = windowName(window) + ": ";
  for (QWidget* c : window->findChildren<QWidget*>()) {
    if (c->objectName().isEmpty() || c->objectName().startsWith("qt_") || c->window() != window) continue;
    QString v;
    if (auto* e = qobject_cast<QLineEdit*>(c)) {
      if (qobject_cast<QComboBox*>(e->parentWidget())) continue;  // the list's own line
      v = "\"" + e->text() + "\"";
    } else if (auto* b = qobject_cast<QComboBox*>(c)) {
      v = "\"" + b->currentText() + "\"";
    } else if (auto* t = qobject_cast<QTextEdit*>(c)) {
      v = "\"" + t->toPlainText() + "\"";
    } else if (auto* b = qobject_cast<QAbstractButton*>(c); b && b->isCheckable()) {
      v = b->isChecked() ? "on" : "off";
    } else if (auto* s = qobject_cast<QAbstractSlider*>(c)) {
      v = QString::number(s->value());
    } else if (auto* s = qobject_cast<QAbstractSpinBox*>(c)) {
      v = "\"" + s->text() + "\"";
    } else if (auto* t = qobject_cast<QTabWidget*>(c)) {
      v = "tab " + QString::number(t->currentIndex());
    } else {
      continue;
    }
    out << prefix + c->objectName() + " = " + v + (c->isEnabled() ? "" : " (disabled)");
  }
  out.sort();
  return out;
}

// Every message box that came up, in the order they came, with the button that answered it.
class Boxes : public QObject {
 public:
  Boxes() { qApp->installEventFilter(this); }
  ~Boxes() override { qApp->removeEventFilter(this); }
  QStringList lines() const { return seen_; }
  bool eventFilter(QObject* o, QEvent* e) override {
    auto* box = qobject_cast<QMessageBox*>(o);
    if (!box) return false;
    constexpr const char* kSeen = "scriptBoxSeen";
    if (e->type() == QEvent::Show && !box->property(kSeen).isValid()) {
      box->setProperty(kSeen, int(seen_.size()));
      seen_ << "box \"" + box->text() + "\" -> still up";
    } else if (e->type() == QEvent::Hide && box->property(kSeen).isValid()) {
      QAbstractButton* b = box->clickedButton();
      QString& line = seen_[box->property(kSeen).toInt()];
      line = line.left(line.lastIndexOf(" -> ")) + " -> " + (b ? b->text().remove('&') : "closed");
    }
    return false;
  }

 private:
  QStringList seen_;
};

}  // namespace script
