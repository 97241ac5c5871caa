// Input scripts over the program's real windows, each given twice: once with the station answering
// at once, and once inside a wait (the station keeps back its answers until the whole script has
// been given; a sibling's cab request may come meanwhile). The run without the wait is the oracle:
// the windows shown and which is active, every named field, the database, every message box with
// how it was answered, and what the station did for each locomotive and accessory decoder must come
// out the same.
//
// A script is made by a seeded generator on the run without the wait, each action chosen from
// what the windows show then (keys and menus by keyboard, clicks, double clicks and drags on
// controls, presses on a window's frame and on disabled controls, the decoder window by its button,
// menus by mouse, the wheel, the window manager's close by Alt+F4 or by any window's close box, its
// activation, move and resize of any window, also while a menu or list is open, and the sibling's
// cab requests) and kept as the window system gives it: a key to the window with the focus, a
// pointer action at a place on the screen. A kept seed keeps the draws it was found with (Draws).
// The run with the wait gives the same, to whatever window has the focus or lies there at that
// moment. The wait is by seed a cab's opening query (Drive), a panel's (Switch) or the query of a
// cab the sibling asked for; the commands of cabs and panels, the decoder window's reads and what
// else the script sets off wait behind it. The station keeps its answers back until the script is
// given, or a few seconds at most (the rest of a slow script is given after the wait).
//
// A cab's or panel's own input takes effect at once, also while input given earlier still waits (a
// locomotive must stay stoppable): a click or a key on an open cab or panel, and a click on Drive
// or Switch with nothing given before waiting, that waits fails. Where such input came while
// earlier input waited and the ends differ, the run without the wait gives it straight to its
// window where it took effect (before the first action still waiting), leaves its click's
// activation at its place, and everything is compared again; one that cannot be given so (a double
// click, a wheel turn, a touch) is left out. Likewise left out: where the run with the wait gives a
// pointer action where no window of the program lies yet (the window system gives it to another
// program), the window manager acts on a window not up yet there, or input waits for a cab or
// panel still opening that its close then ends (the input goes nowhere; without the wait the
// window was open and took it). Written scripts leave nothing out.
//
//   VELKOR_SCRIPTS=N      scripts to run, from the first seed (default 6, as in CI)
//   VELKOR_SCRIPT_SEED=S  the first seed (default 1)
//   VELKOR_SCRIPT_LOG=1   writes each script out as it is made (2: and its end state; 5: each action
//                         to stderr as it is given, for a run that ends before its script is out)
//   VELKOR_SCRIPT_NAME=t  only the written scripts whose name holds t
//   VELKOR_SEED_SHARD=k/n only every n-th seed from the k-th (k from 0): shards run side by side
// A difference fails with its seed, the script written out, and the lines that differ.
#include "tests/app/InputDuringWaits.h"
#include "tests/app/InputScript.h"

#include <QDir>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSlider>
#include <QTabBar>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "app/frmSplash.h"
#include "comm/InputGate.h"
#include "platform/dao.h"

using script::Action;

namespace {

int envInt(const char* name, int fallback) {
  bool ok = false;
  const int v = qEnvironmentVariableIntValue(name, &ok);
  return ok ? v : fallback;
}

// Menu commands a script may choose: those that open a file dialog, print, or leave the program's
// windows (a browser, a text viewer) are left out.
bool safeCommand(const QAction* a) {
  static const QStringList allowed = {"mnuEditNew",       "mnuEditCopy",       "mnuEditInsert",   "mnuEditDelete",
                                      "mnuEditFind",      "mnuDcManufValues",  "mnuDcTypeValues", "mnuFzTypeValues",
                                      "mnuLineValues",    "mnuEraValues",      "mnuManufValues",  "mnuMotorValues",
                                      "mnuParaOptions",   "mnuHelpContents",   "mnuHelpInfo",     "mnuFileQuit"};
  return a && a->isEnabled() && a->isVisible() && !a->isSeparator() && (a->menu() || allowed.contains(a->objectName()));
}

// Controls a script leaves alone: they open a file dialog or the printer's, or try the station on
// other settings.
bool safeControl(const QWidget* c, bool decoderWindow) {
  if (!decoderWindow && c->objectName() == "butProg") return false;
  static const QStringList denied = {"butPicLink", "cmdTest", "cmdComTest", "cmdFile", "cmdBrowse", "cmdPrint"};
  if (denied.contains(c->objectName())) return false;
  if (auto* b = qobject_cast<const QAbstractButton*>(c)) {
    const QString t = b->text();
    if (t.endsWith("...") || t.contains("testen") || t.contains("Drucken")) return false;
  }
  return true;
}

// The mnemonic letter of a menu entry ("&Fahrzeugtypen..." → F).
QChar mnemonic(const QAction* a) {
  const QString t = a->text();
  const qsizetype i = t.indexOf('&');
  return i >= 0 && i + 1 < t.size() ? t[i + 1].toUpper() : QChar();
}

// The draws a seed's script is made with. A seed kept for what it once found keeps the draws it
// was found with, so that it makes the script it made then.
enum class Draws {
  // Keys, clicks, double clicks, the wheel, touches, Alt+F4, the close box and activation of the
  // main window and cab 3, one sibling's request, and nothing but keys and clicks while a menu or
  // list is open.
  First = 1,
  // The whole vocabulary: the window manager on every window, drags, moves and resizes, also while
  // a menu or list is open, the decoder window by its button.
  Wide = 2,
  // As Wide, with the window manager and drags more often, presses on a window's frame and on
  // disabled controls, a click where a double click went (at once or after a pause), and pointer
  // actions on the window the window manager just acted on.
  Now = 3,
};

// What a script does, chosen from what the windows show now.
class Generator {
 public:
  Generator(unsigned seed, Draws draws) : rng_(seed), draws_(draws) {}
  int siblingAsked = 0;
  // How long the user pauses before the next action (a click given after a double click's time).
  int pauseMs = 0;

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }

  // The next action; none (Key with no key) when there is nothing sensible to do.
  Action next(const script::Stacking& stacking) {
    pauseMs = 0;
    if (fingerDown_) {  // a touch ends where it began
      fingerDown_ = false;
      Action up{Action::TouchUp};
      up.at = touchAt_;
      return up;
    }
    if (draws_ == Draws::First) return earlier(stacking);
    if (QWidget* open = QApplication::activePopupWidget()) {
      // The window manager and the sibling act while a menu or list is open too.
      if (chance(draws_ == Draws::Wide ? 85 : 65)) return inPopup(open, stacking);
      return windowManagerOrSibling(stacking);
    }
    if (draws_ == Draws::Now) return now(stacking);
    const int roll = pick(100);
    if (roll < 2) return touchDown(stacking);
    if (roll < 40) return key();
    if (roll < 70) return orKey(pointerAt(stacking, Action::Click));
    if (roll < 74) return orKey(pointerAt(stacking, Action::DoubleClick));
    if (roll < 79) return orKey(pointerAt(stacking, Action::Wheel));
    if (roll < 83) return orKey(drag(stacking));
    return windowManagerOrSibling(stacking);
  }

