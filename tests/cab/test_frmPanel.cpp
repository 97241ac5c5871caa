// The switch panel window on the simulated stations with the virtual clock: the opening query and
// its lamps, lamp clicks, numbered buttons and keys, the station's silence, the closing, and the
// MX10 without messages. Keys and clicks are real events, as a user makes them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <memory>

#include "cab/frmPanel.h"
#include "platform/caption.h"
#include "platform/msgbox.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "platform/vb.h"
#include "state/MainState.h"
#include "state/RecordShown.h"
#include "station/Exchange.h"
#include "station/Link.h"
#include "tests/sim/FakePort.h"
#include "tests/sim/ScriptedStation.h"
#include "tests/sim/SimStation.h"
#include "tests/cab/PanelHelpers.h"
#include "tests/support/UserInput.h"
#include "tests/sim/mx1text_sim.h"
#include "tests/sim/zimobin_sim.h"

using namespace velkor;

namespace {

const QString kNoData = "Keine Daten von Digitalzentrale erhalten";

class PanelWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    paneltest::freshStart([this] { return RecordShown{address, name, "1", "2"}; });
    msgbox::setBeepHook([this] { ++beeps; });
  }
  void TearDown() override {
    for (auto& p : modInclude::panelForms)
      if (p) delete p.data();
    while (state().commCnt > 0) FinishComm();
    link.reset();
    setRecordShownSource({});
    msgbox::setBeepHook({});
  }
  // The station behind COM2, as type comType; `script` (when given) plans how each reply reaches
  // the line (tests/sim/ScriptedStation.h).
  void station(const char* simName, int comType, const QString& mode = ::sim::mode::Normal,
               std::function<::sim::ReplyPlan(int)> script = {}) {
    auto& s = state();
    s.comType = int16_t(comType);
    s.comPort = 2;
    s.comTimeout = 2;
    sim = ::sim::makeStation(simName);
    ASSERT_TRUE(sim);
    ASSERT_TRUE(sim->setMode(mode));
    if (script) {
      scripted = std::make_shared<::sim::ScriptedStation>(sim);
      scripted->script = std::move(script);
      sim = scripted;
    }
    link = std::make_unique<::sim::SimLink>(sim, 2);
  }
  static frmPanel* open(int slot) { return paneltest::open(slot); }
  static QString lamp(frmPanel* w, int i) { return paneltest::lamp(w, i); }
  static QStringList lamps(frmPanel* w) { return paneltest::lamps(w); }
  ::sim::AccessoryOutputs& outputs() { return *sim->accessories(); }
  QList<QByteArray>& mx1Commands() { return std::static_pointer_cast<::sim::Mx1TextStation>(sim)->commands; }
  void settle() { pump::delay(200); }

  pump::VirtualClock clock;
  msgbox::Recorder boxes;
  std::shared_ptr<::sim::Station> sim;
  std::shared_ptr<::sim::ScriptedStation> scripted;
  std::unique_ptr<::sim::SimLink> link;
  QString address = "12", name = "Signale Nord";
  int beeps = 0;
};

}  // namespace

TEST_F(PanelWindow, OpensWithTheStationsStateAndCaption) {
  ASSERT_NO_FATAL_FAILURE(station("mx1text", MX1, ::sim::mode::Silent));
  // The station's answer: state word 0x44 (bits 2 and 6).
  clock.scheduleIn(30, [this] { link->feed("AW0C00044\r"); });
  frmPanel* w = open(1);
  EXPECT_EQ(w->windowTitle(), "Signale Nord (12)");
  EXPECT_EQ(w->dc_adr->text(), "12");
  EXPECT_EQ(w->labName->text(), "Signale Nord");
  EXPECT_TRUE(w->dc_adr->isReadOnly());
  EXPECT_EQ(lamps(w), QStringList({"on", "off", "on", "off"}));
  EXPECT_EQ(w->cmdBuf, "MN0C00\r");
  EXPECT_TRUE(boxes.texts().isEmpty());
  EXPECT_EQ(modInclude::panelReady[1], 1);
  EXPECT_EQ(QApplication::focusWidget() == w->cmdOK || !w->isActiveWindow(), true);
  EXPECT_EQ(w->cmdOK->nextInFocusChain(), w->cmdSwitch[0]);
}

