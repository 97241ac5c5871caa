/*
 * Checks the tool-tip box, its delay timer and the image button against a small real window.
 * ShowToolTip with true fills and places the box and starts Timer1; the box becomes visible only
 * when the timer fires, and a call with false hides it and stops the timer. The fixture rebuilds
 * window, box, timer and button for each test, while the bitmap folder is a program-wide setting
 * that has to be put back. Mouse and key events go straight to the widgets, so results can be
 * checked as soon as the call returns.
 */
#include "widgets/ToolTip.h"

#include "state/MainState.h"
#include "platform/pump.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A window with the tool-tip box, Timer1 and one image button, as the main window has them.
class ToolTipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    modInclude::bmpDir = dir_.path();
    form_.resize(400, 300);
    parts_ = installToolTip(&form_, 20);
    button_ = new ImageButton(&form_);
    button_->setObjectName("butDrive");
    button_->setGeometry(10, 10, 36, 36);
    button_->setTag("Fahrfenster öffnen");
    form_.show();
  }
  // bmpDir outlives the fixture, while the temporary folder is deleted with dir_, so the path must
  // not stay behind for later tests.
  void TearDown() override { modInclude::bmpDir.clear(); }

  void writeBitmap(const QString& name, QColor colour) {
    QImage img(36, 36, QImage::Format_RGB32);
    img.fill(colour);
    ASSERT_TRUE(img.save(dir_.filePath(name), "BMP"));
  }
  // The test bitmaps are 36 by 36 in one solid colour, so the centre pixel tells which file was
  // loaded.
  static QColor colourOf(const ImageButton* b) { return b->picture().toImage().pixelColor(18, 18); }
  // The position is relative to w and may lie outside it, since sendEvent delivers without hit
  // testing. After a release no button counts as held; for a press or a move the given one does.
  static void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  // Returns as soon as the tip shows. A test expecting false therefore spends the whole time,
  // which must exceed the timer's interval to prove anything.
  bool tipShownWithin(int ms) { return pump::waitFor([this] { return parts_.ToolTip->isVisible(); }, ms); }

  QTemporaryDir dir_;
  QWidget form_;
  ToolTipParts parts_;
  // Owned by form_ as its child, so it is not deleted here.
  ImageButton* button_ = nullptr;
};

