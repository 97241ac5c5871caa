#include "platform/winmsg.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace winmsg {

namespace {
// A client that connects and sends nothing (or too little) is not served forever.
constexpr int kIdleMs = 10000;
// How long a copy that already serves the socket may take to accept the probe.
constexpr int kProbeMs = 500;
// Clients taken from the queue in one go: a flood leaves time for the program's other events.
constexpr int kAcceptsPerWake = 64;

// A deadline for poll(); a negative time-out waits without end.
QDeadlineTimer deadline(int ms) {
  return ms < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(ms, Qt::PreciseTimer);
}
// Milliseconds left for poll(), rounded up so that a wait does not end early; -1 for no end.
int left(const QDeadlineTimer& d) { return int(d.remainingTime()); }

// False when the path is empty or does not fit sun_path with its terminating zero.
bool makeAddress(const QByteArray& native, sockaddr_un& addr) {
  if (native.isEmpty() || native.contains('\0') || native.size() >= qsizetype(sizeof addr.sun_path)) return false;
  addr = {};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, native.constData(), native.size());
  return true;
}

// Waits until the descriptor is ready for `events` (or has failed: the next call reports it).
bool waitReady(int fd, short events, const QDeadlineTimer& d) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, left(d));
    if (n >= 0) return n > 0;
    if (errno != EINTR) return false;
  }
}

// A connected socket, or -1 when nothing accepts at the address before the deadline.
int connectTo(const sockaddr_un& addr, const QDeadlineTimer& d) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (errno == EAGAIN) {  // the listener's queue is full: it may take us shortly
      const int ms = left(d);
      if (ms == 0) break;
      ::poll(nullptr, 0, ms < 0 ? 10 : std::min(ms, 10));
      continue;
    }
    if (errno != EINPROGRESS && errno != EINTR) break;  // EINTR: the connect goes on regardless
    int err = 0;
    socklen_t len = sizeof err;
    if (waitReady(fd, POLLOUT, d) && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) return fd;
    break;
  }
  ::close(fd);
  return -1;
}

bool sendAll(int fd, const QByteArray& bytes, const QDeadlineTimer& d) {
  for (qsizetype done = 0; done < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
    if (n >= 0) {
      done += n;
    } else if (errno != EINTR && ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitReady(fd, POLLOUT, d))) {
      return false;
    }
  }
  return true;
}

// Reads until an answer's worth has come, the peer closed, or the deadline passed.
QByteArray receiveAnswer(int fd, const QDeadlineTimer& d) {
  QByteArray answer;
  char buf[kAnswerSize + 1];  // a byte more shows an answer too long
  while (answer.size() < kAnswerSize) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      answer.append(buf, n);
    } else if (n == 0 || (errno != EINTR && ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitReady(fd, POLLIN, d)))) {
      break;
    }
  }
  return answer;
}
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

// One client: reads its request, runs the handler, writes the answer. Closing the socket and
// deleting the object are apart, so that it outlives a handler of its own on the stack.
class Channel::Connection : public QObject {
 public:
  Connection(Channel* channel, int fd) : channel_(channel), fd_(fd), notifier_(fd, QSocketNotifier::Read) {
    connect(&notifier_, &QSocketNotifier::activated, this, [this] { readable(); });
    idle_.setSingleShot(true);
    connect(&idle_, &QTimer::timeout, this, [this] { drop(); });
    idle_.start(kIdleMs);
  }
  ~Connection() override {
    closeSocket();
    if (channel_) std::erase(channel_->connections_, this);
  }
  // Closes the socket; the object goes once no handler of its own is on the stack.
  void drop() {
    closeSocket();
    if (!inHandler_) deleteLater();
  }
  bool inHandler() const { return inHandler_; }
  bool open() const { return fd_ >= 0; }
  // The channel stops: it no longer knows this connection.
  void detach() { channel_ = nullptr; }

 private:
  // End of stream stays readable: without this the notifier would fire without end.
  void stopReading() { notifier_.setEnabled(false); }
  void closeSocket() {
    idle_.stop();
    if (fd_ < 0) return;
    notifier_.setEnabled(false);
    ::close(fd_);
    fd_ = -1;
  }
  void readable();

  Channel* channel_;
  int fd_;
  QSocketNotifier notifier_;
  QTimer idle_;
  QByteArray received_;
  bool handled_ = false;    // a whole request came
  bool inHandler_ = false;  // its handler is on the stack
};

void Channel::Connection::readable() {
  if (fd_ < 0 || !channel_) return;
  char buf[kRequestSize + 1];
  bool closed = false;  // by the peer (or broken)
  bool extra = false;   // bytes after a whole request
  for (;;) {
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n > 0) {
      if (handled_) {
        extra = true;
        break;
      }
      received_.append(buf, n);
      if (received_.size() > kRequestSize) break;  // malformed, whatever follows
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    break;
  }
  if (handled_) {  // the handler waits in a nested event loop
    if (extra) {
      drop();  // more than one request: no answer
    } else if (closed) {
      stopReading();  // the client has said all it will; its answer still goes out
    }
    return;
  }
  Request r;
  switch (readRequest(received_, r)) {
    case ReadState::NeedMore:
      if (closed) drop();
      return;
    case ReadState::Malformed:
      drop();
      return;
    case ReadState::Complete:
      break;
  }
  handled_ = true;
  idle_.stop();  // the handler may wait for the station longer than that
  inHandler_ = true;
  // A client that ends its side after the request (a half-close) still reads the answer; one
  // that has gone takes none, which the send below allows for.
  if (closed) stopReading();
  // A copy: the channel may be deleted while the handler waits.
  const Handler handler = channel_->handler_;
  const int32_t answer = handler ? handler(r) : 0;
  inHandler_ = false;
  if (fd_ >= 0) {
    const QByteArray bytes = encodeAnswer(answer);
    // Four bytes fit an empty socket buffer; a client gone meanwhile gets nothing (and no SIGPIPE).
    (void)::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
  }
  drop();
}

