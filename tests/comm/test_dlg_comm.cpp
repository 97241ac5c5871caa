// The progress dialog: job dispatch, the button, the progress bar.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <QTemporaryDir>
#include <QWidget>

#include "state/MainState.h"
#include "platform/msgbox.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "station/Exchange.h"
#include "station/LinkSettings.h"
#include "station/LinkUsers.h"
#include "comm/dlg_comm.h"
#include "tests/comm/CommDialogUser.h"

using namespace velkor;

class DlgComm : public ::testing::Test {
 protected:
  void SetUp() override {
    resetState();
    exchange::clearCancel();
  }
  void TearDown() override {
    for (int job : {2, 3, 4, 5}) setJob(job, {});
    dlgComm().hide();
  }
};

TEST_F(DlgComm, RunsTheRegisteredJobOnActivation) {
  auto& s = state();
  int ran = 0;
  bool progressHiddenAtStart = false;
  setJob(JobRead, [&] {
    ++ran;
    progressHiddenAtStart = !dlgComm().panProgress->isVisible();
    EXPECT_FALSE(velkor::exchange::comBreak());
    EXPECT_TRUE(dlgComm().cmdCancel->isEnabled());
    velkor::exchange::requestCancel();  // as after a cancel: the run ends by hiding the dialog
    dlgComm().hide();
  });
  modInclude::ShowProgress(50);
  s.comDo = JobRead;
  velkor::exchange::requestCancel();
  dlgComm().exec();
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(progressHiddenAtStart);
  EXPECT_FALSE(velkor::exchange::comBreak());  // cleared once the job has ended
}

// The "OK" that closes a finished job's dialog asks nothing of the station: no cancel is left for
// the next exchange (a cab's read after the options test).
TEST_F(DlgComm, TheOkOfAFinishedJobLeavesNoCancelBehind) {
  setJob(JobRead, [] { dlgComm().setButtonCaption("OK"); });
  commdialog::PressOkWhenDone press;
  dlgComm().runJob(JobRead, false);
  EXPECT_FALSE(dlgComm().isVisible());
  EXPECT_FALSE(exchange::comBreak());
}

TEST_F(DlgComm, AJobWithoutItsWindowSaysSoInsteadOfSucceeding) {
  auto& s = state();
  s.comDo = JobWriteProg;
  QTimer::singleShot(50, [] { dlgComm().cmdCancel->click(); });
  dlgComm().exec();
  EXPECT_EQ(dlgComm().lblCommStatus->text(), "Funktion nicht verfügbar!");
}

TEST_F(DlgComm, DisplayOnlyDialogHidesOnTheFirstPressAndKeepsTheCancel) {
  auto& s = state();
  s.comDo = JobDisplay;
  dlgComm().cmdCancel->setText("Abbruch");
  dlgComm().show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(dlgComm().isVisible());
  dlgComm().cmdCancel->click();
  EXPECT_FALSE(dlgComm().isVisible());
  EXPECT_TRUE(velkor::exchange::comBreak());  // the database import polls it and stops
  EXPECT_FALSE(dlgComm().cmdCancel->isEnabled());
}

TEST_F(DlgComm, CancelDuringAJobOnlyRequestsIt) {
  auto& s = state();
  bool visibleAfterPress = false;
  setJob(JobRead, [&] {
    dlgComm().cmdCancel->click();
    visibleAfterPress = dlgComm().isVisible();
    EXPECT_TRUE(velkor::exchange::comBreak());
    EXPECT_FALSE(dlgComm().cmdCancel->isEnabled());
    dlgComm().hide();
  });
  s.comDo = JobRead;
  dlgComm().cmdCancel->setText("Abbruch");
  dlgComm().exec();
  EXPECT_TRUE(visibleAfterPress);
}

