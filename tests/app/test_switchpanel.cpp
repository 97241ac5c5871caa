// The record form's switch button with the real switch panels on simulated stations (virtual
// clock): the address range of each station family, the sixteen-panel limit, an open panel
// brought forward, and the link released when the program ends.
#include "test_recordform_fixture.h"

#include <QTest>
#include <memory>

#include "app/Launcher.h"
#include "app/ProgramWindows.h"
#include "cab/frmCab.h"
#include "cab/frmPanel.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "station/Exchange.h"
#include "station/Link.h"
#include "tests/sim/FakePort.h"
#include "tests/sim/SimStation.h"
#include "tests/sim/loco_state.h"
#include "tests/sim/p50x_sim.h"

using velkor::state;

namespace {

class SwitchPanels : public RecordForm {
 protected:
  void SetUp() override {
    RecordForm::SetUp();
    velkor::exchange::reset();
    velkor::registerWindowKinds();
  }
  void TearDown() override {
    for (auto& p : modInclude::panelForms)
      if (auto* w = qobject_cast<QWidget*>(p.data())) w->close();
    RecordForm::TearDown();
    velkor::setWindowFactory(velkor::WindowKind::Panel, {});
    link.reset();
  }
  // A station of this family behind COM2, from now on the configured one.
  void station(const char* simName, int comType) {
    auto& s = state();
    s.comType = int16_t(comType);
    s.comPort = 2;
    s.comTimeout = 2;
    serial::Comm1().setPortOpen(false);
    link.reset();
    sim = ::sim::makeStation(simName);
    ASSERT_TRUE(sim);
    link = std::make_unique<::sim::SimLink>(sim, 2);
  }
  // Moves the record form to the vehicle with this address.
  void show(main_win& w, int address) {
    velkor::mainData().Data1.navigate(dao::ActionMoveFirst);
    for (int i = 0; i < 40 && w.dc_adr->text() != QString::number(address); ++i)
      velkor::mainData().Data1.navigate(dao::ActionMoveNext);
    ASSERT_EQ(w.dc_adr->text(), QString::number(address));
  }
  frmPanel* panel(int slot) { return qobject_cast<frmPanel*>(modInclude::panelForms[size_t(slot)].data()); }
  int openPanels() {
    int n = 0;
    for (int i = 1; i <= velkor::kPanelSlots; ++i) n += panel(i) != nullptr;
    return n;
  }
  static QList<QVariantMap> functionDecoders(const QList<int>& addresses) {
    QList<QVariantMap> v;
    for (int a : addresses) v << QVariantMap{{"DC_ADR", a}, {"ST_SNAME", QString("F%1").arg(a)}, {"DC_TYPE", 2}};
    return v;
  }

  pump::VirtualClock clock;
  std::shared_ptr<::sim::Station> sim;
  std::unique_ptr<::sim::SimLink> link;
};

}  // namespace

// The last address a family carries opens a panel that asks the station; the next one is refused
// without a window and without a byte on the link.
TEST_F(SwitchPanels, EachFamilysLastAddressOpensAndTheNextIsRefused) {
  main_win& w = startWith(functionDecoders({255, 256, 257, 510, 511, 10239}));
  ASSERT_TRUE(w.butSwitch->isEnabled());
  struct Case {
    const char* station;
    int comType;
    int last;
    int next;  // 0: the records hold no address beyond the family's range
  } cases[] = {
      {"mx1text", velkor::MX1, 255, 256},      {"mx1text", velkor::MX1V25, 255, 256},
      {"ibx", velkor::IBX, 510, 511},          {"tamsmc", velkor::TAMSMC, 510, 511},
      {"li100", velkor::LI100, 256, 257},      {"liusb", velkor::LIUSB, 256, 257},
      {"mx1bin", velkor::MX1BIN, 10239, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.station);
    ASSERT_NO_FATAL_FAILURE(station(c.station, c.comType));
    ASSERT_NO_FATAL_FAILURE(show(w, c.last));
    answers.clear();
    QTest::mouseClick(w.butSwitch, Qt::LeftButton);
    pump::doEvents();  // the window's opening exchange
    ASSERT_NE(panel(1), nullptr);
    EXPECT_EQ(panel(1)->windowTitle(), QString("F%1 (%2)").arg(c.last).arg(c.last));
    EXPECT_FALSE(link->written().isEmpty());
    EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join('|').toStdString();
    panel(1)->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!c.next) continue;

    ASSERT_NO_FATAL_FAILURE(show(w, c.next));
    link->clearWritten();
    QTest::mouseClick(w.butSwitch, Qt::LeftButton);
    pump::doEvents();  // the window's opening exchange
    EXPECT_EQ(answers.texts(), QStringList{"Adresse mit dieser Digitalzentrale nicht erreichbar!"});
    EXPECT_EQ(answers.messages().value(0).icon, msgbox::Icon::Exclamation);
    EXPECT_EQ(openPanels(), 0);
    EXPECT_TRUE(link->written().isEmpty());
  }
}