Channel::Channel(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {}

Channel::~Channel() { stop(); }

bool Channel::fail(const QString& why) {
  problem_ = QStringLiteral("Anfragen anderer Programme nach Fahrfenstern können nicht angenommen werden: ") + why;
  std::fprintf(stderr, "%s\n", problem_.toLocal8Bit().constData());
  std::fflush(stderr);
  return false;
}

bool Channel::start(const QString& path) {
  stop();
  problem_.clear();
  const QString p = path.isEmpty() ? socketPath() : path;
  if (p.isEmpty()) return fail(QStringLiteral("Das System nennt keinen Laufzeitordner (XDG_RUNTIME_DIR)."));
  const QByteArray target = QFile::encodeName(p);
  sockaddr_un addr;
  if (!makeAddress(target, addr))
    return fail(QStringLiteral("Der Pfad %1 ist länger, als der Name eines Sockets sein darf (höchstens %2 Bytes).")
                    .arg(p)
                    .arg(sizeof addr.sun_path - 1));
  if (const int probe = connectTo(addr, deadline(kProbeMs)); probe >= 0) {
    ::close(probe);
    return false;  // another copy serves it
  }
  // Bound in a private folder beside the path (the same file system) and renamed onto it: the
  // socket is the user's alone from the moment it appears there, and the rename replaces a
  // socket of a run that has ended.
  const int slash = target.lastIndexOf('/');
  QByteArray folder = (slash < 0 ? QByteArray(".") : target.left(slash)) + "/.vkXXXXXX";
  if (!::mkdtemp(folder.data()))
    return fail(QStringLiteral("Im Ordner von %1 kann nichts angelegt werden (%2).").arg(p, QString::fromLocal8Bit(std::strerror(errno))));
  const QByteArray staged = folder + "/s";
  sockaddr_un stagedAddr;
  struct stat st {};
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const bool ok = fd >= 0 && makeAddress(staged, stagedAddr) &&
                  ::bind(fd, reinterpret_cast<const sockaddr*>(&stagedAddr), sizeof stagedAddr) == 0 &&
                  ::chmod(staged.constData(), 0600) == 0 && ::lstat(staged.constData(), &st) == 0 &&
                  ::listen(fd, SOMAXCONN) == 0 && ::rename(staged.constData(), target.constData()) == 0;
  const int err = errno;
  if (!ok) ::unlink(staged.constData());
  ::rmdir(folder.constData());
  if (!ok) {
    if (fd >= 0) ::close(fd);
    struct stat there {};
    if (::lstat(target.constData(), &there) == 0 && S_ISDIR(there.st_mode))
      return fail(QStringLiteral("An der Stelle des Sockets %1 steht ein Ordner.").arg(p));
    return fail(QStringLiteral("Der Socket %1 kann nicht angelegt werden (%2).").arg(p, QString::fromLocal8Bit(std::strerror(err))));
  }
  fd_ = fd;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  path_ = p;
  listener_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(listener_, &QSocketNotifier::activated, this, &Channel::accept);
  return true;
}

void Channel::stop() {
  delete listener_;
  listener_ = nullptr;
  if (fd_ >= 0) {
    // Another copy may have put its own socket there since.
    const QByteArray native = QFile::encodeName(path_);
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && uint64_t(st.st_dev) == dev_ && uint64_t(st.st_ino) == ino_)
      ::unlink(native.constData());
    ::close(fd_);
    fd_ = -1;
  }
  path_.clear();
  // Only a handler runs code of others, so a connection without one is on no stack.
  for (Connection* c : std::exchange(connections_, {})) {
    c->detach();
    if (c->inHandler()) {
      c->drop();
    } else {
      delete c;
    }
  }
}

bool Channel::listening() const { return fd_ >= 0; }

size_t Channel::held() const {
  return size_t(std::count_if(connections_.begin(), connections_.end(), [](const Connection* c) { return c->open(); }));
}

void Channel::accept() {
  for (int taken = 0; taken < kAcceptsPerWake; ++taken) {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      if (held() >= kMaxConnections) {
        ::close(fd);  // refused at once: the client sees the end without an answer
        continue;
      }
      connections_.push_back(new Connection(this, fd));
    } else if (errno == EMFILE || errno == ENFILE) {
      // Out of descriptors: the waiting client stays queued; listening again at once would spin.
      listener_->setEnabled(false);
      QTimer::singleShot(100, listener_, [l = listener_] { l->setEnabled(true); });
      return;
    } else if (errno != EINTR && errno != ECONNABORTED) {
      return;  // none waiting
    }
  }
}

std::optional<int32_t> send(const Request& r, int timeoutMs, const QString& path) {
  sockaddr_un addr;
  if (!makeAddress(QFile::encodeName(path.isEmpty() ? socketPath() : path), addr)) return std::nullopt;
  const QDeadlineTimer d = deadline(timeoutMs);
  const int fd = connectTo(addr, d);
  if (fd < 0) return std::nullopt;
  QByteArray answer;
  if (sendAll(fd, encodeRequest(r), d)) answer = receiveAnswer(fd, d);
  ::close(fd);
  return decodeAnswer(answer);
}

}  // namespace winmsg