 private:
  Action now(const script::Stacking& stacking) {
    const std::optional<QPoint> doubleAt = std::exchange(doubleClickAt_, std::nullopt);
    const QString actedOn = std::exchange(actedOn_, QString());
    if (doubleAt && chance(35) && stacking.at(*doubleAt)) {
      // A third click, or a click of its own once the double click's time is over.
      Action c{Action::Click};
      c.at = *doubleAt;
      return c;
    }
    if (!actedOn.isEmpty() && chance(40))
      if (QWidget* w = script::windowNamed(actedOn)) {
        Action a = pointerAt(stacking, chance(80) ? Action::Click : Action::Drag, w);
        if (a.kind == Action::Drag) a.to = a.at + QPoint(pick(81) - 40, pick(41) - 20);
        if (a.kind != Action::Key) return a;
      }
    const int roll = pick(100);
    if (roll < 2) return touchDown(stacking);
    if (roll < 32) return key();
    if (roll < 54) return orKey(pointerAt(stacking, Action::Click));
    if (roll < 58) {
      Action a = pointerAt(stacking, Action::DoubleClick);
      if (a.kind == Action::DoubleClick) {
        doubleClickAt_ = a.at;
        if (chance(50)) pauseMs = 250 + pick(400);
      }
      return orKey(a);
    }
    if (roll < 62) return orKey(pointerAt(stacking, Action::Wheel));
    if (roll < 70) return orKey(drag(stacking));
    if (roll < 74) return orKey(onFrame(stacking));
    Action a = windowManagerOrSibling(stacking);
    if (a.kind == Action::Activate || a.kind == Action::Place) actedOn_ = a.window;
    return a;
  }

  // A press on a window's frame (its title bar), where the window manager takes it: the window only
  // becomes active.
  Action onFrame(const script::Stacking& stacking) {
    const QString name = anyWindow();
    QWidget* w = script::windowNamed(name);
    if (!w) return Action{Action::Key};
    const QRect frame = script::Stacking::frameOf(w);
    Action c{Action::Click};
    c.at = QPoint(frame.center().x(), frame.top());
    return stacking.at(c.at) == w ? c : Action{Action::Key};
  }

  // A finger put down where a window lies, or a key when none does.
  Action touchDown(const script::Stacking& stacking) {
    Action down = pointerAt(stacking, Action::TouchDown);
    if (down.kind != Action::TouchDown) return key();
    fingerDown_ = true;
    touchAt_ = down.at;
    return down;
  }

  Action earlier(const script::Stacking& stacking) {
    if (QWidget* open = QApplication::activePopupWidget()) return inPopup(open, stacking);
    const int roll = pick(100);
    if (roll < 2) return touchDown(stacking);
    if (roll < 40) return key();
    if (roll < 72) return orKey(pointerAt(stacking, Action::Click));
    if (roll < 76) return orKey(pointerAt(stacking, Action::DoubleClick));
    if (roll < 81) return orKey(pointerAt(stacking, Action::Wheel));
    if (roll < 83) return Action{Action::AltF4};
    if (roll < 94) {
      Action a{roll < 85 ? Action::CloseBox : Action::Activate};
      a.window = chance(50) ? script::windowName(mainWindow()) : QString("cab 3");
      return script::windowNamed(a.window) ? a : key();
    }
    if (siblingAsked == 0) {
      ++siblingAsked;
      Action a{Action::Sibling};
      a.address = 77;
      return a;
    }
    return key();
  }
  static QWidget* mainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "main_win") return w;
    return nullptr;
  }

  // Alt+F4, the close box, activation, a move or resize of any window up, or a sibling's request.
  Action windowManagerOrSibling(const script::Stacking& stacking) {
    const int roll = pick(100);
    if (roll < 12) return Action{Action::AltF4};
    if (roll < 85) {
      Action a{roll < 35 ? Action::CloseBox : roll < 70 ? Action::Activate : Action::Place};
      a.window = anyWindow();
      if (a.kind == Action::Place) {
        a.by = QPoint(pick(81) - 40, pick(81) - 40);
        if (chance(40)) a.grow = QSize(pick(121) - 60, pick(121) - 60);
      }
      return script::windowNamed(a.window) ? a : key();
    }
    if (siblingAsked < 2) {
      static const int addresses[] = {77, 4};
      Action a{Action::Sibling};
      a.address = addresses[siblingAsked++];
      return a;
    }
    return orKey(pointerAt(stacking, Action::Wheel));
  }

  // Any window up but a menu, a list or a tooltip. One that comes up later in the run with the
  // wait is not there yet when the window manager acts on it: that action is left out there.
  QString anyWindow() {
    QStringList names;
    for (QWidget* w : windows())
      if (w->isVisible() && w->windowType() != Qt::ToolTip && w->windowType() != Qt::Popup)
        names << script::windowName(w);
    return names.isEmpty() ? QString() : names[pick(int(names.size()))];
  }

  static Action keyOf(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, QString text = {}) {
    Action a{Action::Key};
    a.key = k;
    a.mods = mods;
    a.text = std::move(text);
    return a;
  }

  Action key() {
    QWidget* active = QApplication::activeWindow();
    const bool cab = qobject_cast<frmCab*>(active) || qobject_cast<frmPanel*>(active);
    const bool main = active && active->objectName() == "main_win";
    const int roll = pick(100);
    if (cab) {
      if (roll < 50) {
        const int d = pick(8);
        return keyOf(Qt::Key_0 + d, {}, QString::number(d));
      }
      if (roll < 60) return keyOf(Qt::Key_Space, {}, " ");
      if (roll < 70) return keyOf(Qt::Key_Tab);
      if (roll < 80) return keyOf(pick(2) ? Qt::Key_Up : Qt::Key_Down);
      if (roll < 88) return keyOf(Qt::Key_Escape);
      return keyOf(Qt::Key_Return);
    }
    if (roll < 35) {
      const QChar c = QChar('A' + pick(26));
      return keyOf(c.unicode(), {}, chance(50) ? QString(c) : QString(c.toLower()));
    }
    if (roll < 42) {
      const int d = pick(10);
      return keyOf(Qt::Key_0 + d, {}, QString::number(d));
    }
    if (roll < 52) return keyOf(Qt::Key_Tab);
    if (roll < 60) return keyOf(Qt::Key_Return);
    if (roll < 68) return keyOf(Qt::Key_Escape);
    if (roll < 73) return keyOf(Qt::Key_Backspace);
    if (roll < 78) return keyOf(pick(2) ? Qt::Key_Down : Qt::Key_Up);
    if (roll < 81) return keyOf(pick(2) ? Qt::Key_End : Qt::Key_Home);
    if (roll < 83) return keyOf(Qt::Key_F1 + pick(4));
    if (main && roll < 96) {
      static const char menus[] = {'B', 'P', 'P', 'D'};
      return keyOf(menus[pick(4)], Qt::AltModifier);
    }
    return keyOf(Qt::Key_Space, {}, " ");
  }

  // With a menu or list open: a command's letter, a move, Return on a safe entry, or Escape.
  Action inPopup(QWidget* open, const script::Stacking& stacking) {
    if (auto* menu = qobject_cast<QMenu*>(open)) {
      QList<QAction*> safe;
      for (QAction* a : menu->actions())
        if (safeCommand(a) && !mnemonic(a).isNull()) safe << a;
      const int roll = pick(100);
      if (roll < 40 && !safe.isEmpty()) {
        QAction* a = safe[pick(int(safe.size()))];
        if (chance(50)) {  // by mouse
          Action c{Action::Click};
          c.at = menu->mapToGlobal(menu->actionGeometry(a).center());
          if (stacking.shows(menu, c.at)) return c;
        }
        return keyOf(mnemonic(a).unicode(), {}, QString(mnemonic(a).toLower()));
      }
      if (roll < 60) return keyOf(pick(2) ? Qt::Key_Down : Qt::Key_Up);
      if (roll < 70 && safeCommand(menu->activeAction()) && !menu->activeAction()->menu()) return keyOf(Qt::Key_Return);
      if (roll < 80) return keyOf(pick(2) ? Qt::Key_Left : Qt::Key_Right);
      return keyOf(Qt::Key_Escape);
    }
    const int roll = pick(100);
    if (roll < 40) return keyOf(pick(2) ? Qt::Key_Down : Qt::Key_Up);
    if (roll < 55) return keyOf(Qt::Key_Return);
    if (roll < 70) return keyOf(Qt::Key_Escape);
    // A click on an entry of the list, or beside it.
    Action c{Action::Click};
    const QRect r = open->geometry();
    c.at = QPoint(r.left() + pick(r.width()), r.top() + pick(r.height()));
    if (chance(25)) c.at.ry() = r.bottom() + 5 + pick(30);
    return c;
  }

  // A place in a control that shows: buttons, fields, lists, tabs, menus, sliders.
  std::optional<QPoint> placeIn(QWidget* c, const script::Stacking& stacking) {
    QRect r = c->rect();
    if (auto* bar = qobject_cast<QMenuBar*>(c)) {
      QList<QAction*> titles;
      for (QAction* a : bar->actions())
        if (a->isVisible() && a->isEnabled()) titles << a;
      if (titles.isEmpty()) return std::nullopt;
      r = bar->actionGeometry(titles[pick(int(titles.size()))]);
    } else if (auto* tabs = qobject_cast<QTabBar*>(c)) {
      if (tabs->count() == 0) return std::nullopt;
      r = tabs->tabRect(pick(tabs->count()));
    } else if (auto* view = qobject_cast<QAbstractItemView*>(c)) {
      QWidget* vp = view->viewport();
      const QModelIndex i = view->indexAt(QPoint(pick(std::max(1, vp->width())), pick(std::max(1, vp->height()))));
      if (!i.isValid()) return std::nullopt;
      const QPoint p = vp->mapToGlobal(view->visualRect(i).center());
      return stacking.shows(c, p) ? std::optional<QPoint>(p) : std::nullopt;
    }
    if (r.isEmpty()) return std::nullopt;
    const QPoint p = c->mapToGlobal(r.center());
    return stacking.shows(c, p) && c->window()->geometry().contains(p) ? std::optional<QPoint>(p) : std::nullopt;
  }

  // The application lists its windows in no fixed order: by name, so that a seed makes one script.
  static QList<QWidget*> windows() {
    QList<QWidget*> out = QApplication::topLevelWidgets();
    std::sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) { return script::windowName(a) < script::windowName(b); });
    return out;
  }

  std::vector<QWidget*> controls() {
    std::vector<QWidget*> out;
    for (QWidget* w : windows()) {
      if (!w->isVisible() || w->windowType() == Qt::ToolTip) continue;
      for (QWidget* c : w->findChildren<QWidget*>()) {
        // Presses on a disabled control too: a window a dialog disables takes none.
        if (!c->isVisible() || (!c->isEnabled() && draws_ != Draws::Now) || c->window() != w ||
            !safeControl(c, draws_ != Draws::First))
          continue;
        if (qobject_cast<QAbstractButton*>(c) || qobject_cast<QLineEdit*>(c) || qobject_cast<QComboBox*>(c) ||
            qobject_cast<QMenuBar*>(c) || qobject_cast<QTabBar*>(c) || qobject_cast<QAbstractItemView*>(c) ||
            qobject_cast<QAbstractSlider*>(c) || qobject_cast<QAbstractSpinBox*>(c))
          out.push_back(c);
      }
    }
    return out;
  }

  // A drag from a control: within it (text selected, a slider moved) or onto another.
  Action drag(const script::Stacking& stacking) {
    Action from = pointerAt(stacking, Action::Drag);
    if (from.kind != Action::Drag) return from;
    if (chance(50)) {
      from.to = from.at + QPoint(pick(81) - 40, pick(41) - 20);
      return from;
    }
    const Action onto = pointerAt(stacking, Action::Drag);
    if (onto.kind != Action::Drag) return Action{Action::Key};
    from.to = onto.at;
    return from;
  }

  // A pointer action, or a key where there is nothing to point at.
  Action orKey(Action a) { return a.kind == Action::Key ? key() : a; }

  Action pointerAt(const script::Stacking& stacking, Action::Kind kind, QWidget* in = nullptr) {
    std::vector<QWidget*> cs = controls();
    if (in) std::erase_if(cs, [in](QWidget* c) { return c->window() != in; });
    for (int tries = 0; tries < 20 && !cs.empty(); ++tries) {
      QWidget* c = cs[size_t(pick(int(cs.size())))];
      if (kind == Action::Wheel && !(qobject_cast<QComboBox*>(c) || qobject_cast<QAbstractSlider*>(c) ||
                                     qobject_cast<QAbstractSpinBox*>(c) || qobject_cast<QAbstractItemView*>(c)))
        continue;
      if (kind == Action::DoubleClick && !(qobject_cast<QLineEdit*>(c) || qobject_cast<QAbstractItemView*>(c))) continue;
      if (kind == Action::Drag && !(qobject_cast<QLineEdit*>(c) || qobject_cast<QAbstractSlider*>(c) ||
                                    qobject_cast<QAbstractItemView*>(c)))
        continue;
      const std::optional<QPoint> p = placeIn(c, stacking);
      if (!p) continue;
      Action a{kind};
      a.at = *p;
      a.notches = pick(2) ? 1 : -1;
      return a;
    }
    return Action{Action::Key};  // nothing to point at: no action
  }

  std::mt19937 rng_;
  Draws draws_;
  bool fingerDown_ = false;
  QPoint touchAt_;
  std::optional<QPoint> doubleClickAt_;  // where the last action's double click went
  QString actedOn_;                       // the window the window manager just activated or placed
};

