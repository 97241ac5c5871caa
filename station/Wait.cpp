#include "station/Wait.h"

#include "state/MainState.h"
#include "platform/serial.h"

#include <algorithm>
#include <chrono>

namespace velkor {

namespace {
CanMsg g_lastCanReply;
}

CanMsg& lastCanReply() { return g_lastCanReply; }

bool isSerialType(int t) { return t >= 1 && t <= 10; }

bool linkLost() { return isSerialType(state().comType) && serial::Comm1().Lost(); }

namespace {
int64_t g_pausedNs = 0;
}

int64_t pausedNs() { return g_pausedNs; }

void DelayMsec(int32_t ms) {
  auto& s = state();
  s.timer2Expired = false;
  // With the device gone nobody is there to pause for: the exchange runs out at once.
  if (!linkLost()) {
    const auto t0 = std::chrono::steady_clock::now();
    pump::delay(std::max<int32_t>(ms, 0));
    g_pausedNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
  }
  s.timer2Expired = true;
}

void Delay(int16_t n) {
  if (n < 0) return;
  if (n == 0) {
    DelayMsec(100);
    return;
  }
  for (int i = 0; i < n; ++i) DelayMsec(1000);
}

pump::Ms wholeSecondDeadline(int seconds) {
  // The original compares clock readings in whole seconds: the wait ends once the difference
  // of the two readings exceeds the time-out.
  const pump::Ms startSec = pump::now() / 1000;
  return (startSec + std::max(seconds, 0) + 1) * 1000;
}

void WaitForData(int32_t n) {
  auto& s = state();
  const pump::Ms deadline = wholeSecondDeadline(s.comTimeout);
  g_lastCanReply.ID = 0;
  auto& clock = pump::clock();
  if (isSerialType(s.comType)) {
    // Asleep in the event loop: the read notifier wakes the wait when bytes come, the cancel
    // button with its click; a port closed under it (its device gone) never brings any bytes,
    // so the wait ends then too. The event loop runs at least once, so every wait pumps.
    auto& port = serial::Comm1();
    clock.runUntilEvent(deadline, [&] {
      const int waiting = port.BufferedCount();
      return s.comBreak || !port.PortOpen() || waiting >= n;
    });
    return;
  } else {
    // The driver library fills its queue from its own thread without an event: poll it at each
    // wake-up of the wait.
    const uint32_t want = static_cast<uint32_t>(n) >> 16;
    bool done = false;
    auto poll = [&] {
      CanMsg m;
      if (!done && CanRead(m) == 0) {
        const uint32_t hi = m.ID >> 16;
        if (hi == want + 2 || hi == want + 3) {
          g_lastCanReply = m;
          done = true;
        }
      }
      return s.comBreak || done;
    };
    while (!poll() && clock.now() < deadline)
      clock.runUntil(std::min(deadline, clock.now() + 1), [&] { return s.comBreak; });
  }
  pump::doEvents();
}

int32_t getBufferCount() {
  if (isSerialType(state().comType)) return serial::Comm1().InBufferCount();
  return static_cast<int32_t>(g_lastCanReply.ID);
}

void ClearMX10Input() {
  CanMsg scratch;
  while (CanRead(scratch) == 0) {
  }
}

}  // namespace velkor
