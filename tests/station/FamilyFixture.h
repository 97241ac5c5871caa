#pragma once
// A simulated station of one family on COM2 of Comm1, the virtual clock, recorded message boxes
// and counted beeps; the status test as job 1 of the progress dialog.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <ostream>

#include "state/MainState.h"
#include "platform/msgbox.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "station/Exchange.h"
#include "station/Link.h"
#include "station/StationOps.h"
#include "comm/dlg_comm.h"
#include "tests/sim/FakePort.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

template <class Sim>
class FamilyFixture : public ::testing::Test {
 protected:
  // Station type of the link and the simulated station (made by the test's SetUp).
  void use(int comType, std::shared_ptr<Sim> sim) {
    velkor::resetState();
    velkor::exchange::clearCancel();
    auto& s = velkor::state();
    s.comType = static_cast<int16_t>(comType);
    s.comPort = 2;
    s.comTimeout = 2;
    s.comDelay = false;
    s.comDo = velkor::JobWriteProg;
    link.reset();  // one link at a time: the old one takes its port with it
    station = std::move(sim);
    link = std::make_unique<::sim::SimLink>(station, 2);
    msgbox::setBeepHook([this] { ++beeps; });
    velkor::dlgComm();
    velkor::setCommStatus("");
  }
  void TearDown() override {
    link.reset();
    msgbox::setBeepHook({});
    velkor::setDecoderProgModeSource({});
  }
  // Opens the link as a read or write run does and forgets what the opening sent.
  void open() {
    ASSERT_EQ(velkor::initComm(true), "");
    pump::delay(50);
    link->clearWritten();
  }
  // Runs `action` when virtual time reaches now + ms (inside a wait of the code under test).
  void at(pump::Ms ms, std::function<void()> action) { clock.scheduleIn(ms, std::move(action)); }
  // Cancels as the dialog's button does, `ms` from now.
  void cancelAt(pump::Ms ms) {
    at(ms, [] { velkor::exchange::requestCancel(); });
  }
  pump::Ms elapsedSince(pump::Ms t0) const { return clock.now() - t0; }
  QString label() const { return velkor::dlgComm().lblCommStatus->text(); }

  // The status test as the options dialog starts it; presses OK once the job has ended.
  void runTestJob() {
    auto& dlg = velkor::dlgComm();
    velkor::state().comDo = velkor::JobTest;
    dlg.cmdCancel->setText("Abbruch");  // the caption an earlier test left is no end of this one
    QTimer press;
    press.setInterval(5);
    QObject::connect(&press, &QTimer::timeout, [&] {
      if (dlg.cmdCancel->text() == "OK" && dlg.cmdCancel->isEnabled()) dlg.cmdCancel->click();
    });
    press.start();
    dlg.exec();
  }

  pump::VirtualClock clock;
  msgbox::Recorder boxes;
  std::shared_ptr<Sim> station;
  std::unique_ptr<::sim::SimLink> link;
  int beeps = 0;
};
