#include "platform/resize.h"

#include "state/MainState.h"
#include "platform/ini.h"

#include <QDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

class ResizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    velkor::resetState();
    modInclude::iniFile = dir_.filePath("VELKOR.INI");
  }
  void TearDown() override {
    modInclude::iniFile.clear();
    velkor::resetState();
  }
  velkor::MainState& st() { return velkor::state(); }
  QTemporaryDir dir_;
};

TEST(ResizeFactors, StartFactors) {
  struct Case {
    QSize window, design, designScreen, currentScreen;
    double x, y;
  } cases[] = {
      {{600, 400}, {600, 400}, {1024, 768}, {1024, 768}, 1.0, 1.0},
      // the user's enlargement is what the factors measure
      {{900, 400}, {600, 400}, {1024, 768}, {1024, 768}, 1.5, 1.0},
      // a window adapted to a larger screen counts as unscaled
      {{750, 500}, {600, 400}, {1024, 768}, {1280, 960}, 1.0, 1.0},
      // sizes missing on an axis leave that axis alone instead of dividing by zero
      {{600, 400}, {0, 400}, {1024, 768}, {1024, 768}, 1.0, 1.0},
      {{600, 400}, {600, 400}, {1024, 0}, {1024, 768}, 1.0, 1.0},
      {{600, 400}, {600, 400}, {1024, 768}, {1024, 0}, 1.0, 1.0},
  };
  for (const auto& c : cases) {
    const auto f = resize::startFactors(c.window, c.design, c.designScreen, c.currentScreen);
    EXPECT_DOUBLE_EQ(f.x, c.x) << c.window.width() << "/" << c.design.width();
    EXPECT_DOUBLE_EQ(f.y, c.y) << c.window.height() << "/" << c.design.height();
  }
}

TEST_F(ResizeTest, MainWindowStartOnAndOff) {
  QWidget main;
  main.resize(600, 400);

  st().allowResize = 1;
  resize::initMainWindow(&main, QSize(300, 400));
  EXPECT_DOUBLE_EQ(st().resizeFactorX, 2.0);
  EXPECT_DOUBLE_EQ(st().resizeFactorY, 1.0);
  EXPECT_DOUBLE_EQ(st().lastX, 600 * 15);
  EXPECT_DOUBLE_EQ(st().lastY, 400 * 15);
  EXPECT_TRUE(resize::autoResizeControls(&main));

  // Without a design size the window's own size is its design: factors 1.0.
  resize::initMainWindow(&main);
  EXPECT_DOUBLE_EQ(st().resizeFactorX, 1.0);
  EXPECT_DOUBLE_EQ(st().resizeFactorY, 1.0);

  QWidget fixed;
  fixed.resize(500, 300);
  st().allowResize = 0;
  st().resizeFactorX = 1.7;
  resize::initMainWindow(&fixed, QSize(250, 300));
  EXPECT_DOUBLE_EQ(st().resizeFactorX, 1.0);
  EXPECT_DOUBLE_EQ(st().resizeFactorY, 1.0);
  EXPECT_EQ(fixed.minimumSize(), QSize(500, 300));
  EXPECT_EQ(fixed.maximumSize(), QSize(500, 300));
  EXPECT_FALSE(resize::autoResizeControls(&fixed));
}

TEST_F(ResizeTest, NotificationsFollowTheMainWindow) {
  st().lastX = 600 * 15;
  st().lastY = 400 * 15;
  resize::mainWindowResized(QSize(900, 400));
  EXPECT_DOUBLE_EQ(st().resizeFactorX, 1.5);
  EXPECT_DOUBLE_EQ(st().resizeFactorY, 1.0);
  resize::mainWindowResized(QSize(900, 200));
  EXPECT_DOUBLE_EQ(st().resizeFactorY, 0.5);
  resize::mainWindowResized(QSize(600, 400));
  EXPECT_DOUBLE_EQ(st().resizeFactorX, 1.0);
  EXPECT_DOUBLE_EQ(st().resizeFactorY, 1.0);
  EXPECT_DOUBLE_EQ(st().lastX, 600 * 15);

  // A window without size (minimized on some desktops) must not wipe the factors out.
  resize::mainWindowResized(QSize(0, 0));
  resize::mainWindowResized(QSize(600, 0));
  EXPECT_DOUBLE_EQ(st().resizeFactorX, 1.0);
  EXPECT_DOUBLE_EQ(st().resizeFactorY, 1.0);
  EXPECT_DOUBLE_EQ(st().lastX, 600 * 15);
  EXPECT_DOUBLE_EQ(st().lastY, 400 * 15);
}

TEST_F(ResizeTest, DialogsFollowTheEnlargedMainWindow) {
  QWidget main;
  main.resize(600, 400);
  resize::initMainWindow(&main);
  resize::mainWindowResized(QSize(900, 400));  // the user makes it 1.5 times as wide

  QDialog dlg;
  dlg.resize(300, 200);
  resize::ResizeWindow(&dlg);
  EXPECT_EQ(dlg.size(), QSize(450, 200));
  EXPECT_TRUE(resize::autoResizeControls(&dlg));
  // the user can still stretch it: the layouts adapt the controls
  EXPECT_NE(dlg.minimumSize(), dlg.maximumSize());
}

