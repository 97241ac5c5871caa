// What the user does while the station keeps the program waiting takes effect afterwards as if
// there had been no wait: in the order given, each key where the focus (or the open menu) is at
// its turn, Drive, Switch and Prog on the record the user moved to, and every box one at a time.
// The whole program against the simulator program on a pseudo-terminal; input given to the
// windows as the window system gives it; real message boxes answered through their window.
#include "tests/app/InputDuringWaits.h"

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
  ASSERT_TRUE(pump::waitFor([&] { return !window || !window->isVisible(); }, 120'000)) << "Beenden was not chosen";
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
  EXPECT_EQ(addresses(shownWindows<frmCab>()), (QStringList{"3", "4", "5"}));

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
  for (frmPanel* p : shownWindows<frmPanel>()) panels << p->dc_adr->text();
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
  EXPECT_EQ(addresses(shownWindows<frmCab>()), (QStringList{"3", "4", "5", "6", "77"}));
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
    if (exchange::heldInputCount() == 0 || up.elapsed() > 30'000) user::click(d->cmdCancel);
  });
  look.start(300);
  ASSERT_NO_FATAL_FAILURE(whileItWaits(w.butDrive, [&] {
    user::click(w.butProg);
    user::click(w.Data1->btnNext());
    user::click(w.fz_lname);
    user::type("Neu");
  }));
  ASSERT_TRUE(pump::waitFor([&] { return !decoderAddress.isEmpty() && isSettled(); }, kSettleMs));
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
  ASSERT_TRUE(pump::waitFor([&] { return !decoderAddress.isEmpty() && isSettled(); }, kSettleMs));
  EXPECT_EQ(decoderAddress, "3");
  EXPECT_EQ(w.dc_adr->text(), "3");
}

// "Löschen" clicked during a cab's wait, while another cab's opening fails: one box at a time,
// the question first (it was asked for first), the cab's message after it.
TEST_F(InputDuringWaits, BoxesComeOneAtATime) {
  main_win& w = silentStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}}, {{"DC_ADR", 4}, {"ST_SNAME", "B"}}});
  reader = std::make_unique<user::BoxReader>(200, Qt::Key_Escape);  // "Nein"
  ASSERT_NO_FATAL_FAILURE(whileItWaits(w.butDrive, [&] { user::click(w.butDelete); }));
  ASSERT_TRUE(pump::waitFor([&] { return reader->texts().size() >= 2 && isSettled(); }, kSettleMs));
  EXPECT_EQ(reader->texts(), (QStringList{"Datensatz wirklich löschen?", "Keine Daten von Digitalzentrale erhalten"}));
  EXPECT_EQ(reader->mostUp, 1);
  EXPECT_EQ(stored("DC_ADR = 3").value("ST_SNAME").toString(), "A");
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
}

// On record 3, during a cab's wait: next, Drive (a cab for 4 that opens in front), a click into a
// field of the main window that the cabs leave free, Alt+P, O. Back in the main window by that
// click, the keys choose "Parameter", "Optionen..." as they would have without the wait; nothing
// is typed into the field.
TEST_F(InputDuringWaits, KeysGoToTheWindowClickedIntoAfterAWindowOpenedByEarlierInput) {
  main_win& w = silentStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}}, {{"DC_ADR", 4}, {"ST_SNAME", "B"}}});
  watchForOptions();
  QLineEdit* field = nullptr;
  QString before;
  ASSERT_NO_FATAL_FAILURE(whileItWaits(w.butDrive, [&] {
    // Cab 4 comes up one cascade step beside cab 3.
    ASSERT_EQ(shownWindows<frmCab>().size(), 1);
    const QRect cab3 = shownWindows<frmCab>().first()->frameGeometry();
    const QRect cabs = cab3.united(cab3.translated(40, 40));
    for (QLineEdit* f : {w.st_sname, w.fz_lname, w.fz_code, w.fz_opcode, w.st_group, w.md_price})
      if (!field && !QRect(f->mapToGlobal(QPoint(0, 0)), f->size()).intersects(cabs)) field = f;
    ASSERT_NE(field, nullptr) << "every field lies under the cabs";
    user::click(w.Data1->btnNext());
    user::click(w.butDrive);
    user::click(field);
    user::key(Qt::Key_P, Qt::AltModifier);
    user::key(Qt::Key_O);
  }));
  ASSERT_TRUE(pump::waitFor([&] { return optionsShown && !exchange::busy() && exchange::queued() == 0; }, kSettleMs))
      << "\"Optionen...\" was not chosen";
  EXPECT_EQ(addresses(shownWindows<frmCab>()), (QStringList{"3", "4"}));
  EXPECT_EQ(w.dc_adr->text(), "4");
  EXPECT_EQ(w.st_sname->text(), "B");
  EXPECT_FALSE(field->text().contains('P') || field->text().contains('O')) << field->objectName().toStdString();
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
}

// During a cab's wait: a click into "Kurzname:", Alt+P, O, then a click on another cab's window
// (a cab takes its input at once). The keys were typed into the main window: at their turn they
// choose "Parameter", "Optionen..." there, though the other cab has been made active since.
TEST_F(InputDuringWaits, KeysTakeEffectInTheWindowTheyWereTypedInto) {
  main_win& w = silentStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}}, {{"DC_ADR", 4}, {"ST_SNAME", "B"}}});
  user::click(w.butDrive);  // cab 3
  ASSERT_TRUE(settled());
  ASSERT_EQ(shownWindows<frmCab>().size(), 1);
  frmCab* cab3 = shownWindows<frmCab>().first();
  velkor::mainData().Data1.navigate(dao::ActionMoveNext);
  watchForOptions();
  ASSERT_NO_FATAL_FAILURE(whileItWaits(w.butDrive, [&] {  // cab 4's opening
    user::click(w.st_sname);
    user::key(Qt::Key_P, Qt::AltModifier);
    user::key(Qt::Key_O);
    user::click(cab3, QPoint(2, 2));
    EXPECT_TRUE(cab3->isActiveWindow());
  }));
  ASSERT_TRUE(pump::waitFor([&] { return optionsShown && !exchange::busy() && exchange::queued() == 0; }, kSettleMs))
      << "\"Optionen...\" was not chosen";
  EXPECT_EQ(w.st_sname->text(), "B");
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
}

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
  reader->doneReading = [] { return !shownWindows<frmCab>().isEmpty(); };
  user::click(w.butProg);
  ASSERT_TRUE(pump::waitFor([&] { return !reader->seen.isEmpty() && isSettled() && !shownWindows<frmCab>().isEmpty(); }, 120'000));
  EXPECT_EQ(reader->texts(), QStringList{"Programmierfenster für Funktionsteile nicht verfügbar!"});
  ASSERT_EQ(addresses(shownWindows<frmCab>()), QStringList{"3"});
  frmCab* cab = shownWindows<frmCab>().first();
  EXPECT_TRUE(pump::waitFor([&] { return QApplication::activeWindow() == cab; }, 30'000))
      << "active: " << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none");
}
