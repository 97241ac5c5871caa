#pragma once
// A simulated MX1 (text protocol) on COM2 of Comm1, the virtual clock, recorded messages and
// counted beeps: the program's station code runs as it does for the user, without waiting and
// without windows.
#include <gtest/gtest.h>

#include <memory>

#include "state/MainState.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "station/Exchange.h"
#include "station/Link.h"
#include "tests/sim/FakePort.h"
#include "tests/sim/mx1text_sim.h"
#include "tests/station/ShownLog.h"

class StationFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    velkor::resetState();
    velkor::exchange::clearCancel();
    auto& s = velkor::state();
    s.comType = velkor::MX1;
    s.comPort = 2;
    s.comTimeout = 5;
    s.comDelay = false;
    station = std::make_shared<sim::Mx1TextStation>();
    link = std::make_unique<sim::SimLink>(station, 2);
    boxes.onBeep = [this] { ++beeps; };
  }
  void TearDown() override {
    link.reset();
    boxes.onBeep = nullptr;
  }
  // Opens the link and forgets what the opening wrote.
  void open() {
    ASSERT_EQ(velkor::initComm(false), "");
    pump::delay(50);
    station->commands.clear();
    link->clearWritten();
  }
  // Runs `action` when virtual time reaches now + ms (inside a wait of the code under test).
  void at(pump::Ms ms, std::function<void()> action) { clock.scheduleIn(ms, std::move(action)); }
  pump::Ms elapsedSince(pump::Ms t0) const { return clock.now() - t0; }

  pump::VirtualClock clock;
  ShownLog boxes;
  std::shared_ptr<sim::Mx1TextStation> station;
  std::unique_ptr<sim::SimLink> link;
  int beeps = 0;
};
