#pragma once
// Process CPU time against wall time over a stretch of a test. A wait that spins shows CPU close
// to the wall time; tests compare the two with a generous bound (CPU below half the wall time),
// never with a wall-clock limit.
#include <chrono>
#include <cstdint>

#include <sys/resource.h>

namespace testsupport {

class CpuMeter {
 public:
  CpuMeter() { restart(); }
  void restart() {
    cpu0_ = processCpuUs();
    wall0_ = std::chrono::steady_clock::now();
  }
  double cpuMs() const { return double(processCpuUs() - cpu0_) / 1000.0; }
  double wallMs() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0_).count();
  }

  // User and system time of the whole process, in microseconds.
  static int64_t processCpuUs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return int64_t(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
  }

 private:
  int64_t cpu0_ = 0;
  std::chrono::steady_clock::time_point wall0_;
};

}  // namespace testsupport
