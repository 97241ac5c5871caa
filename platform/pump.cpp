#include "platform/pump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace pump {
namespace {

// Events of this thread can be processed: an application exists and the thread has a dispatcher.
int g_depth = 0;

// Counts a wait that processes events for as long as it lives.
struct Processing {
  Processing() { ++g_depth; }
  ~Processing() { --g_depth; }
  Processing(const Processing&) = delete;
  Processing& operator=(const Processing&) = delete;
};

bool canProcessEvents() {
  return QCoreApplication::instance() != nullptr && QAbstractEventDispatcher::instance() != nullptr;
}

class RealClock : public Clock {
 public:
  RealClock() { timer_.start(); }
  Ms now() const override { return timer_.elapsed(); }

  bool runUntil(Ms deadline, const std::function<bool()>& done) override { return runUntil(deadline, done, kPollMs); }
  bool runUntil(Ms deadline, const std::function<bool()>& done, Ms pollMs) override {
    return runUntilNs(deadline * 1'000'000, done, pollMs);
  }
  // A pause measured from this very moment, not from the last whole millisecond.
  void pause(Ms ms) override { runUntilNs(timer_.nsecsElapsed() + std::max<Ms>(ms, 0) * 1'000'000, [] { return false; }, 0); }

 private:
  bool runUntilNs(qint64 deadlineNs, const std::function<bool()>& done, Ms pollMs) {
    const Processing counted;
    const Ms step = pollMs > 0 ? pollMs : std::numeric_limits<int>::max();
    if (!canProcessEvents()) {
      for (qint64 left; !done() && (left = deadlineNs - timer_.nsecsElapsed()) > 0;)
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<qint64>(left, step * 1'000'000)));
      return done();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // The wake-up timer ends the blocking wait at the deadline; between events it also wakes
    // every pollMs so that a condition changed by another thread (a driver's receive queue)
    // is seen without an event. The event loop rounds its timers up to whole milliseconds, so
    // it is asked to wake a little early and the last stretch is slept out: a wait ends on
    // time, not up to a millisecond late.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!done()) {
      const qint64 left = deadlineNs - timer_.nsecsElapsed();
      if (left <= 0) break;
      if (left <= kLastStretchNs) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(left));
        continue;
      }
      wake.start(static_cast<int>(std::min<qint64>((left - kLastStretchNs) / 1'000'000 + 1, step)));
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return done();
  }

  static constexpr Ms kPollMs = 5;
  static constexpr qint64 kLastStretchNs = 1'500'000;
  QElapsedTimer timer_;
};

RealClock& realClock() {
  static RealClock c;
  return c;
}

Clock* installed = nullptr;

}  // namespace

Clock& clock() { return installed ? *installed : realClock(); }

void setClock(Clock* c) { installed = c; }

int depth() { return g_depth; }

void doEvents() {
  const Processing counted;
  if (canProcessEvents()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

Ms now() { return clock().now(); }

double seconds() { return static_cast<double>(now()) / 1000.0; }

void delay(Ms ms) { clock().pause(ms); }

void Clock::pause(Ms ms) {
  // Nothing to re-check: only the deadline (or an event) wakes the wait.
  runUntil(now() + std::max<Ms>(ms, 0), [] { return false; }, 0);
}

bool waitFor(const std::function<bool()>& cond, Ms timeoutMs) {
  Clock& c = clock();
  return c.runUntil(c.now() + std::max<Ms>(timeoutMs, 0), cond);
}

VirtualClock::VirtualClock() : previous_(installed) { setClock(this); }

VirtualClock::~VirtualClock() {
  if (installed == this) setClock(previous_);
}

void VirtualClock::schedule(Ms at, std::function<void()> action) {
  queue_.emplace(std::make_pair(at, seq_++), std::move(action));
}

bool VirtualClock::runUntil(Ms deadline, const std::function<bool()>& done) {
  const Processing counted;
  for (;;) {
    doEvents();
    if (done()) return true;
    // Time jumps to the earliest action that falls due by the deadline; it never goes back.
    if (!queue_.empty() && queue_.begin()->first.first <= std::max(deadline, now_)) {
      now_ = std::max(now_, queue_.begin()->first.first);
      runDue();
      continue;
    }
    if (now_ >= deadline) return done();
    now_ = deadline;
  }
}

void VirtualClock::advance(Ms ms) {
  runUntil(now_ + std::max<Ms>(ms, 0), [] { return false; });
}

void VirtualClock::runDue() {
  while (!queue_.empty() && queue_.begin()->first.first <= now_) {
    auto it = queue_.begin();
    std::function<void()> action = std::move(it->second);
    queue_.erase(it);
    action();  // may wait itself: a nested runUntil moves time on
  }
}

}  // namespace pump
