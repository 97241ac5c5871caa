// What the user does while the station keeps the program waiting takes effect afterwards as if
// there had been no wait: in the order given, each key where the focus (or the open menu) is at
// its turn, Drive, Switch and Prog on the record the user moved to, and every box one at a time.
// The whole program against the simulator program on a pseudo-terminal; input given to the
// windows as the window system gives it; real message boxes answered through their window.
#include "test_recordform_fixture.h"

#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "app/ProgramWindows.h"
#include "app/dlgOptions.h"
#include "cab/frmCab.h"
#include "cab/frmPanel.h"
#include "decoder/frmDecoder.h"
#include "platform/pump.h"
#include "state/MainState.h"
#include "station/Exchange.h"
#include "tests/app/ProgramWithStation.h"
#include "tests/support/UserInput.h"

namespace exchange = velkor::exchange;

namespace {

template <class W>
QList<W*> shown() {
  QList<W*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = qobject_cast<W*>(w); t && t->isVisible()) out << t;
  return out;
}

QStringList addresses(const QList<frmCab*>& cabs) {
  QStringList out;
  for (frmCab* c : cabs) out << c->dc_adr->text();
  out.sort();
  return out;
}

}  // namespace

class InputDuringWaits : public ProgramWithStation {
 protected:
  void SetUp() override {
    ProgramWithStation::SetUp();
    msgbox::setResponder({});  // real boxes
  }
  void TearDown() override {
    optionsWatch.stop();
    reader.reset();
    for (frmCab* c : shown<frmCab>()) c->close();
    for (frmPanel* p : shown<frmPanel>()) p->close();
    pump::waitFor([] { return !exchange::busy() && exchange::queued() == 0; }, 15000);
    ProgramWithStation::TearDown();
  }
  // A silent MX1: every cab's opening waits for its answer (one second).
  main_win& silentStation(const QList<QVariantMap>& vehicles) {
    [&] {
      ASSERT_NO_FATAL_FAILURE(stationtest::startSimStation(sim, simDir, "mx1text", 3, {"--mode", "silent"}));
      ASSERT_NO_FATAL_FAILURE(stationtest::settingsForProgram(folder.path, "MX1", 3, 1));
    }();
    main_win& w = startWith(vehicles);
    reader = std::make_unique<user::BoxReader>(150);
    return w;
  }
  // A click on `button` opens a cab or panel, whose opening waits for the station; `act` runs
  // inside that wait (from a timer its loop dispatches), as a user's input meanwhile.
  void whileItWaits(QWidget* button, std::function<void()> act) {
    bool done = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (done || !exchange::insideWait()) return;
      done = true;
      poll.stop();
      act();
      EXPECT_TRUE(exchange::busy()) << "the wait ended before the user was done";
    });
    poll.start(10);
    user::click(button);
    ASSERT_TRUE(pump::waitFor([&] { return done; }, 10000)) << "no wait for the station came";
  }
  // Once the link is free, nothing is held back any more and no box is up.
  bool settled(int ms = 15000) {
    return pump::waitFor(
        [] { return !exchange::busy() && exchange::queued() == 0 && !QApplication::activeModalWidget(); }, ms);
  }
  bool cleanLink() { return exchange::breaches().isEmpty() && exchange::unguardedWaits() == 0; }

  // Notes that the options dialog came up, and closes it with "Abbruch" as the user would.
  void watchForOptions() {
    QObject::connect(&optionsWatch, &QTimer::timeout, [this] {
      auto* o = qobject_cast<dlgOptions*>(QApplication::activeModalWidget());
      if (!o || optionsShown) return;
      optionsShown = true;
      user::click(o->cmdCancel);
    });
    optionsWatch.start(50);
  }

  QObject alive;
  std::unique_ptr<user::BoxReader> reader;
  bool optionsShown = false;
  QTimer optionsWatch;
};

// Silent MX1, record shown, Drive; while the cab's query waits: a click into "Baureihe:", Tab,
// ABC. The letters go to "Betriebsnummer:", where the Tab took the focus.
TEST_F(InputDuringWaits, KeysGoWhereTheFocusIsAtTheirTurn) {
  main_win& w = silentStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}, {"FZ_CODE", "V 100"}}});
  ASSERT_NO_FATAL_FAILURE(whileItWaits(w.butDrive, [&] {
    user::click(w.fz_code);
    user::key(Qt::Key_Tab);
    user::type("ABC");
    EXPECT_EQ(w.fz_opcode->text(), "");  // nothing yet: the input waits
  }));
  ASSERT_TRUE(settled());
  EXPECT_EQ(w.fz_code->text(), "V 100");
  EXPECT_EQ(w.fz_opcode->text(), "ABC");
  EXPECT_EQ(w.focusWidget(), w.fz_opcode);
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
}

