// What the user does while the station keeps the program waiting takes effect afterwards as if
// there had been no wait: in the order given, each key where the focus (or the open menu) is at
// its turn, Drive, Switch and Prog on the record the user moved to, and every box one at a time.
// The whole program against the simulator program on a pseudo-terminal; input given to the
// windows as the window system gives it; real message boxes answered through their window.
#include "test_recordform_fixture.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "app/ProgramWindows.h"
#include "app/dlgLookup.h"
#include "app/dlgOptions.h"
#include "cab/frmCab.h"
#include "cab/frmPanel.h"
#include "decoder/frmDecoder.h"
#include "platform/pump.h"
#include "state/MainState.h"
#include "station/Exchange.h"
#include "tests/app/ProgramWithStation.h"
#include "tests/support/UserInput.h"
#include "tests/support/PlatformInput.h"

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
  // An MX1 that answers.
  main_win& answeringStation(const QList<QVariantMap>& vehicles) {
    [&] {
      ASSERT_NO_FATAL_FAILURE(stationtest::startSimStation(sim, simDir, "mx1text", 3, {}));
      ASSERT_NO_FATAL_FAILURE(stationtest::settingsForProgram(folder.path, "MX1", 3, 1));
    }();
    main_win& w = startWith(vehicles);
    reader = std::make_unique<user::BoxReader>(150);
    return w;
  }
  // The user's `steps`, one after the other, during a cab's wait (Drive on the record shown, the
  // station silent) or with nothing waiting: the outcome must be the same.
  void perform(bool duringAWait, main_win& w, QList<std::function<void()>> steps) {
    user::Steps script(std::move(steps));
    if (duringAWait) {
      ASSERT_NO_FATAL_FAILURE(whileItWaits(w.butDrive, [&] {
        script.start();
        EXPECT_TRUE(pump::waitFor([&] { return script.done(); }, 5000));
      }));
    } else {
      script.start();
      ASSERT_TRUE(pump::waitFor([&] { return script.done(); }, 10000));
    }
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
  // The link is free, nothing is held back any more and no box is up.
  static bool isSettled() {
    return !exchange::busy() && exchange::queued() == 0 && !QApplication::activeModalWidget();
  }
  // Waits until it is so.
  bool settled(int ms = 15000) { return pump::waitFor(isSettled, ms); }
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
// window opens for 3; the click on next and the text come after it opened and go to it, as
// without the wait: the form stays on 3 and its field keeps its text.
TEST_F(InputDuringWaits, ProgThenNextOpensTheDecoderWindowForTheRecordShown) {
  main_win& w = silentStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}, {"DC_TYPE", 1}, {"FZ_LNAME", "Alt"}},
                               {{"DC_ADR", 4}, {"ST_SNAME", "B"}, {"DC_TYPE", 1}}});
  QString decoderAddress;
  struct OnShow : QObject {
    std::function<void(QObject*)> shown;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Show && qobject_cast<frmDecoder*>(o)) shown(o);
      return false;
    }
  } onShow;
  onShow.shown = [&](QObject* o) { decoderAddress = static_cast<frmDecoder*>(o)->dc_adr->text(); };
  qApp->installEventFilter(&onShow);
  QTimer look;
  QElapsedTimer up;
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* d = qobject_cast<frmDecoder*>(QApplication::activeModalWidget());
    if (!d) return;
    if (!up.isValid()) up.start();
    if (exchange::heldInputCount() == 0 || up.elapsed() > 5000) user::click(d->cmdCancel);
  });
  look.start(300);
  ASSERT_NO_FATAL_FAILURE(whileItWaits(w.butDrive, [&] {
    user::click(w.butProg);
    user::click(w.Data1->btnNext());
    user::click(w.fz_lname);
    user::type("Neu");
  }));
  ASSERT_TRUE(pump::waitFor([&] { return !decoderAddress.isEmpty() && isSettled(); }, 20000));
  qApp->removeEventFilter(&onShow);
  EXPECT_EQ(decoderAddress, "3");
  EXPECT_EQ(w.dc_adr->text(), "3");
  EXPECT_EQ(w.fz_lname->text(), "Alt");
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
}