// What the station holds at the end for each locomotive and accessory output. Commands are built
// when they go out, from what the window shows then, so that a function switched on and off again
// while the commands waited goes out as the latter twice: only the end agrees.
QStringList stationHolds(const QStringList& lines) {
  std::map<QString, QString> last;
  static const QRegularExpression loco("^(Lok \\d+): (.*)$");
  static const QRegularExpression accessory("^(accessory \\d+ output \\d+) (.*)$");
  for (const QString& l : lines) {
    if (const auto m = loco.match(l); m.hasMatch()) last[m.captured(1)] = m.captured(2);
    else if (const auto m = accessory.match(l); m.hasMatch()) last[m.captured(1)] = m.captured(2);
    else if (l.startsWith("Nothalt")) last["Nothalt"] = l;
  }
  QStringList out;
  for (const auto& [who, what] : last) out << "station " + who + ": " + what;
  return out;
}

// A run that does not end within its limit fails with its seed wherever it hangs. The limit's timer
// fires inside whatever loop turns then (a window's own loop far above the test's wait included):
// the run fails with its report and everything up is closed, so that the loops below end. Should
// they not end, or no loop turn at all, a thread ends the process with the report.
class RunLimit {
 public:
  RunLimit(int ms, std::function<std::string()> report, std::function<void()> unwind)
      : report_(std::move(report)), unwind_(std::move(unwind)) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { expired(); });
    timer_.start(ms);
    const auto lastWord = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms + kUnwindMs);
    thread_ = std::thread([this, lastWord] {
      std::unique_lock lock(mutex_);
      if (ended_.wait_until(lock, lastWord, [this] { return done_; })) return;
      std::fprintf(stderr, "%s\nthe run did not end and nothing could end it: the test stops here\n",
                   (said_.empty() ? std::string("the run did not end") : said_).c_str());
      std::fflush(stderr);
      std::_Exit(1);
    });
  }
  ~RunLimit() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }
  RunLimit(const RunLimit&) = delete;
  RunLimit& operator=(const RunLimit&) = delete;
  bool expiredOnce() const { return expired_; }
  // What the thread says should the run not end at all (kept up to date as the run goes).
  void note(std::string what) {
    std::lock_guard lock(mutex_);
    said_ = std::move(what);
  }

 private:
  static constexpr int kUnwindMs = 30000;
  void expired() {
    expired_ = true;
    const std::string report = report_();
    note(report);
    ADD_FAILURE() << report;
    unwind_();
  }
  std::function<std::string()> report_;
  std::function<void()> unwind_;
  QTimer timer_;
  bool expired_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::string said_;
};

