#include "platform/pump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <thread>

namespace pump {
namespace {

// Events of this thread can be processed: an application exists and the thread has a dispatcher.
bool canProcessEvents() {
  return QCoreApplication::instance() != nullptr && QAbstractEventDispatcher::instance() != nullptr;
}

class RealClock : public Clock {
 public:
  RealClock() { timer_.start(); }
  Ms now() const override { return timer_.elapsed(); }

  bool runUntil(Ms deadline, const std::function<bool()>& done) override {
    if (!canProcessEvents()) {
      while (!done()) {
        Ms left = deadline - now();
        if (left <= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, kPollMs)));
      }
      return done();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // The wake-up timer ends the blocking wait at the deadline; between events it also wakes
    // every kPollMs so that a condition changed by another thread (a driver's receive queue)
    // is seen without an event.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!done()) {
      Ms left = deadline - now();
      if (left <= 0) break;
      wake.start(static_cast<int>(std::min(left, kPollMs)));
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return done();
  }

  bool runUntilEvent(Ms deadline, const std::function<bool()>& done) override {
    if (!canProcessEvents()) return runUntil(deadline, done);
    if (done()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      return done();
    }
    // Only the deadline needs a timer; every other wake-up is an event that may change done().
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    for (;;) {
      const Ms left = deadline - now();
      if (left <= 0) break;
      if (!wake.isActive()) wake.start(static_cast<int>(std::min<Ms>(left, INT32_MAX)));
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
      if (done()) return true;
    }
    return done();
  }

 private:
  static constexpr Ms kPollMs = 5;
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

void doEvents() {
  if (canProcessEvents()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

Ms now() { return clock().now(); }

double seconds() { return static_cast<double>(now()) / 1000.0; }

void delay(Ms ms) {
  Clock& c = clock();
  c.runUntilEvent(c.now() + std::max<Ms>(ms, 0), [] { return false; });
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
