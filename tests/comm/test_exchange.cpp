// One station link, many windows: input held back while an exchange waits and delivered as it
// would have been without the wait; breaches of the rule caught; the progress dialog's job behind
// a cab's exchange. The queue itself, without windows: tests/station/test_queue.cpp.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "platform/msgbox.h"
#include "tests/support/UserInput.h"
#include "tests/support/PlatformInput.h"
#include "platform/pump.h"
#include "state/MainState.h"
#include "comm/InputGate.h"
#include "station/Exchange.h"
#include "tests/station/QueueFixture.h"
#include "station/Wait.h"
#include "comm/dlg_comm.h"

using namespace velkor;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using queuetest::settle;
using queuetest::waiting;

}  // namespace

class ExchangeGuard : public queuetest::QueueFixture {
 protected:
  void SetUp() override {
    exchange::installGates();
    QueueFixture::SetUp();
  }
};

// ---- input given while an exchange waits ---------------------------------------------------------
// Given as the window system gives it (to the window), held back, and delivered once the link is
// free: in the order given, each key to what has the focus (or the open menu) at its turn.

// Shows `w` and waits until it is the active window.
static void showActive(QWidget& w) {
  w.show();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

// A window of fields in a column, shown and active, for the user to work in.
struct Form : QWidget {
  explicit Form(int n = 3) {
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < n; ++i) {
      fields << new QLineEdit(this);
      fields.last()->setObjectName(QString("field%1").arg(i));
      layout->addWidget(fields.last());
    }
  }
  QPushButton* button(const QString& caption) {
    auto* b = new QPushButton(caption, this);
    layout()->addWidget(b);
    return b;
  }
  void open() { showActive(*this); }
  QList<QLineEdit*> fields;
};

TEST_F(ExchangeGuard, KeysGivenDuringAWaitGoWhereTheFocusIsAtTheirTurn) {
  Form form;
  ASSERT_NO_FATAL_FAILURE(form.open());
  form.fields[0]->setFocus();
  QWidget cab;
  auto* cabField = new QLineEdit(&cab);
  exchange::queuesOwnWork(&cab);
  cab.show();
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(50, [&] {
    // From the wait's start, before any input: the busy cursor, over the fields too.
    EXPECT_EQ(form.cursor().shape(), Qt::BusyCursor);
    EXPECT_EQ(form.fields[1]->cursor().shape(), Qt::BusyCursor);
    EXPECT_NE(cabField->cursor().shape(), Qt::BusyCursor);
  });
  clock.scheduleIn(100, [&] {
    // Into the second field, Tab to the third, type there; a key in the cab meanwhile.
    user::click(form.fields[1]);
    user::key(Qt::Key_Tab);
    user::type("ab");
    QTest::keyClick(cabField, 'c');
  });
  clock.scheduleIn(500, [&] {
    log << "during: " + form.fields[0]->text() + form.fields[1]->text() + form.fields[2]->text() + "/" + cabField->text();
    // The waiting window says so; the cab, which answers, does not.
    EXPECT_EQ(form.cursor().shape(), Qt::BusyCursor);
    EXPECT_NE(cab.cursor().shape(), Qt::BusyCursor);
  });
  settle();
  EXPECT_EQ(log, (QStringList{"exchange begins", "during: /c", "exchange ends"}));
  EXPECT_EQ(form.fields[0]->text(), "");
  EXPECT_EQ(form.fields[1]->text(), "");
  EXPECT_EQ(form.fields[2]->text(), "ab");
  EXPECT_EQ(QApplication::focusWidget(), form.fields[2]);
  EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(form.fields[1]->cursor().shape(), Qt::IBeamCursor);
  EXPECT_EQ(exchange::queued(), 0);
}

// A dialog of a window, open as a wait begins: its fields show the busy cursor during the wait,
// and their own cursor again afterwards.
TEST_F(ExchangeGuard, TheBusyCursorLeavesTheFieldsOfADialogOpenWhenTheWaitBegan) {
  Form form(1);
  ASSERT_NO_FATAL_FAILURE(form.open());
  QDialog dialog(&form);
  auto* field = new QLineEdit(&dialog);
  dialog.show();
  QObject cab;
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] { log << "during: " + QString::number(field->cursor().shape()); });
  settle();
  EXPECT_EQ(log, (QStringList{"exchange begins", "during: " + QString::number(Qt::BusyCursor), "exchange ends"}));
  EXPECT_EQ(field->cursor().shape(), Qt::IBeamCursor);
  EXPECT_EQ(dialog.cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(form.fields[0]->cursor().shape(), Qt::IBeamCursor);
}

// Alt+D, then B: the menu the first opens takes the second, as it would without a wait; the field
// that had the focus keeps its text.
TEST_F(ExchangeGuard, AKeyboardMenuChosenDuringAWaitIsChosenNotTyped) {
  QMainWindow window;
  auto* field = new QLineEdit("A", &window);
  window.setCentralWidget(field);
  QMenu* file = window.menuBar()->addMenu("&Datei");
  int quit = 0;
  QObject::connect(file->addAction("&Beenden"), &QAction::triggered, [&] { ++quit; });
  ASSERT_NO_FATAL_FAILURE(showActive(window));
  field->setFocus();
  field->end(false);
  QObject cab;
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] {
    user::key(Qt::Key_D, Qt::AltModifier);
    user::key(Qt::Key_B);
  });
  settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return quit > 0; }, 2000));
  EXPECT_EQ(quit, 1);
  EXPECT_EQ(field->text(), "A");
}

// A control that only queues its work (Drive) answers during a wait, unless input given to its
// window earlier still waits: then it waits behind that input, and acts on what that input did.
TEST_F(ExchangeGuard, AControlThatQueuesItsOwnWorkWaitsBehindEarlierInputToItsWindow) {
  Form form(1);
  int record = 0;
  QList<int> driven;
  QPushButton* next = form.button("next");
  QPushButton* drive = form.button("drive");
  QObject::connect(next, &QPushButton::clicked, [&] { ++record; });
  QObject::connect(drive, &QPushButton::clicked, [&] { driven << record; });
  exchange::queuesOwnWork(drive);
  ASSERT_NO_FATAL_FAILURE(form.open());
  QObject cab;
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] { user::click(drive); });  // nothing waits: it answers at once
  clock.scheduleIn(200, [&] {
    user::click(next);
    user::click(drive);
    log << QString("during: %1").arg(driven.size());
  });
  clock.scheduleIn(300, [&] {
    // An address typed into the field, then Drive.
    user::click(form.fields[0]);
    user::type("5");
    user::click(drive);
  });
  settle();
  EXPECT_EQ(log, (QStringList{"exchange begins", "during: 1", "exchange ends"}));
  EXPECT_EQ(driven, (QList<int>{0, 1, 1}));
  EXPECT_EQ(form.fields[0]->text(), "5");
  EXPECT_EQ(record, 1);
}

// A delivered click whose handler lets the event loop run (to show its busy cursor) does not see
// the input given after it delivered meanwhile: it reads what it would have read without a wait.
TEST_F(ExchangeGuard, ADeliveredClicksOwnEventProcessingDeliversNothingGivenAfterIt) {
  Form form(1);
  int record = 3;
  QList<int> opened;
  QPushButton* prog = form.button("prog");
  QPushButton* next = form.button("next");
  QObject::connect(next, &QPushButton::clicked, [&] { ++record; });
  QObject::connect(prog, &QPushButton::clicked, [&] {
    QApplication::processEvents();
    opened << record;
  });
  ASSERT_NO_FATAL_FAILURE(form.open());
  QObject cab;
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] {
    user::click(prog);
    user::click(next);
    user::click(form.fields[0]);
    user::type("x");
  });
  settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.fields[0]->text().isEmpty(); }, 2000));
  EXPECT_EQ(opened, QList<int>{3});
  EXPECT_EQ(record, 4);
  EXPECT_EQ(form.fields[0]->text(), "x");
}