// The panel is small by design; a caption that a title bar of that width would cut ("W…2)")
// widens it, so that the caption shows whole beside the title bar's icon and buttons.
TEST_F(PanelWindow, TheCaptionShowsWhole) {
  ASSERT_NO_FATAL_FAILURE(station("mx1text", MX1));
  const int designWidth = int(vb::TwipsToPixelsX(2190));
  struct Case {
    QString name, address;
  } cases[] = {{"WEI12", "12"}, {"Weichenstr.", "10239"}, {"A", "1"}};
  int slot = 0;
  for (const Case& c : cases) {
    name = c.name;
    address = c.address;
    frmPanel* w = open(++slot);
    const QString caption = c.name + " (" + c.address + ")";
    EXPECT_EQ(w->windowTitle(), caption);
    EXPECT_EQ(w->width(), std::max(designWidth, caption::titleBarWidth(caption))) << caption.toStdString();
    // The controls stay inside and the lamps round.
    EXPECT_LE(w->cmdOK->geometry().right(), w->width());
    EXPECT_EQ(w->cmdFunc[0]->width(), w->cmdFunc[0]->height());
  }
}

// What a window manager's title bar needs: measured under openbox (its own bold 8-point face, the
// caption in the middle of the bar, three buttons) these captions showed whole from 180, 180 and
// 242 pixels on, and were cut below; the room given is never less.
TEST(TitleBar, RoomForTheCaption) {
  for (const auto& [title, shownFrom] : {std::pair<QString, int>{"WEI12 (12)", 180}, {"VELKORV3", 180},
                                         {"Weichenstr. (10239)", 242}})
    EXPECT_GE(caption::titleBarWidth(title), shownFrom) << title.toStdString();
}

TEST_F(PanelWindow, LampClickDoesWhatTheNumberedButtonDoes) {
  ASSERT_NO_FATAL_FAILURE(station("mx1text", MX1));
  frmPanel* w = open(1);
  ASSERT_EQ(lamps(w), QStringList({"off", "off", "off", "off"}));
  link->clearWritten();
  QTest::mouseClick(w->cmdFunc[2], Qt::LeftButton);
  settle();
  const QByteArray byLamp = link->written();
  EXPECT_EQ(byLamp, "MN0C0D\r");
  EXPECT_EQ(lamp(w, 2), "on");
  EXPECT_TRUE(outputs().on(12, 2));

  link->clearWritten();
  QTest::mouseClick(w->cmdSwitch[2], Qt::LeftButton);
  settle();
  EXPECT_EQ(link->written(), "MN0C0C\r");
  EXPECT_EQ(lamp(w, 2), "off");
  EXPECT_FALSE(outputs().on(12, 2));
  EXPECT_EQ(outputs().bits(12), 0);
}

TEST_F(PanelWindow, KeysOneToFourSwitchWithoutBeingConsumed) {
  ASSERT_NO_FATAL_FAILURE(station("mx1text", MX1));
  frmPanel* w = open(1);
  w->activateWindow();
  w->dc_adr->setFocus();
  link->clearWritten();
  for (Qt::Key k : {Qt::Key_0, Qt::Key_5, Qt::Key_A, Qt::Key_Z}) QTest::keyClick(w->dc_adr, k);
  settle();
  EXPECT_TRUE(link->written().isEmpty());
  QTest::keyClick(w->dc_adr, Qt::Key_1);
  settle();
  EXPECT_EQ(w->dc_adr->text(), "12");
  EXPECT_EQ(link->written(), "MN0C09\r");
  EXPECT_TRUE(outputs().on(12, 0));

  // On the close button and on a numbered button the same.
  QTest::keyClick(w->cmdOK, Qt::Key_4);
  QTest::keyClick(w->cmdSwitch[1], Qt::Key_2);
  settle();
  EXPECT_EQ(outputs().bits(12), 0b1011);
  EXPECT_EQ(lamps(w), QStringList({"on", "on", "off", "on"}));
  EXPECT_TRUE(w->isVisible());
}

