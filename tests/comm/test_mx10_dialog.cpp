// The progress dialog of the options dialog's test with the MX10 (through the real
// libTARVOX_X.so of the program folder, against the simulated MX10 on loopback UDP and on a
// pseudo-terminal, real time).
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "tests/comm/WithProgressDialog.h"
#include "comm/dlg_comm.h"
#include "state/MainState.h"
#include "station/StationOps.h"
#include "station/modCAN.h"
#include "tests/comm/CommDialogUser.h"
#include "tests/station/Mx10LinkFixture.h"

using namespace velkor;
using mx10test::Link;

class Mx10Dialog : public mx10test::Mx10LinkFixture {};

// A silent station: "Abbruch" as soon as the test shows "Beginne Kommunikation ..."; the link's
// opening then fails, the dialog shows why, and its "OK" closes it by click, by Esc and by the
// window manager's close.
TEST_P(Mx10Dialog, TheDialogOfATestCancelledWhileItOpensCloses) {
  station->setMode(sim::Mx10Sim::Mode::Silent);
  for (const auto how : {commdialog::Close::Click, commdialog::Close::Escape, commdialog::Close::CloseBox}) {
    SCOPED_TRACE(commdialog::nameOf(how));
    commdialog::CancelThenClose user(how, 0);
    dlgComm().runJob(JobTest, false);
    EXPECT_TRUE(user.cancelled());
    EXPECT_TRUE(user.statusAtOk().startsWith("Kann Kommunikationsschnittstelle nicht öffnen (")) << user.statusAtOk().toStdString();
    EXPECT_TRUE(user.buttonEnabledAtOk());
    EXPECT_TRUE(user.closedByUser());
    EXPECT_FALSE(dlgComm().isVisible());
    EXPECT_EQ(state().commCnt, 0);
    EXPECT_FALSE(modCAN::linkOpen());
  }
}

INSTANTIATE_TEST_SUITE_P(BothLinks, Mx10Dialog, ::testing::Values(Link::Udp, Link::Serial),
                         [](const auto& info) { return info.param == Link::Udp ? "Udp" : "PseudoTerminal"; });