// A box a delivered click opens is a step: no other box opens above it and exchanges go on
// beneath it. What was given after the click goes to the box, as it would have without the wait:
// the Return answers it ("Ja"); the cab's message follows once it is answered.
TEST_F(ExchangeGuard, ABoxADeliveredClickOpensTakesWhatWasGivenAfterItAndNothingStacksOnIt) {
  Form form(1);
  QPushButton* del = form.button("Löschen");
  QList<msgbox::Answer> answers;
  QObject::connect(del, &QPushButton::clicked, [&] {
    answers << msgbox::show("Datensatz wirklich löschen?", msgbox::Buttons::YesNo, msgbox::Icon::Question, {}, &form);
  });
  ASSERT_NO_FATAL_FAILURE(form.open());
  user::BoxReader reader(100, Qt::Key_Escape);
  QObject cab;
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] {
    user::click(del);
    user::key(Qt::Key_Return);
    exchange::whenFree(&cab, [&] { msgbox::show("Keine Daten von Digitalzentrale erhalten"); });
    exchange::run(&cab, [&] { log << "beneath"; });
  });
  settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return reader.count("Keine Daten von Digitalzentrale erhalten") > 0; }, 5000));
  EXPECT_EQ(answers, QList<msgbox::Answer>{msgbox::Answer::Yes});
  EXPECT_EQ(reader.texts().last(), "Keine Daten von Digitalzentrale erhalten");
  EXPECT_EQ(reader.mostUp, 1);
  EXPECT_EQ(log, (QStringList{"exchange begins", "exchange ends", "beneath"}));
  EXPECT_TRUE(exchange::breaches().isEmpty()) << exchange::breaches().join("|").toStdString();
}

// A click given after the one that opens a modal window lands, at its turn, on what is under the
// pointer then: on the modal window where it covers the spot, nowhere where the window it blocks
// shows (the window system drops that click).
TEST_F(ExchangeGuard, AClickAfterOneThatOpensAModalWindowLandsOnWhatIsUnderThePointerThen) {
  QWidget form;
  form.setGeometry(100, 100, 300, 300);
  auto* far = new QPushButton("far", &form);
  far->setGeometry(10, 10, 100, 30);
  auto* open = new QPushButton("open", &form);
  open->setGeometry(10, 50, 100, 30);
  int farClicks = 0;
  QObject::connect(far, &QPushButton::clicked, [&] { ++farClicks; });
  QString answer = "none";
  QObject::connect(open, &QPushButton::clicked, [&] {
    QDialog dialog(&form);
    dialog.setGeometry(200, 300, 200, 150);  // over the form's lower right part
    auto* inside = new QPushButton("inside", &dialog);
    inside->setGeometry(0, 0, 200, 150);
    QObject::connect(inside, &QPushButton::clicked, &dialog, &QDialog::accept);
    QTimer::singleShot(3000, &dialog, &QDialog::reject);  // should nothing reach it
    answer = dialog.exec() == QDialog::Accepted ? "inside" : "nothing";
  });
  ASSERT_NO_FATAL_FAILURE(showActive(form));
  QObject cab;
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] {
    user::click(open);
    user::click(far);                         // the form, blocked by then
    user::click(&form, QPoint(150, 250));     // where the dialog will be
  });
  settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return answer != "none"; }, 5000));
  EXPECT_EQ(answer, "inside");
  EXPECT_EQ(farClicks, 0);
}

// A click given after one that opens a window (not a modal one) lands, at its turn, on that window
// where it covers the spot: the click on the form's field goes to the window's button.
TEST_F(ExchangeGuard, AClickAfterOneThatOpensAWindowLandsOnItWhereItCoversTheSpot) {
  Form form(1);
  QPushButton* open = form.button("open");
  form.setGeometry(100, 100, 300, 300);
  QWidget opened;
  auto* inside = new QPushButton("inside", &opened);
  inside->setGeometry(0, 0, 300, 150);
  int insideClicks = 0;
  QObject::connect(inside, &QPushButton::clicked, [&] { ++insideClicks; });
  QObject::connect(open, &QPushButton::clicked, [&] {
    opened.setGeometry(form.geometry().x(), form.fields[0]->mapToGlobal(QPoint(0, 0)).y() - 20, 300, 150);
    opened.show();
    opened.activateWindow();
  });
  ASSERT_NO_FATAL_FAILURE(showActive(form));
  QObject cab;
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] {
    user::click(open);
    user::click(form.fields[0]);  // where the window will be
    user::type("x");
  });
  settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return exchange::queued() == 0; }, 3000));
  EXPECT_EQ(insideClicks, 1);
  EXPECT_EQ(form.fields[0]->text(), "");
}

// Keys typed into a window during a wait take effect in it, though the user made another window
// active through the window manager after them: that activation takes effect at its turn, after
// the keys, and the menu's keys match in the window they were typed into.
TEST_F(ExchangeGuard, AnActivationAfterKeysTakesEffectAfterThem) {
  QLineEdit other;
  other.show();
  QMainWindow window;
  auto* field = new QLineEdit(&window);
  window.setCentralWidget(field);
  QMenu* extras = window.menuBar()->addMenu("&Extras");
  int counted = 0;
  QObject::connect(extras->addAction("&Zählen"), &QAction::triggered, [&] { ++counted; });
  ASSERT_NO_FATAL_FAILURE(showActive(window));
  field->setFocus();
  QObject cab;
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] {
    user::key(Qt::Key_E, Qt::AltModifier);
    user::key(Qt::Key_Z);
    user::activateByWindowManager(&other);
    user::type("x");  // into the window made active
  });
  settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return counted > 0 && other.text() == "x"; }, 2000));
  EXPECT_EQ(counted, 1);
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(other.text(), "x");
  EXPECT_EQ(QApplication::activeWindow(), &other);
}

// A field that selects its text when it gets the focus (as the record form's fields do when their
// window becomes active again).
struct SelectingField : QLineEdit {
  using QLineEdit::QLineEdit;
  void focusInEvent(QFocusEvent* e) override {
    QLineEdit::focusInEvent(e);
    selectAll();
  }
};

// A window of two fields, the second a selecting one holding "A".
struct RoundTripWindow : QWidget {
  RoundTripWindow() {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLineEdit(this));
    layout->addWidget(field);
  }
  SelectingField* field = new SelectingField("A", this);
};

// Into the field (A), End, Q; the other window activated through the window manager, x typed
// there; the first activated again, R. The field selects its text when it gets the focus back, so
// R replaces it: the activations took effect between the keys, in the order given.
TEST_F(ExchangeGuard, TheUsersActivationsTakeEffectAtTheirTurn) {
  RoundTripWindow window;
  SelectingField* field = window.field;
  ASSERT_NO_FATAL_FAILURE(showActive(window));
  QLineEdit other;
  other.move(window.geometry().right() + 50, window.y());
  other.show();
  ASSERT_NO_FATAL_FAILURE(showActive(window));
  QObject cab;
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] {
    user::click(field);
    user::key(Qt::Key_End);
    user::type("Q");
    user::activateByWindowManager(&other);
    user::type("x");
    user::activateByWindowManager(&window);
    user::type("R");
  });
  settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return exchange::queued() == 0; }, 3000));
  EXPECT_EQ(field->text(), "R");
  EXPECT_EQ(other.text(), "x");
}

// A window that a held click opens, and that the window system never makes active: the keys given
// after the click wait for it a moment, then go on to it.
TEST_F(ExchangeGuard, KeysWaitForAnActivationThatNeverComesOnlyAMoment) {
  Form form(1);
  QPushButton* open = form.button("open");
  Form opened(1);
  opened.move(form.geometry().right() + 50, form.y());
  const user::ActivationRefused windowManager(&opened);
  QObject::connect(open, &QPushButton::clicked, [&] {
    opened.show();
    opened.activateWindow();
  });
  ASSERT_NO_FATAL_FAILURE(form.open());
  QObject cab;
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] {
    user::click(open);
    user::type("xy");
  });
  settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return exchange::queued() == 0; }, 5000)) << "the keys stay held";
  EXPECT_EQ(opened.fields[0]->text(), "xy");
  EXPECT_EQ(form.fields[0]->text(), "");
}

// A key typed into a window that is still opening waits for it; closed meanwhile by the window
// manager or by its own "Schließen" (a close ends the opening at once, though the key waits), the
// window takes the key with it: it goes to no other window.
TEST_F(ExchangeGuard, AKeyForAWindowClosedBeforeItsTurnGoesNowhere) {
  for (const bool byItsButton : {false, true}) {
    SCOPED_TRACE(byItsButton ? "Schließen" : "close box");
    Form form(1);
    ASSERT_NO_FATAL_FAILURE(form.open());
    form.fields[0]->setFocus();
    Form cab(1);
    exchange::queuesOwnWork(&cab);
    QPushButton* close = cab.button("Schließen");
    exchange::queuesOwnWork(close);
    QObject::connect(close, &QPushButton::clicked, &cab, &QWidget::close);
    cab.move(form.geometry().right() + 50, form.y());
    exchange::opening(&cab, true);
    ASSERT_NO_FATAL_FAILURE(showActive(cab));
    QObject job;
    exchange::run(&job, waiting(log, "exchange", 1000));
    clock.scheduleIn(100, [&] {
      user::click(form.fields[0]);
      user::keyTo(cab.fields[0], Qt::Key_7);
      log << "during: " + cab.fields[0]->text();
      if (byItsButton) user::click(close);
      else user::closeWindow(&cab);
      log << (cab.isVisible() ? "open" : "closed");
    });
    settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return exchange::queued() == 0; }, 2000));
    EXPECT_EQ(log, (QStringList{"exchange begins", "during: ", "closed", "exchange ends"}));
    EXPECT_EQ(form.fields[0]->text(), "");
    EXPECT_EQ(cab.fields[0]->text(), "");
    log.clear();
  }
}

// Alt+F4 given to a window that the program closes right after (before the Alt+F4's turn) went
// with it: without the wait it closed that window, and closes no other at its turn.
TEST_F(ExchangeGuard, AltF4ForAWindowClosedRightAfterItClosesNoOther) {
  Form form(1);
  ASSERT_NO_FATAL_FAILURE(form.open());
  Form other(1);
  other.move(form.geometry().right() + 50, form.y());
  ASSERT_NO_FATAL_FAILURE(showActive(other));
  QObject job;
  exchange::run(&job, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] {
    user::closeActiveWindow();
    other.close();  // the program's own doing, not held
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("exchange ends") && exchange::queued() == 0; }, 5000));
  EXPECT_FALSE(other.isVisible());
  EXPECT_TRUE(form.isVisible());
}

// Keys typed before a window that another source opens during a wait (a sibling's cab) appeared
// stay where they were typed; those typed after it go to it.
TEST_F(ExchangeGuard, AWindowOpenedMeanwhileTakesOnlyWhatWasTypedAfterItCameUp) {
  Form form(1);
  ASSERT_NO_FATAL_FAILURE(form.open());
  form.fields[0]->setFocus();
  Form other(1);
  other.move(form.geometry().right() + 50, form.y());
  QObject cab;
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] {
    user::type("ab");
    other.show();  // the program's own doing
    other.activateWindow();
  });
  clock.scheduleIn(200, [&] { user::type("c"); });
  settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return exchange::queued() == 0; }, 2000));
  EXPECT_EQ(form.fields[0]->text(), "ab");
  EXPECT_EQ(other.fields[0]->text(), "c");
}

// A window that a held click opens takes the keys given after the click once the window system
// has made it active: a window manager that is slow to do so does not let them go elsewhere or
// arrive before the window has the focus.
TEST_F(ExchangeGuard, KeysAfterAClickThatOpensAWindowWaitForTheWindowSystemToActivateIt) {
  Form form(1);
  QPushButton* open = form.button("open");
  Form opened(1);
  opened.move(form.geometry().right() + 50, form.y());
  auto windowManager = std::make_unique<user::ActivationRefused>(&opened);  // it activates the window late
  bool activeWhenTyped = false;
  struct OnKey : QObject {
    bool* active = nullptr;
    QWidget* window = nullptr;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress) *active = QGuiApplication::focusWindow() == window->windowHandle();
      return false;
    }
  } onKey;
  onKey.active = &activeWhenTyped;
  onKey.window = &opened;
  opened.fields[0]->installEventFilter(&onKey);
  QObject::connect(open, &QPushButton::clicked, [&] {
    opened.show();
    opened.activateWindow();
    QTimer::singleShot(200, &opened, [&] {
      windowManager.reset();
      user::activateByWindowManager(&opened);
    });
  });
  ASSERT_NO_FATAL_FAILURE(form.open());
  QObject cab;
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] {
    user::click(open);
    user::type("x");
  });
  settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return opened.fields[0]->text() == "x"; }, 2000));
  EXPECT_EQ(form.fields[0]->text(), "");
  EXPECT_TRUE(activeWhenTyped);
}

// A click held during a wait is pressed and released as one: a click the user gives a cab as the
// wait ends (the cab takes it at once) does not come between them and take the button's release.
TEST_F(ExchangeGuard, AHeldClickIsDeliveredWholeBeforeAClickInACab) {
  Form form(1);
  QPushButton* next = form.button("next");
  int nextClicks = 0, cabClicks = 0;
  QObject::connect(next, &QPushButton::clicked, [&] { ++nextClicks; });
  ASSERT_NO_FATAL_FAILURE(form.open());
  QWidget cab;
  auto* cabButton = new QPushButton("F1", &cab);
  QObject::connect(cabButton, &QPushButton::clicked, [&] { ++cabClicks; });
  exchange::queuesOwnWork(&cab);
  cab.move(form.geometry().right() + 50, form.y());
  cab.show();
  // The user's click on the cab comes before anything else the program has still to do when it
  // next turns its event loop.
  struct CabClickOnPress : QObject {
    QWidget* cabButton = nullptr;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::MouseButtonPress && cabButton) {
        QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority);
      }
      return false;
    }
    bool event(QEvent* e) override {
      if (e->type() != QEvent::User) return QObject::event(e);
      if (cabButton) user::clickNow(cabButton);
      cabButton = nullptr;
      return true;
    }
  } onPress;
  onPress.cabButton = cabButton;
  QObject job;
  exchange::run(&job, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] {
    user::click(next);
    next->installEventFilter(&onPress);
  });
  settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return cabClicks > 0; }, 2000));
  EXPECT_EQ(nextClicks, 1);
  EXPECT_EQ(cabClicks, 1);
}

// A click that closes a window which held input opened, then a key: once that window has gone, the
// window system sends the key to the window below it (a modal dialog's "Schließen" and a plain
// window's alike).
TEST_F(ExchangeGuard, AKeyAfterAClickThatClosesAWindowHeldInputOpenedGoesToTheWindowBelow) {
  for (const bool modal : {true, false}) {
    SCOPED_TRACE(modal ? "modal dialog" : "window");
    Form form(1);
    QPushButton* open = form.button("open");
    open->setFocusPolicy(Qt::NoFocus);
    form.setGeometry(100, 100, 300, 300);
    QDialog opened(&form);
    auto* close = new QPushButton("Schließen", &opened);
    close->setGeometry(0, 0, 200, 60);
    QObject::connect(close, &QPushButton::clicked, &opened, &QDialog::reject);
    QObject::connect(open, &QPushButton::clicked, [&] {
      opened.setGeometry(150, 300, 200, 60);  // over the form's lower part
      if (modal) {
        opened.exec();
      } else {
        opened.show();
        opened.activateWindow();
      }
    });
    ASSERT_NO_FATAL_FAILURE(form.open());
    form.fields[0]->setFocus();
    QObject cab;
    exchange::run(&cab, waiting(log, "exchange", 1000));
    clock.scheduleIn(100, [&] {
      user::click(open);
      user::clickNow(&form, form.mapFromGlobal(QPoint(250, 330)));  // where "Schließen" will be
      user::type("x");
    });
    settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return exchange::queued() == 0 && !form.fields[0]->text().isEmpty(); }, 3000));
    EXPECT_FALSE(opened.isVisible());
    EXPECT_EQ(form.fields[0]->text(), "x");
  }
}

// A combo box's list open as a wait begins; Escape, then a click where an entry was: the list has
// closed by the click's turn, and the click reaches what lies under the pointer then.
TEST_F(ExchangeGuard, AClickOnAListThatHasClosedByItsTurnReachesWhatLiesBelow) {
  Form form(0);
  auto* combo = new QComboBox(&form);
  combo->addItems({"Dampflok", "Diesellok", "E-Lok", "Triebwagen", "Wagen", "Steuerwagen"});
  form.layout()->addWidget(combo);
  QPushButton* below = form.button("below");
  int belowClicks = 0;
  QObject::connect(below, &QPushButton::clicked, [&] { ++belowClicks; });
  ASSERT_NO_FATAL_FAILURE(form.open());
  combo->showPopup();
  QWidget* list = combo->view()->window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 2000));
  const QPoint spot = below->mapToGlobal(below->rect().center());
  ASSERT_TRUE(list->geometry().contains(spot)) << "the list does not lie over the button";
  QObject cab;
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] {
    user::key(Qt::Key_Escape);  // to the list
    QTest::mouseClick(list->windowHandle(), Qt::LeftButton, {}, list->mapFromGlobal(spot));
  });
  settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return belowClicks > 0; }, 2000));
  EXPECT_EQ(belowClicks, 1);
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_FALSE(list->isVisible());
}

// A finger put on a button before a wait and lifted during it: the button comes up at the lift's
// turn and is clicked once, as without the wait.
TEST_F(ExchangeGuard, ATouchBegunBeforeAWaitAndLiftedDuringItEndsAtItsTurn) {
  Form form(0);
  QPushButton* button = form.button("F1");
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  ASSERT_NO_FATAL_FAILURE(form.open());
  user::touchDown(button);
  ASSERT_TRUE(QTest::qWaitFor([&] { return button->isDown(); }, 2000));
  QObject cab;
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] { user::touchUp(button); });
  clock.scheduleIn(500, [&] { log << QString("during: %1").arg(clicks); });
  settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !button->isDown(); }, 2000)) << "the button stays pressed";
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(log, (QStringList{"exchange begins", "during: 0", "exchange ends"}));
}

// After a click that opens a window (as Drive opens a cab) or a modal dialog (as a menu command
// opens "Optionen"), the window manager's close: a click on the first window's close box closes
// that window at its turn (nothing while the modal dialog blocks it); Alt+F4 closes the window
// active then, the one the click opened.
TEST_F(ExchangeGuard, TheCloseBoxClosesItsOwnWindowAndAltF4TheActiveOne) {
  const struct {
    const char* what;
    bool modal, closeBox, formStays, openedStays;
  } cases[] = {{"window, close box", false, true, false, true},
               {"window, Alt+F4", false, false, true, false},
               {"modal dialog, close box", true, true, true, true},
               {"modal dialog, Alt+F4", true, false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Form form(1);
    QPushButton* open = form.button("open");
    QDialog opened(&form);
    opened.resize(150, 80);
    bool openedClosed = false, gaveUp = false;
    QObject::connect(&opened, &QDialog::finished, [&] { openedClosed = !gaveUp; });
    QObject::connect(open, &QPushButton::clicked, [&] {
      opened.move(form.geometry().right() + 50, form.y());
      if (!c.modal) {
        opened.show();
        opened.activateWindow();
        return;
      }
      QTimer::singleShot(1000, &opened, [&] {  // should nothing close it
        gaveUp = true;
        opened.reject();
      });
      opened.exec();
    });
    ASSERT_NO_FATAL_FAILURE(form.open());
    QObject cab;
    exchange::run(&cab, waiting(log, "exchange", 1000));
    clock.scheduleIn(100, [&] {
      user::click(open);
      if (c.closeBox) user::closeWindow(&form);
      else user::closeActiveWindow();
    });
    settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return exchange::queued() == 0 && !(c.modal && opened.isVisible()); }, 3000));
    EXPECT_EQ(form.isVisible(), c.formStays);
    EXPECT_EQ(c.modal ? !openedClosed : opened.isVisible(), c.openedStays);
    opened.hide();
    log.clear();
  }
}

// A window whose close asks a question (a record that cannot be saved as it stands); the program
// closes it, and while the question is up the user clicks the window's close box. The question
// blocks the window: the window manager's close does nothing, as for any window a modal one blocks,
// and the window stays with its question, without a wait and during one.
TEST_F(ExchangeGuard, TheCloseBoxOfAWindowWhoseCloseAsksAQuestionDoesNothingWhileItIsUp) {
  struct Asking : QWidget {
    int asked = 0;
    bool hiddenWhileAsked = false;
    void closeEvent(QCloseEvent* e) override {
      ++asked;
      QDialog question(this);
      question.setModal(true);
      // The user clicks the window's close box while the question is up, then answers it.
      QTimer::singleShot(100, &question, [&] {
        user::closeBoxByWindowSystem(this);
        hiddenWhileAsked = !isVisible();
      });
      QTimer::singleShot(400, &question, &QDialog::reject);
      question.exec();
      e->ignore();  // the record could not be saved: the window stays
    }
  };
  for (const bool duringAWait : {false, true}) {
    SCOPED_TRACE(duringAWait ? "during a wait" : "without a wait");
    Asking window;
    window.resize(200, 100);
    ASSERT_NO_FATAL_FAILURE(showActive(window));
    QObject job;
    if (duringAWait) exchange::run(&job, waiting(log, "exchange", 1000));
    bool closed = false;
    QTimer::singleShot(0, &window, [&] {
      window.close();  // Datei, Beenden
      closed = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 5000));
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return exchange::queued() == 0; }, 5000));
    EXPECT_FALSE(window.hiddenWhileAsked);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.asked, 1);
    log.clear();
  }
}

// Into the field (A), End, Q; another window activated by the window manager and closed at once
// (it was still opening, and a close ends that at once), the window manager activating the first
// window again; W. The field lost the focus and got it back, which selects its text: W replaces it.
TEST_F(ExchangeGuard, AnActivationRoundTripThroughAWindowClosedMeanwhileTakesEffect) {
  RoundTripWindow window;
  SelectingField* field = window.field;
  Form other(1);
  exchange::queuesOwnWork(&other);
  exchange::opening(&other, true);
  other.move(window.geometry().right() + 50, window.y());
  other.show();
  ASSERT_NO_FATAL_FAILURE(showActive(window));
  QObject cab;
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] {
    user::click(field);
    user::key(Qt::Key_End);
    user::type("Q");
    user::activateByWindowManager(&other);
    user::closeWindow(&other);
    user::activateByWindowManager(&window);
    user::type("W");
  });
  settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return exchange::queued() == 0; }, 3000));
  EXPECT_FALSE(other.isVisible());
  EXPECT_EQ(field->text(), "W");
}

// During a wait, after a click into the form (held), the user makes a cab active through the
// window manager and types into it: the cab takes the key at once. Its activation is no input to
// the cab that the cab's keys would wait behind.
TEST_F(ExchangeGuard, ACabMadeActiveDuringAWaitTakesItsKeysAtOnce) {
  Form form(1);
  Form cab(1);
  exchange::queuesOwnWork(&cab);
  cab.move(form.geometry().right() + 50, form.y());
  cab.show();
  cab.fields[0]->setFocus();
  ASSERT_NO_FATAL_FAILURE(form.open());
  QObject job;
  exchange::run(&job, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] {
    user::click(form.fields[0]);
    user::activateByWindowManager(&cab);
    user::type("x");
  });
  clock.scheduleIn(500, [&] { log << "during: " + cab.fields[0]->text(); });
  settle();
  EXPECT_EQ(log, (QStringList{"exchange begins", "during: x", "exchange ends"}));
}

// A key kept out only by a modal dialog that came up after it was given waits for that dialog to
// go; what is given to the dialog later does not wait behind the key: the Return given to it
// during a second wait answers it, and the key then reaches its window.
TEST_F(ExchangeGuard, InputForAModalDialogDoesNotWaitBehindInputTheDialogBlocks) {
  Form form(1);
  ASSERT_NO_FATAL_FAILURE(form.open());
  Form cab(1);
  exchange::queuesOwnWork(&cab);
  exchange::opening(&cab, true);  // its input waits until it is open
  cab.move(form.geometry().right() + 50, form.y());
  ASSERT_NO_FATAL_FAILURE(showActive(cab));
  cab.fields[0]->setFocus();
  QDialog question(&form);
  auto* yes = new QPushButton("Ja", &question);
  yes->setDefault(true);
  QObject::connect(yes, &QPushButton::clicked, &question, &QDialog::accept);
  QObject job;
  exchange::run(&job, waiting(log, "first", 1000));
  clock.scheduleIn(100, [&] { user::type("a"); });  // into the cab: held
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("first ends"); }, 5000));
  bool answered = false, gaveUp = false;
  QTimer::singleShot(0, [&] {
    // Another window's question comes up; the key's window is under it now.
    exchange::run(&job, waiting(log, "second", 1000));
    clock.scheduleIn(100, [&] { user::key(Qt::Key_Return); });
    QTimer::singleShot(5000, &question, [&] {
      gaveUp = true;
      question.reject();
    });
    answered = question.exec() == QDialog::Accepted;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return answered || gaveUp; }, 10000));
  EXPECT_TRUE(answered) << "the Return waited behind the key";
  exchange::opening(&cab, false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return cab.fields[0]->text() == "a"; }, 3000));
}

// Alt+F4 given to the form just before a modal question of another source comes up waits for the
// question to be answered and then closes the form: without the wait it closed the form before the
// question came up. The question blocks it, but came up after it was given.
TEST_F(ExchangeGuard, AltF4GivenJustBeforeAModalQuestionCameUpClosesItsWindowOnceAnswered) {
  Form form(1);
  ASSERT_NO_FATAL_FAILURE(form.open());
  QDialog question;
  question.setModal(true);
  question.move(form.geometry().right() + 50, form.y());
  QObject job;
  exchange::run(&job, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] {
    user::closeActiveWindow();
    question.show();  // the program's own doing, right after
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("exchange ends"); }, 5000));
  question.accept();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible() && exchange::queued() == 0; }, 3000));
}

// A step asked for after held input runs after it, also while that input waits a moment for the
// window system: the keys given after a click that opens a window reach it before the step looks.
TEST_F(ExchangeGuard, AStepAskedForAfterHeldInputRunsAfterIt) {
  Form form(1);
  QPushButton* open = form.button("open");
  Form opened(1);
  opened.move(form.geometry().right() + 50, form.y());
  auto windowManager = std::make_unique<user::ActivationRefused>(&opened);  // it activates the window late
  QObject::connect(open, &QPushButton::clicked, [&] {
    opened.show();
    opened.activateWindow();
    QTimer::singleShot(200, &opened, [&] {
      windowManager.reset();
      user::activateByWindowManager(&opened);
    });
  });
  ASSERT_NO_FATAL_FAILURE(form.open());
  QString seen = "not run";
  QObject cab;
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] {
    user::click(open);
    user::type("xy");
    exchange::whenFree(nullptr, [&] { seen = opened.fields[0]->text(); });
  });
  settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return seen != "not run"; }, 3000));
  EXPECT_EQ(seen, "xy");
  // Asked for right after a key's press, which waits for the window still being made active: the
  // step waits for the press too, also when nothing given before it waits any more.
  opened.close();
  opened.fields[0]->clear();
  seen = "not run";
  windowManager = std::make_unique<user::ActivationRefused>(&opened);
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] {
    user::click(open);
    QTest::sendKeyEvent(QTest::Press, user::keyWindow(), Qt::Key_Z, "z", Qt::NoModifier);
    exchange::whenFree(nullptr, [&] { seen = opened.fields[0]->text(); });
    QTest::sendKeyEvent(QTest::Release, user::keyWindow(), Qt::Key_Z, "z", Qt::NoModifier);
  });
  settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return seen != "not run"; }, 3000));
  EXPECT_EQ(seen, "z");
}

// A modal dialog's own step (it runs although input waits) comes after the click given to the
// dialog before it was asked for: the click's release, which makes the click, goes first.
TEST_F(ExchangeGuard, ADialogsOwnStepComesAfterTheClickGivenToItBefore) {
  Form form(1);
  ASSERT_NO_FATAL_FAILURE(form.open());
  QDialog dialog(&form);
  auto* apply = new QPushButton("Übernehmen", &dialog);
  int clicks = 0;
  QObject::connect(apply, &QPushButton::clicked, [&] { ++clicks; });
  QString seen = "not run";
  QObject cab;
  QTimer::singleShot(0, [&] {
    exchange::run(&cab, waiting(log, "exchange", 1000));  // runs under the dialog
    clock.scheduleIn(100, [&] {
      user::click(apply);  // held: the dialog was up as the wait began
      exchange::whenFree(&dialog, [&] {
        seen = QString("clicks: %1").arg(clicks);
        QTimer::singleShot(0, &dialog, &QDialog::reject);
      });
    });
    QTimer::singleShot(5000, &dialog, &QDialog::reject);  // should the step never run
    dialog.exec();
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return seen != "not run" && !dialog.isVisible(); }, 10000));
  EXPECT_EQ(seen, "clicks: 1");
}

// Held input is carried out one action at a time; a step asked for between two of them (from
// another window's work) comes after everything given before it was asked for.
TEST_F(ExchangeGuard, AStepAskedForWhileHeldInputIsCarriedOutWaitsForTheRestOfIt) {
  Form form(1);
  ASSERT_NO_FATAL_FAILURE(form.open());
  form.fields[0]->setFocus();
  QString seen = "not run";
  bool asked = false;
  QObject::connect(form.fields[0], &QLineEdit::textChanged, [&](const QString& text) {
    if (asked || text != "a") return;
    asked = true;
    QMetaObject::invokeMethod(
        qApp, [&] { exchange::whenFree(nullptr, [&] { seen = form.fields[0]->text(); }); }, Qt::QueuedConnection);
  });
  QObject cab;
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] { user::type("abc"); });
  settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return seen != "not run"; }, 3000));
  EXPECT_EQ(seen, "abc");
}

// An exchange that a held action sets off goes out before the next held action takes effect: a
// command built from what the window shows is built as the user left it at that point.
TEST_F(ExchangeGuard, AnExchangeAHeldActionSetsOffComesBeforeTheNextAction) {
  Form form(1);
  QPushButton* send = form.button("Senden");
  send->setFocusPolicy(Qt::NoFocus);  // the typing goes on in the field
  ASSERT_NO_FATAL_FAILURE(form.open());
  QString sent = "not sent";
  QObject::connect(send, &QPushButton::clicked, [&] {
    exchange::run(send, [&] { sent = form.fields[0]->text(); });
  });
  QObject cab;
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] {
    user::click(form.fields[0]);
    user::type("ab");
    user::click(send);
    user::type("cd");
  });
  settle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.fields[0]->text() == "abcd"; }, 3000)) << form.fields[0]->text().toStdString();
  EXPECT_EQ(sent, "ab");
}

// A field whose selected text the user drags away, as a line edit does. The drag runs in a loop
// of its own that takes the pointer's events before anything else until the button goes up, and
// drops the text on the field under the pointer there, as Qt's drag does on X11 (the offscreen
// platform ends a drag at once).
struct DragField : QLineEdit {
  using QLineEdit::QLineEdit;
  bool fromSelection = false;
  QPoint pressedAt;
  void mousePressEvent(QMouseEvent* e) override {
    const int at = cursorPositionAt(e->position().toPoint());
    fromSelection = hasSelectedText() && at >= selectionStart() && at <= selectionEnd();
    pressedAt = e->position().toPoint();
    if (!fromSelection) QLineEdit::mousePressEvent(e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!fromSelection || (e->position().toPoint() - pressedAt).manhattanLength() < QApplication::startDragDistance()) {
      QLineEdit::mouseMoveEvent(e);
      return;
    }
    fromSelection = false;
    struct Drag : QObject {
      QString text;
      QEventLoop loop;
      QLineEdit* droppedOn = nullptr;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseMove) return true;
        if (e->type() != QEvent::MouseButtonRelease) return false;
        const QPoint at = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
        droppedOn = qobject_cast<QLineEdit*>(QApplication::widgetAt(at));
        if (droppedOn) droppedOn->insert(text);
        loop.quit();
        return true;
      }
    } drag;
    drag.text = selectedText();
    qApp->installEventFilter(&drag);
    drag.loop.exec();
    qApp->removeEventFilter(&drag);
    if (drag.droppedOn && drag.droppedOn != this) del();  // moved: the text leaves this field
  }
};

// "Hallo" dragged from one field onto another: it moves there, during a wait as without one, and
// the next click of the user afterwards (on a third field) drops nothing: no drag is left pending.
TEST_F(ExchangeGuard, TextDraggedDuringAWaitMovesAsWithoutTheWait) {
  for (const bool duringAWait : {false, true}) {
    SCOPED_TRACE(duringAWait ? "during a wait" : "without a wait");
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* from = new DragField("Hallo", &form);
    auto* onto = new QLineEdit(&form);
    auto* third = new QLineEdit("Preis", &form);
    for (QWidget* f : std::initializer_list<QWidget*>{from, onto, third}) layout->addWidget(f);
    ASSERT_NO_FATAL_FAILURE(showActive(form));
    from->selectAll();
    QWindow* win = form.windowHandle();
    const QPoint start = from->mapTo(&form, from->rect().center());
    const QPoint end = onto->mapTo(&form, onto->rect().center());
    // The user's hand: press on the text, move onto the other field, let go; each from an event of
    // its own, so that the drag's loop takes what follows it.
    QList<std::function<void()>> hand{[&] { QTest::mousePress(win, Qt::LeftButton, {}, start); }};
    for (int step = 1; step <= 4; ++step) hand << [&, step] { QTest::mouseMove(win, start + (end - start) * step / 4); };
    hand << [&] { QTest::mouseRelease(win, Qt::LeftButton, {}, end); };
    // The user's next click, a moment later, on the third field.
    bool clickedLater = false;
    QTimer::singleShot(1500, &form, [&] {
      user::clickNow(third);
      clickedLater = true;
    });
    QObject job;
    if (duringAWait) {
      exchange::run(&job, waiting(log, "exchange", 1000));
      clock.scheduleIn(100, [&] {
        for (const auto& step : hand) step();  // held as they come
      });
      clock.scheduleIn(500, [&] { log << "during: " + from->text() + "/" + onto->text(); });
      settle();
      EXPECT_EQ(log, (QStringList{"exchange begins", "during: Hallo/", "exchange ends"}));
    } else {
      user::Steps steps(hand, 10);
      steps.start();
      EXPECT_TRUE(QTest::qWaitFor([&] { return steps.done(); }, 3000));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return clickedLater && exchange::queued() == 0; }, 5000));
    EXPECT_EQ(from->text(), "");
    EXPECT_EQ(onto->text(), "Hallo");
    EXPECT_EQ(third->text(), "Preis");
    log.clear();
  }
}

// A click given to a window while it opens (a cab asking the station for its locomotive) takes
// effect once it is open, also when the link is free before then.
TEST_F(ExchangeGuard, AClickOnAWindowStillOpeningWaitsUntilItIsOpen) {
  Form cab(0);
  QPushButton* f1 = cab.button("F1");
  int clicks = 0, clicksBeforeOpen = -1;
  QObject::connect(f1, &QPushButton::clicked, [&] { ++clicks; });
  exchange::queuesOwnWork(&cab);
  exchange::opening(&cab, true);
  ASSERT_NO_FATAL_FAILURE(showActive(cab));
  QObject job;
  exchange::run(&job, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] { user::click(f1); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("exchange ends"); }, 5000));
  QTimer::singleShot(200, &cab, [&] {
    clicksBeforeOpen = clicks;
    exchange::opening(&cab, false);
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return clicks > 0; }, 3000));
  EXPECT_EQ(clicksBeforeOpen, 0);
  EXPECT_EQ(clicks, 1);
}

// A double click during a wait reaches the widget as the same events as one given without a wait.
TEST_F(ExchangeGuard, ADoubleClickDuringAWaitIsDeliveredAsWithoutTheWait) {
  struct Trace : QWidget {
    QStringList events;
    void mousePressEvent(QMouseEvent*) override { events << "press"; }
    void mouseReleaseEvent(QMouseEvent*) override { events << "release"; }
    void mouseDoubleClickEvent(QMouseEvent*) override { events << "double"; }
  };
  Trace widget;
  widget.resize(100, 100);
  ASSERT_NO_FATAL_FAILURE(showActive(widget));
  QTest::mouseDClick(widget.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
  const QStringList withoutWait = widget.events;
  ASSERT_TRUE(withoutWait.contains("double"));
  widget.events.clear();
  QTest::qWait(QApplication::doubleClickInterval() + 50);  // two double clicks, not one triple
  QObject cab;
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] { QTest::mouseDClick(widget.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50)); });
  clock.scheduleIn(500, [&] { log << QString("during: %1").arg(widget.events.size()); });
  settle();
  EXPECT_EQ(log, (QStringList{"exchange begins", "during: 0", "exchange ends"}));
  EXPECT_EQ(widget.events, withoutWait);
}

// A wheel turned over an editable combo box during a wait turns it, as without the wait: the turn
// reaches the box, not only the field inside it.
TEST_F(ExchangeGuard, AWheelTurnedDuringAWaitReachesTheWidgetThatTakesIt) {
  Form form(1);
  auto* combo = new QComboBox(&form);
  combo->setEditable(true);
  combo->addItems({"Dampflok", "Diesellok", "E-Lok", "Triebwagen"});
  form.layout()->addWidget(combo);
  ASSERT_NO_FATAL_FAILURE(form.open());
  user::wheel(combo, -2);
  const int withoutWait = combo->currentIndex();
  ASSERT_EQ(withoutWait, 2);
  combo->setCurrentIndex(0);
  QObject cab;
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] { user::wheel(combo, -2); });
  clock.scheduleIn(500, [&] { log << "during: " + combo->currentText(); });
  settle();
  EXPECT_EQ(log, (QStringList{"exchange begins", "during: Dampflok", "exchange ends"}));
  EXPECT_EQ(combo->currentIndex(), withoutWait);
}

// A held click opens a window that is not modal and waits in a loop of its own until it closes
// (the program's wait for an answer in it); the keys given after the click reach that window
// while the loop runs, as without the wait, and Return there closes it.
TEST_F(ExchangeGuard, KeysAfterAClickReachTheWindowItOpensWhileItsOwnLoopRuns) {
  Form form(1);
  QPushButton* open = form.button("open");
  Form opened(1);
  opened.move(form.geometry().right() + 50, form.y());
  QString typed = "not closed";
  QEventLoop* answer = nullptr;
  QObject::connect(opened.fields[0], &QLineEdit::returnPressed, [&] {
    typed = opened.fields[0]->text();
    opened.close();
    if (answer) answer->quit();
  });
  bool loopEnded = false;
  QObject::connect(open, &QPushButton::clicked, [&] {
    opened.show();
    opened.activateWindow();
    QEventLoop loop;
    answer = &loop;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);  // should nothing close it
    loop.exec();
    answer = nullptr;
    loopEnded = true;
  });
  ASSERT_NO_FATAL_FAILURE(form.open());
  QObject job;
  exchange::run(&job, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] {
    user::click(open);
    user::type("ab");
    user::key(Qt::Key_Return);
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return loopEnded; }, 10000));
  EXPECT_EQ(typed, "ab");
  EXPECT_TRUE(QTest::qWaitFor([&] { return exchange::queued() == 0; }, 3000));
  EXPECT_EQ(form.fields[0]->text(), "");
}

// A click the window system gave to the form although a window had just come up over the spot
// (the window was not yet on the screen as the button went down) goes to the form, as given.
TEST_F(ExchangeGuard, AClickGivenJustAsAWindowCameUpOverTheSpotGoesWhereItWasGiven) {
  Form form(1);
  QPushButton* apply = form.button("Übernehmen");
  int formClicks = 0;
  QObject::connect(apply, &QPushButton::clicked, [&] { ++formClicks; });
  ASSERT_NO_FATAL_FAILURE(form.open());
  Form over(0);
  QPushButton* overButton = over.button("Schließen");
  int overClicks = 0;
  QObject::connect(overButton, &QPushButton::clicked, [&] { ++overClicks; });
  over.setAttribute(Qt::WA_ShowWithoutActivating);
  over.setGeometry(form.geometry());
  QObject job;
  exchange::run(&job, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] {
    user::keyTo(form.fields[0], Qt::Key_A);
    over.show();  // the program's own doing
    user::clickNow(apply);  // to the form's window, as the window system gave it
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("exchange ends") && exchange::queued() == 0; }, 5000));
  EXPECT_EQ(form.fields[0]->text(), "a");
  EXPECT_EQ(formClicks, 1);
  EXPECT_EQ(overClicks, 0);
}

// The user makes a window active through the window manager, then the program shows another over
// it and the user clicks there: the click goes to the window on top as it was given. The
// activation had raised the first window before the second came up; taking effect at its turn
// does not put it over the second again.
TEST_F(ExchangeGuard, AClickOnAWindowShownOverOneTheUserMadeActiveGoesToIt) {
  Form form(1);
  ASSERT_NO_FATAL_FAILURE(form.open());
  Form below(0), over(0);
  int belowClicks = 0, overClicks = 0;
  QObject::connect(below.button("Unten"), &QPushButton::clicked, [&] { ++belowClicks; });
  QPushButton* overButton = over.button("Oben");
  QObject::connect(overButton, &QPushButton::clicked, [&] { ++overClicks; });
  below.setGeometry(form.geometry().right() + 50, form.y(), 200, 100);
  below.setAttribute(Qt::WA_ShowWithoutActivating);
  below.show();
  over.setGeometry(below.geometry());
  over.setAttribute(Qt::WA_ShowWithoutActivating);
  QObject job;
  exchange::run(&job, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] {
    user::keyTo(form.fields[0], Qt::Key_A);  // held: the activation after it waits its turn
    user::activateByWindowManager(&below);
    over.show();  // the program's own doing
    user::clickNow(overButton);
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("exchange ends") && exchange::queued() == 0; }, 5000));
  EXPECT_EQ(form.fields[0]->text(), "a");
  EXPECT_EQ(overClicks, 1);
  EXPECT_EQ(belowClicks, 0);
}

// A window with a list over a button, for the wheel.
struct ListWindow : Form {
  ListWindow() : Form(0) {
    list = new QComboBox(this);
    list->addItems({"Dampflok", "Diesellok", "E-Lok"});
    layout()->addWidget(list);
    button = Form::button("OK");
  }
  QComboBox* list;
  QPushButton* button;
};

// A click opens a window over the spot where the wheel is then turned; the exchange, as it ends,
// brings the first window to the front (after the wheel was given). The wheel goes to the window
// the click opened, as without the wait.
TEST_F(ExchangeGuard, AWindowRaisedAfterTheWheelWasGivenDoesNotTakeItFromOneAClickOpened) {
  ListWindow first, second;
  QObject::connect(first.button, &QPushButton::clicked, [&] {
    second.setGeometry(first.geometry());
    second.show();
    second.activateWindow();
  });
  ASSERT_NO_FATAL_FAILURE(first.open());
  QObject job;
  exchange::run(&job, [&] {
    waiting(log, "exchange", 1000)();
    exchange::bringToFront(&first);
  });
  clock.scheduleIn(100, [&] {
    user::click(first.button);
    user::wheel(first.list, -1);
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("exchange ends") && exchange::queued() == 0; }, 5000));
  EXPECT_EQ(second.list->currentIndex(), 1);
  EXPECT_EQ(first.list->currentIndex(), 0);
}

// A click closes a window and the wheel is turned where it was; the exchange then opens another
// window on that spot as it ends. Without the wait the wheel turned over nothing (the window came
// up later): the new window's list does not take it either.
TEST_F(ExchangeGuard, AWheelWhereAClosedWindowWasGoesNotToOneThatCameUpThereAfterIt) {
  ListWindow closed, opened;
  QObject::connect(closed.button, &QPushButton::clicked, &closed, &QWidget::close);
  ASSERT_NO_FATAL_FAILURE(closed.open());
  opened.setGeometry(closed.geometry());
  QObject job;
  exchange::run(&job, [&] {
    waiting(log, "exchange", 1000)();
    opened.show();
  });
  clock.scheduleIn(100, [&] {
    user::click(closed.button);
    user::wheel(closed.list, -1);
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("exchange ends") && exchange::queued() == 0; }, 5000));
  EXPECT_FALSE(closed.isVisible());
  EXPECT_EQ(closed.list->currentIndex(), 0);
  EXPECT_EQ(opened.list->currentIndex(), 0);
}

