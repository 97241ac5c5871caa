#pragma once
// The whole program against the simulator program on a pseudo-terminal, and a user whose input is
// given to the windows as the window system gives it while the station keeps the program waiting,
// or with nothing waiting; real message boxes answered through their window. What the input-during-
// waits and type-ahead tests share.
#include "test_recordform_fixture.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QTest>
#include <QTimer>

#include "app/ProgramWindows.h"
#include "app/dlgLookup.h"
#include "app/dlgOptions.h"
#include "cab/frmCab.h"
#include "cab/frmPanel.h"
#include "decoder/frmDecoder.h"
#include "platform/pump.h"
#include "state/MainState.h"
#include "station/Exchange.h"
#include "tests/app/ProgramWithStation.h"
#include "tests/support/UserInput.h"
#include "tests/support/PlatformInput.h"

namespace exchange = velkor::exchange;

inline QStringList addresses(const QList<frmCab*>& cabs) {
  QStringList out;
  for (frmCab* c : cabs) out << c->dc_adr->text();
  out.sort();
  return out;
}

// Every message box as it comes up and goes, with how long it was up (input given beforehand may
// answer a box before anyone has looked at it).
class BoxesShown : public QObject {
 public:
  struct Up {
    QString text;
    QElapsedTimer since;
    qint64 upMs = -1;  // -1: still up
  };
  BoxesShown() { qApp->installEventFilter(this); }
  ~BoxesShown() override { qApp->removeEventFilter(this); }
  QList<Up> seen;
  QStringList texts() const {
    QStringList t;
    for (const Up& u : seen) t << u.text;
    return t;
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    auto* box = qobject_cast<QMessageBox*>(o);
    if (box && e->type() == QEvent::Show) {
      seen << Up{box->text(), {}, -1};
      seen.last().since.start();
    } else if (box && e->type() == QEvent::Hide) {
      for (Up& u : seen)
        if (u.text == box->text() && u.upMs < 0) u.upMs = u.since.elapsed();
    }
    return false;
  }
};