TEST_F(PanelWindow, SilentStationLeavesDarkLampsAndTheFirstClickSwitchesOn) {
  ASSERT_NO_FATAL_FAILURE(station("mx1text", MX1, ::sim::mode::Silent));
  frmPanel* w = open(1);
  EXPECT_EQ(boxes.texts(), QStringList{kNoData});
  EXPECT_EQ(boxes.messages().value(0).icon, msgbox::Icon::Exclamation);
  EXPECT_EQ(lamps(w), QStringList({"dark", "dark", "dark", "dark"}));
  link->clearWritten();
  QTest::mouseClick(w->cmdSwitch[1], Qt::LeftButton);
  settle();
  EXPECT_EQ(link->written(), "MN0C0B\r");
  EXPECT_EQ(lamps(w), QStringList({"dark", "on", "dark", "dark"}));
}

// The Intellibox's device goes away while the answer to a switch command is awaited, after the
// command left and the station switched: the lamp stays as given, and the lost port is told once.
TEST_F(PanelWindow, ACommandThatLeftStaysShownWhenThePortGoesAwayDuringItsWait) {
  ASSERT_NO_FATAL_FAILURE(station("ibx", IBX));
  frmPanel* w = open(1);
  ASSERT_TRUE(pump::waitFor([&] { return lamps(w) == QStringList({"off", "off", "off", "off"}); }, 5000));
  sim->replyDelayMs = 3000;
  clock.scheduleIn(1400, [this] { link->line().gone = true; });
  QTest::mouseClick(w->cmdFunc[2], Qt::LeftButton);
  EXPECT_TRUE(pump::waitFor([&] { return !boxes.texts().isEmpty(); }, 10000));
  EXPECT_TRUE(outputs().on(12, 2));
  EXPECT_EQ(lamp(w, 2), "on");
  EXPECT_EQ(boxes.texts(), QStringList{"Gerät an COM2 nicht mehr erreichbar"});
}

// Two panels opening together on a silent station: one real box for both, over the newest, so
// that the window opened last stays in front.
TEST_F(PanelWindow, PanelsOpeningTogetherWithoutDataShowOneBox) {
  ASSERT_NO_FATAL_FAILURE(station("mx1text", MX1, ::sim::mode::Silent));
  user::BoxReader real(0);
  real.doneReading = [] { return !exchange::busy(); };
  QList<QPointer<frmPanel>> panels;
  for (int slot : {1, 2}) {
    address = QString::number(11 + slot);
    auto* w = new frmPanel;
    modInclude::curPanel = int16_t(slot);
    modInclude::panelForms[size_t(slot)] = w;
    modInclude::panelCount = int16_t(slot);
    w->setProperty("Tag", QString::number(slot));
    w->Form_Load();  // the opening exchange runs once the event loop gets to it
    modInclude::curPanel = -1;
    w->show();
    panels << w;
  }
  EXPECT_TRUE(pump::waitFor([] { return !exchange::busy() && exchange::queued() == 0 && !QApplication::activeModalWidget(); }, 60000));
  EXPECT_EQ(real.seen.size(), 1) << real.texts().join('|').toStdString();
  EXPECT_EQ(real.seen.value(0).text, kNoData);
  EXPECT_EQ(real.seen.value(0).over, panels.last());
  for (const auto& w : panels) EXPECT_EQ(lamps(w), QStringList(4, "dark"));
}

