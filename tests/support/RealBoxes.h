#pragma once
// Real modal message boxes, as a user meets them: no responder answers in their place. A timer
// looks for the box that is up, notes its text and the window it came up over, lets the user read
// it until `doneReading` holds, then presses Return through the box's own window.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/msgbox.h"

class RealBoxes {
 public:
  struct Seen {
    QString text;
    QPointer<QWidget> over;  // the window the box belongs to (nullptr: none)
  };

  explicit RealBoxes(std::function<bool()> doneReading = {}) : doneReading_(std::move(doneReading)) {
    msgbox::setResponder({});
    QObject::connect(&look_, &QTimer::timeout, [this] { look(); });
    look_.start(20);
  }

  QList<Seen> seen;
  int mostUp = 0;  // boxes up at the same time, at most

  QStringList texts() const {
    QStringList t;
    for (const Seen& s : seen) t << s.text;
    return t;
  }
  int count(const QString& text) const { return int(texts().count(text)); }

 private:
  void look() {
    int up = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) up += qobject_cast<QMessageBox*>(w) && w->isVisible();
    mostUp = std::max(mostUp, up);
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    if (box != current_) {
      current_ = box;
      pressed_ = 0;
      QWidget* parent = box->parentWidget();
      seen << Seen{box->text(), parent ? parent->window() : nullptr};
    }
    if (doneReading_ && !doneReading_()) return;
    // Once more now and then, should the first key have come before the box could take it.
    if (pressed_++ % 25 == 0 && box->windowHandle()) QTest::keyClick(box->windowHandle(), Qt::Key_Return);
  }

  std::function<bool()> doneReading_;
  QTimer look_;
  QPointer<QMessageBox> current_;
  int pressed_ = 0;
};
