#pragma once
// What the exchange queue's tests share, with or without windows: letting the event loop run the
// queued work, an exchange that waits on the station, and a fixture that starts and ends with an
// empty queue on a virtual clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QtCore/qtestsupport_core.h>
#include <functional>

#include "platform/pump.h"
#include "state/MainState.h"
#include "station/Exchange.h"
#include "station/Wait.h"

namespace queuetest {

// Lets the event loop run the queued work until none is left, or the caller holds the link (real
// time, ten seconds at most).
inline void settle() {
  QTest::qWaitFor([] { return velkor::exchange::queued() == 0 || velkor::exchange::busy(); }, 10000);
  QCoreApplication::processEvents();
}

// An exchange that waits `ms` on the station (a pause, as the protocols' pauses do).
inline std::function<void()> waiting(QStringList& log, const QString& name, pump::Ms ms) {
  return [&log, name, ms] {
    log << name + " begins";
    velkor::DelayMsec(int32_t(ms));
    log << name + " ends";
  };
}

class QueueFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    velkor::exchange::reset();
    velkor::resetState();
  }
  void TearDown() override {
    settle();
    velkor::exchange::reset();
  }
  QStringList log;
  pump::VirtualClock clock;
};

}  // namespace queuetest