TEST_F(PanelWindow, ClosingReleasesTheLinkOnceAndReopeningQueriesAgain) {
  ASSERT_NO_FATAL_FAILURE(station("mx1text", MX1));
  outputs().set(12, 3, true);
  QPointer<frmPanel> w = open(1);
  EXPECT_EQ(state().commCnt, 1);
  QTest::mouseClick(w->cmdSwitch[0], Qt::LeftButton);
  settle();
  QTest::mouseClick(w->cmdOK, Qt::LeftButton);
  EXPECT_EQ(state().commCnt, 0);
  EXPECT_FALSE(serial::Comm1().PortOpen());
  EXPECT_TRUE(modInclude::panelForms[1].isNull());
  pump::doEvents();

  mx1Commands().clear();
  frmPanel* again = open(1);
  EXPECT_TRUE(mx1Commands().contains("AWN0C"));
  EXPECT_EQ(lamps(again), QStringList({"on", "off", "off", "on"}));
  again->close();
  EXPECT_EQ(state().commCnt, 0);
}

TEST_F(PanelWindow, LinkThatCannotOpenIsNotReleased) {
  ASSERT_NO_FATAL_FAILURE(station("mx1text", MX1));
  link->line().openFails = true;
  frmPanel* w = open(1);
  ASSERT_EQ(boxes.texts().size(), 1);
  EXPECT_TRUE(boxes.texts()[0].startsWith("Kann Kommunikationsschnittstelle nicht öffnen"));
  EXPECT_EQ(lamps(w), QStringList({"dark", "dark", "dark", "dark"}));
  // Another user opens the link meanwhile; the failed panel's closing leaves that user's share.
  link->line().openFails = false;
  ASSERT_EQ(initComm(false), "");
  // The panel never learnt its command: a switch sends nothing, and its lamp does not claim it.
  link->clearWritten();
  QTest::mouseClick(w->cmdSwitch[0], Qt::LeftButton);
  settle();
  EXPECT_EQ(link->written(), "");
  EXPECT_EQ(lamps(w), QStringList({"dark", "dark", "dark", "dark"}));
  w->close();
  EXPECT_EQ(state().commCnt, 1);
  EXPECT_TRUE(serial::Comm1().PortOpen());
}

TEST_F(PanelWindow, ClosedWhileTheStationIsAskedShowsNothing) {
  ASSERT_NO_FATAL_FAILURE(station("mx1text", MX1, ::sim::mode::Silent));
  QPointer<frmPanel> w;
  clock.scheduleIn(500, [&] { w->close(); });
  w = new frmPanel;
  modInclude::curPanel = 1;
  modInclude::panelForms[1] = w.data();
  w->setProperty("Tag", "1");
  w->Form_Load();
  modInclude::curPanel = -1;
  pump::doEvents();  // the opening exchange runs
  EXPECT_TRUE(boxes.texts().isEmpty());
  EXPECT_EQ(state().commCnt, 0);
  EXPECT_TRUE(modInclude::panelForms[1].isNull());
}

TEST_F(PanelWindow, Mx10ShowsNoStateAndSendsNothing) {
  resetState();
  state().comType = MX10;
  // The query side (nothing asked) is the link test's; here the buttons, without a CAN link.
  frmPanel* w = new frmPanel;
  w->dc_adr->setText("12");
  w->show();
  w->cmdSwitch[3]->click();
  w->cmdSwitch[3]->click();
  w->cmdSwitch[0]->click();
  EXPECT_TRUE(boxes.texts().isEmpty());
  EXPECT_EQ(lamps(w), QStringList({"on", "dark", "dark", "off"}));
  delete w;
}

// Two panels switching during each other's waits (the P50X command waits for its answer, the
// Zimo binary one for its acknowledgement): every command goes out whole, one after the other,
// and each answer is taken by its own command (no beep).
struct PairCase {
  const char* station;
  int comType;
  QByteArray first, second;  // the two commands as the station receives them
};
void PrintTo(const PairCase& c, std::ostream* os) { *os << c.station; }
class PanelPairs : public PanelWindow, public ::testing::WithParamInterface<PairCase> {};