TEST_F(ResizeTest, ScaledDialogStaysOnTheScreen) {
  // The main window stretched to three times its height: a dialog keeps its buttons on screen.
  st().resizeFactorX = 1.0;
  st().resizeFactorY = 3.0;
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QDialog dlg;
  dlg.resize(300, screen.height() / 2);
  resize::ResizeWindow(&dlg);
  EXPECT_EQ(dlg.width(), 300);
  EXPECT_LT(dlg.height(), screen.height());
  EXPECT_GT(dlg.height(), screen.height() * 3 / 4);
}

TEST_F(ResizeTest, UnsizedDialogStartsFromItsLayout) {
  st().resizeFactorX = 2.0;
  st().resizeFactorY = 1.0;
  QDialog dlg;
  auto* lay = new QVBoxLayout(&dlg);
  lay->addWidget(new QLabel("Decoder-Hersteller"));
  const QSize natural = dlg.sizeHint();
  resize::ResizeWindow(&dlg);
  EXPECT_EQ(dlg.width(), natural.width() * 2);
  EXPECT_EQ(dlg.height(), natural.height());
}

TEST_F(ResizeTest, ResizingOff) {
  st().allowResize = 0;
  QDialog dlg;
  dlg.resize(300, 200);
  resize::ResizeWindow(&dlg);
  EXPECT_EQ(dlg.size(), QSize(300, 200));
  EXPECT_FALSE(resize::autoResizeControls(&dlg));
  EXPECT_EQ(dlg.minimumSize(), QSize(300, 200));
  EXPECT_EQ(dlg.maximumSize(), QSize(300, 200));
  resize::ResizeWindow(nullptr);  // no window, nothing to do

  // Fixing the size never squeezes the controls below what the layout needs.
  QDialog small;
  auto* lay = new QVBoxLayout(&small);
  lay->addWidget(new QLabel("Decoderhersteller-Überprüfung:"));
  small.resize(5, 5);
  resize::ResizeWindow(&small);
  EXPECT_GE(small.width(), small.minimumSizeHint().width());
  EXPECT_GE(small.height(), small.minimumSizeHint().height());
  EXPECT_EQ(small.minimumSize(), small.maximumSize());
}

// A form whose grid layout places an address box (limited in width by the design) and a button.
struct ScaledForm {
  QWidget form;
  QLabel* label = new QLabel("Adresse:", &form);
  QLineEdit* box = new QLineEdit(&form);
  QPushButton* button = new QPushButton("Schließen", &form);
  resize::ActiveResize* scaler = new resize::ActiveResize(&form);
  ScaledForm() {
    auto* grid = new QGridLayout(&form);
    box->setMaximumWidth(70);
    grid->addWidget(label, 0, 0);
    grid->addWidget(box, 0, 1);
    grid->addWidget(button, 1, 0, 1, 2);
    QFont f = form.font();
    f.setPointSizeF(8);
    form.setFont(f);
    resize::ResizeWindow(&form);
    form.show();
    QCoreApplication::processEvents();
  }
};

bool near(QRect a, QRect b) {
  return std::abs(a.left() - b.left()) <= 1 && std::abs(a.top() - b.top()) <= 1 && std::abs(a.right() - b.right()) <= 1 &&
         std::abs(a.bottom() - b.bottom()) <= 1;
}
QRect scaled(QRect r, double fx, double fy) {
  return QRect(QPoint(int(r.left() * fx), int(r.top() * fy)), QSize(int(r.width() * fx), int(r.height() * fy)));
}

// The resize control: the controls a layout placed at the design size keep their places scaled
// with the window, also beyond the limits the design gave them; the font by the smaller factor.
TEST_F(ResizeTest, ActiveResizeScalesTheControlsWithTheWindow) {
  st().allowResize = 1;
  ScaledForm f;
  const QSize design = f.scaler->designSize();
  ASSERT_FALSE(design.isEmpty());
  EXPECT_EQ(f.form.size(), design);
  const QRect boxAt = f.box->geometry(), buttonAt = f.button->geometry();

  f.form.resize(design.width() * 2, design.height() * 3 / 2);
  QCoreApplication::processEvents();
  EXPECT_TRUE(near(f.box->geometry(), scaled(boxAt, 2, 1.5))) << f.box->width() << " " << boxAt.width();
  EXPECT_GT(f.box->width(), 70);  // its design limit does not hold it back
  EXPECT_TRUE(near(f.button->geometry(), scaled(buttonAt, 2, 1.5)));
  EXPECT_NEAR(f.label->font().pointSizeF(), 12.0, 0.1);  // 8 points times the height factor

  f.form.resize(design);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.box->geometry(), boxAt);
  EXPECT_EQ(f.button->geometry(), buttonAt);
  EXPECT_DOUBLE_EQ(f.label->font().pointSizeF(), 8.0);

  // A window that ResizeWindow enlarges with the main window opens with its controls enlarged.
  st().resizeFactorX = 2.0;
  st().resizeFactorY = 1.5;
  ScaledForm big;
  EXPECT_EQ(big.scaler->designSize(), design);
  EXPECT_TRUE(near(big.button->geometry(), scaled(buttonAt, 2, 1.5)));
  EXPECT_NEAR(big.label->font().pointSizeF(), 12.0, 0.1);
}

