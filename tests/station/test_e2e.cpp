// End to end over a real pseudo-terminal: the program's Comm1 (QSerialPort) talks to the
// simulated MX1 program, with real time.
#include <gtest/gtest.h>

#include <QObject>
#include <QProcess>
#include <QTemporaryDir>

#include "state/MainState.h"
#include "platform/ini.h"
#include "platform/serial.h"
#include "station/Link.h"
#include "station/StationOps.h"
#include "tests/station/RunJob.h"
#include "tests/station/ShownLog.h"
#include "tests/station/SimStationProcess.h"

using namespace velkor;

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    resetState();
    ASSERT_TRUE(dir.isValid());
    ASSERT_NO_FATAL_FAILURE(stationtest::startSimStation(sim, dir, "mx1text", 2));
    auto& s = state();
    s.comType = MX1;
    s.comPort = 2;
    s.comTimeout = 3;
    s.comDelay = false;
  }
  void TearDown() override { stationtest::stopSimStation(sim); }
  QTemporaryDir dir;
  QProcess sim;
  ShownLog shown;
  QObject jobOwner;  // stands for the progress dialog, whose exchange the job is
};

TEST_F(EndToEnd, StatusReadAndWriteThroughTheRealPort) {
  auto& s = state();
  EXPECT_EQ(serial::portPath(2, modInclude::iniFile), ini::getString(modInclude::iniFile, "Ports", "COM2", ""));

  // Status test as job 1 of the progress dialog.
  stationtest::runJob(jobOwner, JobTest, TestComm);
  EXPECT_EQ(shown.captionText, "OK");
  EXPECT_EQ(shown.statusText,
            "MX1 neue Generation\r\nZimo Datenformat aktiv\r\nDCC Datenformat aktiv\r\nFahrspannung eingeschaltet");
  EXPECT_EQ(s.commCnt, 0);

  // A read run: read, write, read back, leave programming mode.
  s.comDo = JobWriteProg;
  ASSERT_EQ(initComm(true), "");
  EXPECT_EQ(ReadCV(8, 3), 145);
  EXPECT_EQ(WriteCV(29, 14, 3, ProgDirect), 14);
  EXPECT_EQ(ReadCV(29, 3), 14);
  EndComm(true);
  EXPECT_EQ(s.commCnt, 0);
  EXPECT_FALSE(serial::Comm1().PortOpen());
}
