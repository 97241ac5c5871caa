// Type-ahead: what the user gives while the program waits for the station takes effect at its
// turn where the window system would have sent it without the wait. Keys and the window manager's
// requests (close, activation) go to the window active then; a window or box that earlier input
// opened, modal or not, is that window. Each case once during a wait and once without one, with
// the same outcome required.
#include "tests/app/InputDuringWaits.h"

class TypeAhead : public InputDuringWaits, public ::testing::WithParamInterface<bool> {
 protected:
  // A sibling's request for a cab. Without a wait the user goes on only once the cab is up, as the
  // user who saw it come up would; its window coming up later would take the input meant for another.
  std::function<void()> siblingAsksFor(int address) {
    return [this, address] {
      QProcess* client = requests.send(address);
      if (!GetParam()) {
        ASSERT_TRUE(pump::waitFor([client] { return client->state() == QProcess::NotRunning; }, 15000))
            << "the sibling's cab " << address << " did not open";
      }
    };
  }
  // Into "Kurzname:", Alt+P, O ("Optionen..."), then `last`, which must close the dialog: it comes
  // up once and is gone without the user's giving up on it (after half a minute, with "Abbruch").
  void optionsThen(main_win& w, std::function<void()> last) {
    int shown = 0;
    QElapsedTimer up;
    bool closedByTest = false;
    QTimer fallback;
    QObject::connect(&fallback, &QTimer::timeout, [&] {
      if (auto* o = qobject_cast<dlgOptions*>(QApplication::activeModalWidget()); o && up.isValid() && up.elapsed() > 30'000) {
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
                                     [] { user::key(Qt::Key_O); }, std::move(last)}));
    ASSERT_TRUE(pump::waitFor([&] { return shown > 0 && isSettled(); }, kSettleMs)) << "\"Optionen\" did not come";
    qApp->removeEventFilter(&onShow);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(closedByTest) << "what came last did not close \"Optionen\"";
  }
};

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
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    const bool inDialog = edit && d->isAncestorOf(edit);
    // The user looks once both letters have come (held back meanwhile, or still being typed).
    if ((exchange::heldInputCount() > 0 || !inDialog || edit->text().size() < 2) && up.elapsed() < 30'000) return;
    typedThere = inDialog ? edit->text() : "no field";
    user::closeWindow(d);
  });
  look.start(400);
  ASSERT_NO_FATAL_FAILURE(perform(GetParam(), w,
                                  {[&] { user::click(w.st_sname); }, [] { user::key(Qt::Key_P, Qt::AltModifier); },
                                   [] { user::key(Qt::Key_F); }, [] { user::type("Z"); }, [] { user::type("z"); }}));
  ASSERT_TRUE(pump::waitFor([&] { return typedThere != "no dialog" && isSettled(); }, kSettleMs)) << "the dialog did not come";
  EXPECT_EQ(typedThere, "Zz");
  EXPECT_EQ(w.st_sname->text(), "A");
  user::click(w.Data1->btnLast());
  ASSERT_TRUE(settled());
  EXPECT_EQ(stored("DC_ADR = 3").value("ST_SNAME").toString(), "A");
}

// Alt+P, O, Esc: the options dialog comes up and the Esc closes it.
TEST_P(TypeAhead, EscAfterAMenuItemClosesTheDialogItOpens) {
  main_win& w = silentStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}}});
  ASSERT_NO_FATAL_FAILURE(optionsThen(w, [] { user::key(Qt::Key_Escape); }));
  EXPECT_EQ(w.st_sname->text(), "A");
}

// "Löschen", then Return: the Return answers "Datensatz wirklich löschen?" with its default
// "Ja", and the record is gone. (Whoever reads a box left open answers it "Nein".)
TEST_P(TypeAhead, ReturnAfterLoeschenAnswersTheQuestion) {
  main_win& w = silentStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}}, {{"DC_ADR", 4}, {"ST_SNAME", "B"}}});
  reader = std::make_unique<user::BoxReader>(1000, Qt::Key_Escape);
  reader->doneReading = [this] { return allGiven(); };  // the Return comes first
  ASSERT_NO_FATAL_FAILURE(perform(GetParam(), w, {[&] { user::click(w.butDelete); }, [] { user::key(Qt::Key_Return); }}));
  ASSERT_TRUE(settled());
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


