#pragma once
// Access (Jet 3 and Jet 4) files. A Jet file is only ever read, and never inside the program:
// libmdb can crash on a damaged file or grow its memory without end, so a separate reader
// process (velkor-mdbread, in the program folder) reads the file under limits on memory, CPU
// time and wall time and writes a copy of its tables into a private SQLite file. The program
// checks that copy (Snapshot) and works on it; a reader that crashes, hits a limit or leaves
// an inconsistent copy makes the file "damaged", and nothing else changes.
//
// Values: text and memo as text (decoded by libmdb: Jet 3 from windows-1252, Jet 4 from
// UTF-16), numbers as integers and doubles, currency and decimals as doubles, dates as
// date-times (the file's wall-clock time), yes/no as 0/1, binary and OLE columns as bytes.
#include "platform/dao.h"
#include "platform/dao_rows.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace jet {

enum class Version { None, Jet3, Jet4, Ace };
// The Jet version the header names; None for anything else (no libmdb needed).
Version probe(const QString& path);

struct Column {
  QString name;
  int mdbType = 0;        // libmdb's column type code
  int size = 0;           // declared width (text: characters)
  dao::FieldType type = dao::FieldType::Unknown;
};

// SQLite declared type for a Jet column (VARCHAR(n) for text, SMALLINT, BLOB, ...).
QString sqliteType(const Column& column);
// The dao field type of a libmdb column type code.
dao::FieldType fieldType(int mdbType);

// ---- the reader process ----------------------------------------------------------------------

// An Access file opened through libmdb. Used by the reader process (and by tests on sound
// files); the program itself reads Access files only through Snapshot.
class File {
 public:
  // Opens the file read-only. Throws dao::Error (3024 missing, 3343 not a Jet file, 3049 damaged).
  static std::shared_ptr<File> open(const QString& path);
  ~File();

  QString path() const;
  Version version() const;
  // The user tables (system tables left out), in catalogue order.
  QStringList tables() const;
  bool hasTable(const QString& table) const;  // case-insensitive
  // Columns of a table; throws dao::Error(3078) when there is no such table, 3049 when its
  // column definitions cannot be read.
  QList<Column> columns(const QString& table) const;
  // The rows of a table in table order (the file stays open while the source lives). A value
  // that cannot be what its column says (a date outside the calendar, a long value whose page
  // chain does not end) throws dao::Error(3049).
  std::unique_ptr<dao::RowSource> rows(const QString& table) const;
  qint64 rowCount(const QString& table) const;

  struct Impl;

 private:
  explicit File(std::unique_ptr<Impl> d);
  std::shared_ptr<Impl> d;
};

// The reader's work: every user table of the Access file `source` into the new SQLite file
// `target` (the layout Snapshot reads). Throws dao::Error.
void writeCopy(const QString& source, const QString& target);

// Exit codes of the reader process.
enum ReaderExit : int { ReaderOk = 0, ReaderUsage = 2, ReaderNotJet = 3, ReaderDamaged = 4, ReaderCannotWrite = 5 };
// The reader process: "velkor-mdbread SOURCE TARGET". Applies the limits to itself (as the
// program does before starting it), then writes the copy. Returns the exit code.
int readerMain(int argc, char** argv);

// ---- in the program --------------------------------------------------------------------------

struct Limits {
  qint64 memoryMb = 512;  // address space (under AddressSanitizer: resident memory)
  int cpuSeconds = 20;
  int wallMs = 30000;     // the program ends the reader after this long
};
// The limits the program starts the reader with (tests shorten them).
Limits& readerLimits();
// The reader program: velkor-mdbread beside the program file unless set (tests set it).
QString readerProgram();
void setReaderProgram(const QString& path);

// The wait for the reader. On the thread of the event loop, with a guard installed, the program
// waits inside its event loop, so that its windows keep answering; the guard runs that wait and
// holds meanwhile what makes the events it dispatches safe (the station link's guard). Without a
// guard, or on another thread, the wait blocks. nullptr removes the guard.
using WaitGuard = std::function<void(const std::function<void()>& wait)>;
void setReaderWaitGuard(WaitGuard guard);

// The tables of an Access file as the reader process copied them, checked for consistency.
// The copy lives in a private temporary file that goes with the object.
class Snapshot {
 public:
  // Runs the reader on `path`. Throws dao::Error: 3024 missing, 3343 not an Access file, 3049
  // damaged (the reader crashed, hit a limit or wrote an inconsistent copy), 3051 the reader
  // program cannot be started, 3059 `cancelled` (asked while the program waits in its event
  // loop) turned true: the reader has been ended.
  static std::shared_ptr<Snapshot> read(const QString& path, const std::function<bool()>& cancelled = {});
  // The checks read() makes of the reader's copy, on a copy at hand (the file stays the
  // caller's and must outlive the object). Throws dao::Error(3049) when it does not add up.
  static std::shared_ptr<Snapshot> fromCopy(const QString& sourcePath, const QString& copyPath);
  ~Snapshot();

  QString sourcePath() const;
  Version version() const;
  QStringList tables() const;                    // in catalogue order
  bool hasTable(const QString& table) const;     // case-insensitive
  QList<Column> columns(const QString& table) const;  // throws dao::Error(3078)
  std::unique_ptr<dao::RowSource> rows(const QString& table) const;
  qint64 rowCount(const QString& table) const;

  // Where the copy of a table is: the SQLite file, the table's name in it and its columns'
  // names in it (in the order of columns()), for copying with SQL.
  QString copyFile() const;
  QString copyTable(const QString& table) const;
  QStringList copyColumns(const QString& table) const;

  struct Impl;

 private:
  explicit Snapshot(std::unique_ptr<Impl> d);
  std::unique_ptr<Impl> d;
};

// A key column whose values the copy keeps where it can: rows whose value is missing, not a
// whole number of at least 1, or already taken by an earlier row get new numbers after the
// largest one, in table order.
struct KeyRenumbering {
  QString table;
  QString column;
};

// Copies every table of `source` into `target`: into a table of the same name when the target
// has one (columns matched by name, others skipped), else into a new table made from the Jet
// columns. All in one transaction. Throws dao::Error.
void copyInto(const Snapshot& source, dao::Database& target, const KeyRenumbering& renumber = {});

// A free file name beside `jetPath` for its converted copy: <name>-konvertiert.MDB, then
// <name>-konvertiert-2.MDB, ... (an existing file is never chosen).
QString convertedName(const QString& jetPath);

}  // namespace jet
