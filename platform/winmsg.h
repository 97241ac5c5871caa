#pragma once
// In place of the window message a sibling program sends to the main window: a local socket
// that only the user who runs the program can open.
//
// Socket: <runtime folder>/velkor-winmsg (QStandardPaths::RuntimeLocation, e.g.
// /run/user/1000/velkor-winmsg). One request per connection: the message number and its
// parameter, two 32-bit little-endian values (8 bytes); the answer: one 32-bit little-endian
// value. A request of any other length is malformed: the connection is closed without an answer.
// A client may end its side of the stream after the request (shutdown(SHUT_WR), `nc -N`): it
// still gets its answer, and the connection ends after it.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace winmsg {

constexpr int kRequestSize = 8;
constexpr int kAnswerSize = 4;

struct Request {
  uint32_t msg = 0;
  int32_t param = 0;
};

// Reading a request from the bytes received so far: complete, more to come, or malformed.
enum class ReadState { NeedMore, Complete, Malformed };
ReadState readRequest(const QByteArray& received, Request& out);
QByteArray encodeRequest(const Request& r);
QByteArray encodeAnswer(int32_t answer);
std::optional<int32_t> decodeAnswer(const QByteArray& bytes);

// The socket's path (empty when the system names no runtime folder).
QString socketPath();

// The listening end. The handler runs on the UI thread for each complete request and returns the
// answer; it may wait in the event loop (further requests are then served inside that wait).
// At most kMaxConnections clients are held at once; one more is closed at once without an answer,
// so that a flood of clients cannot take the descriptors the program needs for its own files.
class Channel : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<int32_t(const Request&)>;
  explicit Channel(Handler handler, QObject* parent = nullptr);
  ~Channel() override;

  static constexpr size_t kMaxConnections = 32;

  // Starts listening on `path` (default: socketPath()). A socket left by a run that has ended is
  // replaced; one that another running copy serves is left alone (false, nothing listens). When
  // the socket cannot be made (no runtime folder, a path too long for a socket name, a folder in
  // its place, ...) it says why in German on the error output and returns false; problem() keeps it.
  bool start(const QString& path = QString());
  QString problem() const { return problem_; }
  // Stops listening and removes the socket; requests being served are dropped.
  void stop();
  bool listening() const;
  QString path() const { return path_; }

 private:
  class Connection;
  void accept();

  size_t held() const;  // connections whose socket is open
  bool fail(const QString& why);

  Handler handler_;
  QString problem_;
  int fd_ = -1;  // the listening socket
  QSocketNotifier* listener_ = nullptr;
  QString path_;
  uint64_t dev_ = 0, ino_ = 0;  // the socket file made here: stop() removes no other
  std::vector<Connection*> connections_;  // those served now
};

// Client: sends one request and waits up to timeoutMs for the answer (real time, no events of
// the caller run meanwhile). nullopt when nothing listens or no whole answer came.
std::optional<int32_t> send(const Request& r, int timeoutMs = 30000, const QString& path = QString());

}  // namespace winmsg
