// A scripted user against the whole program for a bounded time: random actions from a fixed seed,
// given as a person gives them (clicks and keys to the windows, as the window system delivers
// them, while the station keeps the program waiting or not): the record form's navigator, fields,
// keyboard menus, Drive, Switch and Prog; cabs and panels keyed, switched and closed; the decoder
// window's runs started and cancelled; the options dialog's OK and test; real message boxes read
// and answered; sibling requests; the simulator program switching between normal, slow, silent
// and vanishing meanwhile.
//
// The program never crashes or hangs, every frame the station receives is whole, no box or wait
// ever starts inside another exchange's wait, and nothing of the link is left once every window
// has closed. And what the user did took effect on what it was done on: after every Drive and
// Switch on a fitting record, in the order clicked, the cab or panel of the record the form showed
// at that click came to the front (sibling requests ask for addresses no record has), every cab
// and panel that opened was asked for so, every lamp shown lit or dark is what the station's
// output is, and the database holds what was typed into the field that had the focus, on the
// record the form showed.
//
//   VELKOR_SOAK_SECONDS  seconds per station family (default 15)
//   VELKOR_SOAK_SEED     the seed (default 15); a failure names it. The default's script (15 s per
//                        family) clicks Drive and Switch while input given before them is still held,
//                        in three of the four families: one that overtook it would act on another record.
#include "test_recordform_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

#include <sys/prctl.h>
#include <unistd.h>

#include "app/Launcher.h"
#include "app/ProgramWindows.h"
#include "app/dlgOptions.h"
#include "cab/frmCab.h"
#include "cab/frmPanel.h"
#include "decoder/frmDecoder.h"
#include "platform/ini.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "state/MainState.h"
#include "station/Exchange.h"
#include "comm/dlg_comm.h"
#include "tests/app/ProgramWithStation.h"
#include "tests/support/UserInput.h"

using velkor::state;
namespace exchange = velkor::exchange;

namespace {

struct Family {
  const char* station;
  const char* baseUnit;
};
const Family kFamilies[] = {{"mx1text", "MX1"}, {"ibx", "IBX"}, {"liusb", "LIUSB"}, {"mx1bin", "MX1BIN"}};
void PrintTo(const Family& f, std::ostream* os) { *os << f.station; }

int envInt(const char* name, int fallback) {
  bool ok = false;
  const int v = qEnvironmentVariableIntValue(name, &ok);
  return ok && v > 0 ? v : fallback;
}

// The process's open descriptors for devices, files, sockets and pipes, each as what it names.
// Event descriptors are left out: Qt's idle worker threads keep theirs until they expire.
QStringList openDescriptors() {
  QStringList out;
  const QDir fds("/proc/self/fd");
  for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System)) {
    const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
    if (!target.contains("anon_inode:")) out << fd + " " + target;
  }
  out.sort();
  return out;
}

QString sorted(QSet<int> set) {
  QList<int> l(set.begin(), set.end());
  std::sort(l.begin(), l.end());
  QStringList s;
  for (int v : l) s << QString::number(v);
  return s.join(',');
}