// Where a run stands: the windows up, the one the user works in, and what the program still holds.
QString whereItStands() {
  QStringList up;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowType() != Qt::ToolTip) up << script::windowName(w);
  up.sort();
  return QString("windows up: %1; modal: %2; menu or list: %3; link held: %4; held input: %5; queued: %6")
      .arg(up.join(", "), script::windowName(QApplication::activeModalWidget()),
           script::windowName(QApplication::activePopupWidget()))
      .arg(exchange::busy())
      .arg(exchange::heldInputCount())
      .arg(exchange::queued());
}

}  // namespace

class InputScripts : public InputDuringWaits {
 protected:
  // A cab's or panel's own action that took effect at once while earlier input waited: `at` in the
  // script, taking effect before action `from` (-1: it cannot be given there, and is left out).
  struct Live {
    int at = -1;
    int from = -1;
    QString window;
    bool activates = false;  // its click made the window active, at its own place
  };
  struct Run {
    QList<Action> script;  // as given (made on the run without the wait)
    QStringList end;       // the end state
    // With the wait: the first action the window system could not give as without it (a click
    // where no window of the program's lies yet, the activation of the window already active),
    // and the first a cab or panel took at once while earlier input waited; -1: none.
    int notGivenAt = -1;
    std::vector<Live> live;
    bool hung = false;  // it did not end within its limit (and failed)
  };
  static constexpr int kRunLimitMs = 120000;
  // The program's "Max. Wartezeit" in these runs, and how long at most the station keeps back its
  // answers: the script given by then, or not, the wait must end by the station's answer, not by
  // the time-out (the run would end otherwise by that alone). An answer owed past its time-out is
  // waited for up to a bound that grows with the time-out: a short one keeps such runs short.
  static constexpr int kTimeoutSec = 6;
  static constexpr int kHoldMs = 4000;

  // The vehicles every run starts with: two locomotives and an accessory decoder.
  static QList<QVariantMap> vehicles() {
    return {{{"DC_ADR", 3}, {"ST_SNAME", "A"}, {"FZ_FTYPE", "Dampflok"}},
            {{"DC_ADR", 4}, {"ST_SNAME", "B"}},
            {{"DC_ADR", 12}, {"ST_SNAME", "S1"}, {"DC_TYPE", 2}}};
  }

  // A fresh program on a fresh database: the state a run starts from.
  main_win& startProgram() {
    if (started_) {
      endProgram();
      QFile::remove(folder.dbFile());
      QFile::remove(folder.iniFile());
      QFile::copy(folder.path + "/EMPTY.MDB", folder.dbFile());
      simOut.clear();
      InputDuringWaits::SetUp();
    }
    started_ = true;
    {
      auto db = dao::Database::open(folder.dbFile());
      db->Execute("INSERT INTO FTYPES (FZ_FTYPE_SEQ, FZ_FTYPE) VALUES (1, 'Dampflok'), (2, 'Diesellok'), (3, 'E-Lok')");
      db->Close();
    }
    main_win& w = mx1(vehicles(), {}, kTimeoutSec);
    reader.reset();  // the script answers the boxes itself
    // The splash goes on a timer of its own, at no turn of the user's: it is gone before the script
    // begins, so that neither run ends with it still up or a click lands on it in one run only.
    if (frmEntry* splash = currentSplash()) splash->close();
    EXPECT_TRUE(pump::waitFor([] { return !currentSplash(); }, 5000));
    return w;
  }

  // Nothing of the program's runs or waits: no exchange (but one that asks the user with a box, as
  // a decoder run refusing to start does), no held input, nothing queued but steps that a modal
  // window keeps back (exchanges go on under it).
  static bool quiet() {
    const bool asks = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
    return (!exchange::busy() || asks) && exchange::heldInputCount() == 0 &&
           (exchange::queued() == 0 || QApplication::activeModalWidget());
  }

