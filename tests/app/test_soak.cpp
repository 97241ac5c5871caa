// A scripted user against the whole program for a bounded time: random actions from a fixed seed
// (cabs and panels opened, keyed, dragged and closed; the decoder window's runs started and
// cancelled; the options dialog's test; sibling requests) against the simulator program, which
// switches between normal, slow, silent and vanishing meanwhile. The program never crashes or
// hangs, every frame the station receives is whole, no box or wait ever starts inside another
// exchange's wait, and nothing of the link is left once every window has closed.
//
//   VELKOR_SOAK_SECONDS  seconds per station family (default 15)
//   VELKOR_SOAK_SEED     the seed (default 1); a failure names it
#include "test_recordform_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <random>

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
#include "station/dlg_comm.h"
#include "tests/app/ProgramWithStation.h"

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

template <class W>
QList<W*> windows() {
  QList<W*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = qobject_cast<W*>(w); t && t->isVisible()) out << t;
  return out;
}

}  // namespace

class Soak : public ProgramWithStation, public ::testing::WithParamInterface<Family> {
 protected:
  void SetUp() override {
    ProgramWithStation::SetUp();
    seed = unsigned(envInt("VELKOR_SOAK_SEED", 1));
    rng.seed(seed * 7919u + unsigned(std::string(GetParam().station).size()));
    // A user who reads each message for a moment; the box's own loop runs meanwhile.
    msgbox::setResponder([this](const msgbox::Message& m) {
      ++boxes;
      QEventLoop reading;
      QTimer::singleShot(20 + pick(300), &reading, &QEventLoop::quit);
      reading.exec();
      return msgbox::defaultAnswer(m.buttons);
    });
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

  // ---- the user ------------------------------------------------------------------------------

  void act() {
    if (stopped) return;
    noteStation();
    ++actions;
    lastAction.restart();
    // The next step is its own timer: a modal loop this one opens keeps the user going.
    QTimer::singleShot(20 + pick(230), &alive, [this] { act(); });
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && chance(3)) {
      // The station goes its own way whatever window is up; and while a modal window's input
      // waits behind a silent station's long receives, a user closes a cab (cabs answer).
      if (chance(50)) return station();
      if (frmCab* c = any(windows<frmCab>()); c && exchange::busy()) {
        log << "cab closed while a modal window waits";
        c->close();
        return;
      }
    }
    if (velkor::dlgCommExists() && velkor::dlgComm().isVisible()) return commDialog();
    if (auto* d = qobject_cast<frmDecoder*>(modal)) return decoderWindow(d);
    if (auto* o = qobject_cast<dlgOptions*>(modal)) return optionsDialog(o);
    if (modal) {
      if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
      return;
    }
    freeWindows();
  }

  void commDialog() {
    auto& d = velkor::dlgComm();
    if (d.cmdCancel->text() == "OK") {
      if (chance(50)) QTest::mouseClick(d.cmdCancel, Qt::LeftButton);
    } else if (d.cmdCancel->isEnabled() && chance(8)) {
      log << "Abbruch";
      cancelledAt.restart();
      QTest::mouseClick(d.cmdCancel, Qt::LeftButton);
    }
  }

  void decoderWindow(frmDecoder* d) {
    switch (pick(10)) {
      case 0: case 1: case 2: {
        QList<QCheckBox*> boxes{d->chkRd_2, d->chkRd_3, d->chkRd_4, d->chkRd_5, d->chkRd_29,
                                d->chkWrt_2, d->chkWrt_3, d->chkWrt_4, d->chkWrt_5};
        if (QCheckBox* b = any(boxes); b && b->isEnabled()) QTest::mouseClick(b, Qt::LeftButton);
        return;
      }
      case 3: log << "read"; QTest::mouseClick(d->cmdDcRead, Qt::LeftButton); return;
      case 4: log << "write"; QTest::mouseClick(d->cmdDcProg, Qt::LeftButton); return;
      case 5: log << "main track"; QTest::mouseClick(d->cmdDcProgMain, Qt::LeftButton); return;
      case 6: log << "decoder window closed"; QTest::mouseClick(chance(50) ? d->cmdOK : d->cmdCancel, Qt::LeftButton); return;
      default: return;
    }
  }

  void optionsDialog(dlgOptions* o) {
    if (chance(40)) {
      log << "Kommunikation testen";
      QTest::mouseClick(o->Command1, Qt::LeftButton);
    } else if (chance(40)) {
      log << "options closed";
      QTest::mouseClick(o->cmdCancel, Qt::LeftButton);
    }
  }

