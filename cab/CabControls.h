#pragma once
// Controls of the cab window: the speed slider that reports its keys, and the up-down arrows of
// the CV value.
#include <QSlider>
#include <QWidget>

class QKeyEvent;
class QToolButton;

// The cab's key code of a key event, one number per key whatever the modifiers: digits 48..57,
// keypad digits 96..105, keypad plus 107 and minus 109, letters their upper-case code, space 32;
// 0 for anything else.
int vbKeyCode(const QKeyEvent* e);

// A vertical slider whose key presses are reported (KeyDown) before its own key handling, which
// still applies.
class CabSlider : public QSlider {
  Q_OBJECT
 public:
  explicit CabSlider(QWidget* parent = nullptr);
 signals:
  void KeyDown(int keyCode, Qt::KeyboardModifiers shift);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};

// Two arrows that step a value: UpClick and DownClick (also the Up and Down keys).
class UpDown : public QWidget {
  Q_OBJECT
 public:
  explicit UpDown(QWidget* parent = nullptr);
  QToolButton* up() const { return up_; }
  QToolButton* down() const { return down_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
 signals:
  void UpClick();
  void DownClick();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void placeArrows();
  QToolButton* up_;
  QToolButton* down_;
};
