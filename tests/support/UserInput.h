#pragma once
// The user at the mouse and keyboard in a GUI test, as the window system delivers input: to the
// window (QWindow), which picks the widget under the pointer, the focus widget or the open menu
// and tries the shortcuts, as for a real key or click. The program's input gate sits at that
// point, so input given this way while the station link waits is held and replayed as a user's
// would be.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "platform/msgbox.h"

namespace user {

// The window a key goes to: the open menu's, else the active window's.
inline QWindow* keyWindow() {
  if (QWidget* w = QApplication::activePopupWidget()) return w->windowHandle();
  if (QWidget* w = QApplication::activeWindow()) return w->windowHandle();
  return QGuiApplication::focusWindow();
}

inline void key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWindow* w = keyWindow();
  ASSERT_NE(w, nullptr) << "no window has the focus";
  QTest::keyClick(w, Qt::Key(key), mods);
}

// Each character as one key (letters and digits with their key code, others with their text).
inline void type(const QString& text) {
  for (const QChar c : text) {
    QWindow* w = keyWindow();
    ASSERT_NE(w, nullptr) << "no window has the focus";
    const int k = c.isLetterOrNumber() && c.unicode() < 128 ? c.toUpper().unicode() : int(Qt::Key_unknown);
    QTest::sendKeyEvent(QTest::Click, w, Qt::Key(k), QString(c), Qt::NoModifier);
  }
}

// Whether a click on `widget` would reach it now: what is due first has happened (a window shown
// and activated just now, a box coming up), and no modal window keeps the widget's window from
// input. The window is then the active one, as a window manager makes the window clicked into.
inline bool reachable(QWidget* widget) {
  EXPECT_NE(widget, nullptr);
  if (!widget) return false;
  QCoreApplication::processEvents();
  QWidget* top = widget->window();
  QWidget* modal = QApplication::activeModalWidget();
  bool ok = !modal;
  for (QWidget* w = top; w && !ok; w = w->parentWidget() ? w->parentWidget()->window() : nullptr) ok = w == modal;
  if (!ok || !top->windowHandle() || !top->isVisible()) return false;
  if (top->windowType() != Qt::Popup && !top->isActiveWindow()) QApplication::setActiveWindow(top);
  return true;
}

// The click itself, given to the window now (what it sets off may run before this returns).
inline void clickNow(QWidget* widget, QPoint pos = {}, Qt::MouseButton button = Qt::LeftButton,
                     Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* top = widget->window();
  const QPoint at = widget->mapTo(top, pos.isNull() ? widget->rect().center() : pos);
  QTest::mouseClick(top->windowHandle(), button, mods, at);
}

// A click on `widget` (at `pos` inside it, its middle by default), given to its window. False
// when a modal window keeps the widget's window from input: the window system gives it nothing.
inline bool click(QWidget* widget, QPoint pos = {}, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers mods = Qt::NoModifier) {
  if (!reachable(widget)) return false;
  clickNow(widget, pos, button, mods);
  return true;
}

// A key for `widget`, as after a click into it: its window active, the focus on it.
inline void keyTo(QWidget* widget, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  ASSERT_NE(widget, nullptr);
  QCoreApplication::processEvents();
  if (!widget->window()->isActiveWindow()) QApplication::setActiveWindow(widget->window());
  widget->setFocus(Qt::MouseFocusReason);
  ASSERT_NE(widget->window()->windowHandle(), nullptr);
  QTest::keyClick(widget->window()->windowHandle(), Qt::Key(k), mods);
}

// A menu command chosen with the mouse: the menu bar's title, then (once the menu is up, within
// ten seconds) the item. False when the title's click went nowhere.
inline bool choose(QMenuBar* bar, QMenu* menu, QAction* item) {
  if (!click(bar, bar->actionGeometry(menu->menuAction()).center())) return false;
  auto* t = new QTimer(bar);
  QElapsedTimer since;
  since.start();
  QObject::connect(t, &QTimer::timeout, [t, menu, item, since] {
    if (!menu->isVisible() && since.elapsed() < 10'000) return;
    t->stop();
    t->deleteLater();
    if (menu->isVisible()) click(menu, menu->actionGeometry(item).center());
  });
  t->start(20);
  return true;
}

// A user's steps one after the other, each from an event of its own a moment after the one
// before, as a person gives them: a step that opens a modal window leaves the rest to run inside
// that window's loop, where they go to what is up then.
class Steps : public QObject {
 public:
  explicit Steps(QList<std::function<void()>> steps, int gapMs = 30) : steps_(std::move(steps)) {
    timer_.setInterval(gapMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      if (busy_ || next_ >= steps_.size()) return;
      busy_ = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            const auto step = steps_[next_++];
            if (next_ >= steps_.size()) timer_.stop();
            busy_ = false;  // before the step: one that opens a window goes on inside its loop
            step();
          },
          Qt::QueuedConnection);
    });
  }
  void start() { timer_.start(); }
  bool done() const { return next_ >= steps_.size(); }

 private:
  QList<std::function<void()>> steps_;
  qsizetype next_ = 0;
  bool busy_ = false;
  QTimer timer_;
};

