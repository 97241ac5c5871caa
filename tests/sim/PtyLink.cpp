#include "tests/sim/PtyLink.h"

#include "tests/sim/FakePort.h"
#include "tests/sim/ForwardingBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <poll.h>
#include <unistd.h>
#include <vector>

#include "platform/serial.h"

namespace sim {

namespace {

constexpr int kSettleMs = 2000;  // real time the terminal gets to pass bytes on

// The program's port on the terminal, with the link told what crosses it.
class PtyBackend : public sim::ForwardingBackend {
 public:
  PtyBackend(PtyLink* link, std::unique_ptr<serial::Backend> port) : ForwardingBackend(std::move(port)), link_(link) {}
  bool open(const serial::LineSettings& line, int handshaking) override {
    const bool ok = ForwardingBackend::open(line, handshaking);
    link_->portOpened(ok);
    return ok;
  }
  void close() override {
    link_->portOpened(false);
    ForwardingBackend::close();
  }
  qint64 write(const QByteArray& data) override {
    const qint64 n = ForwardingBackend::write(data);
    if (n > 0) link_->takeWritten(n);
    return n;
  }

 private:
  PtyLink* link_;
};

}  // namespace

PtyLink::PtyLink(std::shared_ptr<Station> station, int port)
    : station_(std::move(station)), pty_(std::make_unique<Pty>()) {
  if (!pty_->ok()) return;
  nameTerminal();
  std::weak_ptr<bool> alive = alive_;
  station_->setSink([this](const QByteArray& bytes, int delayMs) { feed(bytes, delayMs); });
  // The terminal of the moment: a device that came back is on another one; none while it is gone.
  serial::setBackendFactory([this, alive, port](int n, const QString&) -> std::unique_ptr<serial::Backend> {
    if (!alive.lock() || n != port || !pty_) return nullptr;
    return std::make_unique<PtyBackend>(this, serial::makeQtBackend(QString::fromStdString(portPath_)));
  });
}

PtyLink::~PtyLink() {
  serial::Comm1().setPortOpen(false);
  serial::setBackendFactory({});
  station_->setSink({});
  alive_.reset();
  if (!portPath_.empty()) ::unlink(portPath_.c_str());
}

void PtyLink::nameTerminal() {
  static int made = 0;
  if (!portPath_.empty()) ::unlink(portPath_.c_str());
  portPath_ = QDir::temp().filePath(QString("velkor-pty-%1-%2").arg(::getpid()).arg(++made)).toStdString();
  if (::symlink(pty_->slavePath().c_str(), portPath_.c_str()) != 0) portPath_ = pty_->slavePath();
}

void PtyLink::feed(const QByteArray& bytes, int delayMs) {
  std::weak_ptr<bool> alive = alive_;
  later(delayMs, [this, alive, bytes, device = device_] {
    if (alive.lock() && device == device_) arrive(bytes);
  });
}

void PtyLink::vanish(int inMs, int forMs) {
  std::weak_ptr<bool> alive = alive_;
  later(inMs, [this, alive, forMs] {
    if (!alive.lock() || !pty_) return;
    pty_.reset();
    ++device_;
    // The program's port finds the hang-up before virtual time goes on, as it finds bytes.
    auto& port = serial::Comm1();
    QElapsedTimer t;
    t.start();
    while (portOpen_ && port.PortOpen() && t.elapsed() < kSettleMs) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      pollfd none{-1, 0, 0};
      ::poll(&none, 0, 1);
    }
    later(forMs, [this, alive] {
      if (!alive.lock()) return;
      pty_ = std::make_unique<Pty>();
      nameTerminal();
      station_->dropInput();  // a command cut by the loss is not taken
    });
  });
}

void PtyLink::takeWritten(qint64 n) {
  QByteArray got;
  QElapsedTimer t;
  t.start();
  while (pty_ && got.size() < n && t.elapsed() < kSettleMs) {
    pollfd p{pty_->master(), POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[512];
    const ssize_t r = ::read(pty_->master(), buf, sizeof buf);
    if (r > 0) got.append(buf, int(r));
  }
  written_ += got;
  station_->receive(got);
}

void PtyLink::arrive(const QByteArray& bytes) {
  if (!portOpen_ || !pty_ || !pty_->ok()) return;  // a closed port or a device gone loses them
  auto& port = serial::Comm1();
  const int before = port.BufferedCount();
  if (!pty_->write(std::vector<uint8_t>(bytes.begin(), bytes.end()))) return;
  QElapsedTimer t;
  t.start();
  // In the program's read buffer before virtual time goes on: its read notifier brings them.
  while (port.PortOpen() && port.BufferedCount() < before + bytes.size() && t.elapsed() < kSettleMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (port.BufferedCount() < before + bytes.size()) {
      pollfd none{-1, 0, 0};
      ::poll(&none, 0, 1);
    }
  }
}

}  // namespace sim
