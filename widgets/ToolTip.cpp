#include "widgets/ToolTip.h"

#include "state/MainState.h"
#include "platform/vb.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>

namespace {

const char* const kTagProperty = "Tag";
constexpr int kGapTwips = 40;

ToolTipBox* toolTipOf(QWidget* form) { return form ? form->findChild<ToolTipBox*>("ToolTip") : nullptr; }
QTimer* timerOf(QWidget* form) { return form ? form->findChild<QTimer*>("Timer1") : nullptr; }

// Hides the tip when the pointer moves over the bare background of a window, and when that
// background goes out of sight (a tab page the user leaves takes its controls' tip with it).
class BackgroundWatcher : public QObject {
 public:
  BackgroundWatcher(QWidget* form, QWidget* background) : QObject(background), form_(form), background_(background) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == background_ && e->type() == QEvent::MouseMove) {
      const auto* me = static_cast<QMouseEvent*>(e);
      QWidget* over = background_->childAt(me->position().toPoint());
      if (!over || over == toolTipOf(form_)) ShowToolTip(form_, toolTipOf(form_), false);
    } else if (watched == background_ && e->type() == QEvent::Hide) {
      ShowToolTip(form_, toolTipOf(form_), false);
    }
    return false;
  }

 private:
  QWidget* form_;
  QWidget* background_;
};

// Hides the tip when its window stops being the active one: a dialog opened over it (the table
// view, a station job's progress), another window clicked. The pointer that rested on a control
// is then no longer the window's, and nothing else would take the tip away once it returns.
class DeactivationWatcher : public QObject {
 public:
  explicit DeactivationWatcher(QWidget* form) : QObject(form), form_(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == form_ && e->type() == QEvent::WindowDeactivate) ShowToolTip(form_, toolTipOf(form_), false);
    return false;
  }

 private:
  QWidget* form_;
};

}  // namespace

ToolTipBox::ToolTipBox(QWidget* parent) : QLabel(parent) {
  setObjectName("ToolTip");
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(255, 255, 192));
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  setFrameShape(QFrame::Box);
  setLineWidth(1);
  setMargin(0);
  setIndent(0);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setTextFormat(Qt::PlainText);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedHeight(fontMetrics().height() + 4);
  hide();
}

void ToolTipBox::Cls() { clear(); }

void ToolTipBox::Print(const QString& text) { setText(text); }

int ToolTipBox::TextWidth(const QString& text) const { return fontMetrics().horizontalAdvance(text); }

QString toolTipText(const QWidget* control) {
  return control ? control->property(kTagProperty).toString() : QString();
}

void setToolTipText(QWidget* control, const QString& tip) { control->setProperty(kTagProperty, tip); }

QPoint placeToolTip(const QRect& control, const QSize& tip, const QSize& inner, int gap) {
  const int top = control.top() + control.height() + tip.height() + gap < inner.height()
                      ? control.top() + control.height() + gap
                      : control.top() - tip.height() - gap;
  const int left = control.left() + tip.width() < inner.width() ? control.left()
                                                                 : control.left() + control.width() - tip.width();
  return {left, top};
}

void ShowToolTip(QWidget* form, QWidget* control, bool show) {
  ToolTipBox* box = toolTipOf(form);
  QTimer* timer = timerOf(form);
  if (!box || !timer) return;
  if (!show) {
    box->hide();
    box->lower();
    timer->stop();
    return;
  }
  if (!control) return;
  const QString tip = toolTipText(control);
  box->Cls();
  box->Print(" " + tip + " ");
  box->setFixedWidth(box->TextWidth(tip + "   "));

  QWidget* area = box->parentWidget() ? box->parentWidget() : form;
  const QRect ctl(area->mapFromGlobal(control->mapToGlobal(QPoint(0, 0))), control->size());
  box->move(placeToolTip(ctl, box->size(), area->size(), vb::TwipsToPixelsY(kGapTwips)));
  // Like enabling a timer that already runs: the pending tip keeps its deadline.
  if (!timer->isActive()) timer->start();
}

void ToolTipTimer(QWidget* form) {
  ToolTipBox* box = toolTipOf(form);
  QTimer* timer = timerOf(form);
  if (box) {
    box->show();
    box->raise();
  }
  if (timer) timer->stop();
}

