#include "tests/sim/FakePort.h"

#include "platform/pump.h"

#include <QTimer>

namespace sim {

void later(int delayMs, std::function<void()> what) {
  if (auto* vc = dynamic_cast<pump::VirtualClock*>(&pump::clock()))
    vc->scheduleIn(delayMs, std::move(what));
  else
    QTimer::singleShot(delayMs, std::move(what));
}

void deliver(const std::shared_ptr<Line>& line, const QByteArray& bytes, int delayMs) {
  if (line->atOnce) {
    if (line->open) line->input.append(bytes);
    return;
  }
  std::weak_ptr<Line> weak = line;
  later(delayMs, [weak, bytes] {
    if (auto l = weak.lock(); l && l->open) l->input.append(bytes);  // a closed port loses them
  });
}

bool FakePort::open(const serial::LineSettings& s, int handshaking) {
  if (line_->openFails) return false;
  line_->open = true;
  line_->input.clear();
  line_->settings = s;
  line_->handshaking = handshaking;
  ++line_->opens;
  return true;
}

void FakePort::close() {
  line_->open = false;
  line_->input.clear();
  ++line_->closes;
}

qint64 FakePort::write(const QByteArray& data) {
  if (line_->gone) return -1;
  line_->writes << data;
  if (line_->station) line_->station->receive(data);
  return data.size();
}

QByteArray FakePort::read(qint64 maxLen) {
  const qint64 n = maxLen > 0 ? std::min<qint64>(maxLen, line_->input.size()) : line_->input.size();
  QByteArray out = line_->input.left(n);
  line_->input.remove(0, n);
  return out;
}

SimLink::SimLink(std::shared_ptr<Station> station, int port) : line_(std::make_shared<Line>()) {
  static int lines = 0;
  line_->id = ++lines;
  line_->station = std::move(station);
  std::weak_ptr<Line> weak = line_;
  if (line_->station)
    line_->station->setSink([weak](const QByteArray& bytes, int delayMs) {
      if (auto l = weak.lock()) deliver(l, bytes, delayMs);
    });
  serial::setBackendFactory([weak, port](int n, const QString&) -> std::unique_ptr<serial::Backend> {
    auto l = weak.lock();
    if (!l || n != port) return nullptr;
    return std::make_unique<FakePort>(l);
  });
}

SimLink::~SimLink() {
  serial::Comm1().setPortOpen(false);
  serial::setBackendFactory({});
  if (line_->station) line_->station->setSink({});
}

QByteArray SimLink::written() const {
  QByteArray all;
  for (const auto& w : line_->writes) all += w;
  return all;
}

void SimLink::feed(const QByteArray& bytes, int delayMs) { deliver(line_, bytes, delayMs); }

}  // namespace sim
