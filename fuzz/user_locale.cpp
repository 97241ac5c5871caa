// Linked into every libFuzzer program: libFuzzer's own main() leaves the C locale in place, but
// the program runs under the user's locale (Qt takes it from the environment at start), and so
// do the replays (replay_main.cpp). The fuzzed code runs under it from the first input on.
#include <clocale>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::setlocale(LC_ALL, "") == nullptr) {
    std::fprintf(stderr, "Die Locale der Umgebung ist nicht eingerichtet (bash scripts/setup.sh legt sie an).\n");
    std::exit(1);
  }
  return 0;
}
