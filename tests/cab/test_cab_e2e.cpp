// The cab windows of the whole program against the simulator program on a pseudo-terminal, in real
// time: the collective stop and its release pressed in a cab whose address the station cannot
// reach, for the station families that have such addresses.
#include "../app/test_recordform_fixture.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <ostream>

#include "app/Launcher.h"
#include "app/ProgramWindows.h"
#include "cab/frmCab.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "state/MainState.h"
#include "station/Exchange.h"
#include "tests/station/SimStationProcess.h"

using velkor::state;
namespace exchange = velkor::exchange;

namespace {

struct Unreachable {
  const char* station;
  const char* baseUnit;
  int address;  // an address the family's frames cannot carry
};
void PrintTo(const Unreachable& u, std::ostream* os) { *os << u.station << " " << u.address; }

frmCab* cabOf(int address) {
  for (int i = 1; i <= modInclude::cabCount; ++i)
    if (auto* c = qobject_cast<frmCab*>(modInclude::cabForms[size_t(i)].data()); c && c->dc_adr->text().toInt() == address)
      return c;
  return nullptr;
}

QString picture(const ImageButton* b) { return QFileInfo(b->pictureFile()).fileName(); }

class CabEndToEnd : public RecordForm, public ::testing::WithParamInterface<Unreachable> {
 protected:
  void SetUp() override {
    RecordForm::SetUp();
    exchange::reset();
    velkor::registerWindowKinds();
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<frmCab*>(w)) w->close();
    pump::waitFor([] { return !exchange::busy() && exchange::queued() == 0; }, 15000);
    stationtest::stopSimStation(sim);
    RecordForm::TearDown();
    velkor::setWindowFactory(velkor::WindowKind::Cab, {});
    velkor::setWindowFactory(velkor::WindowKind::Panel, {});
    exchange::reset();
  }
  // The simulator behind COM3 and the program's settings for it, before start-up.
  void station(const Unreachable& u) {
    ASSERT_NO_FATAL_FAILURE(stationtest::startSimStation(sim, simDir, u.station, 3));
    ASSERT_NO_FATAL_FAILURE(stationtest::settingsForProgram(folder.path, u.baseUnit, 3, 2));
  }
  // What the simulator printed since the last call.
  QStringList printed() { return QString::fromLocal8Bit(sim.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts); }
  bool idle() { return !exchange::busy() && exchange::queued() == 0; }

  QTemporaryDir simDir;
  QProcess sim;
};

}  // namespace

TEST_P(CabEndToEnd, StopAndReleaseFromACabTheStationCannotReach) {
  const Unreachable& u = GetParam();
  ASSERT_NO_FATAL_FAILURE(station(u));
  main_win& w = startWith({{{"DC_ADR", 3}, {"ST_SNAME", "Nah"}}, {{"DC_ADR", u.address}, {"ST_SNAME", "Fern"}}});
  modInclude::bmpDir = qEnvironmentVariable("VELKOR_PROG_DIR");
  w.OpenCab(3, false);
  ASSERT_TRUE(pump::waitFor([&] { return cabOf(3) && cabOf(3)->queried() && idle(); }, 10000));
  w.OpenCab(u.address, false);
  ASSERT_TRUE(pump::waitFor([&] { return cabOf(u.address) && cabOf(u.address)->queried() && idle(); }, 10000));
  EXPECT_EQ(answers.texts(), QStringList{"Adresse mit dieser Digitalzentrale nicht erreichbar!"});
  frmCab* near = cabOf(3);
  frmCab* far = cabOf(u.address);
  ASSERT_TRUE(near && far);
  ASSERT_TRUE(far->loco().unreachable);
  printed();

  // The stop image of the far cab: the station stops, every cab offers the release.
  QTest::mousePress(far->imgStop, Qt::LeftButton);
  EXPECT_EQ(picture(far->imgStop), "go_p.bmp");
  QTest::mouseRelease(far->imgStop, Qt::LeftButton);
  QStringList lines;
  EXPECT_TRUE(pump::waitFor([&] { return (lines += printed()).contains("Nothalt"); }, 5000)) << lines.join('|').toStdString();
  ASSERT_TRUE(pump::waitFor([&] { return idle(); }, 5000));
  for (frmCab* c : {near, far}) {
    EXPECT_TRUE(c->genStop);
    EXPECT_EQ(picture(c->imgStop), "go_n.bmp");
  }

  // Space on the far cab's slider: the release.
  far->vsbSpeed->setFocus();
  QTest::keyClick(far->vsbSpeed, Qt::Key_Space);
  lines.clear();
  EXPECT_TRUE(pump::waitFor([&] { return (lines += printed()).contains("Nothalt aufgehoben"); }, 5000))
      << lines.join('|').toStdString();
  ASSERT_TRUE(pump::waitFor([&] { return idle(); }, 5000));
  for (frmCab* c : {near, far}) {
    EXPECT_FALSE(c->genStop);
    EXPECT_EQ(picture(c->imgStop), "stop_n.bmp");
  }

  // The far cab's own commands still stay off the line: no locomotive changes.
  lines.clear();
  far->vsbSpeed->setValue(60);
  far->cmdFunc_Click(0);
  pump::delay(500);
  lines += printed();
  EXPECT_TRUE(lines.isEmpty()) << lines.join('|').toStdString();
  EXPECT_TRUE(exchange::breaches().isEmpty()) << exchange::breaches().join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Families, CabEndToEnd,
                         ::testing::Values(Unreachable{"mx1text", "MX1", 10239}, Unreachable{"li100", "LI100", 300}));
