#pragma once
// What every benchmark's command line, waits and last line share, on the standard library alone
// (the CAN library's benchmark has no Qt): numbers and names from the command line or a usage
// line, waits that end, and the verdicts and exit status of bench/README.md.
#include <locale.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace benchcli {

// fprintf with "." as the decimal point whatever the locale. The program's code in a benchmark
// runs under the user's locale, which Qt sets from the environment (de_DE: 1,39), and so would
// every printf of the process; this changes the calling thread's locale for the one call only.
[[gnu::format(printf, 2, 3)]] inline int cfprintf(FILE* out, const char* format, ...) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  const locale_t before = uselocale(c);
  va_list args;
  va_start(args, format);
  const int n = std::vfprintf(out, format, args);
  va_end(args);
  uselocale(before);
  return n;
}

// The benchmark's command line in the form of a usage line, set first thing in main().
inline std::string& usageLine() {
  static std::string line;
  return line;
}

// A wrong command line: what is wrong, the usage line, exit status 2. Nothing was run.
[[noreturn]] inline void usage(const std::string& what = {}) {
  std::fflush(stdout);
  if (!what.empty()) std::fprintf(stderr, "%s\n", what.c_str());
  std::fprintf(stderr, "usage: %s\n", usageLine().c_str());
  std::exit(2);
}

// Between `least` and `most` arguments after the program's name, none of them blank, or the command
// line is wrong.
inline void arguments(int argc, char** argv, int least, int most) {
  if (argc - 1 < least) usage("too few arguments");
  if (argc - 1 > most) usage("too many arguments");
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).find_first_not_of(" \t\n\v\f\r") == std::string::npos)
      usage("argument " + std::to_string(i) + " is empty");
}

// The most any count of a command line may be: nine digits, as the scripts' checks take.
inline constexpr long kMostCount = 999999999;

// `text`, the argument `name`, as a whole number of at least `least`; anything else (letters, a
// sign alone, trailing characters, more than nine digits) is a wrong command line.
inline int number(const char* text, const char* name, int least) {
  char* end = nullptr;
  errno = 0;
  const long v = text ? std::strtol(text, &end, 10) : 0;
  if (!text || end == text || *end != '\0' || errno != 0 || v < least || v > kMostCount)
    usage(std::string(name) + " wants a whole number from " + std::to_string(least) + " to " +
          std::to_string(kMostCount) + " (at most nine digits), not '" + (text ? text : "") + "'");
  return int(v);
}

// The number at argv[i] when the command line goes that far, otherwise `fallback`.
inline int numberAt(int argc, char** argv, int i, const char* name, int least, int fallback) {
  return i < argc ? number(argv[i], name, least) : fallback;
}

// `text` must be one of `names`; the argument `name` otherwise makes the command line wrong.
inline void oneOf(const std::string& text, const std::vector<std::string>& names, const char* name) {
  std::string list;
  for (const std::string& n : names) {
    if (text == n) return;
    list += list.empty() ? n : std::string(", ") + n;
  }
  usage(std::string("unknown ") + name + " '" + text + "' (one of " + list + ")");
}

// Polls `ready` without a pause until it holds or `limit` has passed (the answers timed come
// within microseconds); false when the time ran out. Code with an event loop waits with
// pump::waitFor.
template <class Ready>
bool waitUntil(std::chrono::milliseconds limit, Ready&& ready) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!ready())
    if (std::chrono::steady_clock::now() >= until) return false;
  return true;
}

// A row's verdict: no row is called met once a check of the run has failed.
inline const char* verdict(bool checksOk, bool met) {
  return !checksOk ? "not judged, a check FAILED" : met ? "met" : "MISSED";
}

// The run's last line and its exit status: 1 a check failed, 3 a goal missed, 0 every goal met.
inline int finish(bool checksOk, bool met) {
  std::printf("%s\n", !checksOk ? "a result check FAILED" : met ? "every goal met" : "a goal was MISSED");
  std::fflush(stdout);
  return !checksOk ? 1 : met ? 0 : 3;
}

// Nothing could be measured (a simulator, port, file or peer missing): the reason, and the last
// line saying so, exit status 1 without claiming a failed check.
[[noreturn]] inline void cannotRun(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::printf("the run could not be made\n");
  std::fflush(stdout);
  std::exit(1);
}

}  // namespace benchcli