ToolTipParts installToolTip(QWidget* form, int ms, QWidget* boxParent) {
  ToolTipParts parts;
  parts.ToolTip = new ToolTipBox(boxParent ? boxParent : form);
  parts.Timer1 = new QTimer(form);
  parts.Timer1->setObjectName("Timer1");
  parts.Timer1->setInterval(ms);
  QObject::connect(parts.Timer1, &QTimer::timeout, form, [form] { ToolTipTimer(form); });
  form->installEventFilter(new DeactivationWatcher(form));
  return parts;
}

void hideToolTipOverBackground(QWidget* form, QWidget* background) {
  background->setMouseTracking(true);
  background->installEventFilter(new BackgroundWatcher(form, background));
}

ImageButton::ImageButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::TabFocus);
  setMouseTracking(true);
}

void ImageButton::setBitmapBase(const QString& base) {
  base_ = base;
  if (!base_.isEmpty()) loadPicture(pictureName(base_));
}

QString ImageButton::pictureName(const QString& base, bool pressed) {
  return base + (pressed ? QStringLiteral("_p.bmp") : QStringLiteral("_n.bmp"));
}

void ImageButton::setTag(const QString& tip) {
  setToolTipText(this, tip);
  setAccessibleName(tip);
}

QString ImageButton::picturePath(const QString& folder, const QString& fileName) { return folder + "/" + fileName; }

bool ImageButton::loadPicture(const QString& fileName) {
  const QString path = picturePath(modInclude::bmpDir, fileName);
  QPixmap pix;
  if (modInclude::bmpDir.isEmpty() || !pix.load(path)) return false;
  pictureFile_ = path;
  setPicture(pix);
  return true;
}

void ImageButton::setPicture(const QPixmap& pixmap) {
  const bool newSize = pixmap.size() != picture_.size();
  picture_ = pixmap;
  if (newSize) updateGeometry();
  update();
}

QSize ImageButton::sizeHint() const {
  return picture_.isNull() ? QSize(36, 36) : picture_.deviceIndependentSize().toSize();
}

void ImageButton::showPressed(bool pressed) {
  if (!base_.isEmpty()) loadPicture(pictureName(base_, pressed));
}

void ImageButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!picture_.isNull()) {
    QRect target(QPoint(0, 0), picture_.deviceIndependentSize().toSize());
    if (scaled_) {
      target.setSize(target.size().scaled(size(), Qt::KeepAspectRatio));
      target.moveCenter(rect().center());
      p.setRenderHint(QPainter::SmoothPixmapTransform);
    }
    if (isEnabled()) {
      p.drawPixmap(target, picture_);
    } else {
      QStyleOption opt;
      opt.initFrom(this);
      p.drawPixmap(target, style()->generatedIconPixmap(QIcon::Disabled, picture_, &opt));
    }
  }
  if (hasFocus()) {
    QStyleOptionFocusRect fr;
    fr.initFrom(this);
    fr.rect = rect().adjusted(2, 2, -2, -2);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, &p, this);
  }
}

void ImageButton::showEvent(QShowEvent* e) {
  // The bitmap folder may have become known only after the button was made.
  if (picture_.isNull() && !base_.isEmpty()) loadPicture(pictureName(base_));
  QAbstractButton::showEvent(e);
}

void ImageButton::mousePressEvent(QMouseEvent* e) {
  showPressed(true);
  emit MouseDown(e->button());
  e->accept();
}

void ImageButton::mouseMoveEvent(QMouseEvent* e) {
  if (showsTip_) ShowToolTip(window(), this, true);
  emit MouseMove();
  e->accept();
}

void ImageButton::mouseReleaseEvent(QMouseEvent* e) {
  showPressed(false);
  emit MouseUp(e->button());
  e->accept();
  // A click is a left-button release over the button, as with every other button.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && isEnabled()) emit clicked(false);
}

void ImageButton::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space && !e->isAutoRepeat()) showPressed(true);
  QAbstractButton::keyPressEvent(e);
}

void ImageButton::keyReleaseEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space && !e->isAutoRepeat()) showPressed(false);
  QAbstractButton::keyReleaseEvent(e);
}
