#pragma once
// The picture box of the speed curve: paints and takes the mouse in a 2580 x 2580 drawing area
// scaled to the widget, and hands both to its decoder window.
#include <QFrame>
#include <optional>

class frmDecoder;

class SpeedCurveBox : public QFrame {
 public:
  SpeedCurveBox(frmDecoder* owner, QWidget* parent);
  // A widget position in the drawing area; nothing while the widget has no size.
  std::optional<QPointF> toArea(QPointF widgetPos) const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  frmDecoder* owner_;
};
