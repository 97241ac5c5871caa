#pragma once
// A serial port backend that passes every call on to another one: the base of backends in tests
// and benchmarks that watch what crosses the program's port.
#include <memory>

#include "platform/serial.h"

namespace sim {

class ForwardingBackend : public serial::Backend {
 public:
  explicit ForwardingBackend(std::unique_ptr<serial::Backend> port) : port_(std::move(port)) {}
  bool open(const serial::LineSettings& line, int handshaking) override { return port_->open(line, handshaking); }
  void close() override { port_->close(); }
  qint64 write(const QByteArray& data) override { return port_->write(data); }
  qint64 bytesAvailable() override { return port_->bytesAvailable(); }
  qint64 bytesBuffered() override { return port_->bytesBuffered(); }
  QByteArray read(qint64 maxLen) override { return port_->read(maxLen); }
  void discardInput() override { port_->discardInput(); }
  bool gone() override { return port_->gone(); }
  QString deviceId() override { return port_->deviceId(); }
  bool setRts(bool on) override { return port_->setRts(on); }
  bool setDtr(bool on) override { return port_->setDtr(on); }
  bool cts() override { return port_->cts(); }
  bool dsr() override { return port_->dsr(); }
  QString errorString() const override { return port_->errorString(); }

 private:
  std::unique_ptr<serial::Backend> port_;
};

}  // namespace sim
