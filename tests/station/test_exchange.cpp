// One exchange at a time: deferral, replacement of queued speed commands, owners that go away,
// and the progress dialog's job waiting for a cab's exchange.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <memory>

#include "state/MainState.h"
#include "station/Exchange.h"
#include "station/dlg_comm.h"

using namespace velkor;

class ExchangeGuard : public ::testing::Test {
 protected:
  void SetUp() override { exchange::reset(); }
  void TearDown() override { exchange::reset(); }
  QStringList log;
};

TEST_F(ExchangeGuard, AJobRaisedDuringAnExchangeRunsAfterItNeverInside) {
  QObject cabA, cabB;
  exchange::run(&cabA, [&] {
    log << "A begins";
    // Inside A's wait, the user clicks in two windows.
    EXPECT_FALSE(exchange::run(&cabB, [&] { log << "B"; }));
    EXPECT_FALSE(exchange::run(&cabA, [&] { log << "A2"; }));
    EXPECT_TRUE(exchange::busy());
    log << "A ends";
  });
  EXPECT_EQ(log, (QStringList{"A begins", "A ends", "B", "A2"}));
  EXPECT_FALSE(exchange::busy());
  EXPECT_EQ(exchange::queued(), 0);
}

TEST_F(ExchangeGuard, OfDeferredSpeedCommandsOnlyTheLatestGoesOutInItsPlace) {
  QObject cab, other;
  int position = 0;
  {
    exchange::Hold running;
    for (int p : {10, 20, 30}) {
      position = p;
      exchange::run(&cab, [&, p] { log << QString("speed %1").arg(p); }, "speed");
      if (p == 10) exchange::run(&cab, [&] { log << "F1"; });
    }
    exchange::run(&other, [&] { log << "other speed"; }, "speed");  // another cab keeps its own
    EXPECT_EQ(exchange::queued(), 3);
  }
  EXPECT_EQ(log, (QStringList{"speed 30", "F1", "other speed"}));
}

TEST_F(ExchangeGuard, JobsOfAClosedWindowAreDroppedAndHoldsNest) {
  auto gone = std::make_unique<QObject>();
  QObject kept, dropped;
  {
    exchange::Hold outer;
    {
      exchange::Hold inner;
      exchange::run(gone.get(), [&] { log << "gone"; });
      exchange::run(&dropped, [&] { log << "dropped"; });
      exchange::run(&kept, [&] { log << "kept"; });
    }
    EXPECT_TRUE(log.isEmpty());  // the outer hold still holds the link
    gone.reset();
    exchange::drop(&dropped);
  }
  EXPECT_EQ(log, QStringList{"kept"});
}

TEST_F(ExchangeGuard, AJobQueuedWhileADeferredJobRunsWaitsForItsTurn) {
  QObject a, b;
  {
    exchange::Hold running;
    exchange::run(&a, [&] {
      log << "a";
      exchange::run(&b, [&] { log << "b"; });
      log << "a ends";
    });
  }
  EXPECT_EQ(log, (QStringList{"a", "a ends", "b"}));
}

TEST(ExchangeDialog, TheProgressDialogsJobStartsOnceTheCabsExchangeEnded) {
  exchange::reset();
  resetState();
  int ran = 0;
  setJob(JobRead, [&] {
    ++ran;
    dlgComm().hide();
  });
  state().comDo = JobRead;
  {
    exchange::Hold cabWaitsForItsAnswer;
    dlgComm().show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(dlgComm().isVisible());
    state().comDo = JobWriteMain;  // the cab's main-track write changes the job code meanwhile
  }
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(dlgComm().isVisible());
  setJob(JobRead, {});
}