  void freeWindows() {
    main_win& w = *win;
    const QList<frmCab*> cabs = windows<frmCab>();
    const QList<frmPanel*> panels = windows<frmPanel>();
    switch (pick(20)) {
      case 0: case 1: {  // Drive on a locomotive of the record form
        moveTo(pick(4));
        log << "Drive " + w.dc_adr->text();
        QTest::mouseClick(w.butDrive, Qt::LeftButton);
        return;
      }
      case 2: {
        moveTo(4 + pick(2));
        log << "Switch " + w.dc_adr->text();
        QTest::mouseClick(w.butSwitch, Qt::LeftButton);
        return;
      }
      case 3: {
        const int a = QList<int>{3, 4, 5, 1000, 77}[pick(5)];
        log << QString("sibling request %1").arg(a);
        requests.send(a);
        return;
      }
      case 4: case 5: case 6: case 7: if (frmCab* c = any(cabs)) cabKey(c); return;
      case 8: case 9:
        if (frmCab* c = any(cabs)) {
          log << "drag";
          for (int i = 0, p = pick(128); i < 4; ++i, p = pick(128)) c->vsbSpeed->setValue(p);
        }
        return;
      case 10:
        if (frmCab* c = any(cabs); c && c->udCV->isEnabled()) QTest::mouseClick(c->udCV, Qt::LeftButton);
        return;
      case 11:
        if (frmCab* c = any(cabs)) {
          log << "cab closed";
          if (chance(50)) c->close();
          else QTest::mouseClick(c->cmdOK, Qt::LeftButton);
        }
        return;
      case 12: case 13:
        if (frmPanel* p = any(panels)) QTest::mouseClick(p->cmdSwitch[size_t(pick(4))], Qt::LeftButton);
        return;
      case 14:
        if (frmPanel* p = any(panels)) {
          log << "panel closed";
          p->close();
        }
        return;
      case 15:
        if (chance(40)) {
          moveTo(pick(4));
          log << "Prog";
          QTest::mouseClick(w.butProg, Qt::LeftButton);
        }
        return;
      case 16:
        if (chance(30)) {
          log << "options";
          choose(w.mnuPara, w.mnuParaOptions);
        }
        return;
      case 17: case 18: station(); return;
      default: return;
    }
  }

  void cabKey(frmCab* c) {
    static const QList<std::pair<int, Qt::KeyboardModifiers>> keys{
        {Qt::Key_0, {}}, {Qt::Key_1, {}}, {Qt::Key_3, {}}, {Qt::Key_7, {}}, {Qt::Key_Plus, Qt::KeypadModifier},
        {Qt::Key_Minus, Qt::KeypadModifier}, {Qt::Key_Space, {}}, {Qt::Key_M, {}}, {Qt::Key_Up, {}}};
    const auto [key, mods] = keys[pick(int(keys.size()))];
    log << QString("key %1 in cab %2").arg(QKeySequence(key | mods.toInt()).toString(), c->dc_adr->text());
    c->vsbSpeed->setFocus();
    QTest::keyClick(c->vsbSpeed, Qt::Key(key), mods);
  }

  void station() {
    if (vanished) {
      vanished = false;
      simCommand("return");
      return;
    }
    switch (pick(5)) {
      case 0: simCommand("mode normal"); simCommand("delay default"); return;
      case 1: simCommand(QString("delay %1").arg(300 + pick(1500))); return;  // slow
      case 2: simCommand("mode silent"); return;
      case 3: vanished = true; simCommand("vanish"); return;
      default: simCommand("mode normal"); return;
    }
  }

  // The record form's navigation, as its buttons do; a user's click there waits while an exchange
  // waits, so the script then stays on the record shown.
  void moveTo(int index) {
    if (exchange::insideWait()) return;
    auto& d1 = velkor::mainData().Data1;
    d1.navigate(dao::ActionMoveFirst);
    for (int i = 0; i < index; ++i) d1.navigate(dao::ActionMoveNext);
  }

  void choose(QMenu* menu, QAction* item) {
    QMenuBar* bar = win->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    QTimer::singleShot(100, &alive, [menu, item] {
      if (menu->isVisible()) QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    });
  }

  // ---- the end -------------------------------------------------------------------------------

