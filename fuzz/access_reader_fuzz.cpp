// The Access reader as the reader process runs it (velkor-mdbread: libmdb behind the reader's
// own checks), on any bytes. Run with the reader's limits (see README.md): memory and time
// that run out are what the process's limits end. A copy the reader writes must pass the
// program's checks of it.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/jet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString source = fuzz::scratch(QStringLiteral("input.mdb"));
  const QString copy = fuzz::scratch(QStringLiteral("copy.sqlite"));
  fuzz::writeFile(source, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  QFile::remove(copy);
  bool written = false;
  try {
    jet::writeCopy(source, copy);
    written = true;
  } catch (const dao::Error&) {
  }
  if (written) {
    try {
      auto snapshot = jet::Snapshot::fromCopy(source, copy);
      for (const QString& t : snapshot->tables()) {
        auto rows = snapshot->rows(t);
        QVector<QVariant> row;
        while (rows->next(row)) {
        }
      }
    } catch (const dao::Error& e) {
      fuzz::fail("the program refuses the reader's own copy", e.description());
    }
  }
  QFile::remove(copy);
  return 0;
}