// Cursor in "Kurzname:" (A); during a cab's wait Alt+D, then B: "Datei", "Beenden". The program
// ends; nothing was typed into the field, and the record keeps A.
TEST_F(InputDuringWaits, AKeyboardMenuChosenDuringAWaitIsChosen) {
  main_win& w = silentStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}}});
  QPointer<main_win> window(&w);
  ASSERT_NO_FATAL_FAILURE(whileItWaits(w.butDrive, [&] {
    user::click(w.st_sname);
    user::key(Qt::Key_End);
    user::key(Qt::Key_D, Qt::AltModifier);
    user::key(Qt::Key_B);
  }));
  ASSERT_TRUE(pump::waitFor([&] { return !window || !window->isVisible(); }, 15000)) << "Beenden was not chosen";
  settled();
  if (window) {
    EXPECT_EQ(window->st_sname->text(), "A");
  }
  EXPECT_EQ(stored("DC_ADR = 3").value("ST_SNAME").toString(), "A");
}

// On record B (4), during a cab's wait: next, then Drive; next, then Switch; an address typed, then
// Drive. Each opens its window for the record the form shows when it is clicked.
TEST_F(InputDuringWaits, DriveAndSwitchActOnTheRecordMovedTo) {
  main_win& w = silentStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}},
                               {{"DC_ADR", 4}, {"ST_SNAME", "B"}},
                               {{"DC_ADR", 5}, {"ST_SNAME", "C"}},
                               {{"DC_ADR", 12}, {"ST_SNAME", "S1"}, {"DC_TYPE", 2}},
                               {{"DC_ADR", 13}, {"ST_SNAME", "S2"}, {"DC_TYPE", 2}},
                               {{"DC_ADR", 6}, {"ST_SNAME", "D"}}});
  user::click(w.butDrive);  // cab 3
  ASSERT_TRUE(settled());
  velkor::mainData().Data1.navigate(dao::ActionMoveNext);  // B (4)
  ASSERT_EQ(w.dc_adr->text(), "4");
  ASSERT_NO_FATAL_FAILURE(whileItWaits(w.butDrive, [&] {  // cab 4's opening
    user::click(w.Data1->btnNext());
    user::click(w.butDrive);
  }));
  ASSERT_TRUE(settled());
  EXPECT_EQ(w.dc_adr->text(), "5");
  EXPECT_EQ(addresses(shown<frmCab>()), (QStringList{"3", "4", "5"}));

  // Switch: on S1 (12), Switch, and while the panel's query waits: next, Switch. A panel for 13.
  velkor::mainData().Data1.navigate(dao::ActionMoveLast);
  velkor::mainData().Data1.navigate(dao::ActionMovePrevious);
  ASSERT_EQ(w.dc_adr->text(), "12");
  ASSERT_NO_FATAL_FAILURE(whileItWaits(w.butSwitch, [&] {
    user::click(w.Data1->btnNext());
    user::click(w.butSwitch);
  }));
  ASSERT_TRUE(settled());
  EXPECT_EQ(w.dc_adr->text(), "13");
  QStringList panels;
  for (frmPanel* p : shown<frmPanel>()) panels << p->dc_adr->text();
  panels.sort();
  EXPECT_EQ(panels, (QStringList{"12", "13"}));

  // On D (6), Drive; meanwhile an address typed into "Adresse" just before Drive.
  velkor::mainData().Data1.navigate(dao::ActionMovePrevious);
  velkor::mainData().Data1.navigate(dao::ActionMovePrevious);
  ASSERT_EQ(w.dc_adr->text(), "6");
  ASSERT_NO_FATAL_FAILURE(whileItWaits(w.butDrive, [&] {
    user::click(w.dc_adr);
    user::key(Qt::Key_A, Qt::ControlModifier);
    user::type("77");
    user::click(w.butDrive);
  }));
  ASSERT_TRUE(settled());
  EXPECT_EQ(addresses(shown<frmCab>()), (QStringList{"3", "4", "5", "6", "77"}));
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
}

