#include "platform/winmsg.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

namespace winmsg {

namespace {
// A client that connects and sends nothing (or too little) is not served forever.
constexpr int kIdleMs = 10000;
}  // namespace

ReadState readRequest(const QByteArray& received, Request& out) {
  if (received.size() < kRequestSize) return ReadState::NeedMore;
  if (received.size() > kRequestSize) return ReadState::Malformed;
  const auto* p = reinterpret_cast<const uchar*>(received.constData());
  out.msg = qFromLittleEndian<quint32>(p);
  out.param = qFromLittleEndian<qint32>(p + 4);
  return ReadState::Complete;
}

QByteArray encodeRequest(const Request& r) {
  QByteArray b(kRequestSize, '\0');
  auto* p = reinterpret_cast<uchar*>(b.data());
  qToLittleEndian<quint32>(r.msg, p);
  qToLittleEndian<qint32>(r.param, p + 4);
  return b;
}

QByteArray encodeAnswer(int32_t answer) {
  QByteArray b(kAnswerSize, '\0');
  qToLittleEndian<qint32>(answer, reinterpret_cast<uchar*>(b.data()));
  return b;
}

std::optional<int32_t> decodeAnswer(const QByteArray& bytes) {
  if (bytes.size() != kAnswerSize) return std::nullopt;
  return qFromLittleEndian<qint32>(reinterpret_cast<const uchar*>(bytes.constData()));
}

QString socketPath() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("velkor-winmsg"));
}

Channel::Channel(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {}

Channel::~Channel() { stop(); }

bool Channel::start(const QString& path) {
  stop();
  const QString p = path.isEmpty() ? socketPath() : path;
  if (p.isEmpty()) return false;
  {
    QLocalSocket probe;
    probe.connectToServer(p);
    if (probe.waitForConnected(500)) return false;  // another copy serves it
  }
  QLocalServer::removeServer(p);  // a socket of a run that has ended
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(p)) {
    delete server_;
    server_ = nullptr;
    return false;
  }
  path_ = p;
  connect(server_, &QLocalServer::newConnection, this, &Channel::accept);
  return true;
}

void Channel::stop() {
  if (!server_) return;
  server_->close();  // removes the socket file
  delete server_;
  server_ = nullptr;
  path_.clear();
}

bool Channel::listening() const { return server_ && server_->isListening(); }

void Channel::accept() {
  while (server_ && server_->hasPendingConnections()) serve(server_->nextPendingConnection());
}

void Channel::serve(QLocalSocket* socket) {
  QPointer<QLocalSocket> s(socket);
  auto* idle = new QTimer(socket);
  idle->setSingleShot(true);
  connect(idle, &QTimer::timeout, socket, [s] {
    if (s) s->abort();
  });
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  auto buffer = std::make_shared<QByteArray>();
  auto handled = std::make_shared<bool>(false);
  QPointer<QTimer> idleTimer(idle);
  connect(socket, &QLocalSocket::readyRead, this, [this, s, buffer, handled, idleTimer] {
    if (!s) return;
    buffer->append(s->readAll());
    if (*handled) {  // bytes after the request: not one request of eight bytes
      s->abort();
      return;
    }
    Request r;
    switch (readRequest(*buffer, r)) {
      case ReadState::NeedMore:
        return;
      case ReadState::Malformed:
        s->abort();
        return;
      case ReadState::Complete:
        break;
    }
    *handled = true;
    if (idleTimer) idleTimer->stop();  // the handler may wait for the station longer than that
    const int32_t answer = handler_ ? handler_(r) : 0;
    if (!s || s->state() != QLocalSocket::ConnectedState) return;  // gone during the handler
    s->write(encodeAnswer(answer));
    s->disconnectFromServer();  // after the answer was written
  });
  idle->start(kIdleMs);
  if (socket->bytesAvailable() > 0) emit socket->readyRead();
}

std::optional<int32_t> send(const Request& r, int timeoutMs, const QString& path) {
  const QString p = path.isEmpty() ? socketPath() : path;
  if (p.isEmpty()) return std::nullopt;
  QLocalSocket s;
  s.connectToServer(p);
  if (!s.waitForConnected(timeoutMs)) return std::nullopt;
  s.write(encodeRequest(r));
  if (!s.waitForBytesWritten(timeoutMs)) return std::nullopt;
  QByteArray answer;
  while (answer.size() < kAnswerSize) {
    if (s.bytesAvailable() == 0 && !s.waitForReadyRead(timeoutMs)) break;
    answer.append(s.readAll());
  }
  return decodeAnswer(answer);
}

}  // namespace winmsg