// Prog, and a click on next that the window system has taken while Prog's handler lets the hourglass
// show (no wait for the station): the decoder window opens for the record shown at the Prog
// click, and the click on next, given after it, does not move the form under it.
TEST_F(InputDuringWaits, AClickGivenWhileProgShowsItsHourglassDoesNotMoveTheFormUnderIt) {
  main_win& w = answeringStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}, {"DC_TYPE", 1}},
                                  {{"DC_ADR", 4}, {"ST_SNAME", "B"}, {"DC_TYPE", 1}}});
  QString decoderAddress;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* d = qobject_cast<frmDecoder*>(QApplication::activeModalWidget());
    if (!d) return;
    decoderAddress = d->dc_adr->text();
    user::click(d->cmdCancel);
  });
  look.start(200);
  // The next click reaches the window system as Prog's press is being handled.
  struct QueueOnPress : QObject {
    QWidget* next = nullptr;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::MouseButtonRelease && next) {
        user::queueClick(next);
        next = nullptr;
      }
      return false;
    }
  } queue;
  queue.next = w.Data1->btnNext();
  w.butProg->installEventFilter(&queue);
  user::click(w.butProg);
  ASSERT_TRUE(pump::waitFor([&] { return !decoderAddress.isEmpty() && isSettled(); }, 20000));
  EXPECT_EQ(decoderAddress, "3");
  EXPECT_EQ(w.dc_adr->text(), "3");
}

// "Löschen" clicked during a cab's wait, while another cab's opening fails: one box at a time,
// the question first (it was asked for first), the cab's message after it.
TEST_F(InputDuringWaits, BoxesComeOneAtATime) {
  main_win& w = silentStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}}, {{"DC_ADR", 4}, {"ST_SNAME", "B"}}});
  reader = std::make_unique<user::BoxReader>(200, Qt::Key_Escape);  // "Nein"
  ASSERT_NO_FATAL_FAILURE(whileItWaits(w.butDrive, [&] { user::click(w.butDelete); }));
  ASSERT_TRUE(pump::waitFor([&] { return reader->texts().size() >= 2 && isSettled(); }, 20000));
  EXPECT_EQ(reader->texts(), (QStringList{"Datensatz wirklich löschen?", "Keine Daten von Digitalzentrale erhalten"}));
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

// Keys and clicks given after one that opens a dialog or box go to that dialog or box: during a
// wait as without one.
class TypeAhead : public InputDuringWaits, public ::testing::WithParamInterface<bool> {};

// Cursor in "Kurzname:", Alt+P, F ("Parameter", "Fahrzeugtypen..."), Zz: the letters go into the
// dialog that F opens, not into the field.
TEST_P(TypeAhead, KeysAfterAMenuItemGoToTheDialogItOpens) {
  main_win& w = silentStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}}});
  QString typedThere = "no dialog";
  QTimer look;
  QElapsedTimer up;  // the user gives up waiting for the letters after a while
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* d = qobject_cast<velkor::dlgFTypes*>(QApplication::activeModalWidget());
    if (!d || typedThere != "no dialog") return;
    if (!up.isValid()) up.start();
    if (exchange::heldInputCount() > 0 && up.elapsed() < 5000) return;
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    typedThere = edit && d->isAncestorOf(edit) ? edit->text() : "no field";
    user::closeWindow(d);
  });
  look.start(400);
  ASSERT_NO_FATAL_FAILURE(perform(GetParam(), w,
                                  {[&] { user::click(w.st_sname); }, [] { user::key(Qt::Key_P, Qt::AltModifier); },
                                   [] { user::key(Qt::Key_F); }, [] { user::type("Z"); }, [] { user::type("z"); }}));
  ASSERT_TRUE(pump::waitFor([&] { return typedThere != "no dialog" && isSettled(); }, 20000)) << "the dialog did not come";
  EXPECT_EQ(typedThere, "Zz");
  EXPECT_EQ(w.st_sname->text(), "A");
  user::click(w.Data1->btnLast());
  ASSERT_TRUE(settled());
  EXPECT_EQ(stored("DC_ADR = 3").value("ST_SNAME").toString(), "A");
}

