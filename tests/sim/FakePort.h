#pragma once
// An in-memory serial port for the in-process tests: the program's Comm1 talks to a simulated
// station through it, and replies arrive on the virtual clock (pump::VirtualClock) when one is
// installed, else after real milliseconds.
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "platform/serial.h"
#include "tests/sim/SimStation.h"

namespace sim {

// What both ends share; outlives every port opened on it.
struct Line {
  std::shared_ptr<Station> station;
  bool open = false;
  QByteArray input;          // bytes waiting for the program
  QList<QByteArray> writes;  // each Output of the program, in order
  bool rts = false, dtr = false;
  bool cts = true, dsr = true;
  bool openFails = false;
  bool gone = false;  // the device went away: writes fail, the port reports it gone
  int opens = 0, closes = 0;
  int id = 0;  // one per station put behind a port: another device to the program
  serial::LineSettings settings;
  int handshaking = -1;
  // Replies are waiting as soon as the request is written: a station quicker than the program's
  // next look at the port.
  bool atOnce = false;
};

class FakePort : public serial::Backend {
 public:
  explicit FakePort(std::shared_ptr<Line> line) : line_(std::move(line)) {}
  bool open(const serial::LineSettings& s, int handshaking) override;
  void close() override;
  qint64 write(const QByteArray& data) override;
  qint64 bytesAvailable() override { return line_->input.size(); }
  QByteArray read(qint64 maxLen) override;
  bool setRts(bool on) override { line_->rts = on; return true; }
  bool setDtr(bool on) override { line_->dtr = on; return true; }
  bool cts() override { return line_->cts; }
  bool dsr() override { return line_->dsr; }
  bool gone() override { return line_->gone; }
  QString deviceId() override { return QStringLiteral("sim %1").arg(line_->id); }
  QString errorString() const override { return "Simulierter Port nicht verfügbar"; }

 private:
  std::shared_ptr<Line> line_;
};

// Puts a station behind COM `port` of Comm1 for the lifetime of the object.
class SimLink {
 public:
  explicit SimLink(std::shared_ptr<Station> station, int port = 2);
  ~SimLink();
  SimLink(const SimLink&) = delete;
  SimLink& operator=(const SimLink&) = delete;

  Line& line() { return *line_; }
  // Everything the program wrote, joined.
  QByteArray written() const;
  void clearWritten() { line_->writes.clear(); }
  // Bytes arriving from the station side without a request (after delayMs).
  void feed(const QByteArray& bytes, int delayMs = 0);

 private:
  std::shared_ptr<Line> line_;
};

// Runs `what` after delayMs: on the virtual clock when one is installed, else after real milliseconds.
void later(int delayMs, std::function<void()> what);
// Delivers bytes into the line after delayMs (virtual clock when installed).
void deliver(const std::shared_ptr<Line>& line, const QByteArray& bytes, int delayMs);

}  // namespace sim
