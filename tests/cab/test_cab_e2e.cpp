// The cab windows and switch panels of the whole program against the simulator program on a
// pseudo-terminal, in real time, with real keys and clicks through their windows: the collective
// stop and its release pressed in a cab whose address the station cannot reach; the station going
// away and coming back under open cabs and a panel; a panel closed while its switch commands wait
// for a slow station.
#include "../app/test_recordform_fixture.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <ostream>

#include "app/Launcher.h"
#include "app/ProgramWindows.h"
#include "cab/frmCab.h"
#include "cab/frmPanel.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "state/MainState.h"
#include "station/Exchange.h"
#include "tests/cab/PanelHelpers.h"
#include "tests/station/SimStationProcess.h"
#include "tests/support/UserInput.h"

using velkor::state;
namespace exchange = velkor::exchange;

namespace {

frmCab* cabOf(int address) {
  for (int i = 1; i <= modInclude::cabCount; ++i)
    if (auto* c = qobject_cast<frmCab*>(modInclude::cabForms[size_t(i)].data()); c && c->dc_adr->text().toInt() == address)
      return c;
  return nullptr;
}

frmPanel* panelOf(int address) {
  for (int i = 1; i <= modInclude::panelCount; ++i)
    if (auto* p = qobject_cast<frmPanel*>(modInclude::panelForms[size_t(i)].data()); p && p->dc_adr->text().toInt() == address)
      return p;
  return nullptr;
}

QString picture(const ImageButton* b) { return QFileInfo(b->pictureFile()).fileName(); }

// The user's mouse and keyboard, through the window as the window system delivers them.
void click(QWidget* w) {
  QWidget* win = w->window();
  QTest::mouseClick(win->windowHandle(), Qt::LeftButton, {}, w->mapTo(win, w->rect().center()));
}
void key(QWidget* focus, Qt::Key k) {
  focus->setFocus();
  QTest::keyClick(focus->window()->windowHandle(), k);
}

class WindowsEndToEnd : public RecordForm {
 protected:
  void SetUp() override {
    RecordForm::SetUp();
    exchange::reset();
    velkor::registerWindowKinds();
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<frmCab*>(w) || qobject_cast<frmPanel*>(w)) w->close();
    pump::waitFor([] { return !exchange::busy() && exchange::queued() == 0; }, 15000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    stationtest::stopSimStation(sim);
    RecordForm::TearDown();
    velkor::setWindowFactory(velkor::WindowKind::Cab, {});
    velkor::setWindowFactory(velkor::WindowKind::Panel, {});
    exchange::reset();
  }
  // The simulator behind COM3 and the program's settings for it, before start-up.
  void station(const char* simName, const char* baseUnit, const QStringList& extra = {}, int timeout = 2) {
    ASSERT_NO_FATAL_FAILURE(stationtest::startSimStation(sim, simDir, simName, 3, extra));
    ASSERT_NO_FATAL_FAILURE(stationtest::settingsForProgram(folder.path, baseUnit, 3, timeout));
  }
  main_win& start(const QList<QVariantMap>& vehicles) {
    main_win& w = startWith(vehicles);
    modInclude::bmpDir = qEnvironmentVariable("VELKOR_PROG_DIR");
    return w;
  }
  // Everything the simulator has printed so far; what it printed after line `mark`.
  QStringList simLines() { return stationtest::outputLines(sim, simOut); }
  QStringList linesSince(qsizetype mark) { return simLines().mid(mark); }
  // A command to the simulator on its input; true once it confirmed it (a command given again is
  // confirmed again).
  bool command(const QString& line) {
    const qsizetype before = simLines().count("ok " + line);
    sim.write((line + "\n").toUtf8());
    return pump::waitFor([&] { return simLines().count("ok " + line) > before; }, 5000);
  }
  bool idle() { return !exchange::busy() && exchange::queued() == 0; }
  // The record form on the vehicle with this address.
  void show(main_win& w, int address) {
    velkor::mainData().Data1.navigate(dao::ActionMoveFirst);
    for (int i = 0; i < 40 && w.dc_adr->text() != QString::number(address); ++i)
      velkor::mainData().Data1.navigate(dao::ActionMoveNext);
    ASSERT_EQ(w.dc_adr->text(), QString::number(address));
  }

  QTemporaryDir simDir;
  QProcess sim;
  QString simOut;
  QObject alive;  // a test's timers end with it
};

// ---- a cab the station cannot reach ----------------------------------------------------------------

struct Unreachable {
  const char* station;
  const char* baseUnit;
  int address;  // an address the family's frames cannot carry
};
void PrintTo(const Unreachable& u, std::ostream* os) { *os << u.station << " " << u.address; }

class CabEndToEnd : public WindowsEndToEnd, public ::testing::WithParamInterface<Unreachable> {};

}  // namespace

