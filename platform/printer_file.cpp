// Replacing files: write-protection, and the file-size limit as a write error.
#include "platform/printer_file.h"

#include <QFileInfo>
#include <csignal>
#include <unistd.h>

namespace printer {

void writeErrorsAtFileSizeLimit() {
  // The signal is process-wide; once ignored, the write that crosses the limit returns EFBIG.
  static const bool ignored = [] { return std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR; }();
  (void)ignored;
}

Opened openReplacement(QSaveFile& file) {
  writeErrorsAtFileSizeLimit();
  const QFileInfo existing(file.fileName());  // through a link: its target
  if (existing.exists() && !existing.isDir()) {
    constexpr QFile::Permissions anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (!existing.isWritable() || !(existing.permissions() & anyWrite)) return Opened::WriteProtected;
  }
  return file.open(QIODevice::WriteOnly) ? Opened::Yes : Opened::Failed;
}

bool commitReplacement(QSaveFile& file) {
  if (!file.flush() || ::fsync(file.handle()) != 0) {
    file.cancelWriting();
    file.commit();  // after the cancel: removes the new file
    return false;
  }
  return file.commit();
}

}  // namespace printer
