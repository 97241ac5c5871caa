// Replacing files: write-protection, and the file-size limit as a write error.
#include "platform/printer_file.h"

#include <QFileInfo>
#include <csignal>
#include <unistd.h>

namespace printer {

namespace {
void fileSizeLimitMet(int) {}
}  // namespace

void writeErrorsAtFileSizeLimit() {
  // Caught, not ignored: the write that crosses the limit returns EFBIG all the same, and a program
  // started from here gets the default action back with its exec (an ignored signal would stay
  // ignored in it, and a reader under its own limit would not be ended).
  static const bool caught = [] {
    struct sigaction sa {};
    sa.sa_handler = fileSizeLimitMet;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGXFSZ, &sa, nullptr) == 0;
  }();
  (void)caught;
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
