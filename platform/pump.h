#pragma once
// Event processing, a monotonic clock and waits that block inside the event loop (the program's
// station exchanges are synchronous on the UI thread, yet its cancel button must keep working).
// Tests swap in a VirtualClock so that a 30-second time-out takes no real time.
#include <cstdint>
#include <functional>
#include <map>

namespace pump {

using Ms = std::int64_t;

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a monotonic clock.
  virtual Ms now() const = 0;
  // Processes events until `deadline` is reached or `done()` returns true (checked after every
  // batch of events). Returns done() at the end. Never spins without sleeping. The real clock
  // also re-checks done() every few milliseconds, so a condition that another thread changes
  // (a driver's receive queue) is seen without an event.
  virtual bool runUntil(Ms deadline, const std::function<bool()>& done) = 0;
  // The same, re-checking done() every `pollMs` milliseconds between events on the real clock
  // (0: only after events and at the deadline). Each wake-up costs a little CPU, so a wait that
  // needs no re-check, or only a rare one, asks for fewer.
  virtual bool runUntil(Ms deadline, const std::function<bool()>& done, Ms /*pollMs*/) { return runUntil(deadline, done); }
  // Waits `ms` milliseconds from now, processing events; what delay() does.
  virtual void pause(Ms ms);
};

// The clock in force (the real one unless a test installed another).
Clock& clock();
// Installs a clock; nullptr goes back to the real clock.
void setClock(Clock* c);

// How many waits of this module are processing events on the stack right now (runUntil, pause,
// delay, waitFor, doEvents). Code that finds more than when it started was dispatched by a wait
// below it: the station link's guard tells its own code from a click that came in meanwhile.
int depth();

// DoEvents: processes the pending events once and returns. It does not move a virtual clock:
// a loop that polls until a time has passed must wait with waitFor, not spin on doEvents.
void doEvents();
// Monotonic milliseconds of the clock in force.
Ms now();
// Seconds as a double, from the clock in force, for time-outs counted in seconds; only
// differences are meaningful.
double seconds();
// Waits `ms` milliseconds in the event loop, waking only for events and at its end. Each wait
// keeps its own deadline: a nested wait started by an event during this one does not shorten or
// lengthen it.
void delay(Ms ms);
// Waits until `cond()` is true or `timeoutMs` has passed; returns cond() at the end.
bool waitFor(const std::function<bool()>& cond, Ms timeoutMs);

// Virtual time for tests. Time moves only while someone waits: runUntil jumps to the next
// scheduled action (or the deadline), runs it, processes events, and checks done() again.
class VirtualClock : public Clock {
 public:
  VirtualClock();   // installs itself
  ~VirtualClock() override;  // restores the previous clock
  Ms now() const override { return now_; }
  using Clock::runUntil;
  bool runUntil(Ms deadline, const std::function<bool()>& done) override;
  // Runs `action` when virtual time reaches `at` (inside some wait), in order of time then of scheduling.
  void schedule(Ms at, std::function<void()> action);
  void scheduleIn(Ms delay, std::function<void()> action) { schedule(now_ + delay, std::move(action)); }
  // Moves time forward by `ms`, running what falls due.
  void advance(Ms ms);

 private:
  void runDue();
  Ms now_ = 1'000'000;
  std::uint64_t seq_ = 0;
  std::multimap<std::pair<Ms, std::uint64_t>, std::function<void()>> queue_;
  Clock* previous_ = nullptr;
};

}  // namespace pump
