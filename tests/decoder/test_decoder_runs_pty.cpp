// The decoder runs over real pseudo-terminals, one per serial station family: the simulator
// program answers at once, a short read run and a short write run, and the simulator's dump
// shows what the decoder holds afterwards; and a slow station of every family whose answers come
// after the time-out, whose late answers never show as another CV's value.
#include "DecoderRunFixture.h"

#include "platform/ini.h"
#include "platform/serial.h"
#include "tests/station/SimStationProcess.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <string>
#include <tuple>

namespace {

struct Family {
  const char* station;
  int comType;
};
const Family kFamilies[] = {
    {"mx1text", velkor::MX1}, {"li100", velkor::LI100}, {"li100v3", velkor::LI100V3}, {"ibx", velkor::IBX},
    {"liusb", velkor::LIUSB}, {"tamsmc", velkor::TAMSMC}, {"mx1bin", velkor::MX1BIN}, {"mxulf", velkor::MX1ULF},
    {"lidp", velkor::LIDP},
};
void PrintTo(const Family& f, std::ostream* os) { *os << f.station; }

}  // namespace

// A window whose station is the simulator program behind a pseudo-terminal.
class PtyRunFixture : public DecoderRunFixture {
 protected:
  void TearDown() override {
    frm.reset();
    stationtest::stopSimStation(sim);
    DecoderRunFixture::TearDown();
  }
  QProcess sim;
  QTemporaryDir simDir;
};

class DecoderRunsPty : public PtyRunFixture, public ::testing::WithParamInterface<Family> {};

TEST_P(DecoderRunsPty, ReadAndWriteRun) {
  const QString dump = simDir.filePath("cvs");
  ASSERT_NO_FATAL_FAILURE(stationtest::startSimStation(sim, simDir, GetParam().station, 3,
                                                       {"--reply-ms", "0", "--cv", "3=9", "--cv", "29=6", "--dump", dump}));
  const QString tty = ini::getString(modInclude::iniFile, "Ports", "COM3", "");
  frmDecoder& f = openWindow(GetParam().comType, 3, "3");
  // The program's settings file is the folder's now: the port is pinned there.
  ASSERT_TRUE(ini::writeString(modInclude::iniFile, "Ports", "COM3", tty));
  tick(f.chkRd_3);
  tick(f.chkRd_29);
  EXPECT_EQ(click(f.cmdDcRead), "");
  EXPECT_EQ(f.txtDcComAccTime->text(), "9");
  EXPECT_EQ(st(3), 0x31);
  EXPECT_EQ(st(29), 0x31);
  type(f.txtDcComAccTime, "12");
  tick(f.chkWrt_3);
  EXPECT_EQ(click(f.cmdDcProg), "");
  EXPECT_EQ(st(3), 0x31);
  EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join('|').toStdString();
  serial::Comm1().setPortOpen(false);
  QFile in(dump);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  EXPECT_TRUE(in.readAll().split('\n').contains("3=12"));
}

INSTANTIATE_TEST_SUITE_P(Families, DecoderRunsPty, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.station); });

// A slow station of every family: its answers come one, three, five, nine or twelve time-outs
// late (all within the bound of 13 s after the last request at a time-out of a second).
class SlowStationPty : public PtyRunFixture, public ::testing::WithParamInterface<std::tuple<Family, int>> {};

TEST_P(SlowStationPty, LateAnswersNeverShowAsAnotherCvsValue) {
  const auto& [family, late] = GetParam();
  const int timeout = 1;
  // With "ContinueOnError": a CV is read or fails, never shows (blue, as transferred) the value
  // of another.
  ASSERT_NO_FATAL_FAILURE(stationtest::startSimStation(
      sim, simDir, family.station, 3,
      {"--reply-ms", QString::number(late * timeout * 1000), "--cv", "2=22", "--cv", "3=33", "--cv", "4=44"}));
  const QString tty = ini::getString(modInclude::iniFile, "Ports", "COM3", "");
  frmDecoder& f = openWindow(family.comType, 3, "3");
  ASSERT_TRUE(ini::writeString(modInclude::iniFile, "Ports", "COM3", tty));
  velkor::state().comTimeout = timeout;
  velkor::state().comCont = true;
  for (QCheckBox* b : {f.chkRd_2, f.chkRd_3, f.chkRd_4}) tick(b);
  const QString shown = click(f.cmdDcRead);
  int read = 0;
  for (int cv : {2, 3, 4}) {
    EXPECT_TRUE(st(cv) == 0x31 ? val(cv) == 11 * cv : val(cv) == 0) << "CV " << cv << ": " << int(val(cv));
    if (st(cv) == 0x31) ++read;
  }
  // One time-out late, the resend's wait takes every answer. Later, a station whose answers are
  // told apart by counting (MX1 text, Lenz decoder programmer, Tams MC) has its late answers
  // awaited before each next request: every CV fails, and the run goes on to its end.
  if (late == 1) {
    EXPECT_EQ(read, 3);
  }
  const bool counted = QByteArray("mx1text lidp tamsmc").contains(family.station);
  if (late >= 9 && counted) {
    EXPECT_EQ(read, 0);
    EXPECT_EQ(shown, "");
    for (int cv : {2, 3, 4}) EXPECT_EQ(st(cv), 0x32) << "CV " << cv;
  }
}

INSTANTIATE_TEST_SUITE_P(Families, SlowStationPty,
                         ::testing::Combine(::testing::ValuesIn(kFamilies), ::testing::Values(1, 3, 5, 9, 12)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).station) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "x";
                         });
