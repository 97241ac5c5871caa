// Loaded into the sqlite3 shell (".load FILE sqlite3_extension_init"): the program's German
// collation and LIKE, so the shell sorts and compares in the replayed statements exactly as the
// program does, and
// bench_mark(), which writes the monotonic clock to stderr, so the benchmark times the statements
// between two marks inside the shell, without the start of its process.
#include <sqlite3ext.h>

#include <cstdio>
#include <ctime>

#include "platform/dao.h"

SQLITE_EXTENSION_INIT1

namespace {
void benchMark(sqlite3_context* ctx, int, sqlite3_value**) {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  std::fprintf(stderr, "mark %lld\n", static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec);
  std::fflush(stderr);
  sqlite3_result_null(ctx);
}
}  // namespace

extern "C" int sqlite3_extension_init(sqlite3* db, char**, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  dao::registerFunctions(db);
  return sqlite3_create_function_v2(db, "bench_mark", 0, SQLITE_UTF8, nullptr, benchMark, nullptr, nullptr, nullptr);
}