// ---- windows that earlier input opens -------------------------------------------------------------

// On record A (3): a click into "Kurzname:", next, Drive (cab B (4) opens in front), then 1 and 0:
// the keys go to the cab, which switches F1 and the light; the record keeps its name.
TEST_P(TypeAhead, KeysAfterDriveGoToTheCabItOpens) {
  main_win& w = slowableStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}}, {{"DC_ADR", 4}, {"ST_SNAME", "B"}}});
  ASSERT_NO_FATAL_FAILURE(performWhileSlow(GetParam(), [&] { user::click(w.butDrive); },
                                           {[&] { user::click(w.st_sname); }, [&] { user::click(w.Data1->btnNext()); },
                                            [&] { user::click(w.butDrive); }, [] { user::type("1"); },
                                            [] { user::type("0"); }}));
  ASSERT_TRUE(settled());
  EXPECT_EQ(addresses(shownWindows<frmCab>()), (QStringList{"3", "4"}));
  EXPECT_TRUE(pump::waitFor([&] { return !locoLines(4).filter("Licht").isEmpty(); }, 5000))
      << locoLines(4).join('|').toStdString();
  EXPECT_FALSE(locoLines(4).filter("F1").isEmpty()) << locoLines(4).join('|').toStdString();
  EXPECT_EQ(w.st_sname->text(), "B");
  user::click(w.Data1->btnFirst());
  ASSERT_TRUE(settled());
  EXPECT_EQ(stored("DC_ADR = 4").value("ST_SNAME").toString(), "B");
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
}

// The same start, then the window manager's close (Alt+F4): it closes the cab, and the program
// runs on.
TEST_P(TypeAhead, AltF4AfterDriveClosesTheCabItOpens) {
  main_win& w = slowableStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}}, {{"DC_ADR", 4}, {"ST_SNAME", "B"}}});
  QPointer<main_win> window(&w);
  ASSERT_NO_FATAL_FAILURE(performWhileSlow(GetParam(), [&] { user::click(w.butDrive); },
                                           {[&] { user::click(w.st_sname); }, [&] { user::click(w.Data1->btnNext()); },
                                            [&] { user::click(w.butDrive); }, [] { user::closeActiveWindow(); }}));
  ASSERT_TRUE(settled());
  ASSERT_TRUE(window && window->isVisible()) << "the main window was closed";
  EXPECT_EQ(addresses(shownWindows<frmCab>()), QStringList{"3"});
  EXPECT_EQ(w.dc_adr->text(), "4");
}

// Alt+P, O, then Alt+F4: the close reaches "Optionen", which the keys opened.
TEST_P(TypeAhead, AltF4AfterAMenuItemClosesTheDialogItOpens) {
  main_win& w = silentStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}}});
  QPointer<main_win> window(&w);
  ASSERT_NO_FATAL_FAILURE(optionsThen(w, [] { user::closeActiveWindow(); }));
  ASSERT_TRUE(window && window->isVisible()) << "the main window was closed";
}

// "Löschen", then Alt+F4: the close answers "Datensatz wirklich löschen?" as its Escape does
// ("Nein"), and the record stays. (Whoever reads a box left open answers it "Ja".)
TEST_P(TypeAhead, AltF4AfterLoeschenClosesTheQuestion) {
  main_win& w = silentStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}}, {{"DC_ADR", 4}, {"ST_SNAME", "B"}}});
  reader = std::make_unique<user::BoxReader>(3000, Qt::Key_Return);
  reader->doneReading = [this] { return allGiven(); };  // the close comes first
  BoxesShown boxes;
  ASSERT_NO_FATAL_FAILURE(perform(GetParam(), w, {[&] { user::click(w.butDelete); }, [] { user::closeActiveWindow(); }}));
  ASSERT_TRUE(settled());
  EXPECT_EQ(boxes.texts().count("Datensatz wirklich löschen?"), 1);
  EXPECT_EQ(stored("DC_ADR = 3").value("ST_SNAME").toString(), "A") << "the record was deleted";
}