// On record 3, during a cab's wait: Prog, next, text typed into "Langbezeichnung:". The decoder
// window opens for 3; the move and the text take effect once it is closed.
TEST_F(InputDuringWaits, ProgThenNextOpensTheDecoderWindowForTheRecordShown) {
  main_win& w = silentStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}, {"DC_TYPE", 1}},
                               {{"DC_ADR", 4}, {"ST_SNAME", "B"}, {"DC_TYPE", 1}}});
  QString decoderAddress;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* d = qobject_cast<frmDecoder*>(QApplication::activeModalWidget());
    if (!d || !decoderAddress.isEmpty()) return;
    decoderAddress = d->dc_adr->text();
    user::click(d->cmdCancel);
  });
  look.start(50);
  ASSERT_NO_FATAL_FAILURE(whileItWaits(w.butDrive, [&] {
    user::click(w.butProg);
    user::click(w.Data1->btnNext());
    user::click(w.fz_lname);
    user::type("Neu");
  }));
  ASSERT_TRUE(pump::waitFor([&] { return !decoderAddress.isEmpty() && !exchange::busy() && exchange::queued() == 0; }, 20000));
  EXPECT_EQ(decoderAddress, "3");
  EXPECT_EQ(w.dc_adr->text(), "4");
  EXPECT_EQ(w.fz_lname->text(), "Neu");
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
}

// "Löschen" clicked twice during a cab's wait, while another cab's opening fails: one box at a
// time, the second click's question follows the first, the cab's message after them.
TEST_F(InputDuringWaits, BoxesComeOneAtATimeAndNoClickIsLost) {
  main_win& w = silentStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}}, {{"DC_ADR", 4}, {"ST_SNAME", "B"}}});
  reader = std::make_unique<user::BoxReader>(200, Qt::Key_Escape);  // "Nein"
  ASSERT_NO_FATAL_FAILURE(whileItWaits(w.butDrive, [&] {
    user::click(w.butDelete);
    user::click(w.butDelete);
  }));
  ASSERT_TRUE(pump::waitFor([&] { return reader->texts().size() >= 3 && !exchange::busy() && exchange::queued() == 0; }, 20000));
  EXPECT_EQ(reader->texts(), (QStringList{"Datensatz wirklich löschen?", "Datensatz wirklich löschen?",
                                        "Keine Daten von Digitalzentrale erhalten"}));
  EXPECT_EQ(reader->mostUp, 1);
  EXPECT_EQ(stored("DC_ADR = 3").value("ST_SNAME").toString(), "A");
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
}

// On record 3, during a cab's wait: next, Drive (a cab for 4 that opens in front), a click into
// "Kurzname:", Alt+P, O. Back in the main window by that click, the keys choose "Parameter",
// "Optionen..." as they would have without the wait; nothing is typed into the field.
TEST_F(InputDuringWaits, KeysGoToTheWindowClickedIntoAfterAWindowOpenedByEarlierInput) {
  main_win& w = silentStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}}, {{"DC_ADR", 4}, {"ST_SNAME", "B"}}});
  watchForOptions();
  ASSERT_NO_FATAL_FAILURE(whileItWaits(w.butDrive, [&] {
    user::click(w.Data1->btnNext());
    user::click(w.butDrive);
    user::click(w.st_sname);
    user::key(Qt::Key_P, Qt::AltModifier);
    user::key(Qt::Key_O);
  }));
  ASSERT_TRUE(pump::waitFor([&] { return optionsShown && !exchange::busy() && exchange::queued() == 0; }, 20000))
      << "\"Optionen...\" was not chosen";
  EXPECT_EQ(addresses(shown<frmCab>()), (QStringList{"3", "4"}));
  EXPECT_EQ(w.dc_adr->text(), "4");
  EXPECT_EQ(w.st_sname->text(), "B");
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
}

// During a cab's wait: a click into "Kurzname:", Alt+P, O, then a click on another cab's window
// (a cab takes its input at once). The keys were typed into the main window: at their turn they
// choose "Parameter", "Optionen..." there, though the other cab has been made active since.
TEST_F(InputDuringWaits, KeysTakeEffectInTheWindowTheyWereTypedInto) {
  main_win& w = silentStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}}, {{"DC_ADR", 4}, {"ST_SNAME", "B"}}});
  user::click(w.butDrive);  // cab 3
  ASSERT_TRUE(settled());
  ASSERT_EQ(shown<frmCab>().size(), 1);
  frmCab* cab3 = shown<frmCab>().first();
  velkor::mainData().Data1.navigate(dao::ActionMoveNext);
  watchForOptions();
  ASSERT_NO_FATAL_FAILURE(whileItWaits(w.butDrive, [&] {  // cab 4's opening
    user::click(w.st_sname);
    user::key(Qt::Key_P, Qt::AltModifier);
    user::key(Qt::Key_O);
    user::click(cab3, QPoint(2, 2));
    EXPECT_TRUE(cab3->isActiveWindow());
  }));
  ASSERT_TRUE(pump::waitFor([&] { return optionsShown && !exchange::busy() && exchange::queued() == 0; }, 20000))
      << "\"Optionen...\" was not chosen";
  EXPECT_EQ(w.st_sname->text(), "B");
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
}
