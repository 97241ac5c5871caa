#pragma once
// A simulated station of one family on COM2 of Comm1, the virtual clock, and what the station code
// shows and tells recorded (status line, caption, progress, messages, beeps, the option the status
// test found); the status test runs as the progress dialog's job 1 does, without the dialog.
#include <gtest/gtest.h>

#include <QObject>
#include <memory>
#include <ostream>

#include "state/MainState.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "station/Exchange.h"
#include "station/Link.h"
#include "station/Progress.h"
#include "station/StationOps.h"
#include "tests/sim/FakePort.h"
#include "tests/station/RunJob.h"
#include "tests/station/ShownLog.h"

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
    shown.onBeep = [this] { ++beeps; };
    velkor::setCommStatus("");
  }
  void TearDown() override {
    link.reset();
    shown.onBeep = nullptr;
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
  // The status line of the progress dialog.
  QString label() const { return shown.statusText; }

  // Runs job `job` as the progress dialog would (the window that asked is jobOwner). True when it
  // ended waiting for the user's "OK", false when it hid the dialog (a cancel).
  bool runJob(velkor::CommJob job, std::function<void()> work) {
    shown.captionText.clear();  // the caption an earlier job left is no end of this one
    const int hiddenBefore = shown.hidden;
    stationtest::runJob(jobOwner, job, std::move(work));
    EXPECT_EQ(velkor::exchange::queued(), 0);
    const bool ok = shown.captionText == "OK", hid = shown.hidden > hiddenBefore;
    EXPECT_NE(ok, hid) << "a job ends either with \"OK\" or hidden";
    return ok;
  }
  // The status test as the options dialog starts it.
  bool runTestJob() { return runJob(velkor::JobTest, velkor::TestComm); }

  pump::VirtualClock clock;
  ShownLog shown;
  QObject jobOwner;  // stands for the progress dialog, whose exchange the job is
  std::shared_ptr<Sim> station;
  std::unique_ptr<::sim::SimLink> link;
  int beeps = 0;
};