TEST_P(CabEndToEnd, StopAndReleaseFromACabTheStationCannotReach) {
  const Unreachable& u = GetParam();
  ASSERT_NO_FATAL_FAILURE(station(u.station, u.baseUnit));
  main_win& w = start({{{"DC_ADR", 3}, {"ST_SNAME", "Nah"}}, {{"DC_ADR", u.address}, {"ST_SNAME", "Fern"}}});
  w.OpenCab(3, false);
  ASSERT_TRUE(pump::waitFor([&] { return cabOf(3) && cabOf(3)->queried() && idle(); }, 10000));
  w.OpenCab(u.address, false);
  ASSERT_TRUE(pump::waitFor([&] { return cabOf(u.address) && cabOf(u.address)->queried() && idle(); }, 10000));
  EXPECT_EQ(answers.texts(), QStringList{"Adresse mit dieser Digitalzentrale nicht erreichbar!"});
  frmCab* near = cabOf(3);
  frmCab* far = cabOf(u.address);
  ASSERT_TRUE(near && far);
  ASSERT_TRUE(far->loco().unreachable);
  qsizetype mark = simLines().size();

  // The stop image of the far cab: the station stops, every cab offers the release.
  QTest::mousePress(far->imgStop, Qt::LeftButton);
  EXPECT_EQ(picture(far->imgStop), "go_p.bmp");
  QTest::mouseRelease(far->imgStop, Qt::LeftButton);
  EXPECT_TRUE(pump::waitFor([&] { return linesSince(mark).contains("Nothalt"); }, 5000))
      << linesSince(mark).join('|').toStdString();
  ASSERT_TRUE(pump::waitFor([&] { return idle(); }, 5000));
  for (frmCab* c : {near, far}) {
    EXPECT_TRUE(c->genStop);
    EXPECT_EQ(picture(c->imgStop), "go_n.bmp");
  }

  // Space on the far cab's slider: the release.
  far->vsbSpeed->setFocus();
  QTest::keyClick(far->vsbSpeed, Qt::Key_Space);
  EXPECT_TRUE(pump::waitFor([&] { return linesSince(mark).contains("Nothalt aufgehoben"); }, 5000))
      << linesSince(mark).join('|').toStdString();
  ASSERT_TRUE(pump::waitFor([&] { return idle(); }, 5000));
  for (frmCab* c : {near, far}) {
    EXPECT_FALSE(c->genStop);
    EXPECT_EQ(picture(c->imgStop), "stop_n.bmp");
  }

  // The far cab's own commands still stay off the line: no locomotive changes.
  mark = simLines().size();
  far->vsbSpeed->setValue(60);
  far->cmdFunc_Click(0);
  pump::delay(500);
  EXPECT_TRUE(linesSince(mark).isEmpty()) << linesSince(mark).join('|').toStdString();
  EXPECT_TRUE(exchange::breaches().isEmpty()) << exchange::breaches().join('|').toStdString();
}

// ---- an answer after another command's acknowledgement ---------------------------------------------

// A slow LI100: cab 5's function command goes out, and cab 77 asks for its locomotive before that
// command's acknowledgement has come. The acknowledgement comes first; cab 77 shows what the
// station holds (F1 on), so that its F1 switches the function off.
TEST_F(WindowsEndToEnd, ACabsAnswerAfterAnotherCommandsAcknowledgementIsTaken) {
  ASSERT_NO_FATAL_FAILURE(station("li100", "LI100", {}, 10));
  main_win& w = start({{{"DC_ADR", 5}, {"ST_SNAME", "A"}}, {{"DC_ADR", 77}, {"ST_SNAME", "B"}}});
  w.OpenCab(77, false);
  ASSERT_TRUE(pump::waitFor([&] { return cabOf(77) && cabOf(77)->queried() && idle(); }, 10000));
  cabOf(77)->cmdFunc_Click(1);
  ASSERT_TRUE(pump::waitFor([&] { return idle() && simLines().join('|').contains("F1"); }, 10000));
  cabOf(77)->close();
  ASSERT_TRUE(pump::waitFor([&] { return !cabOf(77) && idle(); }, 10000));
  w.OpenCab(5, false);
  ASSERT_TRUE(pump::waitFor([&] { return cabOf(5) && cabOf(5)->queried() && idle(); }, 10000));

  ASSERT_TRUE(command("delay 1500"));
  cabOf(5)->cmdFunc_Click(2);
  w.OpenCab(77, false);
  ASSERT_TRUE(pump::waitFor([&] { return cabOf(77) && cabOf(77)->queried() && idle(); }, 20000));
  EXPECT_TRUE(cabOf(77)->loco().funcState[1]) << simLines().join('|').toStdString();
  EXPECT_TRUE(cabOf(5)->loco().funcState[2]);
}