// The last argument is the gap of 3. Below the control y is 10+36+3 = 49, above it 250-18-3 = 229.
// Right-aligned x is 350+36-120 = 266.
TEST(ToolTipPlacement, BesideTheControl) {
  const QSize inner(400, 300);
  const QSize tip(120, 18);
  struct Case {
    QRect control;
    QPoint expected;
  } cases[] = {
      {{10, 10, 36, 36}, {10, 49}},       // below, left edges aligned
      {{350, 10, 36, 36}, {266, 49}},     // near the right edge: right edges aligned
      {{10, 250, 36, 36}, {10, 229}},     // near the bottom: above the control
      {{350, 250, 36, 36}, {266, 229}},   // both
      {{10, 243, 36, 36}, {10, 222}},     // 243+36+18+3 = 300 is not below 300: above
      {{10, 242, 36, 36}, {10, 281}},     // 299 fits
      {{280, 10, 36, 36}, {196, 49}},     // 280+120 = 400 is not inside: right-aligned
      {{279, 10, 36, 36}, {279, 49}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(placeToolTip(c.control, tip, inner, 3), c.expected) << c.control.x() << "," << c.control.y();
  }
}

TEST_F(ToolTipTest, TipIsFilledPlacedAndShownByTheTimer) {
  ShowToolTip(&form_, button_, true);
  ToolTipBox* box = parts_.ToolTip;
  EXPECT_EQ(box->text(), " Fahrfenster öffnen ");
  // The width is measured with three spaces after the text, one more than the displayed text
  // carries.
  EXPECT_EQ(box->width(), box->TextWidth("Fahrfenster öffnen   "));
  EXPECT_EQ(box->pos(), QPoint(10, 10 + 36 + 3));  // 40 twips below the button
  EXPECT_FALSE(box->isVisible());                   // not before Timer1 fires
  EXPECT_TRUE(parts_.Timer1->isActive());

  ASSERT_TRUE(tipShownWithin(5000));
  EXPECT_FALSE(parts_.Timer1->isActive());

  // For hiding, the box itself is passed as the control; the button that brought the tip up is not
  // needed.
  ShowToolTip(&form_, box, false);
  EXPECT_FALSE(box->isVisible());
  EXPECT_FALSE(parts_.Timer1->isActive());
}

TEST_F(ToolTipTest, HidingAPendingTipCancelsIt) {
  ShowToolTip(&form_, button_, true);
  ShowToolTip(&form_, parts_.ToolTip, false);
  EXPECT_FALSE(parts_.Timer1->isActive());
  // 150 ms is well beyond the fixture's short delay, so a timer still running would have shown the
  // tip by now.
  EXPECT_FALSE(tipShownWithin(150));
}

TEST_F(ToolTipTest, FurtherMovesKeepThePendingDeadline) {
  parts_.Timer1->setTimerType(Qt::PreciseTimer);  // so that remainingTime is exact
  parts_.Timer1->setInterval(60000);
  ShowToolTip(&form_, button_, true);
  QThread::msleep(30);
  ShowToolTip(&form_, button_, true);
  // After the 30 ms sleep a kept deadline has at most 59970 ms left. A restarted timer would have
  // nearly 60000, above the limit of 59980.
  EXPECT_LT(parts_.Timer1->remainingTime(), 60000 - 20);
}

TEST_F(ToolTipTest, ButtonsAtTheEdgesAndWithoutText) {
  auto* right = new ImageButton(&form_);
  right->setGeometry(360, 260, 36, 36);
  right->setTag("Datensatz löschen");
  ShowToolTip(&form_, right, true);
  const ToolTipBox* box = parts_.ToolTip;
  // The text's width depends on the font, so the right and bottom edges are compared instead of
  // the position.
  EXPECT_EQ(box->x() + box->width(), 360 + 36);
  EXPECT_EQ(box->y() + box->height(), 260 - 3);

  auto* plain = new QLineEdit(&form_);  // no Tag: an empty tip
  plain->setGeometry(10, 100, 80, 20);
  // The first button's tip is still pending here; the box must take the new control's text and
  // width all the same.
  ShowToolTip(&form_, plain, true);
  EXPECT_EQ(box->text(), "  ");
  EXPECT_EQ(box->width(), box->TextWidth("   "));
}

TEST_F(ToolTipTest, AWindowWithoutToolTipIsLeftAlone) {
  QWidget bare;
  auto* b = new ImageButton(&bare);
  b->setTag("Decoder auslesen");
  ShowToolTip(&bare, b, true);
  ShowToolTip(&bare, b, false);
  ToolTipTimer(&bare);
  ShowToolTip(nullptr, b, true);
  // The calls for the bare window and for no window must not start the timer of the fixture's
  // window either.
  EXPECT_FALSE(parts_.Timer1->isActive());
}

TEST_F(ToolTipTest, PressedAndNormalBitmaps) {
  writeBitmap("new_n.bmp", Qt::green);
  writeBitmap("new_p.bmp", Qt::red);
  button_->setBitmapBase("new");
  EXPECT_EQ(colourOf(button_), QColor(Qt::green));
  int clicks = 0;
  QObject::connect(button_, &QAbstractButton::clicked, [&clicks] { ++clicks; });

  // Both mouse buttons switch the picture, but only the left one may count as a click.
  for (Qt::MouseButton mb : {Qt::LeftButton, Qt::RightButton}) {
    mouse(button_, QEvent::MouseButtonPress, {5, 5}, mb);
    EXPECT_EQ(colourOf(button_), QColor(Qt::red));
    EXPECT_TRUE(button_->pictureFile().endsWith("/new_p.bmp"));
    // leaving the button while pressed keeps the pressed picture until the release
    mouse(button_, QEvent::MouseMove, {200, 200}, mb);
    EXPECT_EQ(colourOf(button_), QColor(Qt::red));
    mouse(button_, QEvent::MouseButtonRelease, {5, 5}, mb);
    EXPECT_EQ(colourOf(button_), QColor(Qt::green));
    EXPECT_TRUE(button_->pictureFile().endsWith("/new_n.bmp"));
  }
  EXPECT_EQ(clicks, 1);  // the left button only

  // A release away from the button is no click.
  mouse(button_, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
  mouse(button_, QEvent::MouseButtonRelease, {200, 200}, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
}

TEST_F(ToolTipTest, MissingBitmapKeepsThePicture) {
  writeBitmap("search_n.bmp", Qt::blue);
  button_->setBitmapBase("search");
  // Blue must be loaded first, or the later checks for an unchanged picture would prove nothing.
  ASSERT_EQ(colourOf(button_), QColor(Qt::blue));
  mouse(button_, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);  // no search_p.bmp
  EXPECT_EQ(colourOf(button_), QColor(Qt::blue));

  QFile::remove(dir_.filePath("search_n.bmp"));
  QFile broken(dir_.filePath("search_n.bmp"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a bitmap");
  broken.close();
  // The normal picture's file now holds plain text, so a release that loads it again gets no image
  // and has to leave the blue one in place.
  mouse(button_, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton);
  EXPECT_EQ(colourOf(button_), QColor(Qt::blue));
}

TEST_F(ToolTipTest, KeyboardUsersReachTheButton) {
  writeBitmap("prog_n.bmp", Qt::green);
  writeBitmap("prog_p.bmp", Qt::red);
  button_->setBitmapBase("prog");
  button_->setTag("Programmierfenster öffnen");
  // The tag doubles as the name that screen readers announce.
  EXPECT_EQ(button_->accessibleName(), "Programmierfenster öffnen");
  EXPECT_EQ(button_->tag(), "Programmierfenster öffnen");
  EXPECT_TRUE(button_->focusPolicy() & Qt::TabFocus);

  int clicks = 0;
  QObject::connect(button_, &QAbstractButton::clicked, [&clicks] { ++clicks; });
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QApplication::sendEvent(button_, &press);
  EXPECT_EQ(colourOf(button_), QColor(Qt::red));
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
  QApplication::sendEvent(button_, &release);
  EXPECT_EQ(colourOf(button_), QColor(Qt::green));
  EXPECT_EQ(clicks, 1);
}

TEST_F(ToolTipTest, MovingOverAButtonPreparesItsTip) {
  int moves = 0;
  QObject::connect(button_, &ImageButton::MouseMove, [&moves] { ++moves; });
  mouse(button_, QEvent::MouseMove, {3, 3}, Qt::NoButton);
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(parts_.ToolTip->text(), " Fahrfenster öffnen ");
  EXPECT_TRUE(parts_.Timer1->isActive());

  button_->setShowsToolTip(false);
  // The first move left the timer running; without this call the last check would see that old tip
  // and fail.
  ShowToolTip(&form_, parts_.ToolTip, false);
  mouse(button_, QEvent::MouseMove, {3, 3}, Qt::NoButton);
  EXPECT_FALSE(parts_.Timer1->isActive());
}

TEST_F(ToolTipTest, BackgroundHidesTheTipOtherControlsDoNot) {
  hideToolTipOverBackground(&form_, &form_);
  auto* edit = new QLineEdit(&form_);
  edit->setGeometry(100, 100, 80, 20);
  // A child added to a window already on screen stays hidden until shown, and a hidden one would
  // not count as lying under the pointer.
  edit->show();
  ShowToolTip(&form_, button_, true);
  // Calling the timer's handler directly shows the tip without waiting for the delay.
  ToolTipTimer(&form_);
  ASSERT_TRUE(parts_.ToolTip->isVisible());

  // The event goes to the form itself although the point lies inside the text box (100 to 179
  // across, 100 to 119 down), so the position has to decide.
  mouse(&form_, QEvent::MouseMove, {110, 105}, Qt::NoButton);  // over the text box
  EXPECT_TRUE(parts_.ToolTip->isVisible());
  mouse(&form_, QEvent::MouseMove, {300, 200}, Qt::NoButton);  // bare background
  EXPECT_FALSE(parts_.ToolTip->isVisible());
}

// A dialog opened over the window (a station job's progress after "Decoder auslesen", the table
// view) takes the tip away, a shown one and a pending one; the pointer resting on the button
// after the dialog brings none back.
TEST_F(ToolTipTest, ADialogOverTheWindowTakesTheTip) {
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "pending");
    // The window must be active first, so that the dialog really takes the activation from it, in
    // the second round too.
    QApplication::setActiveWindow(&form_);
    ASSERT_TRUE(pump::waitFor([this] { return form_.isActiveWindow(); }, 5000));
    // 20 ms lets the tip appear before the dialog opens; 60000 ms keeps it pending throughout.
    parts_.Timer1->setInterval(shown ? 20 : 60000);
    mouse(button_, QEvent::MouseMove, {3, 3}, Qt::NoButton);
    if (shown) {
      ASSERT_TRUE(tipShownWithin(5000));
    }
    // Both start as true, so the checks fail if the code inside the dialog never runs.
    bool tipDuring = true, timerDuring = true;
    QDialog job(&form_);
    QTimer::singleShot(0, &job, [&] {
      // EXPECT and not ASSERT: a return at this point would skip accept(), and exec() would never
      // end.
      EXPECT_TRUE(pump::waitFor([&] { return job.isActiveWindow(); }, 5000));
      tipDuring = parts_.ToolTip->isVisible();
      timerDuring = parts_.Timer1->isActive();
      job.accept();
    });
    job.exec();
    EXPECT_FALSE(tipDuring);
    EXPECT_FALSE(timerDuring);
    EXPECT_FALSE(tipShownWithin(100));
  }
}

// Leaving a tab page takes the tip of its control with it.
TEST_F(ToolTipTest, LeavingTheTabPageTakesTheTip) {
  auto* tabs = new QTabWidget(&form_);
  tabs->setGeometry(60, 60, 300, 200);
  auto* sonst = new QWidget;
  auto* field = new QLineEdit(sonst);
  field->setGeometry(10, 10, 60, 20);
  setToolTipText(field, "EMK");
  tabs->addTab(new QWidget, "Fahren");
  tabs->addTab(sonst, "Sonst.");
  tabs->show();
  // Each page covers the form's background and receives the mouse itself, so each is registered,
  // with the form as the window that holds the tip.
  for (int t = 0; t < tabs->count(); ++t) hideToolTipOverBackground(&form_, tabs->widget(t));
  tabs->setCurrentIndex(1);
  ShowToolTip(&form_, field, true);
  ASSERT_TRUE(tipShownWithin(5000));
  tabs->setCurrentIndex(0);
  // No wait comes before this check: the tip has to be gone when setCurrentIndex returns.
  EXPECT_FALSE(parts_.ToolTip->isVisible());
}

}  // namespace
