#include "app/main_win_nav.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

namespace {
QToolButton* moveButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon, const QString& text) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setIcon(parent->style()->standardIcon(icon));
  b->setToolTip(text);
  b->setAccessibleName(text);
  b->setAutoRaise(true);
  return b;
}
}  // namespace

RecordNavigator::RecordNavigator(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::StyledPanel);
  first_ = moveButton(this, "navFirst", QStyle::SP_MediaSkipBackward, "Erster Datensatz");
  previous_ = moveButton(this, "navPrevious", QStyle::SP_MediaSeekBackward, "Vorheriger Datensatz");
  next_ = moveButton(this, "navNext", QStyle::SP_MediaSeekForward, "Nächster Datensatz");
  last_ = moveButton(this, "navLast", QStyle::SP_MediaSkipForward, "Letzter Datensatz");
  // Held down, previous and next run through the records, one move after the other.
  for (QToolButton* b : {previous_, next_}) {
    b->setAutoRepeat(true);
    b->setAutoRepeatInterval(50);
  }
  caption_ = new QLabel(this);
  caption_->setObjectName("navCaption");
  caption_->setAlignment(Qt::AlignCenter);
  caption_->setMinimumWidth(fontMetrics().horizontalAdvance("Satz  1000 von  1000") + 12);
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(1, 1, 1, 1);
  lay->setSpacing(0);
  lay->addWidget(first_);
  lay->addWidget(previous_);
  lay->addWidget(caption_, 1);
  lay->addWidget(next_);
  lay->addWidget(last_);
  connect(first_, &QToolButton::clicked, this, &RecordNavigator::moveFirst);
  connect(previous_, &QToolButton::clicked, this, [this] { step(previous_, &RecordNavigator::movePrevious); });
  connect(next_, &QToolButton::clicked, this, [this] { step(next_, &RecordNavigator::moveNext); });
  connect(last_, &QToolButton::clicked, this, &RecordNavigator::moveLast);
}

void RecordNavigator::step(QToolButton* button, void (RecordNavigator::*move)()) {
  // A held button's next repeat while a move (or the message it shows) is still running.
  if (moving_) return;
  moving_ = true;
  const QString before = caption();
  emit (this->*move)();
  moving_ = false;
  // A held button stops where moving ends: at the last record, or at a save that was refused.
  if (button->isDown() && caption() == before) button->setDown(false);
}

QString RecordNavigator::caption() const { return caption_->text(); }

void RecordNavigator::setCaption(const QString& text) {
  caption_->setText(text);
  setAccessibleDescription(text);
}

void RecordNavigator::setMovesEnabled(bool on) {
  for (auto* b : {first_, previous_, next_, last_}) b->setEnabled(on);
}