  // The end state as lines.
  QStringList endState() {
    QStringList out;
    QStringList windows;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowType() != Qt::ToolTip) windows << "window " + script::windowName(w);
    windows.sort();
    out << windows;
    // What the user sees: a window gone (the program ended) is active for nobody, whatever Qt
    // still notes.
    QWidget* active = QApplication::activeWindow();
    QWidget* focus = QApplication::focusWidget();
    if (active && !active->isVisible()) active = nullptr;
    if (focus && !focus->window()->isVisible()) focus = nullptr;
    out << "active " + script::windowName(active);
    out << "focus " + script::controlName(focus);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowType() != Qt::ToolTip && w->windowType() != Qt::Popup) out << script::fieldsOf(w);
    auto db = dao::Database::open(folder.dbFile());
    for (const QString& table : {"LOCO_DAT", "FTYPES", "LINES", "ERAS", "MANUFS", "MOTORS", "DCMANUFS", "DECODERS"}) {
      auto rs = db->OpenRecordset("SELECT * FROM " + table, dao::RecordsetType::Snapshot);
      QStringList rows;
      for (; rs->hasCurrent(); rs->MoveNext()) {
        QStringList row;
        for (const auto& f : rs->Fields()) {
          const QVariant v = rs->value(f.name);
          if (!v.isNull() && f.name != "DC_CV") row << f.name + "=" + v.toString();
        }
        rows << table + ": " + row.join(' ');
      }
      rs->Close();
      rows.sort();
      out << rows;
    }
    db->Close();
    out << boxes_->lines();
    out << stationHolds(simLines());
    return out;
  }

  // One run of the script: made as it goes when `made` is empty and there is no wait, else given
  // as written.
  Run runOnce(bool duringAWait, const QList<Action>& given, unsigned seed, int length) {
    Run run;
    main_win& w = startProgram();
    bool finished = false;
    RunLimit limit(
        kRunLimitMs,
        [&] {
          return QString("seed %1: the run %2 the wait did not end within %3 s; it hangs with %4\nscript so far:\n%5")
              .arg(seed)
              .arg(duringAWait ? "with" : "without")
              .arg(kRunLimitMs / 1000)
              .arg(whereItStands(), script::describe(run.script))
              .toStdString();
        },
        [&] { finished = true; });  // the closer below takes down whatever is up
    script::Stacking stacking;
    script::ModalKeepsFocus windowManager;
    boxes_ = std::make_unique<script::Boxes>();
    Generator generate(seed, draws_);
    const bool making = given.isEmpty();
    // The cab that the wait belongs to: Drive on the first record (locomotive 3), given from the
    // event loop as everything after it (its wait runs below the script's actions).
    // The wait a seed's script is given in: a cab's opening query (Drive, written scripts too), a
    // panel's (Switch on the accessory decoder), or the query of a cab the sibling asked for.
    enum class WaitOn { Drive, Switch, SiblingCab };
    const WaitOn waitOn = seed == 0 || draws_ == Draws::First ? WaitOn::Drive : WaitOn(seed % 3);
    if (duringAWait) stationCommand("hold");
    bool begun = false;
    QElapsedTimer holding;
    std::unique_ptr<script::SiblingRequest> opener;
    QTimer::singleShot(0, [&] {
      begun = true;
      holding.start();
      if (waitOn == WaitOn::Switch) {
        user::click(w.findChild<QAbstractButton*>("navLast"));
        user::click(w.butSwitch);
      } else if (waitOn == WaitOn::SiblingCab) {
        opener = std::make_unique<script::SiblingRequest>(5);
      } else {
        user::click(w.butDrive);
      }
    });
    std::unique_ptr<script::SiblingRequest> sibling;
    std::vector<std::unique_ptr<script::GoneWhileHeld>> goneWhileHeld;
    QElapsedTimer sinceLast, sincePrevious;
    std::vector<std::pair<quint64, quint64>> heldOrders;  // each action's held input, first to last (none: first > last)
    std::vector<QPointer<QWidget>> heldForOpening;  // each action's cab or panel, where it waits for its opening
    // Input held while an action's call runs, by the actions given inside it (a window's loop that
    // it opened takes the next ones): not that action's own.
    quint64 heldInside = 0;
    // The action after which the main window's own work (Drive's or Switch's, its refusal's box)
    // waits behind the wait, while it does; -1: none waits.
    int ownWorkWaitsFrom = -1;
    sinceLast.start();
    sincePrevious.start();
    int next = 0;
    bool giving = false, released = false, flushed = false, stopped = false;
    int inside = 0;  // actions whose call has not returned (a window's loop runs in it)
    QElapsedTimer quietFor;
    QTimer tick;
    auto giveNext = [&] {
      Action a;
      if (making) {
        a = generate.next(stacking);
        if (a.kind == Action::Key && a.key == 0) a = Action{Action::Key, Qt::Key_Tab};
      } else {
        a = given[next];
        // A written script's pointer goes where its control shows without the wait; the run with
        // the wait points at the same place.
        if (!a.target.isEmpty() && a.at.isNull()) {
          const std::optional<QPoint> at = script::placeOf(a.target);
          EXPECT_TRUE(at.has_value()) << "nothing to point at: " << a.target.toStdString();
          a.at = at.value_or(QPoint(-1, -1));
        }
      }
      if (making && !w.isVisible()) {
        stopped = true;  // the program has ended: nothing more to give
        return;
      }
      // The user's pace is the same with a wait as without one (a text field's third click goes
      // by the clock).
      if (!duringAWait) a.afterMs = int(sincePrevious.elapsed());
      if (qEnvironmentVariableIntValue("VELKOR_SCRIPT_LOG") > 4)
        std::fprintf(stderr, "GIVE %s\n", qPrintable(script::describe(a)));
      sincePrevious.start();
      if (a.kind == Action::Sibling) {
        sibling = std::make_unique<script::SiblingRequest>(a.address);
        heldOrders.push_back({1, 0});
        heldForOpening.push_back(nullptr);
        run.script << a;
        ++next;
        return;
      }
      // Input given earlier, or a box it set off (a refusal of Drive or Switch), still waits.
      const int heldInput = exchange::heldInputCount();
      const int held = heldInput + (exchange::pending(&w) ? 1 : 0);
      if (!exchange::pending(&w)) ownWorkWaitsFrom = -1;
      const quint64 last = exchange::lastGiven();
      // What a click meets as it is given: an open menu or list takes it, a modal window blocks it.
      QWidget* pointedAt = a.kind == Action::Click ? stacking.at(a.at) : nullptr;
      const bool clickFree = pointedAt && !QApplication::activePopupWidget() && !script::blockedByModal(pointedAt);
      const bool wasActive = pointedAt && pointedAt->isActiveWindow();
      const QString driveOrSwitch = pointedAt ? script::reached(a, stacking) : QString();
      const QString madeOn = a.what;
      if (!duringAWait) a.what = script::reached(a, stacking);
      else a.givenTo = script::reached(a, stacking);
      run.script << a;
      const int index = next++;
      // Its slots come before those of actions given inside its call.
      heldOrders.push_back({1, 0});
      heldForOpening.push_back(nullptr);
      const quint64 insideBefore = std::exchange(heldInside, 0);
      limit.note(QString("seed %1: the run %2 the wait hangs; script so far:\n%3")
                     .arg(seed)
                     .arg(duringAWait ? "with" : "without", script::describe(run.script))
                     .toStdString());
      // A cab or panel still opening that the window manager closes: its close ends the opening.
      QWidget* closing = a.kind == Action::CloseBox ? script::windowNamed(a.window)
                         : a.kind == Action::AltF4  ? QApplication::activeWindow()
                                                    : nullptr;
      const bool closesOpening = closing && exchange::isOpening(closing);
      // A key for an open cab or panel, the active window with nothing over it.
      QWidget* keyFor = a.kind == Action::Key && !QApplication::activePopupWidget() ? QApplication::activeWindow() : nullptr;
      const bool keyFree = (qobject_cast<frmCab*>(keyFor) || qobject_cast<frmPanel*>(keyFor)) &&
                           !exchange::isOpening(keyFor) && !script::blockedByModal(keyFor);
      const script::Given g = script::give(a, stacking);
      // Held while it was given, less what the actions given inside its call held: its own.
      const quint64 heldNow = exchange::lastGiven() - last;
      const quint64 heldOwn = heldNow - std::exchange(heldInside, insideBefore + heldNow);
      if (!duringAWait) {
        // A window that a modal one blocks does not become active: the window system keeps it
        // below.
        if (a.kind == Action::Activate) run.script[index].activated = g.window && g.window->isActiveWindow();
        return;
      }
      const bool own = qobject_cast<frmCab*>(g.window) || qobject_cast<frmPanel*>(g.window);
      const bool atOnce = heldOwn == 0;
      if (ownWorkWaitsFrom < 0 && exchange::pending(&w)) ownWorkWaitsFrom = index;
      heldOrders[size_t(index)] = {last + 1, last + heldOwn};
      heldForOpening[size_t(index)] = own && !atOnce && exchange::isOpening(g.window) ? g.window : nullptr;
      // Input held for a cab or panel still opening goes nowhere once its close has ended the
      // opening; without the wait the window was open and took it.
      if (closesOpening && g.done && atOnce)
        for (int i = 0; i < index; ++i)
          if (heldForOpening[size_t(i)] == g.window && (run.notGivenAt < 0 || i < run.notGivenAt)) {
            run.notGivenAt = i;
            break;
          }
      // The README's "at once": a click on a cab or panel that is open, and the drive and switch
      // buttons with nothing given before them waiting, take effect as given.
      const bool buttonFree = held == 0 && (driveOrSwitch.endsWith(": butDrive") || driveOrSwitch.endsWith(": butSwitch"));
      // So does a key for an open cab or panel, unless input given to it while it opened still waits.
      const bool ownWaits =
          std::find(heldForOpening.begin(), heldForOpening.begin() + index, g.window) != heldForOpening.begin() + index;
      if (((clickFree && g.window == pointedAt && ((own && !exchange::isOpening(g.window)) || buttonFree)) ||
           (keyFree && g.window == keyFor && !ownWaits)) &&
          !atOnce)
        ADD_FAILURE() << "seed " << seed << ": action " << index + 1 << " (" << script::describe(a).toStdString()
                      << ") waited, where it takes effect at once";
      const bool pointer = a.kind == Action::Click || a.kind == Action::DoubleClick || a.kind == Action::Wheel ||
                           a.kind == Action::Drag || a.kind == Action::TouchDown || a.kind == Action::TouchUp;
      // The window manager acted on a window not up yet (its opener's input still waits).
      const bool activatedOtherwise = (a.kind == Action::Activate && (!g.done || !a.activated)) ||
                                      ((a.kind == Action::CloseBox || a.kind == Action::Place) && !g.done);
      // A touch begun on a window whose input waits, or on a cab or panel still opening, is ignored
      // (the README says so).
      const bool touchIgnored = a.kind == Action::TouchDown && g.window && (!own || exchange::isOpening(g.window));
      if (((pointer && !g.window && madeOn != "nothing") || activatedOtherwise || touchIgnored) && run.notGivenAt < 0)
        run.notGivenAt = index;
      // The window manager acted on a window that held input then closes: without the wait the
      // user would have acted on what shows after that (another window of the same name, say).
      if ((a.kind == Action::Activate || a.kind == Action::CloseBox || a.kind == Action::Place) && g.window && !atOnce)
        goneWhileHeld.push_back(std::make_unique<script::GoneWhileHeld>(g.window, index));
      else if (own && atOnce && held > 0 && a.kind != Action::Activate && a.kind != Action::Place) {
        // Where it took effect: before the first action still waiting (held input goes in order).
        Live l{index, -1, script::windowName(g.window), pointer && !wasActive};
        const quint64 firstWaiting = last - quint64(heldInput) + 1;
        for (size_t i = 0; heldInput > 0 && i < size_t(index); ++i)
          if (heldOrders[i].first <= firstWaiting && firstWaiting <= heldOrders[i].second) l.from = int(i);
        // Drive or Switch took effect as given, but what it does (its refusal's box) still waits:
        // without the wait that came with the click, after this action.
        if (held > heldInput && ownWorkWaitsFrom >= 0 && ownWorkWaitsFrom < index && (l.from < 0 || ownWorkWaitsFrom < l.from))
          l.from = ownWorkWaitsFrom;
        const bool movable = a.kind == Action::Key || a.kind == Action::Click || a.kind == Action::CloseBox;
        if (!movable) l.from = -1;
        run.live.push_back(l);
      }
    };
    bool started = false;
    QPointer<QWidget> waitingCab;
    bool waitsOnCab = false;
    QElapsedTimer report;
    report.start();
    QObject::connect(&tick, &QTimer::timeout, [&] {
      if (qEnvironmentVariableIntValue("VELKOR_SCRIPT_LOG") > 3 && report.elapsed() > 2000) {
        report.start();
        std::fprintf(stderr, "tick: giving %d finished %d begun %d next %d busy %d queued %d held %d modal %s sibling %d\n",
                     giving, finished, begun, next, exchange::busy(), exchange::queued(), exchange::heldInputCount(),
                     qPrintable(script::windowName(QApplication::activeModalWidget())), sibling ? int(sibling->answered()) : -1);
      }
      if (limit.expiredOnce()) return;
      if (giving || finished || !begun) return;
      if (!started) {
        // The cab's query waits for the station (with the wait), or the cab is open (without); the
        // user goes back to the main window.
        QList<QWidget*> opened;
        for (QWidget* c : shownWindows<frmCab>()) opened << c;
        for (QWidget* p : shownWindows<frmPanel>()) opened << p;
        started = duringAWait ? exchange::insideWait() : quiet() && !opened.isEmpty();
        if (started && duringAWait && !opened.isEmpty()) {
          waitingCab = opened.first();
          waitsOnCab = true;
        }
        if (started) user::activateByWindowManager(&w);
        sinceLast.start();
        sincePrevious.start();
        return;
      }
      // The user closed the cab whose query the wait is: the wait is over, and the station answers
      // from now on as it does without one.
      if (duringAWait && !released && waitsOnCab && (!waitingCab || !waitingCab->isVisible())) {
        released = true;
        sim.write("release\n");
      }
      // The rest of a script given slowly comes after the wait.
      if (duringAWait && !released && holding.elapsed() > kHoldMs) {
        released = true;
        sim.write("release\n");
      }
      const int total = making ? length : int(given.size());
      if (sibling && !sibling->answered()) return;
      if (next < total && !stopped) {
        if (!duringAWait && !quiet()) {
          sinceLast.start();
          return;
        }
        if (sinceLast.elapsed() < 30 || stacking.settling()) return;
        // A written script's pause, or the pace of the run that made the script.
        if (!making && sincePrevious.elapsed() < given[next].afterMs) return;
        if (making && sincePrevious.elapsed() < generate.pauseMs) return;
        giving = true;
        QMetaObject::invokeMethod(
            &tick,
            [&] {
              giving = false;  // before the action: one that opens a modal window goes on inside its loop
              sinceLast.start();
              ++inside;
              giveNext();
              --inside;
            },
            Qt::QueuedConnection);
        return;
      }
      if (duringAWait && !released) {
        released = true;
        sim.write("release\n");
        return;
      }
      if (!quiet()) {
        quietFor.invalidate();
        return;
      }
      if (!quietFor.isValid()) quietFor.start();
      if (quietFor.elapsed() < 300) return;
      if (!flushed) {
        flushed = true;
        sim.write("stats\n");
        return;
      }
      if (!simLines().filter(QRegularExpression("^frames ")).size()) return;
      run.end = endState();
      for (const auto& watch : goneWhileHeld)
        if (watch->gone && (run.notGivenAt < 0 || watch->index < run.notGivenAt)) run.notGivenAt = watch->index;
      finished = true;
    });
    tick.start(5);
    // Once the end is taken, whatever is still up goes, so that every window's loop ends.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (!finished) return;
      QWidget* up = QApplication::activePopupWidget();
      if (!up) up = QApplication::activeModalWidget();
      if (!up)
        for (QWidget* t : QApplication::topLevelWidgets())
          if (t->isVisible() && t != &w && t->windowType() != Qt::ToolTip) up = t;
      // From an event of its own: closing may bring up a box, whose loop runs in the call. A box
      // is answered yes, so that a question such as discarding changes cannot keep its window up.
      if (up)
        QMetaObject::invokeMethod(
            up,
            [up] {
              if (auto* box = qobject_cast<QMessageBox*>(up))
                for (QAbstractButton* b : box->buttons())
                  if (box->buttonRole(b) == QMessageBox::YesRole || box->buttonRole(b) == QMessageBox::AcceptRole) {
                    b->click();
                    return;
                  }
              up->close();
            },
            Qt::QueuedConnection);
    });
    closer.start(20);
    // The limit fails the run should it not end; once it has, whatever is up is closed, and the
    // loops end.
    pump::waitFor([&] { return finished && inside == 0; }, std::numeric_limits<int>::max());
    run.hung = limit.expiredOnce();
    tick.stop();
    boxes_.reset();
    return run;
  }

  // The script of each seed, 5 to 30 actions long, both ways. VELKOR_SEED_SHARD=k/n: of the seeds
  // a test gives, only every n-th from the k-th (the test command runs the kept seeds in shards).
  void compareSeeds(std::initializer_list<int> seeds, Draws draws) {
    draws_ = draws;
    const QStringList shard = qEnvironmentVariable("VELKOR_SEED_SHARD", "0/1").split('/');
    const int k = shard.value(0).toInt(), n = std::max(1, shard.value(1).toInt());
    for (const int seed : seeds) {
      if (seedsGiven_++ % n != k) continue;
      std::mt19937 lengths(unsigned(seed) * 7919u);
      SCOPED_TRACE(QString("seed %1").arg(seed).toStdString());
      compare(unsigned(seed), 5 + int(lengths() % 26));
    }
  }

  // The script as the run without the wait gives it: each cab's or panel's action that took effect
  // at once with the wait goes straight to its window where it took effect, and a click of those
  // that made its window active leaves that activation at its own place.
  static QList<Action> givenWithout(const QList<Action>& script, const std::vector<Live>& moved) {
    QList<Action> out;
    for (int k = 0; k < int(script.size()); ++k) {
      for (const Live& l : moved)
        if (l.from == k) {
          Action d = script[l.at];
          d.direct = d.kind != Action::CloseBox;
          d.window = d.kind == Action::CloseBox ? d.window : l.window;
          out << d;
        }
      const auto it = std::find_if(moved.begin(), moved.end(), [k](const Live& l) { return l.at == k; });
      if (it == moved.end()) {
        out << script[k];
      } else if (it->activates) {
        Action act{Action::Activate};
        act.window = it->window;
        act.afterMs = script[k].afterMs;
        out << act;
      }
    }
    return out;
  }

  // Runs the script of `seed` (made on the run without the wait), or `written`, both ways; fails on
  // a difference.
  void compare(unsigned seed, int length, QList<Action> written = {}) {
    const bool isWritten = !written.isEmpty();
    Run oracle = runOnce(false, written, seed, length);
    if (oracle.hung) return;
    QList<Action> script = oracle.script;
    for (Action& a : script) a.direct = false;
    std::vector<Live> moved;  // given straight to their windows without the wait
    Run waited;
    bool waitAgain = true;
    // Each attempt leaves one action out, gives the cabs' own actions where they took effect, or
    // ends the comparison.
    const int attempts = int(script.size()) + 2;
    for (int attempt = 0; attempt < attempts; ++attempt) {
      if (qEnvironmentVariableIsSet("VELKOR_SCRIPT_LOG")) {
        std::printf("seed %u:\n%s", seed, qPrintable(script::describe(moved.empty() ? script : givenWithout(script, moved))));
        if (qEnvironmentVariableIntValue("VELKOR_SCRIPT_LOG") > 1) std::printf("end:\n  %s\n", qPrintable(oracle.end.join("\n  ")));
        std::fflush(stdout);
      }
      if (waitAgain) waited = runOnce(true, script, seed, length);
      waitAgain = true;
      if (waited.hung) return;
      // Without an action that the run with the wait could not give alike, both ways again.
      int leaveOut = waited.notGivenAt;
      QString why = "the window system could not give it as without the wait";
      QStringList onlyWithout, onlyWith;
      if (leaveOut < 0) {
        if (qEnvironmentVariableIntValue("VELKOR_SCRIPT_LOG") > 2)
          std::printf("station lines with the wait:\n  %s\n", qPrintable(simLines().join("\n  ")));
        for (const QString& l : oracle.end)
          if (!waited.end.contains(l)) onlyWithout << l;
        for (const QString& l : waited.end)
          if (!oracle.end.contains(l)) onlyWith << l;
        // Where the ends differ and a cab or panel took its own input at once: the run without the
        // wait gives that input where it took effect, and everything is compared again. One that
        // cannot be given there (a double click, a wheel turn, a touch) is left out.
        if (!(onlyWithout.isEmpty() && onlyWith.isEmpty()) && !waited.live.empty() && moved.empty()) {
          const auto fixed = std::find_if(waited.live.begin(), waited.live.end(), [](const Live& l) { return l.from < 0; });
          if (fixed == waited.live.end()) {
            moved = waited.live;
            if (qEnvironmentVariableIsSet("VELKOR_SCRIPT_LOG"))
              std::printf("seed %u: %d actions of cabs given where they took effect\n", seed, int(moved.size()));
            oracle = runOnce(false, givenWithout(script, moved), seed, length);
            if (oracle.hung) return;
            waitAgain = false;
            continue;
          }
          leaveOut = fixed->at;
          why = "a cab's or panel's own input, taken at once while earlier input waited, that cannot be given there without the wait";
        }
      }
      if (leaveOut >= 0 && isWritten) {
        ADD_FAILURE() << "action " << leaveOut + 1 << " of the written script would be left out (" << why.toStdString()
                      << "):\n" << script::describe(withGiven(oracle.script, waited.script)).toStdString();
        return;
      }
      if (leaveOut >= 0) {
        if (qEnvironmentVariableIsSet("VELKOR_SCRIPT_LOG"))
          std::printf("seed %u: action %d left out (%s)\n", seed, leaveOut + 1, qPrintable(why));
        script.removeAt(leaveOut);
        moved.clear();
        oracle = runOnce(false, script, seed, length);
        if (oracle.hung) return;
        continue;
      }
      compared_ += int(script.size());
      EXPECT_TRUE(onlyWithout.isEmpty() && onlyWith.isEmpty())
          << "seed " << seed << ": the run with the wait ends otherwise than the run without it.\nScript (with the wait):\n"
          << script::describe(withGiven(script, waited.script)).toStdString()
          << (moved.empty() ? std::string()
                            : "Without the wait:\n" + script::describe(givenWithout(script, moved)).toStdString())
          << "Without the wait only:\n  " << onlyWithout.join("\n  ").toStdString() << "\nWith the wait only:\n  "
          << onlyWith.join("\n  ").toStdString();
      return;
    }
    ADD_FAILURE() << "seed " << seed << ": every action left out";
  }

  // The script as made (what each action reached without the wait), with where each went in the
  // run with it.
  static QList<Action> withGiven(QList<Action> made, const QList<Action>& given) {
    for (qsizetype i = 0; i < made.size() && i < given.size(); ++i) made[i].givenTo = given[i].givenTo;
    return made;
  }

  void TearDown() override {
    boxes_.reset();
    endProgram();
  }

  // The record form going may still ask about an edit the script left (a combo's choice not yet
  // committed): the end is taken, so whatever it asks is answered.
  void endProgram() {
    user::BoxReader goingAway(0);
    InputDuringWaits::TearDown();
  }

  bool started_ = false;
  Draws draws_ = Draws::Now;  // the generator's (see Draws)
  std::unique_ptr<script::Boxes> boxes_;
  int compared_ = 0;  // actions compared
  int seedsGiven_ = 0;
};

