#pragma once
// What both measured programs print when their window has painted: the time since main() began,
// the wall clock (so the script can count from the moment it started the process) and the peak
// resident memory of the process.
#include <QElapsedTimer>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

inline QElapsedTimer& sinceMain() {
  static QElapsedTimer t;
  return t;
}

inline void reportFirstPaint(const char* what) {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::printf("%s first_paint_ms=%.1f paint_at_ns=%lld max_rss_kb=%ld\n", what, sinceMain().nsecsElapsed() / 1e6,
              static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, ru.ru_maxrss);
  std::fflush(stdout);
}
