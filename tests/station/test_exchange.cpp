// One station link, many windows: exchanges one after the other and never inside the handler that
// raised them; steps (boxes) after the link is free and never stacked; input held back while an
// exchange waits; an exchange's own settings set back; breaches of the rule caught; the progress
// dialog's job behind a cab's exchange.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "platform/msgbox.h"
#include "platform/pump.h"
#include "state/MainState.h"
#include "station/Exchange.h"
#include "station/Wait.h"
#include "station/dlg_comm.h"

using namespace velkor;

namespace {

// Lets the event loop run the queued work (real time, but only as long as there is work).
void settle() {
  for (int i = 0; i < 200 && exchange::queued() > 0 && !exchange::busy(); ++i) QCoreApplication::processEvents();
  QCoreApplication::processEvents();
}

// An exchange that waits `ms` on the station (a pause, as the protocols' pauses do).
std::function<void()> waiting(QStringList& log, const QString& name, pump::Ms ms) {
  return [&log, name, ms] {
    log << name + " begins";
    DelayMsec(int32_t(ms));
    log << name + " ends";
  };
}

}  // namespace

class ExchangeGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    exchange::reset();
    resetState();
  }
  void TearDown() override {
    settle();
    exchange::reset();
  }
  QStringList log;
  pump::VirtualClock clock;
};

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
    pump::clock().runUntil(start + 10'000, [] { return state().comBreak; });
    ended = pump::now() - start;
    log << "cab's wait over";
  });
  exchange::run(gone.get(), [&] { log << "gone"; });
  exchange::run(&cab, [&] { log << "cab's next"; });
  exchange::run(&other, [&] { log << "other"; });
  clock.scheduleIn(200, [&] {
    exchange::cancel(&other);  // not running: its queued work goes, the cab's wait goes on
    EXPECT_FALSE(state().comBreak);
    gone.reset();
  });
  clock.scheduleIn(700, [&] { exchange::cancel(&cab); });
  settle();
  EXPECT_EQ(log, QStringList{"cab's wait over"});
  EXPECT_EQ(ended, 700);
  EXPECT_FALSE(state().comBreak);  // the cancel belonged to that exchange alone
}

TEST_F(ExchangeGuard, WhatAnExchangeSetsForItselfIsSetBack) {
  auto& s = state();
  s.comDo = JobRead;
  QObject cab;
  exchange::run(&cab, [&] {
    EXPECT_FALSE(s.comBreak);  // a cancel meant for an earlier exchange does not reach this one
    s.comDo = JobWriteMain;
    s.comBreak = true;
  });
  s.comBreak = true;
  settle();
  EXPECT_EQ(s.comDo, JobRead);
  EXPECT_FALSE(s.comBreak);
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
  for (int i = 0; i < 50 && !log.contains("box 2"); ++i) QTest::qWait(10);
  EXPECT_EQ(log, (QStringList{"cab begins", "cab ends", "box 1 up", "exchange", "box 1 closed", "box 2"}));
}

TEST_F(ExchangeGuard, InputForOtherWindowsIsHeldBackWhileAnExchangeWaitsThenDeliveredInOrder) {
  QWidget mainWindow, cab;
  auto* field = new QLineEdit(&mainWindow);
  auto* cabField = new QLineEdit(&cab);
  exchange::queuesOwnWork(&cab);
  mainWindow.show();
  cab.show();
  QWidget closing;
  closing.show();
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] {
    QTest::keyClicks(field, "ab");
    QTest::keyClick(cabField, 'c');
    closing.close();
  });
  clock.scheduleIn(500, [&] {
    log << "during: " + field->text() + "/" + cabField->text() + (closing.isVisible() ? "/open" : "/closed");
    // The waiting window says so; the cab, which answers, does not.
    EXPECT_EQ(mainWindow.cursor().shape(), Qt::BusyCursor);
    EXPECT_NE(cab.cursor().shape(), Qt::BusyCursor);
  });
  settle();
  EXPECT_EQ(log, (QStringList{"exchange begins", "during: /c/open", "exchange ends"}));
  EXPECT_EQ(field->text(), "ab");  // delivered afterwards, in order
  EXPECT_EQ(mainWindow.cursor().shape(), Qt::ArrowCursor);
  EXPECT_FALSE(closing.isVisible());
  EXPECT_EQ(exchange::queued(), 0);
}