// Should a run hang after all (its own bounds never reached because a loop does not come back),
// every thread's stack goes to the test's output before the run is ended, so that a hang seen
// once under load can be read afterwards. Needs gdb; without it the run just ends.
class HangReport {
 public:
  explicit HangReport(std::chrono::seconds after)
      : thread_([this, after] {
          std::unique_lock lock(m_);
          if (cv_.wait_for(lock, after, [this] { return done_; })) return;
          std::fprintf(stderr, "the run has not ended after %lld s: the stacks follow\n", (long long)after.count());
          prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);  // gdb is this process's child, not its parent
          const std::string gdb = "gdb -p " + std::to_string(getpid()) + " -batch -ex 'thread apply 1 bt' 1>&2 2>/dev/null";
          [[maybe_unused]] const int rc = std::system(gdb.c_str());
          std::abort();
        }) {}
  ~HangReport() {
    {
      std::lock_guard lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

class Soak : public ProgramWithStation, public ::testing::WithParamInterface<Family> {
 protected:
  void SetUp() override {
    ProgramWithStation::SetUp();
    seed = unsigned(envInt("VELKOR_SOAK_SEED", 15));
    rng.seed(seed * 7919u + unsigned(std::string(GetParam().station).size()));
    // A user who reads each message for a moment before pressing its default button.
    boxes = std::make_unique<user::BoxReader>(100);
    boxes->whileShown = [this](QMessageBox* box) {
      log << "box: " + box->text().left(60);
      boxes->setDelay(20 + pick(300));
    };
  }
  void TearDown() override {
    requests.finish(15000);  // a late one's box is answered while the reader is there
    boxes.reset();
    ProgramWithStation::TearDown();
  }

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  bool chance(int percent) { return pick(100) < percent; }
  template <class T>
  T* any(const QList<T*>& list) {
    return list.isEmpty() ? nullptr : list[pick(int(list.size()))];
  }

  void startStation() {
    const QString link = simDir.filePath("station");
    ASSERT_NO_FATAL_FAILURE(stationtest::startSimStation(sim, simDir, GetParam().station, 3,
                                                         {"--link", link, "--reply-ms", "5", "--cv", "1=3", "--cv", "29=6"}));
    ASSERT_NO_FATAL_FAILURE(stationtest::settingsForProgram(folder.path, GetParam().baseUnit, 3, 1, link));
  }
  void simCommand(const QString& line) {
    sim.write((line + "\n").toUtf8());
    log << "station: " + line;
  }
  // What the station reported of bad frames, in the user's log where it happened; and a terminal
  // the process holds while its port is closed.
  void noteStation() {
    int terminals = 0;
    for (const QString& fd : openDescriptors()) terminals += fd.contains(" /dev/pts/");
    if (exchange::breaches().size() > breachesNoted) {
      breachesNoted = exchange::breaches().size();
      log << ">>> " + exchange::breaches().last();
    }
    if (!serial::Comm1().PortOpen() && terminals > 0 && !terminalNoted) {
      terminalNoted = true;
      log << ">>> a terminal is open while the port is closed";
    }
    const QStringList lines = simLines();
    for (qsizetype i = seenLines; i < lines.size(); ++i)
      if (lines[i].startsWith("bad-frame")) log << ">>> " + lines[i];
    seenLines = lines.size();
  }
  // The log around the first bad frame (or its end).
  QString context() const {
    qsizetype at = log.size();
    for (qsizetype i = 0; i < log.size(); ++i)
      if (log[i].startsWith(">>>")) {
        at = i + 1;
        break;
      }
    return log.mid(std::max<qsizetype>(0, at - 40), 40).join('\n');
  }

  // ---- the record form as the user knows it -----------------------------------------------------

  // The records in the navigator's order; the one the form shows after the user's last move.
  void learnRecords() {
    auto& d1 = velkor::mainData().Data1;
    d1.navigate(dao::ActionMoveFirst);
    QString last;
    while (win->dc_adr->text() != last) {
      last = win->dc_adr->text();
      order << last.toInt();
      typeTwo << (win->dc_type->text().trimmed() == "2");
      d1.navigate(dao::ActionMoveNext);
    }
    d1.navigate(dao::ActionMoveFirst);
    at = 0;
  }
  int shownAddress() const { return order[at]; }

  // A move by the navigator's button: the form will show the record it leads to once the click
  // takes effect (at once or after the wait); what the user does next is on that record.
  void move(int how) {
    RecordNavigator* nav = win->Data1;
    QToolButton* b = QList<QToolButton*>{nav->btnFirst(), nav->btnPrevious(), nav->btnNext(), nav->btnLast()}[how];
    if (!user::reachable(b)) return;  // a box is up: the click goes nowhere
    // Noted before the click: what it sets off (a wait, another of the user's steps inside it)
    // runs before the click returns.
    const int n = int(order.size());
    at = how == 0 ? 0 : how == 1 ? std::max(0, at - 1) : how == 2 ? std::min(n - 1, at + 1) : n - 1;
    log << QString("move %1 -> %2").arg(how).arg(shownAddress());
    user::clickNow(b);
  }

  // A text typed into "Langbezeichnung:" of the record shown: clicked into, all selected, typed.
  // Letters no box button answers to, so that a key a box would take is not mistaken.
  void typeName() {
    QLineEdit* field = win->fz_lname;
    const QString text = QString("x%1q%2").arg(pick(1000)).arg(actions);
    if (!user::reachable(field)) return;
    const int address = shownAddress();
    typed[address] = text;
    log << "typed " + text + " on " + QString::number(address);
    // Click, select all, type: one go, as a user who does not look up meanwhile.
    typing = true;
    typingInterrupted = false;
    user::clickNow(field);
    QWindow* w = win->windowHandle();
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, w, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
    typing = false;
    if (typingInterrupted) {
      typed[address] = QString();  // not known any more
      log << "typing on " + QString::number(address) + " interrupted by a window";
    }
  }

  // ---- the user ------------------------------------------------------------------------------

  void act() {
    if (stopped) return;
    if (typing) {
      if (!QApplication::activeModalWidget() && !QApplication::activePopupWidget()) {
        // The user's hands are on the keys: the next step comes after.
        QTimer::singleShot(50, &alive, [this] { act(); });
        return;
      }
      // A window came up under the typing fingers (input given earlier took effect): the user
      // deals with it, and what the rest of the keys did is not known.
      typingInterrupted = true;
    }
    noteStation();
    if (!exchange::busy() && exchange::queued() == 0) pendingSwitches.clear();  // every switch has gone out
    noteForm();
    ++actions;
    lastAction.restart();
    // The next step is its own timer: a modal loop this one opens keeps the user going.
    QTimer::singleShot(20 + pick(230), &alive, [this] { act(); });
    QWidget* modal = QApplication::activeModalWidget();
    if (qobject_cast<QMessageBox*>(modal)) {
      if (chance(10)) station();  // the station goes its own way whatever is up
      return;                     // the reader answers it
    }
    if (modal && chance(3)) {
      // The station goes its own way whatever window is up; and while a modal window's input
      // waits behind a silent station's long receives, a user closes a cab (cabs answer).
      if (chance(50)) return station();
      if (frmCab* c = any(shownWindows<frmCab>()); c && exchange::busy()) {
        log << "cab closed while a modal window waits";
        user::closeWindow(c);
        return;
      }
    }
    if (velkor::dlgCommExists() && velkor::dlgComm().isVisible()) return commDialog();
    if (auto* d = qobject_cast<frmDecoder*>(modal)) return decoderWindow(d);
    if (auto* o = qobject_cast<dlgOptions*>(modal)) return optionsDialog(o);
    if (modal) {
      log << QString("closing %1").arg(modal->metaObject()->className());
      user::closeWindow(modal);
      return;
    }
    freeWindows();
  }

  void commDialog() {
    auto& d = velkor::dlgComm();
    if (d.cmdCancel->text() == "OK") {
      if (chance(50)) user::click(d.cmdCancel);
    } else if (d.cmdCancel->isEnabled() && chance(8)) {
      log << "Abbruch";
      cancelledAt.restart();
      user::click(d.cmdCancel);
    }
  }

  void decoderWindow(frmDecoder* d) {
    switch (pick(10)) {
      case 0: case 1: case 2: {
        QList<QCheckBox*> boxes{d->chkRd_2, d->chkRd_3, d->chkRd_4, d->chkRd_5, d->chkRd_29,
                                d->chkWrt_2, d->chkWrt_3, d->chkWrt_4, d->chkWrt_5};
        if (QCheckBox* b = any(boxes); b && b->isVisible() && b->isEnabled()) user::click(b, QPoint(6, b->height() / 2));
        return;
      }
      case 3: log << "read"; user::click(d->cmdDcRead); return;
      case 4: log << "write"; user::click(d->cmdDcProg); return;
      case 5: log << "main track"; user::click(d->cmdDcProgMain); return;
      case 6: log << "decoder window closed"; user::click(chance(50) ? d->cmdOK : d->cmdCancel); return;
      default: return;
    }
  }

  void optionsDialog(dlgOptions* o) {
    switch (pick(6)) {
      case 0: case 1: log << "Kommunikation testen"; user::click(o->Command1); return;
      case 2: log << "options OK"; user::click(o->cmdOK); return;
      case 3: log << "options closed"; user::click(o->cmdCancel); return;
      default: return;
    }
  }

  void freeWindows() {
    main_win& w = *win;
    if (QWidget* popup = QApplication::activePopupWidget()) {
      // A menu is up: the user picks from it or leaves it (a click elsewhere would only close it).
      if (menuUntil.isValid() && menuUntil.elapsed() < 10'000) return;
      log << "menu left";
      QTest::keyClick(popup->windowHandle(), Qt::Key_Escape);
      return;
    }
    if (menuUntil.isValid() && menuUntil.elapsed() < 10'000 && !w.mnuPara->isVisible()) {
      // The menu's title was clicked while the program waited: the menu comes when that click
      // takes effect, and the user then chooses from it.
      if (!exchange::busy() && exchange::queued() == 0) menuUntil.invalidate();
      return;
    }
    const QList<frmCab*> cabs = shownWindows<frmCab>();
    const QList<frmPanel*> panels = shownWindows<frmPanel>();
    // Until the opener has been delivered and what it opened is closed again (its handler may let
    // the event loop run before its window is up).
    if (openerHeld && exchange::heldInputCount() == 0 && exchange::deliveryDepth() < 0) openerHeld = false;
    // Until the refusal has come up (once the wait that runs is over) and gone.
    if (refusalPending && !exchange::busy() && exchange::queued() == 0 && exchange::deliveryDepth() < 0) refusalPending = false;
    // Until a window that a click opened at once has asked the station (a message may come over it).
    if (openingRuns && !exchange::busy() && exchange::queued() == 0 && exchange::deliveryDepth() < 0) openingRuns = false;
    int action = pick(24);
    // A click or key that opens a window waits with the rest of the user's input: what the user
    // gives after it goes to that window once it is up (keys, and clicks on the spots it covers,
    // the cabs' and panels' included), so the script gives no input until it is (it would not
    // know what its clicks and keys did there). So does the message of a Drive or Switch the
    // record refuses.
    if ((openerHeld || refusalPending || openingRuns) && action != 6 && action != 20 && action != 21) return;
    switch (action) {
      case 0: case 1: case 2: move(pick(4)); return;
      case 3: case 4: {  // Drive on the record the form shows (or will show, once moves waiting take effect)
        if (!user::reachable(w.butDrive)) return;
        log << "Drive " + QString::number(shownAddress());
        (typeTwo[at] ? refused : drives) << shownAddress();
        if (!typeTwo[at]) timeline << Event{Event::Click, "cab", shownAddress()};
        else refusalPending = true;
        openingRuns = !typeTwo[at];  // the script may act inside the opening's wait, before the click returns
        user::clickNow(w.butDrive);
        noteOpener();  // the cab comes up over the main window
        return;
      }
      case 5: {
        if (!user::reachable(w.butSwitch)) return;
        log << "Switch " + QString::number(shownAddress());
        (typeTwo[at] ? switches : refused) << shownAddress();
        if (typeTwo[at]) timeline << Event{Event::Click, "panel", shownAddress()};
        else refusalPending = true;
        openingRuns = typeTwo[at];
        user::clickNow(w.butSwitch);
        noteOpener();
        return;
      }
      case 6: {
        const int a = QList<int>{77, 2000, 8000}[pick(3)];  // no record's: a cab for them is the request's
        log << QString("sibling request %1").arg(a);
        siblingAddresses << a;
        requests.send(a);
        return;
      }
      case 7: case 8: case 9: case 10: if (frmCab* c = any(cabs)) cabKey(c); return;
      case 11:
        if (frmCab* c = any(cabs)) {
          log << "cab closed";
          if (chance(50)) user::closeWindow(c);
          else user::click(c->cmdOK);
        }
        return;
      case 12: case 13:
        if (frmPanel* p = any(panels)) {
          const int i = pick(4);
          if (user::click(p->cmdSwitch[size_t(i)])) {
            log << QString("switch %1 of panel %2").arg(i + 1).arg(p->dc_adr->text());
            const std::pair<int, int> output{p->dc_adr->text().toInt(), i + 1};
            pendingSwitches << output;
            if (unanswered() && stationQuiet()) unsure << output;
          }
        }
        return;
      case 14:
        if (frmPanel* p = any(panels)) {
          log << "panel closed";
          user::closeWindow(p);
        }
        return;
      case 15:
        if (chance(40) && user::click(w.butProg)) {
          log << "Prog on " + QString::number(shownAddress());
          noteOpener();
        }
        return;
      case 16:
        // The menu by the mouse: its title, then (once it is up) its item. Only while nothing
        // waits: a title clicked during a wait opens its menu when the wait is over, and a click
        // the script gives meanwhile would close that menu, as it would have closed it without
        // the wait; the script cannot tell when the menu comes.
        if (chance(30) && !exchange::busy() && exchange::queued() == 0 &&
            user::choose(w.menuBar(), w.mnuPara, w.mnuParaOptions)) {
          log << "options by the mouse";
          menuUntil.start();
        }
        return;
      case 17:
        if (chance(30) && user::click(w.st_sname)) {
          // The menu by the keyboard, from a field: Alt+P, O ("Parameter", "Optionen...").
          log << "options by the keyboard";
          QTest::keyClick(w.windowHandle(), Qt::Key_P, Qt::AltModifier);
          QTest::keyClick(w.windowHandle(), Qt::Key_O);
          noteOpener();
        }
        return;
      case 18: case 19: typeName(); return;
      case 20: case 21: station(); return;
      default: return;
    }
  }

  void cabKey(frmCab* c) {
    static const QList<std::pair<int, Qt::KeyboardModifiers>> keys{
        {Qt::Key_0, {}}, {Qt::Key_1, {}}, {Qt::Key_3, {}}, {Qt::Key_7, {}}, {Qt::Key_Plus, Qt::KeypadModifier},
        {Qt::Key_Minus, Qt::KeypadModifier}, {Qt::Key_Space, {}}, {Qt::Key_M, {}}, {Qt::Key_Up, {}}, {Qt::Key_PageUp, {}}};
    const auto [key, mods] = keys[pick(int(keys.size()))];
    if (QApplication::activeModalWidget()) return;
    log << QString("key %1 in cab %2").arg(QKeySequence(key | mods.toInt()).toString(), c->dc_adr->text());
    user::keyTo(c->vsbSpeed, key, mods);
  }

  void station() {
    const bool wasQuiet = silent || vanished;
    if (vanished) {
      vanished = false;
      simCommand("return");
    } else {
      switch (pick(5)) {
        case 0: silent = false; simCommand("mode normal"); simCommand("delay default"); break;
        case 1: simCommand(QString("delay %1").arg(300 + pick(1500))); break;  // slow
        case 2: silent = true; simCommand("mode silent"); break;
        case 3: vanished = true; simCommand("vanish"); break;
        default: silent = false; simCommand("mode normal"); break;
      }
    }
    if (silent || vanished) mayBeLost();
    else if (wasQuiet) loudSince.start();
  }
  // An accessory command of the MX1 text and XpressNet families is not answered (or its answer is
  // not awaited): one that reaches a station gone silent
  // or away is lost without the program knowing, and its lamp shows what was sent. (The station
  // takes a command a moment after it is told to answer again.)
  bool unanswered() const {
    const std::string s = GetParam().station;
    return s == "mx1text" || s == "liusb";
  }
  void mayBeLost() {
    if (unanswered()) unsure.unite(pendingSwitches);
  }
  bool stationQuiet() const { return silent || vanished || (loudSince.isValid() && loudSince.elapsed() < 500); }

  void noteFront(const QString& window, int address) {
    timeline << Event{Event::Front, window, address};
    log << QString("(%1 %2 in front)").arg(window).arg(address);
  }

  // Once everything given has taken effect, the form shows the record the user expects; the first
  // time it does not goes into the log, where the reason is to be found.
  void noteForm() {
    if (formNoted || !settled() || exchange::deliveryDepth() >= 0 || QApplication::activePopupWidget() || typing)
      return;
    if (win->dc_adr->text().toInt() != shownAddress()) {
      formNoted = true;
      log << QString(">>> the form shows %1, the user expects %2").arg(win->dc_adr->text()).arg(shownAddress());
    }
  }

  // A window-opening click or key was given; if it waits with held input, what follows it would go
  // to the window it opens (keys, and clicks on the spots that window covers).
  void noteOpener() {
    if (exchange::heldInputCount() > 0) openerHeld = true;
  }

  // ---- the end -------------------------------------------------------------------------------

  bool settled() { return !exchange::busy() && exchange::queued() == 0 && !QApplication::activeModalWidget(); }
  // The windows shown, for a failure's message: class, title, and which is active.
  static QString windowsUp() {
    QStringList up;
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t->isVisible()) up << QString("%1 \"%2\"%3").arg(t->metaObject()->className(), t->windowTitle(), t->isActiveWindow() ? " (active)" : "");
    return up.join(", ");
  }
  // What keeps the program from settling, for a failure's message.
  static std::string unsettled() {
    QWidget* modal = QApplication::activeModalWidget();
    return QString("modal %1; link %2, queued %3 (input %4), delivering %5; windows: %6\n")
        .arg(modal ? modal->metaObject()->className() : "none", exchange::busy() ? "held" : "free")
        .arg(exchange::queued())
        .arg(exchange::heldInputCount())
        .arg(exchange::deliveryDepth() >= 0 ? "yes" : "no", windowsUp())
        .toStdString();
  }

  // Every box answered, every dialog closed as a user would; the station healthy again; once the
  // program waits for nothing any more.
  // The station answers again, at its own pace.
  void stationBack() {
    if (vanished) simCommand("return");
    if (silent || vanished) mayBeLost();
    vanished = silent = false;
    simCommand("mode normal");
    simCommand("delay default");
  }
  bool settle() {
    stationBack();
    startClosing();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 90'000) {
      pump::delay(50);
      if (settled()) {
        pump::delay(300);  // the station's last reports
        if (settled()) return true;
      }
    }
    return false;
  }

  // Once the script has stopped, the user closes what is up from a timer: a window that came up
  // inside a loop of the script's own (a menu item chosen at last) is above every loop the test
  // waits in. Each close is its own event, so that a window it opens in turn does not stop the timer.
  void startClosing() {
    if (closer.isActive()) return;
    QObject::connect(&closer, &QTimer::timeout, &alive, [this] {
      QMetaObject::invokeMethod(&alive, [this] { closeWhatIsUp(); }, Qt::QueuedConnection);
    });
    closer.start(50);
  }

  void closeWhatIsUp() {
    if (velkor::dlgCommExists() && velkor::dlgComm().isVisible()) {
      if (velkor::dlgComm().cmdCancel->isEnabled()) user::click(velkor::dlgComm().cmdCancel);
      return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    if (auto* d = qobject_cast<frmDecoder*>(modal)) user::click(d->cmdCancel);
    else if (auto* o = qobject_cast<dlgOptions*>(modal)) user::click(o->cmdCancel);
    else if (!qobject_cast<QMessageBox*>(modal)) user::closeWindow(modal);  // the reader answers a box
  }

  // Every window closed as a user would; true once nothing is left.
  bool closeEverything() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 90'000) {
      if (!settle()) return false;
      for (frmCab* c : shownWindows<frmCab>()) user::closeWindow(c);
      for (frmPanel* p : shownWindows<frmPanel>()) user::closeWindow(p);
      pump::delay(50);
      if (shownWindows<frmCab>().isEmpty() && shownWindows<frmPanel>().isEmpty() && settled()) return true;
    }
    return false;
  }

  // The station's accessory outputs as it reported them ("accessory 12 output 2 on").
  QMap<std::pair<int, int>, bool> stationOutputs() {
    static const QRegularExpression re("^accessory (\\d+) output (\\d+) (on|off)$");
    QMap<std::pair<int, int>, bool> out;
    for (const QString& l : simLines())
      if (const auto m = re.match(l); m.hasMatch()) out[{m.captured(1).toInt(), m.captured(2).toInt()}] = m.captured(3) == "on";
    return out;
  }

  QObject alive;  // the user's timers end with the test
  QTimer closer;
  unsigned seed = 1;
  std::mt19937 rng;
  std::unique_ptr<user::BoxReader> boxes;
  QStringList log;
  qsizetype seenLines = 0;
  bool terminalNoted = false;
  qsizetype breachesNoted = 0;
  bool stopped = false, vanished = false, silent = false, typing = false, typingInterrupted = false;
  QElapsedTimer loudSince;
  QSet<std::pair<int, int>> pendingSwitches;  // (address, output) switched, maybe not sent yet
  QSet<std::pair<int, int>> unsure;           // switched while the station may have dropped it
  int actions = 0;
  QElapsedTimer lastAction, cancelledAt, menuUntil;
  QList<int> order;      // addresses in the navigator's order
  QList<bool> typeTwo;   // accessory decoders (Switch, not Drive)
  int at = 0;            // the record the form shows once the user's moves have taken effect
  QMap<int, QString> typed;  // address -> the name typed last on that record
  QSet<int> drives, switches, refused, siblingAddresses;
  QSet<int> cabsOpened, panelsOpened;
  bool openerHeld = false;
  bool refusalPending = false;
  bool openingRuns = false;  // a window opened by the last click still asks the station  // a refused Drive or Switch whose message has not come and gone
  bool formNoted = false;
  // Drive and Switch clicks on fitting records, and cabs and panels coming to the front, in order.
  struct Event {
    enum Kind { Click, Front } kind;
    QString window;
    int address;
  };
  QList<Event> timeline;
  // The clicks whose window did not come to the front after them: each front answers one click,
  // the oldest one given before it that still waits for that window. (A window that waits for
  // the station while it opens may come after one clicked for later.)
  QStringList clicksWithoutTheirWindow() const {
    QList<const Event*> waiting;
    for (const Event& e : timeline) {
      if (e.kind == Event::Click) {
        waiting << &e;
        continue;
      }
      for (qsizetype i = 0; i < waiting.size(); ++i)
        if (waiting[i]->window == e.window && waiting[i]->address == e.address) {
          waiting.removeAt(i);
          break;
        }
    }
    QStringList out;
    for (const Event* e : waiting) out << QString("%1 %2").arg(e->window).arg(e->address);
    return out;
  }
};

