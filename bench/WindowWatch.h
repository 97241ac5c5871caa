#pragma once
// A watch over the program's windows while a benchmark drives them: nobody sits at the screen, so
// a modal window that waits for the user (a message box, or the progress dialog whose job has
// ended and whose button now reads "OK") is noted with what it shows and closed within seconds;
// a job dialog that shows the same for 10 s (a job that no longer gets on: a station that stopped
// answering, its closing steps trying on) or is still running after the step's limit is
// cancelled and noted too. The benchmark takes `failures()` (or `report()`s them) after a step and
// ends the run as a failed check, naming the window.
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
  // how long a job's progress dialog may stay up at all (0: no limit); `stallMs`: how long it may
  // show the same while its job runs.
  explicit WindowWatch(int graceMs = 1500, int limitMs = 0, int stallMs = 10000)
      : grace_(graceMs), limit_(limitMs), stall_(stallMs) {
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
      std::fprintf(stderr, "CHECK FAILED: %s\n", qUtf8Printable(failures_[reported_]));
    return failed();
  }

 private:
  static bool isJobDialog(const QWidget* w) { return w->inherits("velkor::dlg_comm"); }
  // The buttons and texts the window shows, for the message.
  static QString shown(const QWidget* w) {
    QStringList texts;
    for (const QLabel* l : w->findChildren<QLabel*>())
      if (l->isVisible() && !l->text().trimmed().isEmpty()) texts << l->text().trimmed().replace('\n', ' ');
    QStringList buttons;
    for (const QAbstractButton* b : w->findChildren<QAbstractButton*>())
      if (b->isVisible() && !b->text().isEmpty()) buttons << b->text().remove('&');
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
      unchanged_.invalidate();
      return;
    }
    QPushButton* button = isJobDialog(w) ? jobButton(w) : nullptr;
    const bool waitsForUser = !isJobDialog(w) || (button && button->text().remove('&') == "OK");
    if (!waitsForUser) {
      waiting_ = nullptr;
      const QString now = shown(w);
      if (now != lastShown_ || !unchanged_.isValid()) {
        lastShown_ = now;
        unchanged_.start();
      }
      QString why;
      if (limit_ > 0 && step_.isValid() && step_.elapsed() > limit_)
        why = QString("was still up after %1 s of the step").arg(step_.elapsed() / 1000.0, 0, 'f', 1);
      else if (stall_ > 0 && unchanged_.elapsed() > stall_)
        why = QString("showed the same for %1 s").arg(unchanged_.elapsed() / 1000.0, 0, 'f', 1);
      if (!why.isEmpty() && button) {
        failures_ << QString("%1 %2, showing %3; cancelled").arg(name(w), why, now);
        step_.invalidate();
        unchanged_.invalidate();
        button->click();
      }
      return;
    }
    unchanged_.invalidate();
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
  int grace_, limit_, stall_;
  QElapsedTimer step_, since_, unchanged_;
  QString lastShown_;
  QPointer<QWidget> waiting_;
  QStringList failures_;
  qsizetype reported_ = 0;
};

}  // namespace simbench
