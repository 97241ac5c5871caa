#pragma once
// Files that printing and the exports write in place of an existing one. A QSaveFile writes a
// temporary file of a name of its own beside the file and renames it over the file when it is
// complete (through a symbolic link: over the link's target), so a failure leaves the old file as
// it was and nothing half-written behind.
#include <QSaveFile>

namespace printer {

enum class Opened { Yes, WriteProtected, Failed };

// Opens `file` for writing. An existing file without any write permission counts as
// write-protected even for a user whose rights would let the file be replaced anyway.
Opened openReplacement(QSaveFile& file);

// Puts the written file in its place. False when any of it could not be written (a full disk, the
// file-size limit): the file then stays as it was and the new one is gone. (QSaveFile::commit on
// its own misses a write that fails while the file's buffer is flushed on closing.)
bool commitReplacement(QSaveFile& file);

// From the first call on, a write past the file-size limit (ulimit -f) fails like a full disk
// instead of ending the process with SIGXFSZ; programs it starts keep the signal's default action.
// The program calls it first thing at its start (the database writes too); the file writers here
// call it as well, for whatever process runs them.
void writeErrorsAtFileSizeLimit();

}  // namespace printer