TEST_P(PanelPairs, SwitchesDuringAnotherPanelsWaitGoOutWhole) {
  const PairCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(station(c.station, c.comType));
  address = "12";
  frmPanel* a = open(1);
  address = "2";
  frmPanel* b = open(2);
  link->clearWritten();
  // While panel 12 waits for its station, panel 2 is clicked.
  clock.scheduleIn(5, [b] { QTest::mouseClick(b->cmdSwitch[1], Qt::LeftButton); });
  QTest::mouseClick(a->cmdSwitch[3], Qt::LeftButton);
  settle();
  if (c.comType == IBX) {
    EXPECT_EQ(link->written().toHex(' '), (c.first + c.second).toHex(' '));
  } else {
    QList<QByteArray> bodies;
    for (const auto& r : std::static_pointer_cast<::sim::Mx1BinStation>(sim)->logic.requests())
      if (r.body.startsWith('\x07')) bodies << r.body.toHex(' ');
    EXPECT_EQ(bodies, (QList<QByteArray>{c.first.toHex(' '), c.second.toHex(' ')}));
  }
  EXPECT_TRUE(outputs().on(12, 3));
  EXPECT_TRUE(outputs().on(2, 1));
  EXPECT_EQ(beeps, 0);
  EXPECT_EQ(lamps(a), QStringList({"off", "off", "off", "on"}));
  EXPECT_EQ(lamps(b), QStringList({"off", "on", "off", "off"}));
}

INSTANTIATE_TEST_SUITE_P(Families, PanelPairs,
                         ::testing::Values(PairCase{"ibx", IBX, QByteArray::fromHex("789030c0"), QByteArray::fromHex("789006c0")},
                                           PairCase{"mx1bin", MX1BIN, QByteArray::fromHex("07000c0f"),
                                                    QByteArray::fromHex("0700020b")}),
                         [](const auto& info) { return std::string(info.param.station); });

// An XpressNet panel closed and opened again at once while the station's answers come late: the
// first opening gets none in time; the second's questions go out as the first one's late answer to
// the upper half comes, and its own answer to the lower half comes during its question for the
// upper half. Each half takes only its own answer, never one still owed to the first opening: the
// lamps show the station's outputs (not 3 on and 1 off, the halves swapped).
struct ReopenCase {
  const char* station;
  int comType;
};
void PrintTo(const ReopenCase& c, std::ostream* os) { *os << c.station; }
class PanelReopened : public PanelWindow, public ::testing::WithParamInterface<ReopenCase> {};

TEST_P(PanelReopened, AtOnceWhileAnswersComeLateShowsTheStationsOutputs) {
  const ReopenCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(station(c.station, c.comType, ::sim::mode::Normal, [](int reply) {
    ::sim::ReplyPlan p;
    if (reply < 2) p.delayMs = 2500;      // the first opening's two answers, after its waits
    else if (reply == 2) p.delayMs = 600;  // the second opening's answer to the lower half
    return p;
  }));
  state().comTimeout = 1;
  outputs().set(12, 0, true);  // output 1 on, 2 to 4 off
  QPointer<frmPanel> first = open(1);
  ASSERT_TRUE(pump::waitFor([&] { return scripted->sent().size() >= 2; }, 120000));
  // Closed and opened again just before the first opening's late answer to the upper half comes.
  QPointer<frmPanel> again;
  clock.schedule(scripted->sent()[1].requestAt + 2400, [&] {
    if (first) first->close();
    pump::doEvents();
    again = open(1);
  });
  ASSERT_TRUE(pump::waitFor([&] { return again && !exchange::busy() && exchange::queued() == 0; }, 120000));
  EXPECT_EQ(boxes.texts(), QStringList{kNoData});  // the first opening's
  EXPECT_EQ(lamps(again).join(" ").toStdString(), "on off off off");
}

INSTANTIATE_TEST_SUITE_P(XpressNet, PanelReopened,
                         ::testing::Values(ReopenCase{"li100", LI100}, ReopenCase{"li100v3", LI100V3},
                                           ReopenCase{"liusb", LIUSB}),
                         [](const auto& info) { return std::string(info.param.station); });