// The window manager's close request to `widget`'s window.
inline void closeRequest(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  QWindow* w = widget->window()->windowHandle();
  ASSERT_NE(w, nullptr);
  QCloseEvent e;
  QCoreApplication::sendEvent(w, &e);
}

// A click on the close box of `widget`'s window: the pointer is on the window's frame, above its
// contents, as the window manager's close request comes.
inline void closeWindow(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  const QRect frame = widget->window()->frameGeometry();
  ASSERT_LT(frame.top(), widget->window()->geometry().top()) << "the window has no frame";
  QCursor::setPos(frame.center().x(), frame.top());
  closeRequest(widget);
}

// Alt+F4: the window manager's close of the window that has the focus, the pointer wherever it is
// (here over that window's contents).
inline void closeActiveWindow() {
  QWidget* active = QApplication::activeWindow();
  ASSERT_NE(active, nullptr) << "no window is active";
  QCursor::setPos(active->geometry().center());
  closeRequest(active);
}

// The box or window that is modal now (a real QMessageBox, a dialog's exec()).
inline QWidget* modal() { return QApplication::activeModalWidget(); }

// Real message boxes, as a user meets them (no responder answers in their place): a timer looks
// for the box that is up, notes its text and the window it came up over, lets the user read it
// (`ms` after it came up, and once `doneReading` holds), then presses `answerKey` (Return: its
// default button) through the box's own window.
class BoxReader : public QObject {
 public:
  struct Seen {
    QString text;
    QPointer<QWidget> over;  // the window the box belongs to (nullptr: none)
    qint64 at = 0;           // ms since the reader began
  };

  explicit BoxReader(int ms = 200, int answerKey = Qt::Key_Return) : ms_(ms), key_(answerKey) {
    msgbox::setResponder({});
    since_.start();
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { look(); });
    timer_.start();
  }

  QList<Seen> seen;
  int mostUp = 0;  // the most boxes up at one time
  // Runs once per box when it comes up (the box's own loop turns meanwhile); the reading time
  // counts from its end.
  std::function<void(QMessageBox*)> whileShown;
  // The user reads until this holds (besides the reading time).
  std::function<bool()> doneReading;
  void setDelay(int ms) { ms_ = ms; }

  QStringList texts() const {
    QStringList t;
    for (const Seen& s : seen) t << s.text;
    return t;
  }
  int count(const QString& text) const { return int(texts().count(text)); }
  // For a report: the box being read and how long since its key was last pressed.
  QString describe() const {
    return QString("box \"%1\" read for %2 ms (reading time %3 ms)")
        .arg(current_ ? current_->text().left(60) : QString("none"))
        .arg(shownFor_.isValid() ? shownFor_.elapsed() : -1)
        .arg(ms_);
  }

 private:
  void look() {
    if (inside_) return;
    int up = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QMessageBox*>(w) && w->isVisible()) ++up;
    mostUp = std::max(mostUp, up);
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    if (box != current_) {
      current_ = box;
      QWidget* parent = box->parentWidget();
      seen << Seen{box->text(), parent ? parent->window() : nullptr, since_.elapsed()};
      if (whileShown) {
        inside_ = true;
        whileShown(box);
        inside_ = false;
      }
      shownFor_.start();
      return;
    }
    if (shownFor_.elapsed() < ms_ || (doneReading && !doneReading()) || !box->windowHandle()) return;
    // Pressed again after a while should the box not have taken the key (held back meanwhile).
    shownFor_.start();
    ms_ = std::max(ms_, 500);
    // Pressed from its own event, not from this timer: what the key sets off may open the next
    // box in a loop of its own, and a timer does not fire again while its call is under way.
    QPointer<QMessageBox> target(box);
    const int k = key_;
    QMetaObject::invokeMethod(
        this,
        [target, k] {
          if (target && target->isVisible() && target->windowHandle()) QTest::keyClick(target->windowHandle(), Qt::Key(k));
        },
        Qt::QueuedConnection);
  }
  QTimer timer_;
  QPointer<QMessageBox> current_;
  QElapsedTimer since_, shownFor_;
  bool inside_ = false;
  int ms_;
  int key_;
};

}  // namespace user
