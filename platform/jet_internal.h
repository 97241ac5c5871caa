#pragma once
// Shared by the reader process and the program: the layout of the copy the reader writes, and
// the limits it runs under.
#include <QString>

#include "platform/jet.h"

namespace jet {

// Column type codes of the file format.
enum ColumnType : int {
  colBool = 1, colByte = 2, colInt = 3, colLongInt = 4, colMoney = 5, colFloat = 6, colDouble = 7, colDateTime = 8,
  colBinary = 9, colText = 10, colOle = 11, colMemo = 12, colRepId = 15, colNumeric = 16, colComplex = 18,
};

namespace copy {
// The copy keeps the file's own names only as data: its tables are t0, t1, ... with columns
// c0, c1, ..., so no name from the file ever becomes part of a statement.
inline const char* const kInfoTable = "CREATE TABLE jet_info (version INTEGER, tables INTEGER, complete INTEGER)";
inline const char* const kTablesTable = "CREATE TABLE jet_tables (idx INTEGER PRIMARY KEY, name TEXT NOT NULL, rows INTEGER NOT NULL)";
inline const char* const kColumnsTable =
    "CREATE TABLE jet_columns (tbl INTEGER, idx INTEGER, name TEXT NOT NULL, mdb_type INTEGER, size INTEGER,"
    " PRIMARY KEY (tbl, idx))";
inline QString tableName(int i) { return QStringLiteral("t%1").arg(i); }
inline QString columnName(int i) { return QStringLiteral("c%1").arg(i); }
}  // namespace copy

// Lowers this process's limits to `limits` (never raises one): address space, CPU time, file
// size (from the size of the file read), no core file. Only async-signal-safe calls, so it may
// run between fork and exec. Under AddressSanitizer the address space stays open (its shadow
// memory needs it); the program limits the reader's resident memory through the sanitizer.
void applyLimits(const Limits& limits, qint64 sourceBytes);

}  // namespace jet