TEST_F(ResizeTest, ActiveResizeLeavesAWindowWithoutAdaptationToItsLayout) {
  st().allowResize = 0;
  QWidget form;
  auto* grid = new QGridLayout(&form);
  auto* button = new QPushButton("OK", &form);
  grid->addWidget(button, 0, 0);
  new resize::ActiveResize(&form);
  resize::ResizeWindow(&form);
  form.show();
  QCoreApplication::processEvents();
  const QFont before = button->font();
  EXPECT_TRUE(grid->isEnabled());
  EXPECT_EQ(button->font(), before);
}

TEST(ResizeLayoutText, ParseAndFormat) {
  resize::Layout l{-10, 20, 640, 480, true};
  EXPECT_EQ(resize::formatLayout(l), "-10,20,640,480,1");
  resize::Layout back;
  ASSERT_TRUE(resize::parseLayout(resize::formatLayout(l), back));
  EXPECT_EQ(back.left, -10);
  EXPECT_EQ(back.top, 20);
  EXPECT_EQ(back.width, 640);
  EXPECT_EQ(back.height, 480);
  EXPECT_TRUE(back.maximized);
  EXPECT_TRUE(resize::parseLayout(" 1, 2, 3, 4, 0", back));
  for (const char* bad : {"", "1,2,3,4", "1,2,3,4,0,5", "a,2,3,4,0", "1,2,0,4,0", "1,2,3,-4,0", "1,2,3,4,2"}) {
    EXPECT_FALSE(resize::parseLayout(bad, back)) << bad;
  }
}

TEST_F(ResizeTest, LayoutRoundTrip) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget saved;
  saved.setGeometry(screen.left() + 40, screen.top() + 50, 420, 310);
  saved.show();
  ASSERT_TRUE(resize::saveLayout(&saved, "main_win"));
  EXPECT_TRUE(ini::hasKey(modInclude::iniFile, "Layout", "main_win"));

  QWidget restored;
  restored.setGeometry(screen.left() + 5, screen.top() + 5, 100, 100);
  restored.show();
  ASSERT_TRUE(resize::restoreLayout(&restored, "main_win"));
  EXPECT_EQ(restored.size(), QSize(420, 310));
  EXPECT_EQ(restored.pos(), saved.pos());
  EXPECT_EQ(restored.geometry(), saved.geometry());  // the inside, so the frame never shifts it

  // Other names are kept apart; an unknown name restores nothing.
  EXPECT_FALSE(resize::restoreLayout(&restored, "frmDecoder"));
  EXPECT_EQ(restored.size(), QSize(420, 310));
}

TEST_F(ResizeTest, MaximizedWindowKeepsItsNormalSize) {
  QWidget w;
  w.resize(300, 200);
  w.show();
  w.showMaximized();
  ASSERT_TRUE(resize::saveLayout(&w, "main_win"));
  resize::Layout l;
  ASSERT_TRUE(resize::parseLayout(ini::getString(modInclude::iniFile, "Layout", "main_win", ""), l));
  EXPECT_TRUE(l.maximized);

  QWidget r;
  r.resize(100, 100);
  ASSERT_TRUE(resize::restoreLayout(&r, "main_win"));
  EXPECT_TRUE(r.windowState() & Qt::WindowMaximized);
}

TEST_F(ResizeTest, LayoutFromAnotherScreenStaysReachable) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Saved on a screen that is gone now, and larger than any screen left.
  ini::writeString(modInclude::iniFile, "Layout", "main_win",
                   resize::formatLayout({screen.right() + 5000, screen.bottom() + 5000,
                                         screen.width() + 500, 200, false}));
  QWidget w;
  w.setGeometry(screen.left() + 10, screen.top() + 20, 100, 100);
  const QPoint before = w.pos();
  ASSERT_TRUE(resize::restoreLayout(&w, "main_win"));
  EXPECT_EQ(w.pos(), before);
  EXPECT_LE(w.width(), screen.width());
  EXPECT_EQ(w.height(), 200);

  // Damaged entries are ignored.
  ini::writeString(modInclude::iniFile, "Layout", "main_win", "0,0,abc");
  EXPECT_FALSE(resize::restoreLayout(&w, "main_win"));
}

TEST_F(ResizeTest, SaveFailsWhenTheFileCannotBeWritten) {
  QWidget w;
  w.resize(200, 100);
  EXPECT_FALSE(resize::saveLayout(&w, "main_win", dir_.filePath("no/such/folder/VELKOR.INI")));
  EXPECT_FALSE(resize::saveLayout(nullptr, "main_win"));
}

}  // namespace
