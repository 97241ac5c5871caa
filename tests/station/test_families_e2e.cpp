// End to end over real pseudo-terminals, one station family after the other as a new user tries
// it: the simulator program serves the station, the options dialog's test (job 1 of the progress
// dialog) shows its status and version, then a read run reads, writes and reads back a CV.
#include <gtest/gtest.h>

#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <ostream>

#include "state/MainState.h"
#include "platform/ini.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "station/Link.h"
#include "station/StationOps.h"
#include "tests/station/RunJob.h"
#include "tests/station/ShownLog.h"
#include "tests/station/SimStationProcess.h"

using namespace velkor;

namespace {

struct Family {
  const char* station;  // simulator name
  int comType;
  const char* status;   // text of the status test
  int cv1;              // value of CV 1 in the simulator
  const char* mode = "normal";  // simulator mode
  const char* name = station;   // test name
};

const Family kFamilies[] = {
    {"mx1bin", MX1BIN,
     "MX1 2000 / HS\r\nSoftware 3.05 vom 15.3.2009\r\nBoot ROM 1.02\r\nDCC Datenformat aktiv\r\n"
     "Fahrspannung eingeschaltet", 3},
    {"mx1bin", MX1BIN,
     "MX1 2000 / HS\r\nSoftware 3.05 vom 15.3.2009\r\nBoot ROM 1.02\r\nDCC Datenformat aktiv\r\n"
     "Fahrspannung eingeschaltet", 3, "long", "mx1bin_longframes"},
    {"mxulf", MX1ULF,
     "MXULF\r\nSoftware 3.05 vom 15.3.2009\r\nBoot ROM 1.02\rSer. Nr. 123456\r\nDCC Datenformat aktiv\r\n"
     "Fahrspannung eingeschaltet", 3},
    {"li100", LI100, "Lenz Zentrale Version 3.0\r\nProgrammiermodus aus\r\nStartmodus automatisch", 3},
    {"li100v3", LI100V3, "Lenz Zentrale Version 3.6\r\nLZ100\r\nProgrammiermodus aus\r\nStartmodus automatisch", 3},
    {"liusb", LIUSB, "Lenz Zentrale Version 3.6\r\ncompact\r\nProgrammiermodus aus\r\nStartmodus automatisch", 3},
    {"ibx", IBX,
     "IBX SPU Version 1.505 / KPU Version 1.600\r\nPPU Version 1.2 / LIPU Version 1.0\r\nDNG Version 1.1\r\n"
     "IBX Serien-#: 0123456789\r\nPower On ", 3},
    {"tamsmc", TAMSMC, "Tams MC 1.2.3a\r\nMC Serien-#: 00123456\r\nPower On ", 3},
    {"lidp", LIDP, "Lenz Decoderprogrammer\rStatus OK, Gleisausgang aus", 3},
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

}  // namespace

class FamilyEndToEnd : public ::testing::TestWithParam<Family> {
 protected:
  void SetUp() override {
    resetState();
    ASSERT_TRUE(dir.isValid());
    ASSERT_NO_FATAL_FAILURE(stationtest::startSimStation(sim, dir, GetParam().station, 3, {"--mode", GetParam().mode}));
    auto& s = state();
    s.comType = static_cast<int16_t>(GetParam().comType);
    s.comPort = 3;
    s.comTimeout = 2;
    s.comDelay = false;
  }
  void TearDown() override { stationtest::stopSimStation(sim); }
  // The status test as the options dialog runs it; the status it ended with, waiting for the
  // user's OK.
  QString statusTest() {
    shown.captionText.clear();
    stationtest::runJob(jobOwner, JobTest, TestComm);
    EXPECT_EQ(shown.captionText, "OK");
    return shown.statusText;
  }
  QTemporaryDir dir;
  QProcess sim;
  ShownLog shown;
  QObject jobOwner;  // stands for the progress dialog, whose exchange the job is
};

TEST_P(FamilyEndToEnd, StatusReadAndWriteThroughTheRealPort) {
  const Family& f = GetParam();
  auto& s = state();
  EXPECT_EQ(statusTest().toStdString(), std::string(f.status));
  EXPECT_EQ(s.comType, f.comType);
  EXPECT_EQ(s.commCnt, 0);

  // The user closes the options dialog and opens the decoder window: the station's answer to the
  // test's closing message has long arrived (and is dropped when the port opens).
  pump::delay(300);
  s.comDo = JobWriteProg;
  ASSERT_EQ(initComm(true), "");
  EXPECT_EQ(ReadCV(1, 3), f.cv1);
  EXPECT_EQ(WriteCV(29, 14, 3, ProgDirect), 14);
  EXPECT_EQ(ReadCV(29, 3), 14);
  EndComm(true);
  EXPECT_EQ(s.commCnt, 0);
  EXPECT_FALSE(serial::Comm1().PortOpen());
}

INSTANTIATE_TEST_SUITE_P(Stations, FamilyEndToEnd, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });
