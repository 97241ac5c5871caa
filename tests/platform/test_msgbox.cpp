/*
 * Checks the message box layer in two ways: with a Recorder alive, msgbox::show returns a canned
 * answer and the call is stored; without one, a real modal QMessageBox opens and the test has to
 * close it. The responder is shared state that lasts as long as its Recorder, so scopes decide who
 * answers. Tests of the real box go through boxAppearsDuring, which acts on the box from inside
 * its own event loop. The rest covers line break conversion and the beep counter with its hook.
 */
#include "platform/msgbox.h"

#include "platform/caption.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using msgbox::Answer;
using msgbox::Buttons;
using msgbox::Icon;

namespace {

TEST(MsgBox, RecorderAnswersWithTheFirstButtonAndKeepsTheMessages) {
  msgbox::Recorder rec;
  struct Case {
    Buttons buttons;
    Answer expected;
  } cases[] = {
      {Buttons::OK, Answer::OK},          {Buttons::OKCancel, Answer::OK},
      {Buttons::AbortRetryIgnore, Answer::Abort}, {Buttons::YesNoCancel, Answer::Yes},
      {Buttons::YesNo, Answer::Yes},      {Buttons::RetryCancel, Answer::Retry},
  };
  // With no answer given to the Recorder, the reply depends on the button set, e.g.
  // AbortRetryIgnore gives Abort and RetryCancel gives Retry.
  for (const Case& c : cases) EXPECT_EQ(msgbox::show("Frage", c.buttons), c.expected);
  ASSERT_EQ(rec.messages().size(), 6);
  EXPECT_EQ(rec.messages()[0].title, "VELKORV3");  // empty title: the program's name
  EXPECT_EQ(rec.messages()[3].buttons, Buttons::YesNoCancel);

  msgbox::show("Zeile 1\rZeile 2", Buttons::OK, Icon::Exclamation, "Achtung");
  const msgbox::Message& m = rec.messages().back();
  EXPECT_EQ(m.text, "Zeile 1\rZeile 2");  // the text as the program wrote it
  EXPECT_EQ(m.title, "Achtung");
  EXPECT_EQ(m.icon, Icon::Exclamation);
  // Six calls from the loop plus the one above.
  EXPECT_EQ(rec.texts().size(), 7);
  rec.clear();
  EXPECT_TRUE(rec.messages().isEmpty());
}

TEST(MsgBox, QueuedAnswersComeFirstThenTheFixedOne) {
  msgbox::Recorder rec(Answer::No);
  rec.queue(Answer::Yes);
  rec.queue(Answer::Cancel);
  EXPECT_EQ(msgbox::show("a", Buttons::YesNoCancel), Answer::Yes);
  EXPECT_EQ(msgbox::show("b", Buttons::YesNoCancel), Answer::Cancel);
  // The queue is used up after two calls, so the answer passed to the constructor applies.
  EXPECT_EQ(msgbox::show("c", Buttons::YesNoCancel), Answer::No);
  EXPECT_EQ(rec.texts(), (QStringList{"a", "b", "c"}));
}

TEST(MsgBox, NestedRecorderRestoresTheOuterOne) {
  msgbox::Recorder outer;
  {
    // Takes over until the end of this block; its message must not show up in the outer list.
    msgbox::Recorder inner(Answer::Cancel);
    EXPECT_EQ(msgbox::show("inner", Buttons::OKCancel), Answer::Cancel);
  }
  EXPECT_EQ(msgbox::show("outer", Buttons::OKCancel), Answer::OK);
  EXPECT_EQ(outer.texts(), QStringList{"outer"});
}

// Looks for a modal message box once the event loop runs; `act` may press one of its buttons.
bool boxAppearsDuring(const std::function<void()>& call, const std::function<void(QMessageBox*)>& act) {
  bool seen = false;
  // A zero timer fires only when events are processed, which for a modal box happens inside
  // show(). `act` must close the box, or `call` never returns.
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      seen = true;
      act(box);
    }
  });
  call();
  // If no box opened, the timer is still pending; it has to run here, while the locals it captured
  // by reference still exist.
  QCoreApplication::processEvents();
  return seen;
}

TEST(MsgBox, NoRealBoxWhileAResponderIsSet) {
  msgbox::Recorder rec;
  bool seen = boxAppearsDuring([] { msgbox::show("still", Buttons::YesNo); },
                               [](QMessageBox* box) { box->reject(); });
  EXPECT_FALSE(seen);
  EXPECT_EQ(rec.texts(), QStringList{"still"});
}

TEST(MsgBox, RealBoxHasGermanButtonsLinesAndTitle) {
  // Starts with a value other than the expected No, so a box that never set it would be noticed.
  Answer answer = Answer::OK;
  QStringList buttons;
  QString text, title, def;
  bool seen = boxAppearsDuring(
      [&] { answer = msgbox::show("Erste Zeile\rZweite Zeile", Buttons::YesNoCancel, Icon::Question); },
      [&](QMessageBox* box) {
        text = box->text();
        title = box->windowTitle();
        def = box->defaultButton() ? box->defaultButton()->text() : QString();
        QAbstractButton* no = nullptr;
        for (QAbstractButton* b : box->buttons()) {
          buttons << b->text();
          if (b->text() == "Nein") no = b;
        }
        // Without a "Nein" button the box is still closed, so the test fails instead of hanging.
        if (no) no->click();
        else box->reject();
      });
  ASSERT_TRUE(seen);
  EXPECT_EQ(answer, Answer::No);
  EXPECT_EQ(text, "Erste Zeile\nZweite Zeile");
  EXPECT_EQ(title, "VELKORV3");
  EXPECT_EQ(def, "Ja");
  // Sorted so that the order in which the box lists its buttons doesn't matter.
  buttons.sort();
  EXPECT_EQ(buttons, (QStringList{"Abbrechen", "Ja", "Nein"}));
}

// A box with a short text is still as wide as its caption needs in a window manager's title bar.
TEST(MsgBox, RealBoxIsWideEnoughForItsCaption) {
  int width = 0;
  ASSERT_TRUE(boxAppearsDuring([] { msgbox::show("OK?"); },
                               [&](QMessageBox* box) {
                                 width = box->width();
                                 box->accept();
                               }));
  EXPECT_GE(width, caption::titleBarWidth("VELKORV3"));
}

TEST(MsgBox, ClosingTheBoxAnswersCancel) {
  Answer answer = Answer::OK;
  bool seen = boxAppearsDuring([&] { answer = msgbox::show("Weiter?", Buttons::OKCancel); },
                               [](QMessageBox* box) { box->reject(); });
  ASSERT_TRUE(seen);
  EXPECT_EQ(answer, Answer::Cancel);
}

TEST(MsgBox, DisplayTextTurnsCrIntoLineBreaks) {
  // "\r\n" becomes one break, not two.
  EXPECT_EQ(msgbox::displayText("a\rb\r\nc\nd"), "a\nb\nc\nd");
}

TEST(MsgBox, BeepIsCountedAndGoesThroughTheHook) {
  int heard = 0;
  msgbox::setBeepHook([&] { ++heard; });
  // The count may already include earlier beeps, so only the difference is checked.
  int before = msgbox::beepCount();
  msgbox::beep();
  msgbox::beep();
  EXPECT_EQ(msgbox::beepCount() - before, 2);
  EXPECT_EQ(heard, 2);
  // The hook refers to the local `heard` and must be gone before the test returns.
  msgbox::setBeepHook({});
}

}  // namespace