// Alt+P, O, Esc: the options dialog comes up and the Esc closes it.
TEST_P(TypeAhead, EscAfterAMenuItemClosesTheDialogItOpens) {
  main_win& w = silentStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}}});
  int shown = 0;
  QElapsedTimer up;
  bool closedByTest = false;
  QTimer fallback;  // the user gives up waiting for the Esc to take effect after a while
  QObject::connect(&fallback, &QTimer::timeout, [&] {
    if (auto* o = qobject_cast<dlgOptions*>(QApplication::activeModalWidget()); o && up.isValid() && up.elapsed() > 4000) {
      closedByTest = true;
      user::click(o->cmdCancel);
    }
  });
  struct OnShow : QObject {
    std::function<void()> shown;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Show && qobject_cast<dlgOptions*>(o)) shown();
      return false;
    }
  } onShow;
  onShow.shown = [&] {
    ++shown;
    up.start();
  };
  qApp->installEventFilter(&onShow);
  fallback.start(200);
  ASSERT_NO_FATAL_FAILURE(perform(GetParam(), w,
                                  {[&] { user::click(w.st_sname); }, [] { user::key(Qt::Key_P, Qt::AltModifier); },
                                   [] { user::key(Qt::Key_O); }, [] { user::key(Qt::Key_Escape); }}));
  ASSERT_TRUE(pump::waitFor([&] { return shown > 0 && isSettled(); }, 20000)) << "\"Optionen...\" was not chosen";
  qApp->removeEventFilter(&onShow);
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(closedByTest) << "the Esc did not reach the options dialog";
  EXPECT_EQ(w.st_sname->text(), "A");
}

// "Löschen", then Return: the Return answers "Datensatz wirklich löschen?" with its default
// "Ja", and the record is gone. (Whoever reads a box left open answers it "Nein".)
TEST_P(TypeAhead, ReturnAfterLoeschenAnswersTheQuestion) {
  main_win& w = silentStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}}, {{"DC_ADR", 4}, {"ST_SNAME", "B"}}});
  reader = std::make_unique<user::BoxReader>(1000, Qt::Key_Escape);
  ASSERT_NO_FATAL_FAILURE(perform(GetParam(), w, {[&] { user::click(w.butDelete); }, [] { user::key(Qt::Key_Return); }}));
  ASSERT_TRUE(settled(20000));
  EXPECT_TRUE(stored("DC_ADR = 3").isEmpty()) << "record 3 was not deleted";
}

// The wheel turned twice down over "Fahrzeug-Type:" (an editable list): two entries further.
TEST_P(TypeAhead, AWheelOverAListTurnsIt) {
  {
    auto db = dao::Database::open(folder.dbFile());
    db->Execute("INSERT INTO FTYPES (FZ_FTYPE_SEQ, FZ_FTYPE) VALUES (1, 'Dampflok'), (2, 'Diesellok'), (3, 'E-Lok'), (4, 'Triebwagen')");
    db->Close();
  }
  main_win& w = silentStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}, {"FZ_FTYPE", "Dampflok"}}});
  ASSERT_EQ(w.fz_ftype->currentText(), "Dampflok");
  ASSERT_NO_FATAL_FAILURE(perform(GetParam(), w, {[&] { user::wheel(w.fz_ftype, -1); }, [&] { user::wheel(w.fz_ftype, -1); }}));
  ASSERT_TRUE(settled());
  EXPECT_EQ(w.fz_ftype->currentText(), "E-Lok");
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutAWait, TypeAhead, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DuringAWait" : "WithoutAWait"; });

// A record of an accessory decoder, Prog: "Programmierfenster für Funktionsteile nicht
// verfügbar!" While the box is up, the sibling program asks for cab 3. Once the box is answered,
// the cab is in front (the box held the activation while it was up).
TEST_F(InputDuringWaits, ACabAskedForWhileABoxIsUpIsInFrontOnceTheBoxIsAnswered) {
  main_win& w = answeringStation({{{"DC_ADR", 12}, {"ST_SNAME", "S1"}, {"DC_TYPE", 2}}});
  reader = std::make_unique<user::BoxReader>(300);
  // As a window manager does, the box's parent gets the focus back as the box goes.
  struct FocusBackOnHide : QObject {
    QWidget* parent = nullptr;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Hide) QApplication::setActiveWindow(parent);
      return false;
    }
  } focusBack;
  focusBack.parent = &w;
  reader->whileShown = [&](QMessageBox* box) {
    box->installEventFilter(&focusBack);
    requests.send(3);
  };
  reader->doneReading = [] { return !shown<frmCab>().isEmpty(); };
  user::click(w.butProg);
  ASSERT_TRUE(pump::waitFor([&] { return !reader->seen.isEmpty() && isSettled() && !shown<frmCab>().isEmpty(); }, 20000));
  EXPECT_EQ(reader->texts(), QStringList{"Programmierfenster für Funktionsteile nicht verfügbar!"});
  ASSERT_EQ(addresses(shown<frmCab>()), QStringList{"3"});
  frmCab* cab = shown<frmCab>().first();
  EXPECT_TRUE(pump::waitFor([&] { return QApplication::activeWindow() == cab; }, 2000))
      << "active: " << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none");
}
