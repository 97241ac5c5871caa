#pragma once
// What the fuzz targets share: a private scratch folder (in memory where the system has one)
// and a fail-stop that libFuzzer reports with the input.
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline QString scratch(const QString& name) {
  static QTemporaryDir dir(QDir(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath())
                               .filePath(QStringLiteral("velkor-fuzz-XXXXXX")));
  return dir.filePath(name);
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
  f.write(bytes);
}

// A property that does not hold: said, then a crash libFuzzer keeps the input of.
[[noreturn]] inline void fail(const char* what, const QString& detail = QString()) {
  std::fprintf(stderr, "property broken: %s %s\n", what, detail.toUtf8().constData());
  std::abort();
}

}  // namespace fuzz