INSTANTIATE_TEST_SUITE_P(Families, CabEndToEnd,
                         ::testing::Values(Unreachable{"mx1text", "MX1", 10239}, Unreachable{"li100", "LI100", 300}));

// ---- the station goes away under open windows --------------------------------------------------------

namespace {
struct Family {
  const char* station;
  const char* baseUnit;
};
void PrintTo(const Family& f, std::ostream* os) { *os << f.station; }
std::string familyName(const ::testing::TestParamInfo<Family>& info) { return info.param.station; }

class PortGone : public WindowsEndToEnd, public ::testing::WithParamInterface<Family> {};
}  // namespace

// Cabs 3 and 4 and panel 12 share the port; the station vanishes and comes back (a new terminal
// behind the same name). The window whose key finds the port gone while the device is away says so
// once, over itself, and shows nothing as done that did not go out; its next key, with the device
// back, opens the port again and goes out. A key that finds the port gone once the device is back
// opens it again at once and goes out without a word. The other windows then go on on the port.
TEST_P(PortGone, AKeyWhileTheDeviceIsAwaySaysSoOnceAndAKeyOnceItIsBackOpensItAgain) {
  const Family& f = GetParam();
  ASSERT_NO_FATAL_FAILURE(station(f.station, f.baseUnit, {"--link", simDir.filePath("station")}, 1));
  main_win& w = start({{{"DC_ADR", 3}, {"ST_SNAME", "Lok3"}},
                       {{"DC_ADR", 4}, {"ST_SNAME", "Lok4"}},
                       {{"DC_ADR", 12}, {"ST_SNAME", "Signale"}, {"DC_TYPE", 2}}});
  w.OpenCab(3, false);
  w.OpenCab(4, false);
  ASSERT_NO_FATAL_FAILURE(show(w, 12));
  click(w.butSwitch);
  frmCab* cab3 = cabOf(3);
  frmCab* cab4 = cabOf(4);
  frmPanel* panel = panelOf(12);
  ASSERT_TRUE(cab3 && cab4 && panel);
  ASSERT_TRUE(pump::waitFor(
      [&] { return cab3->queried() && cab4->queried() && paneltest::lamps(panel) == QStringList(4, "off") && idle(); },
      10000));
  ASSERT_TRUE(answers.texts().isEmpty()) << answers.texts().join('|').toStdString();
  user::BoxReader boxes(0);
  const QString gone = "Gerät an COM3 nicht mehr erreichbar";
  const QRegularExpression f3Of3("^Lok 3: .* F3"), f3Of4("^Lok 4: .* F3");

  // Cab 3's key finds the port gone with the device away: it says so over cab 3, and its lamp stays
  // off.
  ASSERT_TRUE(command("vanish"));
  qsizetype mark = simLines().size();
  key(cab3->vsbSpeed, Qt::Key_3);
  ASSERT_TRUE(pump::waitFor([&] { return boxes.seen.size() == 1 && !QApplication::activeModalWidget() && idle(); }, 5000))
      << boxes.texts().join('|').toStdString();
  EXPECT_EQ(boxes.seen[0].text, gone);
  EXPECT_EQ(boxes.seen[0].over, cab3);
  EXPECT_EQ(picture(cab3->cmdFunc[3]), "lmpoff_n.bmp");
  EXPECT_FALSE(cab3->loco().funcState[3]);
  EXPECT_TRUE(linesSince(mark).filter(f3Of3).isEmpty()) << linesSince(mark).join('|').toStdString();
  // Its next key, with the device back, opens the port again: F3 goes out and its lamp lights.
  ASSERT_TRUE(command("return"));
  key(cab3->vsbSpeed, Qt::Key_3);
  EXPECT_TRUE(pump::waitFor([&] { return linesSince(mark).filter(f3Of3).size() == 1 && idle(); }, 5000))
      << linesSince(mark).join('|').toStdString();
  EXPECT_EQ(picture(cab3->cmdFunc[3]), "lmpon_n.bmp");
  EXPECT_TRUE(cab3->holdsLink());

  // The device away and back before the panel's key: the key opens the port again and switches,
  // and nothing is told (the device is there).
  ASSERT_TRUE(command("vanish"));
  ASSERT_TRUE(command("return"));
  mark = simLines().size();
  key(panel->cmdOK, Qt::Key_1);
  EXPECT_TRUE(pump::waitFor([&] { return linesSince(mark).contains("accessory 12 output 1 on") && idle(); }, 5000))
      << linesSince(mark).join('|').toStdString();
  EXPECT_EQ(paneltest::lamps(panel), QStringList({"on", "off", "off", "off"}));
  EXPECT_EQ(boxes.seen.size(), 1) << boxes.texts().join('|').toStdString();

  // Cab 4 shares the port the panel opened: its key goes out without a word.
  key(cab4->vsbSpeed, Qt::Key_3);
  EXPECT_TRUE(pump::waitFor([&] { return linesSince(mark).filter(f3Of4).size() == 1 && idle(); }, 5000))
      << linesSince(mark).join('|').toStdString();
  EXPECT_EQ(picture(cab4->cmdFunc[3]), "lmpon_n.bmp");
  EXPECT_EQ(boxes.seen.size(), 1) << boxes.texts().join('|').toStdString();
  EXPECT_EQ(boxes.mostUp, 1);
  EXPECT_EQ(state().commCnt, 3);
  EXPECT_TRUE(exchange::breaches().isEmpty()) << exchange::breaches().join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Families, PortGone,
                         ::testing::Values(Family{"mx1text", "MX1"}, Family{"mx1bin", "MX1BIN"}, Family{"ibx", "IBX"},
                                           Family{"liusb", "LIUSB"}),
                         familyName);