// Held input, and a step after it, may open a modal window; the queue goes on inside its loop
// (a pass over the queue is scheduled before each), so an exchange queued behind runs while the
// window is up instead of waiting for it to close.
TEST_F(ExchangeGuard, AnExchangeQueuedBehindAStepRunsWhileTheStepsBoxIsUp) {
  user::BoxReader reader(300);
  QObject cab;
  QString seen = "not run";
  {
    exchange::Hold held;
    exchange::whenFree(&cab, [] { msgbox::show("Keine Daten von Digitalzentrale erhalten"); });
    exchange::run(&cab, [&] { seen = QApplication::activeModalWidget() ? "under the box" : "after the box"; });
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return !reader.seen.isEmpty() && seen != "not run"; }, 5000));
  EXPECT_EQ(seen, "under the box");
  EXPECT_TRUE(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, 5000)) << "the box stayed up";
}

// The window manager's close during a wait closes the window once the link is free.
TEST_F(ExchangeGuard, AWindowClosedByTheUserDuringAWaitClosesAfterIt) {
  Form form(1);
  ASSERT_NO_FATAL_FAILURE(form.open());
  QObject cab;
  exchange::run(&cab, waiting(log, "exchange", 1000));
  clock.scheduleIn(100, [&] { user::closeWindow(&form); });
  clock.scheduleIn(500, [&] { log << (form.isVisible() ? "open" : "closed"); });
  settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 2000));
  EXPECT_EQ(log, (QStringList{"exchange begins", "open", "exchange ends"}));
  EXPECT_FALSE(form.isVisible());
}

// A held-back click is delivered once the link is free; the window it opens (its own loop) may
// see another exchange start and wait: what comes in during that wait is held back again.
TEST_F(ExchangeGuard, InputDuringAWaitInsideADeliveredClicksOwnLoopIsHeldBackToo) {
  Form form(1);
  QPushButton* open = form.button("Prog");
  QLineEdit* field = form.fields[0];
  ASSERT_NO_FATAL_FAILURE(form.open());
  QObject cab;
  QObject::connect(open, &QPushButton::clicked, [&] {
    log << "clicked";
    exchange::run(&cab, waiting(log, "inner", 1000));
    clock.scheduleIn(200, [&] {
      user::click(field);
      user::type("x");
      log << "during inner: " + field->text();
    });
    QEventLoop window;  // the window the click opened
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      if (log.contains("inner ends")) window.quit();
    });
    look.start(1);
    window.exec();
  });
  exchange::run(&cab, waiting(log, "outer", 500));
  clock.scheduleIn(100, [&] { user::click(open); });
  settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !field->text().isEmpty(); }, 2000));
  EXPECT_EQ(log, (QStringList{"outer begins", "outer ends", "clicked", "inner begins", "during inner: ", "inner ends"}));
  EXPECT_EQ(field->text(), "x");
  EXPECT_TRUE(exchange::breaches().isEmpty());
}

TEST_F(ExchangeGuard, ABoxOrAWaitStartedInsideAnotherExchangesWaitIsABreach) {
  msgbox::Recorder answers;
  QObject cab;
  exchange::run(&cab, waiting(log, "exchange", 1000));
  msgbox::Answer answer = msgbox::Answer::Cancel;
  clock.scheduleIn(100, [&] {
    answer = msgbox::show("Keine Daten von Digitalzentrale erhalten");
    DelayMsec(10);
  });
  clock.scheduleIn(500, [&] { log << QString("boxes shown: %1").arg(answers.messages().size()); });
  settle();
  EXPECT_EQ(answer, msgbox::Answer::OK);
  EXPECT_EQ(log, (QStringList{"exchange begins", "boxes shown: 0", "exchange ends"}));
  EXPECT_EQ(answers.texts(), QStringList{"Keine Daten von Digitalzentrale erhalten"});  // shown afterwards
  EXPECT_EQ(exchange::breaches().size(), 2);
}

// A window that closes inside a wait, by a click the wait dispatched under a running event loop
// (where Qt would carry out a deleteLater at once), lives until the exchange is over.
TEST_F(ExchangeGuard, AWindowClosedInsideAWaitOutlivesIt) {
  // A cab as it closes: deleted once nothing runs.
  struct Cab : QWidget {
    void closeEvent(QCloseEvent* e) override {
      e->accept();
      exchange::deleteWhenIdle(this);
    }
  };
  QPointer<QWidget> cab = new Cab;
  cab->setAttribute(Qt::WA_DeleteOnClose);
  auto* closeButton = new QPushButton("Schließen", cab);
  exchange::queuesOwnWork(cab);
  QObject::connect(closeButton, &QPushButton::clicked, cab, [&] { cab->close(); });
  cab->show();
  exchange::run(cab, [&] {
    DelayMsec(1000);
    log << (cab ? "still there" : "deleted under the exchange");
  });
  clock.scheduleIn(100, [&] {
    // Something the wait dispatched runs a loop of its own (a tool tip, a drag), in which the
    // user's click closes the cab; Qt carries out a deletion asked for there once that loop
    // turns again.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] { user::click(closeButton); });
    QTimer::singleShot(30, &loop, &QEventLoop::quit);
    loop.exec();
  });
  settle();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(log, QStringList{"still there"});
  EXPECT_TRUE(cab.isNull());
}

class ExchangeDialog : public ExchangeGuard {
 protected:
  void TearDown() override {
    setJob(JobRead, {});
    dlgComm().hide();
    ExchangeGuard::TearDown();
  }
};

TEST_F(ExchangeDialog, TheProgressDialogsJobStartsOnceTheCabsExchangeEnded) {
  int ran = 0;
  setJob(JobRead, [&] {
    ++ran;
    dlgComm().hide();
  });
  state().comDo = JobRead;
  {
    exchange::Hold cabWaitsForItsAnswer;
    dlgComm().show();
    settle();
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(dlgComm().isVisible());
    EXPECT_EQ(dlgComm().lblCommStatus->text(), "Beginne Kommunikation ...");  // waiting, visibly
    state().comDo = JobWriteMain;  // the cab's main-track write changes the job code meanwhile
  }
  settle();
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(dlgComm().isVisible());
}

TEST_F(ExchangeDialog, AbbruchWhileTheJobStillWaitsForTheLinkEndsItUnstarted) {
  int ran = 0;
  setJob(JobRead, [&] { ++ran; });
  state().comDo = JobRead;
  {
    exchange::Hold cabWaitsForItsAnswer;
    dlgComm().show();
    settle();
    QTest::mouseClick(dlgComm().cmdCancel, Qt::LeftButton);
    EXPECT_FALSE(dlgComm().isVisible());
  }
  settle();
  EXPECT_EQ(ran, 0);
}

TEST_F(ExchangeDialog, AModalJobAskedForWhileTheLinkIsHeldOpensOnceItIsFree) {
  int ran = 0;
  setJob(JobRead, [&] {
    ++ran;
    dlgComm().hide();
  });
  {
    exchange::Hold held;
    dlgComm().runJob(JobRead);  // returns at once: no modal loop above a held link
    EXPECT_FALSE(dlgComm().isVisible());
  }
  settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return ran > 0; }, 2000));
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(dlgComm().isVisible());
}
