#pragma once
// A watch over the program's windows while a benchmark drives them: nobody sits at the screen, so
// a modal window that waits for the user (a message box, or the progress dialog whose job has
// ended and whose button now reads "OK") is noted with what it shows and closed within seconds,
// and a job dialog still running after the step's limit is cancelled and noted too. The benchmark
// asks `failed()` after each step and ends the run as a failed check, naming the window.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace simbench {

class WindowWatch {
 public:
  // `graceMs`: how long a window may wait for the user before it counts as left up; `limitMs`:
  // how long a job's progress dialog may stay up at all (0: no limit).
  explicit WindowWatch(int graceMs = 1500, int limitMs = 0) : grace_(graceMs), limit_(limitMs) {
    timer_.setInterval(50);
    QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
    timer_.start();
  }

  // A new step: the job dialog's limit counts from here.
  void setLimit(int limitMs) {
    limit_ = limitMs;
    step_.start();
  }
  bool failed() const { return !failures_.isEmpty(); }
  const QStringList& failures() const { return failures_; }
  // Prints each failure on stderr (once) and tells whether there was one.
  bool report() {
    for (; reported_ < failures_.size(); ++reported_)
      std::fprintf(stderr, "CHECK FAILED: %s\n", qPrintable(failures_[reported_]));
    return failed();
  }

 private:
  static bool isJobDialog(const QWidget* w) { return w->inherits("dlg_comm"); }
  // The buttons and texts the window shows, for the message.
  static QString shown(const QWidget* w) {
    QStringList texts;
    for (const QLabel* l : w->findChildren<QLabel*>())
      if (l->isVisible() && !l->text().trimmed().isEmpty()) texts << l->text().trimmed().replace('\n', ' ');
    QStringList buttons;
    for (const QAbstractButton* b : w->findChildren<QAbstractButton*>())
      if (b->isVisible()) buttons << b->text().remove('&');
    return QString("'%1' (buttons: %2)").arg(texts.join(" | "), buttons.join(", "));
  }
  static QPushButton* jobButton(const QWidget* w) {
    for (QPushButton* b : w->findChildren<QPushButton*>())
      if (b->isVisible()) return b;
    return nullptr;
  }
  // What the window is called in the message.
  static QString name(const QWidget* w) {
    if (isJobDialog(w)) return "the progress dialog";
    const QString title = w->windowTitle();
    return QString("the %1%2").arg(w->metaObject()->className(), title.isEmpty() ? QString() : " '" + title + "'");
  }

  void look() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) {
      waiting_ = nullptr;
      return;
    }
    QPushButton* button = isJobDialog(w) ? jobButton(w) : nullptr;
    const bool waitsForUser = !isJobDialog(w) || (button && button->text().remove('&') == "OK");
    if (!waitsForUser) {
      waiting_ = nullptr;
      if (limit_ > 0 && step_.isValid() && step_.elapsed() > limit_ && button) {
        failures_ << QString("%1 was still up after %2 s of the step, showing %3; cancelled")
                         .arg(name(w)).arg(step_.elapsed() / 1000.0, 0, 'f', 1).arg(shown(w));
        step_.invalidate();
        button->click();
      }
      return;
    }
    if (waiting_ != w) {
      waiting_ = w;
      since_.start();
      return;
    }
    if (since_.elapsed() < grace_) return;
    failures_ << QString("%1 stayed up waiting for the user, showing %2").arg(name(w), shown(w));
    waiting_ = nullptr;
    if (button) button->click();
    else if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    else w->close();
  }

  QTimer timer_;
  int grace_, limit_;
  QElapsedTimer step_, since_;
  QPointer<QWidget> waiting_;
  QStringList failures_;
  qsizetype reported_ = 0;
};

}  // namespace simbench