TEST_F(SwitchPanels, SixteenPanelsAtATimeAndAnOpenOneComesForward) {
  QList<int> addresses;
  for (int a = 1; a <= 17; ++a) addresses << a;
  main_win& w = startWith(functionDecoders(addresses));
  ASSERT_NO_FATAL_FAILURE(station("mx1text", velkor::MX1));
  for (int a = 1; a <= 16; ++a) {
    ASSERT_NO_FATAL_FAILURE(show(w, a));
    QTest::mouseClick(w.butSwitch, Qt::LeftButton);
    pump::doEvents();  // the window's opening exchange
  }
  EXPECT_EQ(openPanels(), 16);
  EXPECT_TRUE(answers.texts().isEmpty());
  EXPECT_EQ(state().commCnt, 16);

  ASSERT_NO_FATAL_FAILURE(show(w, 17));
  QTest::mouseClick(w.butSwitch, Qt::LeftButton);
  pump::doEvents();  // the window's opening exchange
  EXPECT_EQ(answers.texts(), QStringList{"Keine weiteren Schaltfenster möglich!"});
  EXPECT_EQ(answers.messages().value(0).icon, msgbox::Icon::None);
  EXPECT_EQ(openPanels(), 16);

  // Address 3 again: its panel, restored, and no second query.
  panel(3)->showMinimized();
  ASSERT_NO_FATAL_FAILURE(show(w, 3));
  link->clearWritten();
  QTest::mouseClick(w.butSwitch, Qt::LeftButton);
  pump::doEvents();  // the window's opening exchange
  EXPECT_FALSE(panel(3)->isMinimized());
  EXPECT_TRUE(link->written().isEmpty());
  EXPECT_EQ(openPanels(), 16);

  // The program ends: every panel closes and releases its share of the link.
  w.close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(openPanels(), 0);
  EXPECT_EQ(state().commCnt, 0);
  EXPECT_FALSE(serial::Comm1().PortOpen());
}

// A panel and a cab on one P50X station, each clicked while the other waits for its answer: every
// command reaches the station whole, and each takes its own answer (a beep would tell otherwise).
TEST_F(SwitchPanels, APanelAndACabSwitchingDuringEachOthersWaits) {
  main_win& w = startWith({{{"DC_ADR", 3}, {"ST_SNAME", "Lok"}, {"DC_TYPE", 1}},
                           {{"DC_ADR", 12}, {"ST_SNAME", "Sig"}, {"DC_TYPE", 2}}});
  ASSERT_NO_FATAL_FAILURE(station("ibx", velkor::IBX));
  auto& ibx = std::static_pointer_cast<::sim::P50xSimStation>(sim)->logic;
  ASSERT_NO_FATAL_FAILURE(show(w, 3));
  QTest::mouseClick(w.butDrive, Qt::LeftButton);
  pump::doEvents();  // the window's opening exchange
  ASSERT_NO_FATAL_FAILURE(show(w, 12));
  QTest::mouseClick(w.butSwitch, Qt::LeftButton);
  pump::doEvents();  // the window's opening exchange
  auto* cab = qobject_cast<frmCab*>(modInclude::cabForms[1].data());
  frmPanel* p = panel(1);
  ASSERT_TRUE(cab && p);
  const qsizetype opened = ibx.requests().size();

  // The light of the cab; 5 ms later, inside its wait, output 2 of the panel; 25 ms later, inside
  // the panel's wait, output 4; then F1 of the cab.
  clock.scheduleIn(5, [p] { QTest::mouseClick(p->cmdSwitch[1], Qt::LeftButton); });
  clock.scheduleIn(30, [p] { QTest::mouseClick(p->cmdSwitch[3], Qt::LeftButton); });
  clock.scheduleIn(35, [cab] { cab->cmdFunc_Click(1); });
  cab->cmdFunc_Click(0);
  pump::delay(500);

  QList<QByteArray> sent;
  for (qsizetype i = opened; i < ibx.requests().size(); ++i) sent << ibx.requests()[i].toHex(' ');
  // The light goes with the drive command (80), F1 with the function command (88).
  const QList<QByteArray> expected{"80 03 00 00 70", "90 2e c0", "90 30 c0", "88 03 00 01"};
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(beeps, 0);
  EXPECT_EQ(std::static_pointer_cast<::sim::P50xSimStation>(sim)->accessories()->bits(12), 0b1010);
  EXPECT_EQ(ibx.locos.at(3).functions & 0x3, 0x3);
}
