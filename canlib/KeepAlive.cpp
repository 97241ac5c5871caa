#include "canlib/KeepAlive.h"

namespace tarvox {

KeepAliveTimer::KeepAliveTimer(std::chrono::milliseconds interval, std::function<void()> callback)
    : interval_(interval), callback_(std::move(callback)), thread_([this] { run(); }) {}

KeepAliveTimer::~KeepAliveTimer() {
  {
    std::lock_guard g(lock_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void KeepAliveTimer::start() {
  bool wake;
  {
    std::lock_guard g(lock_);
    // Moving the deadline later needs no wake-up: a thread waiting for the old deadline sees
    // the new one when it wakes. Only a thread waiting without a deadline has to be told.
    // This keeps every write (stop, write, start) from waking the timer thread.
    wake = idle_;
    armed_ = true;
    due_ = std::chrono::steady_clock::now() + interval_;
  }
  if (wake) changed_.notify_all();
}

void KeepAliveTimer::stop() {
  std::unique_lock lk(lock_);
  armed_ = false;
  changed_.wait(lk, [this] { return !inCallback_; });
}

bool KeepAliveTimer::isRunning() {
  std::lock_guard g(lock_);
  return armed_;
}

void KeepAliveTimer::run() {
  std::unique_lock lk(lock_);
  while (!quit_) {
    if (!armed_) {
      idle_ = true;
      changed_.wait(lk, [this] { return quit_ || armed_; });
      idle_ = false;
      continue;
    }
    const auto due = due_;
    const auto now = std::chrono::steady_clock::now();
    if (now < due) {
      changed_.wait_until(lk, due);
      continue;  // re-check: stopped, restarted or due
    }
    due_ = due + interval_;
    if (due_ < now) due_ = now + interval_;  // woke late: no burst of catch-up shots
    inCallback_ = true;
    lk.unlock();
    callback_();
    lk.lock();
    inCallback_ = false;
    changed_.notify_all();
  }
}

}  // namespace tarvox
