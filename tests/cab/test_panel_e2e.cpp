// End to end over real pseudo-terminals, one station family after the other: the simulator
// program holds outputs of address 12, a switch panel opens and shows them, two numbered buttons
// switch, and the simulator's printed changes and its outputs match the lamps. Closing the panel
// releases the port.
#include <gtest/gtest.h>

#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <ostream>

#include "platform/msgbox.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "state/MainState.h"
#include "state/RecordShown.h"
#include "station/Exchange.h"
#include "tests/cab/PanelHelpers.h"
#include "tests/station/SimStationProcess.h"

using namespace velkor;

namespace {

struct Family {
  const char* station;
  int comType;
};
const Family kFamilies[] = {
    {"mx1text", MX1}, {"mx1bin", MX1BIN}, {"ibx", IBX}, {"li100v3", LI100V3}, {"liusb", LIUSB},
};
void PrintTo(const Family& f, std::ostream* os) { *os << f.station; }

class PanelEndToEnd : public ::testing::TestWithParam<Family> {
 protected:
  void SetUp() override {
    paneltest::freshStart([] { return RecordShown{"12", "Signale", "1", "2"}; });
    ASSERT_TRUE(dir.isValid());
    ASSERT_NO_FATAL_FAILURE(stationtest::startSimStation(sim, dir, GetParam().station, 3, {"--outputs", "12=1010"}));
    auto& s = state();
    s.comType = int16_t(GetParam().comType);
    s.comPort = 3;
    s.comTimeout = 2;
  }
  void TearDown() override {
    stationtest::stopSimStation(sim);
    setRecordShownSource({});
  }
  // The changes the simulator printed so far.
  QStringList printed() { return stationtest::outputLines(sim, out); }

  QTemporaryDir dir;
  QProcess sim;
  QString out;
  msgbox::Recorder boxes;
};

}  // namespace

TEST_P(PanelEndToEnd, QueryTwoSwitchesAndTheStationAgree) {
  frmPanel* w = paneltest::open(1);
  EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
  EXPECT_EQ(paneltest::lamps(w), QStringList({"on", "off", "on", "off"}));

  QTest::mouseClick(w->cmdSwitch[1], Qt::LeftButton);
  QTest::mouseClick(w->cmdSwitch[0], Qt::LeftButton);
  const QStringList expected{"accessory 12 output 2 on", "accessory 12 output 1 off"};
  pump::waitFor([&] { return printed().size() >= 2; }, 5000);
  EXPECT_EQ(printed(), expected);
  pump::delay(100);  // the station's acknowledgements (XpressNet 01 04) arrive, as for a user
  EXPECT_EQ(paneltest::lamps(w), QStringList({"off", "on", "on", "off"}));
  EXPECT_TRUE(boxes.texts().isEmpty());

  w->close();
  EXPECT_EQ(state().commCnt, 0);
  EXPECT_FALSE(serial::Comm1().PortOpen());
  delete w;

  // Opened again, the panel shows what the station now holds.
  w = paneltest::open(1);
  EXPECT_EQ(paneltest::lamps(w), QStringList({"off", "on", "on", "off"}));
  w->close();
  delete w;
}

INSTANTIATE_TEST_SUITE_P(Families, PanelEndToEnd, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.station); });
