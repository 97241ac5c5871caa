#pragma once
// The program's own delayed tool tip and its image buttons.
//
// A window that shows tips owns a ToolTipBox named "ToolTip" and a QTimer named "Timer1"
// (installToolTip makes both). ShowToolTip fills and places the box for a control and starts the
// timer; when the timer fires the box appears (ToolTipTimer). The tip text of a control is its
// "Tag" property.
//
// ImageButton is a picture button: it shows <base>_n.bmp from the bitmap folder, <base>_p.bmp while
// a mouse button (or the space bar) is held on it, and shows its tip when the pointer moves over it.
#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>
#include <QPoint>

class QTimer;

// The tool-tip box: a small light-yellow box that prints one line of text.
class ToolTipBox : public QLabel {
  Q_OBJECT
 public:
  explicit ToolTipBox(QWidget* parent);
  void Cls();
  void Print(const QString& text);
  // Width of `text` in the box's font, in pixels.
  int TextWidth(const QString& text) const;
};

// Tip text of a control: its "Tag" property (empty when it has none).
QString toolTipText(const QWidget* control);
// Sets the "Tag" property of a control.
void setToolTipText(QWidget* control, const QString& tip);

// show = true: fills `form`'s ToolTip with the control's tip (a blank before and after it), sizes
// and places it beside the control and enables Timer1 (a running timer keeps its deadline).
// show = false: hides ToolTip behind the other controls and disables Timer1.
// A form without "ToolTip" or "Timer1" is left alone.
void ShowToolTip(QWidget* form, QWidget* control, bool show);

// Timer1's handler: ToolTip visible and in front of the other controls, Timer1 disabled.
void ToolTipTimer(QWidget* form);

// Top-left corner of a tip of size `tip` for a control at `control`, inside an area of `inner`:
// `gap` below the control when it fits above the bottom edge, else `gap` above it; left-aligned
// with the control when it fits before the right edge, else right-aligned with it.
QPoint placeToolTip(const QRect& control, const QSize& tip, const QSize& inner, int gap);

// Makes the ToolTip box (a child of `boxParent`, by default `form`) and Timer1 (interval `ms`,
// connected to ToolTipTimer) for `form`. The tip goes whenever `form` stops being the active
// window.
struct ToolTipParts {
  ToolTipBox* ToolTip = nullptr;
  QTimer* Timer1 = nullptr;
};
ToolTipParts installToolTip(QWidget* form, int ms = 500, QWidget* boxParent = nullptr);

// Hides `form`'s tip whenever the pointer moves over the bare `background` (not over one of its
// controls), as the window's own mouse-move handler does, and when `background` is hidden.
void hideToolTipOverBackground(QWidget* form, QWidget* background);

class ImageButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ImageButton(QWidget* parent = nullptr);

  // Base name of the bitmaps <base>_n.bmp / <base>_p.bmp; loads the normal picture.
  void setBitmapBase(const QString& base);
  // The file name of a base's normal or pressed picture.
  static QString pictureName(const QString& base, bool pressed = false);
  // Where a picture file of a bitmap folder is read from. Pictures read ahead of the buttons
  // (into Qt's pixmap cache, keyed by this path) must name it the same way.
  static QString picturePath(const QString& folder, const QString& fileName);
  QString bitmapBase() const { return base_; }

  // Tip text: kept as the control's Tag and given to screen readers as the button's name.
  void setTag(const QString& tip);
  QString tag() const { return toolTipText(this); }

  // Loads `fileName` from the bitmap folder (modInclude::bmpDir). A missing or unreadable file
  // leaves the picture as it is and gives false.
  bool loadPicture(const QString& fileName);
  void setPicture(const QPixmap& pixmap);
  const QPixmap& picture() const { return picture_; }
  // Full path of the file the picture was last loaded from.
  QString pictureFile() const { return pictureFile_; }

  // Whether the button shows its tip on mouse moves (default true).
  void setShowsToolTip(bool on) { showsTip_ = on; }
  // Whether the picture grows and shrinks with the button, keeping its proportions (default false:
  // drawn at its own size in the top left corner).
  void setScaledPicture(bool on) {
    scaled_ = on;
    update();
  }

  QSize sizeHint() const override;

 signals:
  void MouseDown(Qt::MouseButton button);
  void MouseMove();
  void MouseUp(Qt::MouseButton button);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;

 private:
  void showPressed(bool pressed);

  QString base_;
  QPixmap picture_;
  QString pictureFile_;
  bool showsTip_ = true;
  bool scaled_ = false;
};
