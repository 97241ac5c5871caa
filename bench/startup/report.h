#pragma once
// What both measured programs print when their window has painted: the time since main() began,
// the wall clock (so the script can count from the moment it started the process) and the peak
// resident memory of the process.
#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
#include <thread>

#include "bench/BenchCli.h"

inline QElapsedTimer& sinceMain() {
  static QElapsedTimer t;
  return t;
}

inline void reportFirstPaint(const char* what) {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  benchcli::cfprintf(stdout, "%s first_paint_ms=%.1f paint_at_ns=%lld max_rss_kb=%ld\n", what,
                     sinceMain().nsecsElapsed() / 1e6, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                     ru.ru_maxrss);
  std::fflush(stdout);
}

// A window that never paints would hold the script up for good: the process ends itself with
// status 1 after a minute (VELKOR_BENCH_PAINT_LIMIT_S seconds, for runs under valgrind), and the
// script finds no first paint. The thread costs both measured programs the same.
inline void endUnpaintedInTime() {
  int seconds = 60;
  if (const char* s = std::getenv("VELKOR_BENCH_PAINT_LIMIT_S"))
    if (const int given = std::atoi(s); given > 0) seconds = given;
  std::thread([seconds] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::fprintf(stderr, "no first paint within %d s\n", seconds);
    std::_Exit(1);
  }).detach();
}
