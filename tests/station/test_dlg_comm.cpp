// The progress dialog: job dispatch, the button, the progress bar.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "state/MainState.h"
#include "station/dlg_comm.h"

using namespace velkor;

class DlgComm : public ::testing::Test {
 protected:
  void SetUp() override { resetState(); }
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
    EXPECT_FALSE(s.comBreak);
    EXPECT_TRUE(dlgComm().cmdCancel->isEnabled());
    s.comBreak = true;  // as after a cancel: the run ends by hiding the dialog
    dlgComm().hide();
  });
  modInclude::ShowProgress(50);
  s.comDo = JobRead;
  s.comBreak = true;
  dlgComm().exec();
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(progressHiddenAtStart);
  EXPECT_FALSE(s.comBreak);  // cleared once the job has ended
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
  EXPECT_TRUE(s.comBreak);  // the database import polls it and stops
  EXPECT_FALSE(dlgComm().cmdCancel->isEnabled());
}

TEST_F(DlgComm, CancelDuringAJobOnlyRequestsIt) {
  auto& s = state();
  bool visibleAfterPress = false;
  setJob(JobRead, [&] {
    dlgComm().cmdCancel->click();
    visibleAfterPress = dlgComm().isVisible();
    EXPECT_TRUE(s.comBreak);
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
