#pragma once
// A serial port for the fuzz targets of the station code: Comm1 (and any port the code opens of
// its own) reads what the target hands in, at the virtual clock's times, and records what the
// program writes. Installed through the serial layer's backend factory, so the station code runs
// unchanged.
#include <QByteArray>
#include <QList>
#include <functional>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "platform/pump.h"
#include "platform/serial.h"

namespace fuzz {

struct PortLine {
  QByteArray input;          // bytes waiting for the program
  QByteArray consumed;       // bytes the program has read, in order
  QList<QByteArray> writes;  // each write of the program
  int opens = 0, open = 0;   // opens so far, ports open now
  std::function<void(const QByteArray&)> onWrite;
};

class ScriptPort : public serial::Backend {
 public:
  explicit ScriptPort(std::shared_ptr<PortLine> line) : line_(std::move(line)) {}
  ~ScriptPort() override { close(); }
  bool open(const serial::LineSettings&, int) override {
    ++line_->opens;
    ++line_->open;
    opened_ = true;
    return true;
  }
  void close() override {
    if (opened_) --line_->open;
    opened_ = false;
  }
  qint64 write(const QByteArray& data) override {
    line_->writes << data;
    if (line_->onWrite) line_->onWrite(data);
    return data.size();
  }
  qint64 bytesAvailable() override { return line_->input.size(); }
  QByteArray read(qint64 maxLen) override {
    const qsizetype n = maxLen <= 0 ? line_->input.size() : std::min<qsizetype>(qsizetype(maxLen), line_->input.size());
    const QByteArray out = line_->input.left(n);
    line_->input.remove(0, n);
    line_->consumed += out;
    return out;
  }
  bool setRts(bool) override { return true; }
  bool setDtr(bool) override { return true; }
  bool cts() override { return true; }
  bool dsr() override { return true; }
  QString errorString() const override { return QStringLiteral("Fuzz-Port"); }

 private:
  std::shared_ptr<PortLine> line_;
  bool opened_ = false;
};

// Every port opened from now on reads and writes `line`.
inline void routePorts(const std::shared_ptr<PortLine>& line) {
  serial::setBackendFactory([line](int, const QString&) { return std::make_unique<ScriptPort>(line); });
}

}  // namespace fuzz