// ---- written scripts: corners once found by hand ------------------------------------------------

namespace written {
Action key(int k, QString text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  Action a{Action::Key};
  a.key = k;
  a.text = std::move(text);
  a.mods = mods;
  return a;
}
Action alt(char letter) { return key(letter, {}, Qt::AltModifier); }
Action click(const QString& target, Action::Kind kind = Action::Click) {
  Action a{kind};
  a.target = target;
  return a;
}
Action closeBox(const QString& window) {
  Action a{Action::CloseBox};
  a.window = window;
  return a;
}
Action activate(const QString& window) {
  Action a{Action::Activate};
  a.window = window;
  return a;
}
Action after(int ms, Action a) {
  a.afterMs = ms;
  return a;
}
Action place(const QString& window, QPoint by, QSize grow = QSize(0, 0)) {
  Action a{Action::Place};
  a.window = window;
  a.by = by;
  a.grow = grow;
  return a;
}
Action sibling(int address) {
  Action a{Action::Sibling};
  a.address = address;
  return a;
}
const QString kDeleteQuestion = "box \"Datensatz wirklich löschen?\"";
}  // namespace written

// Each script begins with the main window active on locomotive 3, whose cab Drive opened (with the
// wait, the cab's query is what the station keeps back).
TEST_F(InputScripts, WrittenScriptsEndAsWithoutAWait) {
  using namespace written;
  const QList<std::pair<const char*, QList<Action>>> scripts = {
      // A key after a click that closes a window that held input opened.
      {"key after Schließen of Fahrzeugtypen",
       {alt('P'), key(Qt::Key_F, "f"), click("dlgFTypes|Schließen"), key(Qt::Key_X, "X")}},
      {"key after a row chosen in the table view",
       {click("main_win|butTable"), click("dlgTable|DBGrid1#1", Action::DoubleClick), key(Qt::Key_X, "X")}},
      {"key after Nein to the delete question", {click("main_win|butDelete"), click(kDeleteQuestion + "|Nein"), key(Qt::Key_X, "X")}},
      {"key after the cab's Schließen", {activate("cab 3"), click("cab 3|cmdOK"), key(Qt::Key_X, "X")}},
      // The close box belongs to its window, Alt+F4 to the active one.
      {"close box of the main window after Drive",
       {click("main_win|st_sname"), click("main_win|navNext"), click("main_win|butDrive"), closeBox("main_win")}},
      {"close box of the main window under Optionen", {alt('P'), key(Qt::Key_O, "o"), closeBox("main_win"), key(Qt::Key_Escape)}},
      // An open list holds the pointer: the click on the frame closes the list only.
      {"close box of the main window with a lookup dialog's list open",
       {alt('P'), key(Qt::Key_T, "t"), click("dlgDcDecoder|DBCombo1"), closeBox("main_win"), key(Qt::Key_Down)}},
      // A click on a window that a dialog's own loop keeps disabled only makes it active.
      {"click on the main window under Decodertypen",
       {alt('P'), key(Qt::Key_T, "t"), click("main_win|st_sname"), click("dlgDcDecoder|cmdCancel")}},
      // A sibling's cab asked for while the question is up comes to the front after it.
      {"Escape after Löschen with a sibling's cab", {click("main_win|butDelete"), sibling(5), key(Qt::Key_Escape)}},
      // A click on a field given after its double click's third-click time, soon after a double
      // click elsewhere: each field keeps its own time.
      {"click after another field's double click",
       {click("main_win|fz_lname", Action::DoubleClick), after(100, click("main_win|st_sname", Action::DoubleClick)),
        after(320, click("main_win|fz_lname")), key(Qt::Key_X, "X")}},
      // The window manager moves or resizes the window after a click into a field: the click
      // lands where it was given, and the keys go to that field.
      {"keys after a click into a field, the window moved between them",
       {click("main_win|fz_line"), key(Qt::Key_M, "M"), place("main_win", QPoint(0, 60)), key(Qt::Key_N, "N")}},
      {"keys after a click into a field, the window made smaller between them",
       {click("main_win|fz_line"), key(Qt::Key_M, "M"), place("main_win", QPoint(0, 0), QSize(-200, -150)),
        key(Qt::Key_N, "N")}},
      // A click where a panel comes up.
      {"click on a panel Switch opened",
       {click("main_win|navLast"), click("main_win|butSwitch"), click("panel|cmdSwitch_1"), key(Qt::Key_X, "X")}},
  };
  const QString only = qEnvironmentVariable("VELKOR_SCRIPT_NAME");
  for (const auto& [name, script] : scripts) {
    if (!QString(name).contains(only)) continue;
    SCOPED_TRACE(name);
    compare(0, 0, script);
  }
}

