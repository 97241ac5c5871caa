// Runs every file of the given folders once through the fuzz target's entry point, so the seeds
// and the inputs that once crashed are part of the normal test run.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  // The program reads these inputs under the user's locale, which Qt takes from the environment.
  if (std::setlocale(LC_ALL, "") == nullptr) {
    std::fprintf(stderr, "Die Locale der Umgebung ist nicht eingerichtet (bash scripts/setup.sh legt sie an).\n");
    return 1;
  }
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    if (!std::filesystem::is_directory(argv[i], ec)) continue;
    for (const auto& e : std::filesystem::recursive_directory_iterator(argv[i])) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++files;
    }
  }
  std::printf("%d inputs replayed\n", files);
  return 0;
}
