#pragma once
// A restartable periodic timer on its own thread: fires `interval` after start() and then every
// `interval` until stop(). stop() waits for a callback that is running. Sleeps while idle.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tarvox {

class KeepAliveTimer {
 public:
  KeepAliveTimer(std::chrono::milliseconds interval, std::function<void()> callback);
  ~KeepAliveTimer();
  KeepAliveTimer(const KeepAliveTimer&) = delete;
  KeepAliveTimer& operator=(const KeepAliveTimer&) = delete;

  void start();  // (re)arms: first shot one interval from now
  void stop();   // disarms; returns once no callback runs
  bool isRunning();

 private:
  void run();
  const std::chrono::milliseconds interval_;
  const std::function<void()> callback_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool armed_ = false;
  bool inCallback_ = false;
  bool idle_ = false;  // the thread waits without a deadline
  bool quit_ = false;
  std::chrono::steady_clock::time_point due_;
  std::thread thread_;
};

}  // namespace tarvox
