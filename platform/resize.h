#pragma once
// Window layout scaling. Qt layouts stretch the controls of every window; this layer keeps the
// program's scale factors (the main window's size against its design size), applies them to each
// window before it is shown, and saves and restores a window's place and size under a name.
//
// The factors live in the shared state (resizeFactorX/Y, lastX/lastY in twips, allowResize).
// Qt works in device-independent pixels, so the screen at design time and the screen now count
// as the same size: the start factors are 1.0 when the main window has its design size.
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

class QWidget;

namespace resize {

struct Factors {
  double x = 1.0;
  double y = 1.0;
};

// First factors: window ÷ design size × design-time screen ÷ current screen, per axis, each size a
// whole number. An empty size on an axis gives 1.0 on that axis.
Factors startFactors(QSize window, QSize design, QSize designScreen, QSize currentScreen);

// Start-up of the main window, after the settings key Resize has been read into allowResize.
// allowResize 0: factors 1.0 and the main window keeps its size (the user cannot stretch it).
// Otherwise: factors from startFactors with `designSize` (an empty size: the window's present
// size). In both cases lastX/lastY become the window's present size in twips.
void initMainWindow(QWidget* mainWin, QSize designSize = QSize());

// The main window reports a new size (pixels, from its resize event): each factor is multiplied by
// new ÷ last size and lastX/lastY follow. An empty size (a minimized window on some desktops) is
// not a size and changes nothing.
void mainWindowResized(QSize newSize);

// Scales a window that is about to be shown by the factors (when either differs from 1.0); with
// allowResize 0 it also turns the window's automatic control adaptation off, which here means the
// window keeps the size it is shown with. The position is not touched.
void ResizeWindow(QWidget* form);

// False for a window that ResizeWindow prepared while resizing was off.
bool autoResizeControls(const QWidget* form);

// The main window's total scale, for dialogs that place their controls themselves.
Factors totalScale();

// The resize control of a window whose layout places its controls at the design size (the size
// ResizeWindow found before it scaled the window, else the size the window is first shown with):
// from then on each control keeps its design place scaled with the window (left and width by
// width ÷ design width, top and height by height ÷ design height) and the window's font by the
// smaller factor. A window prepared by ResizeWindow without automatic adaptation is left to its
// layout.
class ActiveResize : public QObject {
 public:
  explicit ActiveResize(QWidget* form);
  // The design size the controls are scaled from (empty until the window was first sized).
  QSize designSize() const { return design_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void capture();
  void apply();

  QWidget* form_;
  QSize design_;
  QFont designFont_;
  struct Place {
    QPointer<QWidget> widget;
    QRect rect;
  };
  std::vector<Place> places_;
};

// Saves the window's place, size and maximized state under `name` in section [Layout] of the
// settings file (modInclude::iniFile when `iniFile` is empty). False when the file cannot be written.
bool saveLayout(const QWidget* w, const QString& name, const QString& iniFile = QString());
// Restores what saveLayout kept. A place that no screen shows any more is not taken (the window
// keeps its place); a size larger than the largest screen is cut to it. False when nothing usable
// was saved under the name.
bool restoreLayout(QWidget* w, const QString& name, const QString& iniFile = QString());

// The stored form of a layout: "left,top,width,height,maximized" (pixels, the window's inside
// without its frame; maximized 0 or 1).
struct Layout {
  int left = 0, top = 0, width = 0, height = 0;
  bool maximized = false;
};
QString formatLayout(const Layout& l);
// Parses a stored layout; false for a text that is not one (or has no positive size).
bool parseLayout(const QString& text, Layout& out);

}  // namespace resize