// A held-back click is delivered once the link is free; the window it opens (its own loop) may
// see another exchange start and wait: what comes in during that wait is held back again.
TEST_F(ExchangeGuard, InputDuringAWaitInsideADeliveredClicksOwnLoopIsHeldBackToo) {
  QWidget mainWindow;
  auto* open = new QPushButton("Prog", &mainWindow);
  auto* field = new QLineEdit(&mainWindow);
  new QVBoxLayout(&mainWindow);
  mainWindow.layout()->addWidget(open);
  mainWindow.layout()->addWidget(field);
  mainWindow.show();
  QObject cab;
  QObject::connect(open, &QPushButton::clicked, [&] {
    log << "clicked";
    exchange::run(&cab, waiting(log, "inner", 1000));
    clock.scheduleIn(200, [&] {
      QTest::keyClicks(field, "x");
      log << "during inner: " + field->text();
    });
    QEventLoop window;  // the window the click opened
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      if (log.contains("inner ends")) window.quit();
    });
    look.start(1);
    window.exec();
  });
  exchange::run(&cab, waiting(log, "outer", 500));
  clock.scheduleIn(100, [&] { QTest::mouseClick(open, Qt::LeftButton); });
  settle();
  for (int i = 0; i < 100 && field->text().isEmpty(); ++i) QTest::qWait(5);
  EXPECT_EQ(log, (QStringList{"outer begins", "outer ends", "clicked", "inner begins", "during inner: ", "inner ends"}));
  EXPECT_EQ(field->text(), "x");
  EXPECT_TRUE(exchange::breaches().isEmpty());
}

TEST_F(ExchangeGuard, ABoxOrAWaitStartedInsideAnotherExchangesWaitIsABreach) {
  msgbox::Recorder answers;
  QObject cab;
  exchange::run(&cab, waiting(log, "exchange", 1000));
  msgbox::Answer answer = msgbox::Answer::Cancel;
  clock.scheduleIn(100, [&] {
    answer = msgbox::show("Keine Daten von Digitalzentrale erhalten");
    DelayMsec(10);
  });
  clock.scheduleIn(500, [&] { log << QString("boxes shown: %1").arg(answers.messages().size()); });
  settle();
  EXPECT_EQ(answer, msgbox::Answer::OK);
  EXPECT_EQ(log, (QStringList{"exchange begins", "boxes shown: 0", "exchange ends"}));
  EXPECT_EQ(answers.texts(), QStringList{"Keine Daten von Digitalzentrale erhalten"});  // shown afterwards
  EXPECT_EQ(exchange::breaches().size(), 2);
}

TEST_F(ExchangeGuard, AWindowClosedInsideAWaitOutlivesIt) {
  QPointer<QWidget> cab = new QWidget;
  cab->setAttribute(Qt::WA_DeleteOnClose);
  exchange::run(cab, [&] {
    DelayMsec(1000);
    log << (cab ? "still there" : "deleted under the exchange");
  });
  clock.scheduleIn(100, [&] {
    cab->close();
    exchange::deleteWhenIdle(cab);
  });
  settle();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(log, QStringList{"still there"});
  EXPECT_TRUE(cab.isNull());
}

class ExchangeDialog : public ExchangeGuard {
 protected:
  void TearDown() override {
    setJob(JobRead, {});
    dlgComm().hide();
    ExchangeGuard::TearDown();
  }
};

TEST_F(ExchangeDialog, TheProgressDialogsJobStartsOnceTheCabsExchangeEnded) {
  int ran = 0;
  setJob(JobRead, [&] {
    ++ran;
    dlgComm().hide();
  });
  state().comDo = JobRead;
  {
    exchange::Hold cabWaitsForItsAnswer;
    dlgComm().show();
    settle();
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(dlgComm().isVisible());
    EXPECT_EQ(dlgComm().lblCommStatus->text(), "Beginne Kommunikation ...");  // waiting, visibly
    state().comDo = JobWriteMain;  // the cab's main-track write changes the job code meanwhile
  }
  settle();
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(dlgComm().isVisible());
}

TEST_F(ExchangeDialog, AbbruchWhileTheJobStillWaitsForTheLinkEndsItUnstarted) {
  int ran = 0;
  setJob(JobRead, [&] { ++ran; });
  state().comDo = JobRead;
  {
    exchange::Hold cabWaitsForItsAnswer;
    dlgComm().show();
    settle();
    QTest::mouseClick(dlgComm().cmdCancel, Qt::LeftButton);
    EXPECT_FALSE(dlgComm().isVisible());
  }
  settle();
  EXPECT_EQ(ran, 0);
}

TEST_F(ExchangeDialog, AModalJobAskedForWhileTheLinkIsHeldOpensOnceItIsFree) {
  int ran = 0;
  setJob(JobRead, [&] {
    ++ran;
    dlgComm().hide();
  });
  {
    exchange::Hold held;
    dlgComm().runJob(JobRead);  // returns at once: no modal loop above a held link
    EXPECT_FALSE(dlgComm().isVisible());
  }
  settle();
  for (int i = 0; i < 50 && ran == 0; ++i) QTest::qWait(10);
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(dlgComm().isVisible());
}
