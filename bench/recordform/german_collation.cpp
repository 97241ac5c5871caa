// The program's German collation as an extension of the sqlite3 shell, so the shell sorts the
// recorded statements exactly as the program does (".load FILE sqlite3_extension_init").
#include <sqlite3ext.h>

#include "platform/dao.h"

SQLITE_EXTENSION_INIT1

extern "C" int sqlite3_extension_init(sqlite3* db, char**, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  return sqlite3_create_collation_v2(db, dao::kGermanCollation, SQLITE_UTF8, nullptr, dao::germanCompare, nullptr);
}
