#pragma once
// The sibling program's vehicle file (KVT_LOCO.DAT): 52-byte records without gaps, integers
// little-endian, texts one byte per character in windows-1252, each ended by a NUL and filled up
// with blanks:
//   offset 0, 7 bytes   short name (its first 6 characters)
//   offset 7, 2 bytes   group (signed; 0 for none)
//   offset 9, 41 bytes  long name (its first 40 characters)
//   offset 50, 2 bytes  address (signed)
// Record 1 is the header (short name "KVTV51", the rest empty); the vehicles follow by address.
// A file whose first record does not start with "KVTV51" is not one of ours.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <optional>

namespace velkor::kvt {

constexpr int kRecordSize = 52;

struct Vehicle {
  QString shortName;
  int16_t group = 0;
  QString longName;
  int16_t address = 0;
};

// A failure while merging, told in German.
struct Error {
  QString message;
};

// Text in windows-1252, one byte per character; a character the code page lacks becomes "?".
QByteArray ansi(const QString& text);
QByteArray encodeRecord(const Vehicle& v);
QByteArray headerRecord();
bool compatible(const QByteArray& firstRecord);
int16_t addressOf(const QByteArray& record);

// The records of a file, one after the other; a shorter rest at the end is no record.
class RecordReader {
 public:
  explicit RecordReader(QIODevice& in) : in_(in) {}
  // The next record; nullopt at the end. Throws Error when the device cannot be read.
  std::optional<QByteArray> next();
  // Once next() has found the end: the bytes after the last whole record (empty for none).
  const QByteArray& rest() const { return rest_; }

 private:
  QIODevice& in_;
  QByteArray rest_;
};

// Merges the vehicles that `next` yields (ascending address) into the records of `existing`
// (nullptr: a new file) and writes the result to `out`: the header, then the file's records and
// the vehicles by address; a file record wins over a vehicle with the same address, and of
// several vehicles in a row with one address only the first is taken. Bytes of `existing` after
// its last whole record end the new file unchanged, behind every record. Returns the number of
// vehicles taken, or -1 (nothing written) when `existing` is not a vehicle file of ours. Throws
// Error when reading or writing fails.
int merge(QIODevice* existing, const std::function<bool(Vehicle&)>& next, QIODevice& out);

}  // namespace velkor::kvt
