// The options dialog's "Kommunikation testen" as a user runs it for each serial station family
// (the simulated station behind the chosen port, on the virtual clock): the dialog shows the
// station's status and version, and the XpressNet test selects the interface it found.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <ostream>

#include "state/MainState.h"
#include "app/dlgOptions.h"
#include "platform/ini.h"
#include "platform/msgbox.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "comm/dlg_comm.h"
#include "tests/comm/CommDialogUser.h"
#include "tests/sim/FakePort.h"

using namespace velkor;

namespace {

struct Case {
  const char* station;  // simulator name
  const char* option;   // the option the user clicks
  const char* status;   // the text the test shows
};

const Case kCases[] = {
    {"mx1bin", "optComTypeZimo3",
     "MX1 2000 / HS\r\nSoftware 3.05 vom 15.3.2009\r\nBoot ROM 1.02\r\nDCC Datenformat aktiv\r\n"
     "Fahrspannung eingeschaltet"},
    {"mxulf", "optComTypeZimo4",
     "MXULF\r\nSoftware 3.05 vom 15.3.2009\r\nBoot ROM 1.02\rSer. Nr. 123456\r\nDCC Datenformat aktiv\r\n"
     "Fahrspannung eingeschaltet"},
    {"li100", "optComTypeLenzV2", "Lenz Zentrale Version 3.0\r\nProgrammiermodus aus\r\nStartmodus automatisch"},
    {"li100v3", "optComTypeLenzV3",
     "Lenz Zentrale Version 3.6\r\nLZ100\r\nProgrammiermodus aus\r\nStartmodus automatisch"},
    {"liusb", "optComTypeLenzV36",
     "Lenz Zentrale Version 3.6\r\ncompact\r\nProgrammiermodus aus\r\nStartmodus automatisch"},
    {"ibx", "optComTypeIBX",
     "IBX SPU Version 1.505 / KPU Version 1.600\r\nPPU Version 1.2 / LIPU Version 1.0\r\nDNG Version 1.1\r\n"
     "IBX Serien-#: 0123456789\r\nPower On "},
    {"tamsmc", "optComTypeTams", "Tams MC 1.2.3a\r\nMC Serien-#: 00123456\r\nPower On "},
    {"lidp", "optComTypeLenzDecProg", "Lenz Decoderprogrammer\rStatus OK, Gleisausgang aus"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.station; }

}  // namespace

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetState();
    ASSERT_TRUE(dir.isValid());
    modInclude::iniFile = dir.filePath("VELKOR.INI");
    serial::setSysClassTty(dir.filePath("sys"));  // no system ports: only the pinned one
    ASSERT_TRUE(ini::writeString(modInclude::iniFile, "Ports", "COM2", "/dev/null"));
    auto& s = state();
    s.comType = MX1;  // what the settings file had
    s.comPort = 1;
    s.comTimeout = 2;
    msgbox::setBeepHook([] {});
  }
  void TearDown() override {
    serial::setSysClassTty({});
    msgbox::setBeepHook({});
    modInclude::iniFile.clear();
  }
  // Chooses the station and COM2 in the dialog and presses "Kommunikation testen"; the user
  // presses OK in the progress dialog when the test has ended.
  QString runTest(dlgOptions& d, const char* option, const QString& simulator) {
    ::sim::SimLink link(std::shared_ptr<::sim::Station>(::sim::makeStation(simulator)), 2);
    d.findChild<QRadioButton*>(option)->click();
    d.optComPort2->click();
    dlgComm().cmdCancel->setText("Abbruch");
    commdialog::PressOkWhenDone press;
    d.Command1->click();
    return dlgComm().lblCommStatus->text();
  }
  QTemporaryDir dir;
  pump::VirtualClock clock;
};

class OptionsTestOfEveryFamily : public OptionsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(OptionsTestOfEveryFamily, ShowsTheStationsStatusAndVersion) {
  const Case& c = GetParam();
  dlgOptions d;
  EXPECT_EQ(runTest(d, c.option, c.station).toStdString(), std::string(c.status));
  // the dialog's saved settings are back
  EXPECT_EQ(state().comType, MX1);
  EXPECT_EQ(state().comPort, 1);
  EXPECT_EQ(state().commCnt, 0);
}

INSTANTIATE_TEST_SUITE_P(Stations, OptionsTestOfEveryFamily, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.station); });

TEST_F(OptionsTest, TheXpressNetTestSelectsTheInterfaceItFound) {
  dlgOptions d;
  // an LI100 V3 answers where an LI100 was chosen
  runTest(d, "optComTypeLenzV2", "li100v3");
  EXPECT_TRUE(d.optComTypeLenzV3->isChecked());
  // an LI-USB with version 3.6 where the plain LI-USB was chosen
  runTest(d, "optComTypeLenzUSB", "liusb");
  EXPECT_TRUE(d.optComTypeLenzV36->isChecked());
  // only OK stores the choice
  EXPECT_EQ(state().comType, MX1);
}

TEST_F(OptionsTest, TheStationFoundSelectsItsButton) {
  struct Found {
    int type;
    bool v36;
    const char* button;  // nullptr: the choice stays
  };
  const Found cases[] = {
      {LI100, false, "optComTypeLenzV2"},   {LI100, true, "optComTypeLenzV2"},
      {LI100V3, false, "optComTypeLenzV3"}, {LIUSB, false, "optComTypeLenzUSB"},
      {LIUSB, true, "optComTypeLenzV36"},   {MX1, false, nullptr},
      {MX10IP, true, nullptr},
  };
  for (const Found& c : cases) {
    dlgOptions d;
    d.optComTypeIBX->click();
    selectStationFound(c.type, c.v36);
    const char* expected = c.button ? c.button : "optComTypeIBX";
    EXPECT_TRUE(d.findChild<QRadioButton*>(expected)->isChecked()) << c.type << " " << c.v36;
  }
}
