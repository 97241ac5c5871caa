#pragma once
// What a simulator saw, for tests to look at: written by the reader thread, read and waited on
// by the test thread. Shared by the simulated MX10 and the simulated CAN adapter.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace sim {

template <class Event>
class EventLog {
 public:
  using Pred = std::function<bool(const std::vector<Event>&)>;

  std::vector<Event> events() const {
    std::lock_guard g(lock_);
    return events_;
  }

  void clear() {
    std::lock_guard g(lock_);
    events_.clear();
  }

  size_t count(typename Event::Kind kind) const {
    std::lock_guard g(lock_);
    size_t n = 0;
    for (const auto& e : events_) n += e.kind == kind;
    return n;
  }

  // Waits until pred(events) holds or the time passes.
  bool waitFor(const Pred& pred, std::chrono::milliseconds within) const {
    // The predicate runs on a copy without the lock held, so it may call the simulator.
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
      std::vector<Event> snapshot;
      uint64_t seen;
      {
        std::lock_guard g(lock_);
        snapshot = events_;
        seen = generation_;
      }
      if (pred(snapshot)) return true;
      std::unique_lock lk(lock_);
      if (!changed_.wait_until(lk, until, [&] { return generation_ != seen; })) return false;
    }
  }

  void add(Event e) {
    {
      std::lock_guard g(lock_);
      ++generation_;
      events_.push_back(std::move(e));
    }
    changed_.notify_all();
  }

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  uint64_t generation_ = 0;  // counts added events
  std::vector<Event> events_;
};

}  // namespace sim