  // Every window closed as a user would, the station healthy again; true once nothing is left.
  bool closeEverything() {
    if (vanished) simCommand("return");
    simCommand("mode normal");
    simCommand("delay default");
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 90'000) {
      QCoreApplication::processEvents();
      if (velkor::dlgCommExists() && velkor::dlgComm().isVisible()) {
        auto* b = velkor::dlgComm().cmdCancel;
        if (b->isEnabled()) QTest::mouseClick(b, Qt::LeftButton);
        pump::delay(50);
        continue;
      }
      if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* d = qobject_cast<frmDecoder*>(modal)) QTest::mouseClick(d->cmdCancel, Qt::LeftButton);
        else if (auto* o = qobject_cast<dlgOptions*>(modal)) QTest::mouseClick(o->cmdCancel, Qt::LeftButton);
        else if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
        pump::delay(50);
        continue;
      }
      for (frmCab* c : windows<frmCab>()) c->close();
      for (frmPanel* p : windows<frmPanel>()) p->close();
      if (windows<frmCab>().isEmpty() && windows<frmPanel>().isEmpty() && !exchange::busy() && exchange::queued() == 0)
        return true;
      pump::delay(50);
    }
    return false;
  }

  QObject alive;  // the user's timers end with the test
  unsigned seed = 1;
  std::mt19937 rng;
  QStringList log;
  qsizetype seenLines = 0;
  bool terminalNoted = false;
  qsizetype breachesNoted = 0;
  bool stopped = false, vanished = false;
  int actions = 0, boxes = 0;
  QElapsedTimer lastAction, cancelledAt;
};

TEST_P(Soak, AScriptedUserNeverCrashesHangsOrSplitsAFrame) {
  const int seconds = envInt("VELKOR_SOAK_SECONDS", 15);
  SCOPED_TRACE(QString("seed %1 (VELKOR_SOAK_SEED), %2 s").arg(seed).arg(seconds).toStdString());
  ASSERT_NO_FATAL_FAILURE(startStation());
  startWith({{{"DC_ADR", 3}, {"ST_SNAME", "A"}}, {{"DC_ADR", 4}, {"ST_SNAME", "B"}},
             {{"DC_ADR", 1000}, {"ST_SNAME", "C"}}, {{"DC_ADR", 5}, {"ST_SNAME", "D"}},
             {{"DC_ADR", 12}, {"ST_SNAME", "S1"}, {"DC_TYPE", 2}}, {{"DC_ADR", 13}, {"ST_SNAME", "S2"}, {"DC_TYPE", 2}}});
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

  // Watchdog: the event loop keeps turning (no wait blocks it), a cancelled run ends soon, and
  // the whole run ends in its time.
  QStringList hangs;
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
                   .arg(exchange::stepShowing() ? "showing" : "none");
      stopped = true;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->hide();
    }
    if (cancelledAt.isValid() && (!velkor::dlgComm().isVisible() || velkor::dlgComm().cmdCancel->text() == "OK"))
      cancelledAt.invalidate();  // that run has ended
    if (cancelledAt.isValid() && cancelledAt.elapsed() > 6000) {
      hangs << "\"Abbruch\" did not end the run within 6 s";
      cancelledAt.invalidate();
    }
  });
  watch.start(100);

  QElapsedTimer run;
  run.start();
  lastAction.start();
  QTimer::singleShot(0, &alive, [this] { act(); });
  pump::waitFor([&] { return run.elapsed() > seconds * 1000; }, seconds * 1000 + 600'000);
  stopped = true;
  EXPECT_LT(run.elapsed(), seconds * 1000 + 120'000) << "the script's loop came back late";
  // The last sibling requests are answered, and the cabs they open close with the rest.
  EXPECT_TRUE(requests.finish(20'000)) << "a sibling request was not answered";
  EXPECT_TRUE(closeEverything()) << log.mid(log.size() - 30).join('\n').toStdString();
  watch.stop();

  EXPECT_TRUE(hangs.isEmpty()) << hangs.join('\n').toStdString() << "\n" << log.mid(log.size() - 30).join('\n').toStdString();
  EXPECT_GT(actions, seconds);  // the user kept going
  EXPECT_TRUE(exchange::breaches().isEmpty()) << exchange::breaches().join('\n').toStdString() << "\n"
                                             << log.mid(log.size() - 40).join('\n').toStdString();
  EXPECT_EQ(exchange::unguardedWaits(), 0);
  EXPECT_EQ(state().commCnt, 0);
  EXPECT_FALSE(serial::Comm1().PortOpen());
  pump::delay(200);  // connections of answered sibling requests close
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
