#include "station/Wait.h"

#include "state/MainState.h"
#include "platform/serial.h"
#include "station/Exchange.h"
#include "station/LinkSettings.h"
#include "station/mx10.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace velkor {

namespace {
CanMsg g_lastCanReply{};
constexpr pump::Ms kMaxPollMs = 25;
constexpr std::chrono::microseconds kLookWithoutPauseFor{500};
constexpr std::chrono::milliseconds kLookInEventLoopAfter{8};
constexpr int kMaxMessagesPerLook = 256;
constexpr int kMaxMessagesDropped = 10000;
}

CanMsg& lastCanReply() { return g_lastCanReply; }

bool isSerialType(int t) { return t >= 1 && t <= 10; }

bool linkLost() { return isSerialType(linkType()) && serial::Comm1().Lost(); }

namespace {
int64_t g_pausedNs = 0;
}

int64_t pausedNs() { return g_pausedNs; }

void DelayMsec(int32_t ms) {
  auto& s = state();
  exchange::noteStationWait("pause");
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

void DelayUnlessCancelled(int16_t n) {
  if (n < 0 || linkLost()) return;
  exchange::noteStationWait("pause");
  const pump::Ms ms = n == 0 ? 100 : pump::Ms(n) * 1000;
  const auto t0 = std::chrono::steady_clock::now();
  pump::clock().runUntil(pump::now() + ms, [] { return exchange::comBreak(); }, 0);
  g_pausedNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
}

pump::Ms wholeSecondDeadline(int seconds) {
  // Clock readings in whole seconds: the wait ends once the difference of the two readings exceeds
  // the time-out, so a time-out of n seconds waits more than n and at most n + 1 seconds (a
  // station that answers at the n-th second still counts).
  const pump::Ms startSec = pump::now() / 1000;
  return (startSec + std::max(seconds, 0) + 1) * 1000;
}

void WaitForData(int32_t n) { WaitForData(n, state().comTimeout); }

void WaitForData(int32_t n, int timeoutSec) {
  exchange::noteStationWait("wait for the station");
  const pump::Ms deadline = wholeSecondDeadline(timeoutSec);
  g_lastCanReply.ID = 0;
  auto& clock = pump::clock();
  if (isSerialType(linkType())) {
    // Asleep in the event loop: the read notifier wakes the wait when bytes come, the cancel
    // button with its click; a port closed under it (its device gone) never brings any bytes,
    // so the wait ends then too. The event loop runs at least once, so every wait pumps.
    auto& port = serial::Comm1();
    clock.runUntil(deadline, [&] {
      const int waiting = port.BufferedCount();
      return exchange::comBreak() || !port.PortOpen() || waiting >= n;
    }, 0);
    return;
  } else if (n != 0) {  // 0: no request went out, so no reply can come
    // The driver library fills its queue from its own thread and signals nothing, so the wait
    // looks. A reply usually comes within 0.05 to 0.5 ms of the request: for the first half
    // millisecond the wait looks without pausing, then at intervals of about an eighth of the time
    // waited so far, first with short sleeps (the event loop's timers wake in whole milliseconds),
    // from 8 ms on in the event loop, up to 25 ms apart. A prompt reply is seen at once, a slow
    // one about an eighth later than it came, and a silent station costs a few dozen wake-ups a
    // second, not a busy core.
    const pump::Ms start = clock.now();
    bool done = false;
    auto poll = [&] {
      CanMsg m{};
      // Take what has queued up since the last look (bounded, so a flood cannot hold the wait).
      for (int i = 0; i < kMaxMessagesPerLook && !done && CanRead(m) == 0; ++i) {
        if (mx10::isReplyTo(static_cast<uint32_t>(n), m.ID)) {
          g_lastCanReply = m;
          done = true;
        }
      }
      return exchange::comBreak() || done;
    };
    // The first milliseconds are measured on the steady clock, not the clock in force: a test's
    // virtual clock stands still while nothing waits in it.
    const auto t0 = std::chrono::steady_clock::now();
    for (;;) {
      if (poll() || clock.now() >= deadline) break;
      const auto waited = std::chrono::steady_clock::now() - t0;
      if (waited >= kLookInEventLoopAfter) break;
      if (waited >= kLookWithoutPauseFor) std::this_thread::sleep_for(waited / 8);
    }
    while (!done && !exchange::comBreak() && clock.now() < deadline) {
      const pump::Ms interval = std::clamp<pump::Ms>((clock.now() - start) / 8, 1, kMaxPollMs);
      clock.runUntil(std::min(deadline, clock.now() + interval), [&] { return exchange::comBreak(); }, interval);
      poll();
    }
  }
  pump::doEvents();
}

int32_t getBufferCount() {
  if (isSerialType(linkType())) return serial::Comm1().InBufferCount();
  return static_cast<int32_t>(g_lastCanReply.ID);
}

void ClearMX10Input() {
  // Bounded, so a station that floods the bus cannot hold the program here.
  CanMsg scratch{};
  for (int i = 0; i < kMaxMessagesDropped && CanRead(scratch) == 0; ++i) {
  }
}

}  // namespace velkor