class InputDuringWaits : public ProgramWithStation {
 protected:
  void SetUp() override {
    ProgramWithStation::SetUp();
    msgbox::setResponder({});  // real boxes
  }
  void TearDown() override {
    optionsWatch.stop();
    requests.finish(15000);  // a late one's box is answered while the reader is there
    reader.reset();
    for (frmCab* c : shownWindows<frmCab>()) c->close();
    for (frmPanel* p : shownWindows<frmPanel>()) p->close();
    pump::waitFor([] { return !exchange::busy() && exchange::queued() == 0; }, kSettleMs);
    ProgramWithStation::TearDown();
  }
  // A silent MX1: every cab's opening waits for its answer (one second).
  main_win& silentStation(const QList<QVariantMap>& vehicles) { return mx1(vehicles, {"--mode", "silent"}, 1); }
  // An MX1 that answers.
  main_win& answeringStation(const QList<QVariantMap>& vehicles) { return mx1(vehicles, {}, 1); }
  // An MX1 that answers; `delayedStation` makes it answer late (the time-out allows for it) for
  // a while, so that the program waits without anything failing.
  main_win& slowableStation(const QList<QVariantMap>& vehicles) { return mx1(vehicles, {}, 4); }
  main_win& mx1(const QList<QVariantMap>& vehicles, const QStringList& simArgs, int timeoutSec) {
    [&] {
      ASSERT_NO_FATAL_FAILURE(stationtest::startSimStation(sim, simDir, "mx1text", 3, simArgs));
      ASSERT_NO_FATAL_FAILURE(stationtest::settingsForProgram(folder.path, "MX1", 3, timeoutSec));
    }();
    main_win& w = startWith(vehicles);
    reader = std::make_unique<user::BoxReader>(150);
    return w;
  }
  void stationCommand(const QString& line) {
    sim.write((line + "\n").toUtf8());
    ASSERT_TRUE(pump::waitFor([&] { return simLines().contains("ok " + line); }, 60'000)) << line.toStdString();
  }
  // The lines the station printed for the locomotive at `address` ("Lok 3: Fahrstufe 0/28 vorwärts F1").
  QStringList locoLines(int address) { return simLines().filter(QString("Lok %1:").arg(address)); }

  // The user's `steps`, one after the other, during a cab's wait (Drive on the record shown, the
  // station silent) or with nothing waiting: the outcome must be the same.
  void perform(bool duringAWait, main_win& w, QList<std::function<void()>> steps) {
    user::Steps script(std::move(steps));
    const QScopedValueRollback<const user::Steps*> giving(steps_, &script);
    if (duringAWait) {
      ASSERT_NO_FATAL_FAILURE(whileItWaits(w.butDrive, [&] {
        script.start();
        EXPECT_TRUE(pump::waitFor([&] { return script.done(); }, 60'000));
      }));
    } else {
      script.start();
      ASSERT_TRUE(pump::waitFor([&] { return script.done(); }, 60'000));
    }
  }
  // The user's `steps`, one after the other, `gapMs` apart: during the wait that `start` sets off
  // or, with nothing waiting, after what `start` opened is up: the outcome must be the same.
  void performAfter(bool duringAWait, std::function<void()> start, QList<std::function<void()>> steps, int gapMs) {
    user::Steps script(std::move(steps), gapMs);
    const QScopedValueRollback<const user::Steps*> giving(steps_, &script);
    if (duringAWait) {
      ASSERT_NO_FATAL_FAILURE(whileItWaits(start, [&] {
        script.start();
        EXPECT_TRUE(pump::waitFor([&] { return script.done(); }, 60'000));
      }));
    } else {
      start();
      ASSERT_TRUE(pump::waitFor([] { return !exchange::busy() && exchange::queued() == 0; }, 120'000));
      script.start();
      ASSERT_TRUE(pump::waitFor([&] { return script.done(); }, 60'000));
    }
  }
  // The station answers late while the user's `steps` are given inside the wait that `start` sets
  // off (its answers come at the usual pace again afterwards), or answers at once: the outcome must
  // be the same.
  void performWhileSlow(bool duringAWait, std::function<void()> start, QList<std::function<void()>> steps) {
    if (duringAWait) {
      ASSERT_NO_FATAL_FAILURE(stationCommand("delay 1500"));
    }
    performAfter(duringAWait, start, std::move(steps), 100);
    if (duringAWait) {
      ASSERT_NO_FATAL_FAILURE(stationCommand("delay default"));
    }
  }
  void whileItWaits(QWidget* button, std::function<void()> act) {
    whileItWaits([button] { user::click(button); }, std::move(act));
  }
  // `start` (a click on Drive, a sibling's request) opens a cab or panel, whose opening waits for
  // the station; `act` runs inside that wait (from a timer its loop dispatches), as a user's input
  // meanwhile.
  void whileItWaits(std::function<void()> start, std::function<void()> act) {
    bool done = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (done || !exchange::insideWait()) return;
      done = true;
      poll.stop();
      act();
      EXPECT_TRUE(exchange::busy()) << "the wait ended before the user was done";
    });
    poll.start(10);
    start();
    ASSERT_TRUE(pump::waitFor([&] { return done; }, 60'000)) << "no wait for the station came";
  }
  // Every step of the user's given, and nothing of it held back any more: a box's reader who
  // waits for this answers only what that input left open.
  bool allGiven() const { return (!steps_ || steps_->done()) && exchange::heldInputCount() == 0; }
  // The link is free, nothing is held back any more and no box is up.
  static bool isSettled() {
    return !exchange::busy() && exchange::queued() == 0 && !QApplication::activeModalWidget();
  }
  // Waits until it is so. Against the silent station a cab or panel takes the time-out, the bound
  // for the answer its first attempt left owed and the time-out again, and a window opened meanwhile
  // waits for the answers owed in turn: the limit is generous.
  static constexpr int kSettleMs = 180000;
  bool settled(int ms = kSettleMs) { return pump::waitFor(isSettled, ms); }
  bool cleanLink() { return exchange::breaches().isEmpty() && exchange::unguardedWaits() == 0; }

  // Notes that the options dialog came up, and closes it with "Abbruch" as the user would.
  void watchForOptions() {
    QObject::connect(&optionsWatch, &QTimer::timeout, [this] {
      auto* o = qobject_cast<dlgOptions*>(QApplication::activeModalWidget());
      if (!o || optionsShown) return;
      optionsShown = true;
      user::click(o->cmdCancel);
    });
    optionsWatch.start(50);
  }

  QObject alive;
  std::unique_ptr<user::BoxReader> reader;
  bool optionsShown = false;
  QTimer optionsWatch;
  const user::Steps* steps_ = nullptr;  // the user's steps being given
};

