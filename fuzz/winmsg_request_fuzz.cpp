// The sibling program's requests on the local socket (platform/winmsg.h), on outside bytes: the
// request decoder, and the listening channel itself (accept, the connections' reading, stop) run
// by a script of clients that connect, send, half-close, close and read in any order, with a
// handler that may serve further requests in its own wait or stop the channel.
//
// Properties: exactly eight bytes make a request, fewer wait for more, more are malformed; a
// request read and encoded again gives the same bytes. A client gets an answer only for exactly
// one whole request, and then the handler's answer to it; while the channel holds every client
// and is not stopped, each client still there with one whole request gets that answer, also when
// it has ended its side of the stream; the channel never holds more than its cap of connections;
// once every client has gone the channel holds no descriptor, and it still answers.
#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_support.h"
#include "platform/winmsg.h"

namespace {

void decoder(const QByteArray& in) {
  const qsizetype size = in.size();
  winmsg::Request r;
  const winmsg::ReadState st = winmsg::readRequest(in, r);
  if (size < 8) FUZZ_CHECK(st == winmsg::ReadState::NeedMore);
  if (size > 8) FUZZ_CHECK(st == winmsg::ReadState::Malformed);
  if (size == 8) {
    FUZZ_CHECK(st == winmsg::ReadState::Complete);
    FUZZ_CHECK(winmsg::encodeRequest(r) == in);
  }
  const auto answer = winmsg::decodeAnswer(in);
  FUZZ_CHECK(answer.has_value() == (size == 4));
  if (answer) FUZZ_CHECK(winmsg::encodeAnswer(*answer) == in);
}

QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "fuzz_winmsg_request";
  static char* argv[] = {name, nullptr};
  static QCoreApplication a(argc, argv);
  return a;
}

int openDescriptors() {
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) std::abort();
  int n = 0;
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  ::closedir(d);
  return n - 1;  // the listing's own
}

