/*
 * Provides the cab window's input widgets, which turn key presses and clicks into signals and hold
 * no locomotive state. The slider passes its keys through vbKeyCode before handling them itself,
 * and the arrow pair merely reports steps, leaving the value to whoever is connected.
 */
#include "cab/CabControls.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QResizeEvent>

int vbKeyCode(const QKeyEvent* e) {
  const int k = e->key();
  const bool keypad = e->modifiers() & Qt::KeypadModifier;
  // Keypad 5 gives 101 and the main row's 5 gives 53, as Qt's digit and letter codes equal their
  // ASCII values.
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return keypad ? 96 + (k - Qt::Key_0) : k;
  if (k == Qt::Key_Plus && keypad) return 107;
  if (k == Qt::Key_Minus && keypad) return 109;
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return k;
  if (k == Qt::Key_Space) return 32;
  return 0;
}

CabSlider::CabSlider(QWidget* parent) : QSlider(Qt::Vertical, parent) {
  setRange(0, 127);
  setFocusPolicy(Qt::StrongFocus);
}

void CabSlider::keyPressEvent(QKeyEvent* e) {
  // Auto-repeat is not reported, though a held key still moves the slider. A directly connected
  // receiver runs before the move and sees the old value.
  if (!e->isAutoRepeat()) emit KeyDown(vbKeyCode(e), e->modifiers());
  QSlider::keyPressEvent(e);
}

UpDown::UpDown(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  up_ = new QToolButton(this);
  down_ = new QToolButton(this);
  up_->setObjectName("udCV_up");
  down_->setObjectName("udCV_down");
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  up_->setAccessibleName("Wert erhöhen");
  down_->setAccessibleName("Wert verringern");
  // The buttons refuse focus, so the Up and Down keys reach this widget's own keyPressEvent.
  for (QToolButton* b : {up_, down_}) b->setFocusPolicy(Qt::NoFocus);
  connect(up_, &QToolButton::clicked, this, &UpDown::UpClick);
  connect(down_, &QToolButton::clicked, this, &UpDown::DownClick);
  placeArrows();
}

QSize UpDown::sizeHint() const { return {18, 24}; }
QSize UpDown::minimumSizeHint() const { return sizeHint(); }

void UpDown::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  placeArrows();
}

// The two arrows share the control's height, so they grow with it.
void UpDown::placeArrows() {
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  // The lower arrow takes the odd pixel: height 25 splits into 12 and 13.
  down_->setGeometry(0, half, width(), height() - half);
}

void UpDown::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Up) emit UpClick();
  else if (e->key() == Qt::Key_Down) emit DownClick();
  else QWidget::keyPressEvent(e);
}