// Seeds whose scripts once ended otherwise with the wait, or not at all (made with the generator's
// vocabulary of then).
TEST_F(InputScripts, SeedsThatOnceDifferedEndAsWithoutAWait) {
  compareSeeds({172, 535, 605, 922, 968, 1000, 1007, 1604, 1801, 2558, 3008, 3077, 3396, 5057, 6012, 20023, 30002,
                30006, 40060, 40102, 41401, 41425, 41876, 50122, 60987, 61110, 61279, 61633, 61659, 62334, 62788, 63274, 63489, 300965, 302243},
               Draws::First);
  // With the window manager on every window, drags, moves and resizes: a sibling's cab asked for
  // before keys and a click on it (312009); a sibling's cab whose turn came while the
  // decoder window that earlier input opened was up (3008, 313022); a menu and a dialog opened by
  // input given before a move of the main window (313505); the main window moved and resized,
  // then a click on it (311045); a key to a panel still opening, with the focus on its
  // "Schließen", then its close (313588); the decoder window refusing a read with nothing chosen
  // (314013: the run without the wait waited for the link while the box asked); the window manager
  // activating the main window under Switch's refusal, then Escape (319065: the box it blocks
  // became active, and the key went to the main window and nowhere); Alt+F4 given after Prog
  // (319017: it closed the main window while Prog readied the decoder window). A click on Switch
  // whose refusal's box took the next actions in its loop (340005: the box's loop gave them, and
  // what they held was not the click's own). Keys given while a sibling's cab that held input
  // opened was active, after a click on the main window still held (340012: an activation of the
  // cab was held before them, as if the user had made it active, and they reached the cab). A
  // click and the close box given to the main window while a window that held input opened
  // blocked it, held input answering that window still waiting: "Datensatz wirklich löschen?"
  // (330081), "Info" with a sibling's cab asked for meanwhile (320019); Qt dropped them before the
  // gate saw them. The close box of cab 3 given after a click on Switch whose refusal waited
  // (350073: without the wait it was given where the box had come already, and did nothing).
  // Likewise a panel's or cab's close given at once after Drive, with keys and clicks on the main
  // window around it (330094, 340043).
  compareSeeds({3008, 311045, 312009, 313022, 313505, 313588, 314013, 319017, 319065, 320019, 330081, 330094, 340005,
                340012, 340043, 350073},
               Draws::Wide);
  // With the newest draws: the window manager's activation of the main window and a click on its
  // menu bar while held input was carried out (360122: without the wait the "Parameter" menu was
  // open at the end, with it the sibling's cab 77 was the active window).
  compareSeeds({360122}, Draws::Now);
}