// ---- a panel closed while its commands wait -------------------------------------------------------

namespace {
class PanelClosing : public WindowsEndToEnd, public ::testing::WithParamInterface<Family> {};
}  // namespace

// Panel 12 on a slow station: "1", and while that command waits for the station, "2", "3" and
// "Schließen". The three lamps shown lit at the close are the three outputs the station switches;
// then the panel gives its share of the link back and is gone.
TEST_P(PanelClosing, SwitchCommandsQueuedAtTheCloseGoOutBeforeThePanelGoes) {
  const Family& f = GetParam();
  // A time-out far above the station's 300 ms, which a busy machine may stretch past a second.
  ASSERT_NO_FATAL_FAILURE(station(f.station, f.baseUnit, {}, 10));
  main_win& w = start({{{"DC_ADR", 12}, {"ST_SNAME", "Signale"}, {"DC_TYPE", 2}}});
  click(w.butSwitch);
  QPointer<frmPanel> panel = panelOf(12);
  ASSERT_TRUE(panel);
  ASSERT_TRUE(pump::waitFor([&] { return paneltest::lamps(panel) == QStringList(4, "off") && idle(); }, 60'000));
  ASSERT_TRUE(command("delay 300"));
  const qsizetype mark = simLines().size();
  QStringList shownAtClose;
  bool waitingAtClose = false;
  QTimer::singleShot(100, &alive, [&] {
    waitingAtClose = exchange::busy();
    key(panel->cmdOK, Qt::Key_2);
    key(panel->cmdOK, Qt::Key_3);
    shownAtClose = paneltest::lamps(panel);
    click(panel->cmdOK);
  });
  key(panel->cmdOK, Qt::Key_1);
  const QStringList switched{"accessory 12 output 1 on", "accessory 12 output 2 on", "accessory 12 output 3 on"};
  auto accessoryLines = [&] { return linesSince(mark).filter("accessory 12"); };
  EXPECT_TRUE(pump::waitFor([&] { return accessoryLines().size() >= 3 && !panel && idle(); }, 60'000))
      << accessoryLines().join('|').toStdString();
  EXPECT_TRUE(waitingAtClose);
  EXPECT_EQ(shownAtClose, QStringList({"on", "on", "on", "off"}));
  EXPECT_EQ(accessoryLines(), switched);
  EXPECT_EQ(state().commCnt, 0);
  EXPECT_FALSE(serial::Comm1().PortOpen());
  EXPECT_TRUE(modInclude::panelForms[1].isNull());
  EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join('|').toStdString();
  EXPECT_TRUE(exchange::breaches().isEmpty()) << exchange::breaches().join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Families, PanelClosing,
                         ::testing::Values(Family{"ibx", "IBX"}, Family{"mx1bin", "MX1BIN"}, Family{"tamsmc", "TAMSMC"}),
                         familyName);
