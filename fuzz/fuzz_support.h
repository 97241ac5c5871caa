#pragma once
// What the fuzz targets share: a private scratch folder (in memory where the system has one)
// and a fail-stop that libFuzzer reports with the input.
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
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

// Reads the input as a script: next() gives a byte (0 once it is used up), take(n) up to n bytes.
class Script {
 public:
  Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return pos_ < size_; }
  uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
  QByteArray take(size_t n) {
    n = std::min(n, size_ - pos_);
    QByteArray b(reinterpret_cast<const char*>(data_ + pos_), qsizetype(n));
    pos_ += n;
    return b;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace fuzz