TEST_F(DlgComm, ShowProgressSetsTheWholePart) {
  auto& bar = *dlgComm().panProgress;
  dlgComm().show();
  modInclude::ShowProgress(0);
  EXPECT_TRUE(bar.isVisible());
  EXPECT_EQ(bar.value(), 0);
  modInclude::ShowProgress(99.9f);
  EXPECT_EQ(bar.value(), 99);
  modInclude::ShowProgress(100);
  EXPECT_EQ(bar.value(), 100);
  dlgComm().hide();
  EXPECT_FALSE(bar.isVisible());
  EXPECT_EQ(dlgComm().windowTitle(), "Datenkommunikation");
}

// A status test's text of five lines, in a dialog the caller set back to its design size: the
// dialog grows until every line shows.
TEST_F(DlgComm, AStatusTextOfSeveralLinesShowsWhole) {
  auto& dlg = dlgComm();
  dlg.resize(dlg.designSize());
  dlg.show();
  setCommStatus("MX1 2000 / HS\r\nSoftware 3.05 vom 15.3.2009\r\nBoot ROM 1.02\r\nDCC Datenformat aktiv\r\n"
                "Fahrspannung eingeschaltet");
  QCoreApplication::processEvents();
  const QLabel& label = *dlg.lblCommStatus;
  EXPECT_GE(label.height(), label.heightForWidth(label.width()));
  EXPECT_GE(label.height(), 5 * label.fontMetrics().lineSpacing());
  dlg.hide();
}

// A job with settings of its own (the options dialog's test) sees them in its own code, before and
// after a wait; what its wait dispatches meanwhile sees the program's, and the program's are
// never changed.
TEST_F(DlgComm, AJobsOwnSettingsHoldForItsOwnCodeOnly) {
  auto& s = state();
  s.comType = MX1;
  s.comPort = 2;
  LinkSettings tried = programLinkSettings();
  tried.comType = IBX;
  tried.comPort = 4;
  QList<int> own, dispatched, shared;
  setJob(JobRead, [&] {
    own << linkType() << linkSettings().comPort;
    QTimer::singleShot(0, [&] { dispatched << linkType() << linkSettings().comPort; });
    QTimer::singleShot(0, [&] { shared << state().comType << state().comPort; });
    pump::delay(20);
    own << linkType();
    dlgComm().hide();
  });
  dlgComm().runJob(JobRead, false, tried);
  EXPECT_EQ(own, QList<int>({IBX, 4, IBX}));
  EXPECT_EQ(dispatched, QList<int>({MX1, 2}));
  EXPECT_EQ(shared, QList<int>({MX1, 2}));
  EXPECT_EQ(linkType(), MX1);
  EXPECT_EQ(s.comPort, 2);
}

// A cab opened after the options test was asked for (its exchange ran first): the test with its
// settings never starts on the cab's link; the dialog says why and closes with its "OK".
TEST_F(DlgComm, ATestWithItsOwnSettingsIsRefusedWhileACabIsOpen) {
  QTemporaryDir dir;
  serial::setSysClassTty(dir.filePath("sys"));  // no system ports: nothing could go out anyway
  msgbox::setBeepHook([] {});
  QWidget cab;
  cab.setWindowTitle("Lok (3)");
  modInclude::cabForms[1] = &cab;
  LinkSettings tried = programLinkSettings();
  tried.comType = IBX;
  QString shown;
  bool enabled = false;
  QTimer press;
  QObject::connect(&press, &QTimer::timeout, [&] {
    auto& d = dlgComm();
    if (!d.isVisible() || d.cmdCancel->text() != "OK") return;
    shown = d.lblCommStatus->text();
    enabled = d.cmdCancel->isEnabled();
    d.hide();
  });
  press.start(5);
  dlgComm().runJob(JobTest, false, tried);
  modInclude::cabForms[1] = nullptr;
  serial::setSysClassTty({});
  msgbox::setBeepHook({});
  EXPECT_EQ(shown, linkHeldText("\r\n", {"Lok (3)"}));
  EXPECT_TRUE(enabled);
  EXPECT_EQ(state().comType, MX1);
  EXPECT_EQ(state().commCnt, 0);
}