// Seeds whose scripts end otherwise with the wait and are not mended yet (run by hand with
// --gtest_also_run_disabled_tests). A decoder run started by held input asks "Abweichende Adresse
// im Empfänger" while the link is its own, and the held key that answers it waits for the link:
// the run with the wait hangs (330029; its script, made by the program as it is now, no longer
// reaches that question and ends alike: kept here until a written script shows the hang). A
// sibling's cab asked for after Prog (331052): without the wait it comes while Prog's box
// "Standard-Decoderdatei ... nicht gefunden!" is up, before the decoder window shows, and opens
// (the window is not up yet); a Release build ends alike with the wait. Dropping the request
// whenever a decoder window exists makes it differ: the request must wait for what Prog brings up
// (its box or its window), not look at the window earlier. On a busy machine only (alike on a
// quiet one): the sibling's cab 77 asked for before keys and a click on it, after the close box of
// cab 3, ends active without the wait and behind the main window with it (311001).
TEST_F(InputScripts, DISABLED_SeedsThatDifferNow) {
  compareSeeds({311001, 330029, 331052}, Draws::Wide);
  // With the newest draws, not looked into yet. A click, drag or double click on the main window
  // given after a held move or resize of it lands on another control than without the wait, and
  // the keys after it go to another field or record (360112, 360131, 360150). "Motortypen" opened
  // by held input, "R" typed into its grid and "Abbruch", while a sibling's cab closed at once: with
  // the wait the record takes the motor "R" (360060). "Bearbeiten" opened by Alt+B, Right, the
  // main window's close box and cab 5's, then "B": without the wait "b" lands in "Motortype", with
  // it on the menu bar (370058). The window manager activating cab 3, then keys and clicks for the
  // sibling's cab 77 while it opens, the delete question answered and Alt+F4: cab 3 ends active
  // without the wait, the main window with it (370134).
  compareSeeds({360060, 360112, 360131, 360150, 370058, 370134}, Draws::Now);
}

TEST_F(InputScripts, SeededScriptsEndAsWithoutAWait) {
  const int count = envInt("VELKOR_SCRIPTS", 6);
  const int first = envInt("VELKOR_SCRIPT_SEED", 1);
  for (int seed = first; seed < first + count && !HasFailure(); ++seed) compareSeeds({seed}, Draws::Now);
  std::printf("%d scripts, %d actions compared\n", count, compared_);
}
