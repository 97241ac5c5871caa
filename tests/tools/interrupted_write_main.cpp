// velkor_interrupted_write <database> <statement>: begins a transaction, runs the statement with a
// page cache so small that the changed pages already go into the file, prints "bereit" and waits
// to be killed. What is left behind is what a writer killed half-way leaves: a file with part of
// the change and its hot journal. Exit code 2 for wrong arguments, 1 when the statement fails.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velkor_interrupted_write <database> <statement>\n");
    return 2;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    return 1;
  }
  const char* const statements[] = {"PRAGMA journal_mode = DELETE", "PRAGMA cache_size = 8", "BEGIN", argv[2]};
  for (const char* sql : statements) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
      return 1;
    }
  }
  std::printf("bereit\n");
  std::fflush(stdout);
  for (;;) ::pause();
}