// Events as the program's waits process them; at the top level also the deletions they leave.
void pumpEvents(int rounds = 3, bool topLevel = true) {
  for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents();
  if (topLevel) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The handler's answer to a request.
int32_t answerTo(const winmsg::Request& r) { return int32_t(r.msg ^ uint32_t(r.param) ^ 0x5A5A5A5Au); }

struct Client {
  int fd = -1;
  QByteArray sent;      // what it wrote
  QByteArray received;  // what came back
  bool writeClosed = false;
  bool wholeRequest = false;  // exactly one request had been sent when the channel last read
  int stops = 0;              // times the channel had stopped when it connected
};

int connectClient(const QString& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray native = QFile::encodeName(path);
  std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void readWhatCame(Client& c) {
  if (c.fd < 0) return;
  char buf[64];
  for (;;) {
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) return;
    c.received.append(buf, n);
  }
}

// Before the channel reads (it does only while events are processed): whose sent bytes are one
// whole request.
void beforeEvents(std::vector<Client>& clients) {
  for (Client& c : clients) c.wholeRequest = c.wholeRequest || c.sent.size() == winmsg::kRequestSize;
}

// What a client may have received: nothing, or the answer to the one whole request it had sent
// when the channel read it.
void checkReceived(const Client& c) {
  if (c.received.isEmpty()) return;
  FUZZ_CHECK(c.wholeRequest);
  winmsg::Request r;
  FUZZ_CHECK(winmsg::readRequest(c.sent.left(winmsg::kRequestSize), r) == winmsg::ReadState::Complete);
  FUZZ_CHECK(c.received == winmsg::encodeAnswer(answerTo(r)));
}

// A client the channel must have answered by the end: it connected after the last stop, while
// the run's clients stayed within the cap, is still there, and sent exactly one request.
bool owedAnswer(const Client& c, int stops, size_t clientCount) {
  return c.fd >= 0 && c.stops == stops && clientCount <= winmsg::Channel::kMaxConnections &&
         c.sent.size() == winmsg::kRequestSize;
}

// Descriptors the channel's connections hold: all but the listener's, the clients' and the base.
int held(int base, const std::vector<Client>& clients, bool listening) {
  int open = 0;
  for (const Client& c : clients) open += c.fd >= 0;
  return openDescriptors() - base - open - (listening ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray in(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  decoder(in);
  decoder(in.left(8));
  app();

  // The channel on its own socket, driven by the script.
  static const QString path = fuzz::scratch(QStringLiteral("w"));
  const int base = openDescriptors();
  std::vector<Client> clients;
  winmsg::Channel* channel = nullptr;
  int depth = 0;
  int stops = 0;  // the channel dropped what it served
  fuzz::Script script(data, size);
  channel = new winmsg::Channel([&](const winmsg::Request& r) {
    // Some requests wait in the event loop, as a handler that talks to the station does; others
    // stop the channel meanwhile, as a window that closes.
    if ((r.msg & 3) == 1 && depth < 8) {
      ++depth;
      pumpEvents(1, false);
      --depth;
    } else if ((r.msg & 3) == 2) {
      channel->stop();
      ++stops;
    }
    return answerTo(r);
  });
  FUZZ_CHECK(channel->start(path));
  while (script.more()) {
    const uint8_t op = script.next();
    Client* c = clients.empty() ? nullptr : &clients[script.next() % clients.size()];
    switch (op % 8) {
      case 0:
        if (clients.size() < 48) {
          Client fresh;
          fresh.fd = connectClient(path);
          fresh.stops = stops;
          clients.push_back(fresh);
        }
        break;
      case 1:  // a few bytes of the script
        if (c && c->fd >= 0 && !c->writeClosed) {
          const QByteArray bytes = script.take(script.next() % 12);
          const ssize_t n = ::send(c->fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n > 0) c->sent += bytes.left(n);
        }
        break;
      case 2:  // a whole request
        if (c && c->fd >= 0 && !c->writeClosed) {
          const QByteArray bytes = winmsg::encodeRequest({uint32_t(script.next() % 4) | 0x430u, int32_t(script.next())});
          const ssize_t n = ::send(c->fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n > 0) c->sent += bytes.left(n);
        }
        break;
      case 3:
        if (c && c->fd >= 0) {
          ::shutdown(c->fd, SHUT_WR);
          c->writeClosed = true;
        }
        break;
      case 4:
        if (c && c->fd >= 0) {
          readWhatCame(*c);
          ::close(c->fd);
          c->fd = -1;
        }
        break;
      case 5:
        beforeEvents(clients);
        pumpEvents(1 + script.next() % 4);
        break;
      case 6:
        if (c) readWhatCame(*c);
        break;
      case 7:
        if (script.next() % 4 == 0) {  // stopped and started again, with whatever it held
          channel->stop();
          ++stops;
          FUZZ_CHECK(channel->start(path));
        } else if (!channel->listening()) {
          FUZZ_CHECK(channel->start(path));
        }
        break;
    }
    FUZZ_CHECK(held(base, clients, channel->listening()) <= int(winmsg::Channel::kMaxConnections));
  }
  beforeEvents(clients);
  pumpEvents();
  const auto owedOutstanding = [&] {
    for (Client& c : clients) {
      readWhatCame(c);
      if (owedAnswer(c, stops, clients.size()) && c.received.size() < winmsg::kAnswerSize) return true;
    }
    return false;
  };
  for (int i = 0; i < 50 && owedOutstanding(); ++i) pumpEvents(1);
  for (Client& c : clients) {
    readWhatCame(c);
    checkReceived(c);
    if (owedAnswer(c, stops, clients.size())) FUZZ_CHECK(!c.received.isEmpty());
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
  }
  // Every client has gone: the channel lets go of all it held, and still answers.
  beforeEvents(clients);
  for (int i = 0; i < 50 && held(base, clients, channel->listening()) > 0; ++i) pumpEvents(1);
  FUZZ_CHECK(held(base, clients, channel->listening()) == 0);
  if (!channel->listening()) FUZZ_CHECK(channel->start(path));
  Client last;
  last.fd = connectClient(path);
  FUZZ_CHECK(last.fd >= 0);
  last.sent = winmsg::encodeRequest({0x430, 7});
  FUZZ_CHECK(::send(last.fd, last.sent.constData(), 8, MSG_NOSIGNAL) == 8);
  for (int i = 0; i < 50 && last.received.size() < 4; ++i) {
    pumpEvents(1);
    readWhatCame(last);
  }
  FUZZ_CHECK(last.received == winmsg::encodeAnswer(answerTo({0x430, 7})));
  ::close(last.fd);
  delete channel;
  pumpEvents(1);
  FUZZ_CHECK(openDescriptors() == base);
  return 0;
}