// Drive on an accessory decoder's record, Switch on a locomotive's, each followed by Return, while
// a sibling's cab waits for the station: the Return answers the refusal that the click brought up
// (whoever reads a box left open answers it only after a minute).
TEST_P(TypeAhead, ReturnAfterARefusedDriveOrSwitchAnswersItsRefusal) {
  main_win& w = slowableStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}}, {{"DC_ADR", 12}, {"ST_SNAME", "S1"}, {"DC_TYPE", 2}}});
  reader = std::make_unique<user::BoxReader>(60'000);
  BoxesShown boxes;
  const struct {
    QToolButton* navigate;
    QWidget* button;
    QString refusal;
    int siblingCab;
  } cases[] = {{w.Data1->btnLast(), w.butDrive, "Fahrregler für Funktionsteile nicht verfügbar!", 77},
               {w.Data1->btnFirst(), w.butSwitch, "Schaltpult nur für Funktionsteile verfügbar!", 78}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal.toStdString());
    user::click(c.navigate);
    ASSERT_TRUE(settled());
    boxes.seen.clear();
    ASSERT_NO_FATAL_FAILURE(performWhileSlow(GetParam(), siblingAsksFor(c.siblingCab),
                                             {[&] { user::click(c.button); }, [] { user::key(Qt::Key_Return); }}));
    ASSERT_TRUE(settled());
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].text, c.refusal);
    EXPECT_LT(boxes.seen[0].upMs, 30'000) << "the Return did not answer the refusal";
  }
}

// Into "Kurzname:" (A), End, Q; cab 3 activated through the window manager, 1 typed there; the
// main window activated again, R. The activation gives the field the focus back, which selects its
// text: R replaces it. The cab switched F1.
TEST_P(TypeAhead, ActivationsTakeEffectAtTheirTurn) {
  main_win& w = slowableStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}}});
  user::click(w.butDrive);
  ASSERT_TRUE(settled());
  ASSERT_EQ(shownWindows<frmCab>().size(), 1);
  frmCab* cab3 = shownWindows<frmCab>().first();
  ASSERT_NO_FATAL_FAILURE(performWhileSlow(GetParam(), siblingAsksFor(77),
                                           {[&] { user::click(w.st_sname); }, [] { user::key(Qt::Key_End); },
                                            [] { user::type("Q"); }, [&] { user::activateByWindowManager(cab3); },
                                            [] { user::type("1"); }, [&] { user::activateByWindowManager(&w); },
                                            [] { user::type("R"); }}));
  ASSERT_TRUE(settled());
  EXPECT_EQ(w.st_sname->text(), "R");
  EXPECT_TRUE(pump::waitFor([&] { return !locoLines(3).filter("F1").isEmpty(); }, 5000))
      << locoLines(3).join('|').toStdString();
}

// A key given to a cab while its own opening waits for the station switches F1 once it is open;
// the cab shows the busy cursor meanwhile.
TEST_P(TypeAhead, AKeyToACabWhileItOpensTakesEffectOnceItIsOpen) {
  main_win& w = slowableStation({{{"DC_ADR", 3}, {"ST_SNAME", "A"}}});
  Qt::CursorShape cursorMeanwhile = Qt::ArrowCursor, cursorBefore = Qt::ArrowCursor;
  ASSERT_NO_FATAL_FAILURE(performWhileSlow(GetParam(), [&] { user::click(w.butDrive); }, {[&] {
                                             ASSERT_EQ(shownWindows<frmCab>().size(), 1);
                                             frmCab* cab = shownWindows<frmCab>().first();
                                             cursorBefore = cab->cursor().shape();
                                             user::keyTo(cab->vsbSpeed, Qt::Key_1);
                                             cursorMeanwhile = cab->cursor().shape();
                                           }}));
  ASSERT_TRUE(settled());
  EXPECT_TRUE(pump::waitFor([&] { return !locoLines(3).filter("F1").isEmpty(); }, 5000))
      << locoLines(3).join('|').toStdString();
  if (GetParam()) {
    EXPECT_EQ(cursorBefore, Qt::BusyCursor) << "before any input to it";
    EXPECT_EQ(cursorMeanwhile, Qt::BusyCursor);
  }
  ASSERT_EQ(shownWindows<frmCab>().size(), 1);
  EXPECT_NE(shownWindows<frmCab>().first()->cursor().shape(), Qt::BusyCursor);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutAWait, TypeAhead, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DuringAWait" : "WithoutAWait"; });

