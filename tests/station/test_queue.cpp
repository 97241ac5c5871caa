// The exchange queue without windows (a QCoreApplication, no Qt Widgets linked): exchanges one
// after the other and never inside the handler that raised them; steps after the link is free and
// never stacked; an exchange's own settings set back; what the station code shows goes to the
// Progress installed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>

#include "platform/pump.h"
#include "state/MainState.h"
#include "station/Exchange.h"
#include "tests/station/QueueFixture.h"
#include "station/Progress.h"
#include "station/Wait.h"
#include "tests/station/ShownLog.h"

using namespace velkor;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using queuetest::settle;
using queuetest::waiting;

// Real time in the event loop.
void pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

using ExchangeGuard = queuetest::QueueFixture;

TEST(StationWithoutWindows, RunsWithoutAWidgetApplication) {
  ASSERT_NE(QCoreApplication::instance(), nullptr);
  EXPECT_STREQ(QCoreApplication::instance()->metaObject()->className(), "QCoreApplication");
}

TEST_F(ExchangeGuard, ExchangesRunFromTheEventLoopOneAfterTheOtherNeverInside) {
  QObject cabA, cabB;
  exchange::run(&cabA, waiting(log, "A", 1000));
  EXPECT_TRUE(log.isEmpty());  // not inside the handler that raised it
  // Inside A's wait the user clicks in two windows.
  clock.scheduleIn(500, [&] {
    EXPECT_TRUE(exchange::insideWait());
    exchange::run(&cabB, [&] { log << "B"; });
    exchange::run(&cabA, [&] { log << "A2"; });
    log << "clicks queued";
  });
  settle();
  EXPECT_EQ(log, (QStringList{"A begins", "clicks queued", "A ends", "B", "A2"}));
  EXPECT_FALSE(exchange::busy());
  EXPECT_EQ(exchange::queued(), 0);
  EXPECT_TRUE(exchange::breaches().isEmpty()) << exchange::breaches().join("|").toStdString();
}

TEST_F(ExchangeGuard, OfDeferredSpeedCommandsOnlyTheLatestGoesOutInItsPlace) {
  QObject cab, other;
  {
    exchange::Hold running;
    for (int p : {10, 20, 30}) {
      exchange::run(&cab, [&, p] { log << QString("speed %1").arg(p); }, "speed");
      if (p == 10) exchange::run(&cab, [&] { log << "F1"; });
    }
    exchange::run(&other, [&] { log << "other speed"; }, "speed");  // another cab keeps its own
    EXPECT_EQ(exchange::queued(), 3);
    settle();
    EXPECT_TRUE(log.isEmpty());  // the link is held
  }
  settle();
  EXPECT_EQ(log, (QStringList{"speed 30", "F1", "other speed"}));
}

TEST_F(ExchangeGuard, AClosingOwnerLosesItsQueuedWorkAndEndsItsOwnWaitOnly) {
  auto gone = std::make_unique<QObject>();
  QObject cab, other;
  pump::Ms ended = 0;
  exchange::run(&cab, [&] {
    const pump::Ms start = pump::now();
    pump::clock().runUntil(start + 10'000, [] { return velkor::exchange::comBreak(); });
    ended = pump::now() - start;
    log << "cab's wait over";
  });
  exchange::run(gone.get(), [&] { log << "gone"; });
  exchange::run(&cab, [&] { log << "cab's next"; });
  exchange::run(&other, [&] { log << "other"; });
  clock.scheduleIn(200, [&] {
    exchange::cancel(&other);  // not running: its queued work goes, the cab's wait goes on
    EXPECT_FALSE(velkor::exchange::comBreak());
    gone.reset();
  });
  clock.scheduleIn(700, [&] { exchange::cancel(&cab); });
  settle();
  EXPECT_EQ(log, QStringList{"cab's wait over"});
  EXPECT_EQ(ended, 700);
  EXPECT_FALSE(velkor::exchange::comBreak());  // the cancel belonged to that exchange alone
}

TEST_F(ExchangeGuard, WhatAnExchangeSetsForItselfIsSetBack) {
  auto& s = state();
  s.comDo = JobRead;
  QObject cab;
  exchange::run(&cab, [&] {
    EXPECT_FALSE(velkor::exchange::comBreak());  // a cancel meant for an earlier exchange does not reach this one
    s.comDo = JobWriteMain;
    velkor::exchange::requestCancel();
  });
  velkor::exchange::requestCancel();
  settle();
  EXPECT_EQ(s.comDo, JobRead);
  EXPECT_FALSE(velkor::exchange::comBreak());
}

TEST_F(ExchangeGuard, StepsWaitForTheLinkAndNeverStackButExchangesGoOnBeneathThem) {
  QObject win;
  exchange::whenFree(&win, [&] { log << "at once"; });
  EXPECT_EQ(log, QStringList{"at once"});  // nothing held: a step runs in its caller
  log.clear();
  exchange::run(&win, waiting(log, "cab", 500));
  clock.scheduleIn(100, [&] {
    exchange::whenFree(&win, [&] {
      log << "box 1 up";
      exchange::whenFree(&win, [&] { log << "box 2"; });
      exchange::run(&win, [&] { log << "exchange"; });
      // The box's own modal loop.
      QEventLoop modal;
      QTimer::singleShot(100, &modal, &QEventLoop::quit);
      modal.exec();
      log << "box 1 closed";
    });
  });
  settle();
  for (int i = 0; i < 50 && !log.contains("box 2"); ++i) pause(10);
  EXPECT_EQ(log, (QStringList{"cab begins", "cab ends", "box 1 up", "exchange", "box 1 closed", "box 2"}));
}

TEST_F(ExchangeGuard, AStationWaitInsideAnotherExchangesWaitIsABreach) {
  QObject cab, other;
  exchange::run(&cab, waiting(log, "cab", 1000));
  clock.scheduleIn(300, [&] { exchange::noteStationWait("status test"); });
  settle();
  exchange::noteStationWait("unguarded");
  ASSERT_EQ(exchange::breaches().size(), 1);
  EXPECT_TRUE(exchange::breaches().first().startsWith("status test")) << exchange::breaches().first().toStdString();
  EXPECT_EQ(exchange::unguardedWaits(), 1);
}

// What the station code shows reaches the Progress installed, and nothing when none is.
TEST(StationProgress, ShownWhereInstalledAndNowhereWithoutOne) {
  {
    ShownLog shown;
    int beeps = 0;
    shown.onBeep = [&] { ++beeps; };
    setCommStatus("Beginne Kommunikation ...");
    setCommButtonCaption("OK");
    modInclude::ShowProgress(42.7f);
    tellUser("Adresse derzeit nicht verfügbar!");
    beepUser();
    hideComm();
    EXPECT_EQ(shown.statusText, "Beginne Kommunikation ...");
    EXPECT_EQ(shown.captionText, "OK");
    EXPECT_FLOAT_EQ(shown.lastPercent, 42.7f);
    EXPECT_EQ(shown.texts(), QStringList{"Adresse derzeit nicht verfügbar!"});
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(shown.hidden, 1);
  }
  EXPECT_EQ(progress(), nullptr);
  setCommStatus("nobody sees this");  // nothing installed: no window is made for it
  tellUser("nobody is asked");
}