TEST_P(Soak, AScriptedUserNeverCrashesHangsOrSplitsAFrameAndEverythingTakesEffectWhereItWasDone) {
  const int seconds = envInt("VELKOR_SOAK_SECONDS", 15);
  SCOPED_TRACE(QString("seed %1 (VELKOR_SOAK_SEED), %2 s").arg(seed).arg(seconds).toStdString());
  const HangReport hangReport(std::chrono::seconds(2 * seconds + 240));
  ASSERT_NO_FATAL_FAILURE(startStation());
  startWith({{{"DC_ADR", 3}, {"ST_SNAME", "A"}}, {{"DC_ADR", 4}, {"ST_SNAME", "B"}},
             {{"DC_ADR", 1000}, {"ST_SNAME", "C"}}, {{"DC_ADR", 5}, {"ST_SNAME", "D"}},
             {{"DC_ADR", 12}, {"ST_SNAME", "S1"}, {"DC_TYPE", 2}}, {{"DC_ADR", 13}, {"ST_SNAME", "S2"}, {"DC_TYPE", 2}}});
  learnRecords();
  velkor::dlgComm();
  const QStringList descriptors = openDescriptors();
  struct HideWatch : QObject {
    QElapsedTimer* cancelled;
    explicit HideWatch(QElapsedTimer* c) : cancelled(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Hide) cancelled->invalidate();
      return false;
    }
  } hideWatch(&cancelledAt);
  velkor::dlgComm().installEventFilter(&hideWatch);

  // Every cab and panel that comes to the front (raised), as it comes.
  struct FrontWatch : QObject {
    std::function<void(const QString&, int)> front;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() != QEvent::ZOrderChange) return false;
      if (auto* c = qobject_cast<frmCab*>(o)) front("cab", c->dc_adr->text().toInt());
      else if (auto* p = qobject_cast<frmPanel*>(o)) front("panel", p->dc_adr->text().toInt());
      return false;
    }
  } frontWatch;
  frontWatch.front = [this](const QString& window, int address) { noteFront(window, address); };
  qApp->installEventFilter(&frontWatch);

  // Every cab and panel that opens, as it opens. A window is marked, not remembered by its address:
  // a new window may take the memory of one closed before.
  const auto firstSeen = [](QWidget* w) {
    if (w->property("soakSeen").toBool()) return false;
    w->setProperty("soakSeen", true);
    return true;
  };
  QTimer windowsWatch;
  QObject::connect(&windowsWatch, &QTimer::timeout, [&] {
    for (frmCab* c : shownWindows<frmCab>())
      if (firstSeen(c)) {
        cabsOpened << c->dc_adr->text().toInt();
        log << "(cab " + c->dc_adr->text() + " open, form on " + win->dc_adr->text() + ")";
      }
    for (frmPanel* p : shownWindows<frmPanel>())
      if (firstSeen(p)) {
        panelsOpened << p->dc_adr->text().toInt();
        log << "(panel " + p->dc_adr->text() + " open, form on " + win->dc_adr->text() + ")";
      }
  });
  windowsWatch.start(5);

  // Watchdog: the event loop keeps turning (no wait blocks it), a cancelled run ends soon, and
  // the whole run ends in its time.
  QStringList hangs;
  QElapsedTimer run;
  bool overran = false;
  QTimer watch;
  QElapsedTimer sinceTick;
  sinceTick.start();
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (sinceTick.elapsed() > 5000) hangs << QString("the event loop stood still for %1 ms").arg(sinceTick.elapsed());
    sinceTick.restart();
    if (!stopped && lastAction.isValid() && lastAction.elapsed() > 10'000) {
      // The user's own loop stands still: say what is open, then end every modal loop so the
      // test ends with this instead of holding.
      QWidget* modal = QApplication::activeModalWidget();
      hangs << QString("no user action for %1 ms; modal: %2; progress dialog %3 \"%4\" [%5]; link %6, queued %7, step %8")
                   .arg(lastAction.elapsed())
                   .arg(modal ? modal->metaObject()->className() : "none")
                   .arg(velkor::dlgComm().isVisible() ? "shown" : "hidden", velkor::dlgComm().lblCommStatus->text(),
                        velkor::dlgComm().cmdCancel->text())
                   .arg(exchange::busy() ? "held" : "free")
                   .arg(exchange::queued())
                   .arg(exchange::deliveryDepth() >= 0 ? "delivering input" : "none");
      stopped = true;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->hide();
    }
    if (!overran && run.isValid() && run.elapsed() > (seconds + 120) * 1000) {
      // The script goes on inside a window that does not close: say at once what is up.
      overran = true;
      QWidget* modal = QApplication::activeModalWidget();
      std::fprintf(stderr, "the run overran: modal %s, popup %s; link %s, inside a wait %d, queued %d, step %d\nwindows: %s\n%s\n",
                   modal ? modal->metaObject()->className() : "none",
                   QApplication::activePopupWidget() ? "open" : "none", exchange::busy() ? "held" : "free",
                   int(exchange::insideWait()), exchange::queued(), int(exchange::deliveryDepth() >= 0),
                   qPrintable(windowsUp()), qPrintable(log.mid(log.size() - 60).join('\n')));
      std::fprintf(stderr, "typing %d; reader: %s\n", int(typing), qPrintable(boxes->describe()));
      if (QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(modal); box && box->windowHandle()) {
        QTest::keyClick(box->windowHandle(), Qt::Key_Return);
        pump::delay(200);
        std::fprintf(stderr, "the box %s a Return given now\n", box && box->isVisible() ? "did not take" : "took");
      }
    }
    if (cancelledAt.isValid() && (!velkor::dlgComm().isVisible() || velkor::dlgComm().cmdCancel->text() == "OK"))
      cancelledAt.invalidate();  // that run has ended
    if (cancelledAt.isValid() && cancelledAt.elapsed() > 6000) {
      hangs << "\"Abbruch\" did not end the run within 6 s";
      cancelledAt.invalidate();
    }
  });
  watch.start(100);

  run.start();
  lastAction.start();
  QTimer::singleShot(0, &alive, [this] { act(); });
  pump::waitFor([&] { return run.elapsed() > seconds * 1000; }, seconds * 1000 + 600'000);
  stopped = true;
  startClosing();
  EXPECT_LT(run.elapsed(), seconds * 1000 + 120'000) << "the script's loop came back late";
  // The station answers again (what waits for it ends in its time), the last sibling requests are
  // answered, and the program settles.
  stationBack();
  EXPECT_TRUE(requests.finish(20'000)) << "a sibling request was not answered";
  ASSERT_TRUE(settle()) << unsettled() << log.mid(log.size() - 30).join('\n').toStdString();

  // Every lamp a panel shows is the station's output.
  const auto outputs = stationOutputs();
  for (frmPanel* p : shownWindows<frmPanel>()) {
    for (int i = 0; i < 4; ++i) {
      const std::pair<int, int> output{p->dc_adr->text().toInt(), i + 1};
      if (p->lampKnown(i) && !unsure.contains(output)) {
        EXPECT_EQ(p->outState[size_t(i)], outputs.value(output, false))
            << "panel " << output.first << " output " << output.second << "\n" << log.join('\n').toStdString();
      }
    }
  }

  // What was typed is stored on the record it was typed on: the form saves when it moves.
  user::click(win->Data1->btnFirst());
  ASSERT_TRUE(settle()) << unsettled();
  for (auto it = typed.cbegin(); it != typed.cend(); ++it) {
    if (it.value().isNull()) continue;
    EXPECT_EQ(stored("DC_ADR = ?", {it.key()}).value("FZ_LNAME").toString(), it.value())
        << "record " << it.key() << "\n" << log.join('\n').toStdString();
  }

  EXPECT_TRUE(closeEverything()) << log.mid(log.size() - 30).join('\n').toStdString();
  watch.stop();
  windowsWatch.stop();

  qApp->removeEventFilter(&frontWatch);
  // After every Drive and Switch on a fitting record, the window of the record shown at that click
  // came to the front, in the order clicked; every cab and panel opened was asked for so.
  EXPECT_EQ(clicksWithoutTheirWindow(), QStringList()) << log.join('\n').toStdString();
  EXPECT_TRUE((cabsOpened - drives - siblingAddresses).isEmpty())
      << "cabs " << sorted(cabsOpened).toStdString() << ", Drive on " << sorted(drives).toStdString() << "\n"
      << log.join('\n').toStdString();
  EXPECT_EQ(sorted(panelsOpened), sorted(switches)) << log.join('\n').toStdString();

  EXPECT_TRUE(hangs.isEmpty()) << hangs.join('\n').toStdString() << "\n" << log.mid(log.size() - 30).join('\n').toStdString();
  EXPECT_GT(actions, seconds);  // the user kept going
  EXPECT_TRUE(exchange::breaches().isEmpty()) << exchange::breaches().join('\n').toStdString() << "\n"
                                             << log.mid(log.size() - 40).join('\n').toStdString();
  EXPECT_EQ(exchange::unguardedWaits(), 0);
  EXPECT_EQ(state().commCnt, 0);
  EXPECT_FALSE(serial::Comm1().PortOpen());
  pump::delay(200);  // connections of answered sibling requests close
  ASSERT_EQ(sim.state(), QProcess::Running)
      << "the simulator ended (" << (sim.exitStatus() == QProcess::CrashExit ? "crashed" : "exit code ")
      << (sim.exitStatus() == QProcess::CrashExit ? std::string() : std::to_string(sim.exitCode())) << "): "
      << simLines().mid(std::max<qsizetype>(0, simLines().size() - 10)).join('\n').toStdString();
  EXPECT_EQ(openDescriptors(), descriptors) << context().toStdString();
  sim.write("stats\n");
  pump::waitFor([&] { return simLines().filter("frames ").size() > 0; }, 5000);
  noteStation();
  const QStringList bad = simLines().filter("bad-frame");
  EXPECT_TRUE(bad.isEmpty()) << bad.join('\n').toStdString() << "\n" << context().toStdString();
  RecordProperty("actions", actions);
}

INSTANTIATE_TEST_SUITE_P(Families, Soak, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.station); });
