#pragma once
// The user at the progress dialog, through its window as the window system delivers input: a
// click on its button, Esc, the window manager's close.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "station/Exchange.h"
#include "comm/dlg_comm.h"

namespace commdialog {

enum class Close { Click, Escape, CloseBox };

inline const char* nameOf(Close how) {
  switch (how) {
    case Close::Click: return "click";
    case Close::Escape: return "Esc";
    case Close::CloseBox: return "close box";
  }
  return "";
}

inline void clickButton(velkor::dlg_comm& d) {
  QTest::mouseClick(d.windowHandle(), Qt::LeftButton, {}, d.cmdCancel->mapTo(&d, d.cmdCancel->rect().center()));
}

inline void close(velkor::dlg_comm& d, Close how) {
  switch (how) {
    case Close::Click: clickButton(d); break;
    case Close::Escape: QTest::keyClick(d.windowHandle(), Qt::Key_Escape); break;
    case Close::CloseBox: {
      QCloseEvent e;
      QCoreApplication::sendEvent(d.windowHandle(), &e);
      break;
    }
  }
}

// Presses the dialog's "OK" (with the button's click) once a job has ended, for as long as it lives.
class PressOkWhenDone {
 public:
  PressOkWhenDone() {
    QObject::connect(&timer_, &QTimer::timeout, [] {
      auto& d = velkor::dlgComm();
      if (d.isVisible() && d.cmdCancel->text() == "OK" && d.cmdCancel->isEnabled()) d.cmdCancel->click();
    });
    timer_.start(5);
  }

 private:
  QTimer timer_;
};

// Watches the dialog from the event loop once started: presses "Abbruch" when the job has run for
// `cancelAfterMs` with "Beginne Kommunikation ..." on screen (0: the first time it lets events
// through), then
// closes the dialog `how` once its button says "OK". A dialog still up `giveUpMs` after that is
// hidden, so that its modal loop ends and the test reports it.
class CancelThenClose {
 public:
  CancelThenClose(Close how, int cancelAfterMs, int giveUpMs = 2000)
      : how_(how), cancelAfterMs_(cancelAfterMs), giveUpMs_(giveUpMs) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { step(); });
    timer_.start(0);  // looks at every pass of the event loop: a job may let events through once only
  }
  bool cancelled() const { return cancelled_; }
  bool closeTried() const { return closeTried_; }
  // The dialog went away by the user's hand, not the watch's.
  bool closedByUser() const { return closeTried_ && !hiddenByWatch_; }
  QString statusAtOk() const { return statusAtOk_; }
  bool buttonEnabledAtOk() const { return enabledAtOk_; }

 private:
  void step() {
    auto& d = velkor::dlgComm();
    if (!cancelled_ && !(d.isVisible() && d.cmdCancel->text() == "OK")) {
      const bool starting = d.isVisible() && velkor::exchange::busy() &&
                            d.lblCommStatus->text() == "Beginne Kommunikation ..." && d.cmdCancel->text() == "Abbruch";
      if (!starting) {
        waiting_.invalidate();
        return;
      }
      if (!waiting_.isValid()) waiting_.start();
      if (waiting_.elapsed() < cancelAfterMs_) return;
      clickButton(d);
      cancelled_ = true;
      timer_.setInterval(10);
      return;
    }
    if (!closeTried_) {
      if (!d.isVisible() || d.cmdCancel->text() != "OK") return;
      statusAtOk_ = d.lblCommStatus->text();
      enabledAtOk_ = d.cmdCancel->isEnabled();
      closeTried_ = true;
      close(d, how_);
      since_.start();
      return;
    }
    if (d.isVisible() && since_.elapsed() > giveUpMs_) {
      hiddenByWatch_ = true;
      d.hide();
    }
    if (!d.isVisible()) timer_.stop();
  }

  Close how_;
  int cancelAfterMs_, giveUpMs_;
  QTimer timer_;
  QElapsedTimer waiting_, since_;
  bool cancelled_ = false, closeTried_ = false, hiddenByWatch_ = false, enabledAtOk_ = false;
  QString statusAtOk_;
};

}  // namespace commdialog
