#pragma once
// The locale a test runs under is the one its environment names (LC_ALL), as the program takes
// the user's: a test run meant for the German locale must not pass quietly under C because the
// locale is not installed.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velkor::test {

inline bool takeEnvironmentLocale() {
  const char* wanted = std::getenv("LC_ALL");
  if (std::setlocale(LC_ALL, "") != nullptr) return true;
  std::fprintf(stderr, "Die Locale %s ist nicht eingerichtet (bash scripts/setup.sh legt sie an).\n",
               wanted && *wanted ? wanted : "der Umgebung");
  return false;
}

}  // namespace velkor::test
