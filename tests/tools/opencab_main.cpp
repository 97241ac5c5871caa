// velkor_opencab <address> [message]: asks the running program for a cab, as the sibling program
// does, and prints the answer (-1: taken, 0: the decoder window is shown). The request goes to the
// program's local socket (platform/winmsg.h): message 0x432 unless another number is given.
// Exit code 0 with an answer, 1 when no program answered, 2 for wrong arguments.
//
// velkor_opencab <first>..<last> [message]: one request for each address of the range, a burst
// of kClients connections at a time (each its own, as many sibling programs would send them);
// prints "<address> <answer>" (or "<address> none") as each answer comes. Exit code 0 when every
// request was answered.
#include <QCoreApplication>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/winmsg.h"

namespace {

constexpr int kClients = 16;  // well below the program's cap of connections held at once

bool toInt32(const QString& text, int32_t& out) {
  bool ok = false;
  const qlonglong v = text.toLongLong(&ok);
  if (!ok || v < INT32_MIN || v > INT32_MAX) return false;
  out = int32_t(v);
  return true;
}

int burst(int32_t first, int32_t last, uint32_t message) {
  std::atomic<int64_t> next{first};
  std::atomic<bool> allAnswered{true};
  std::mutex out;
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      for (int64_t a; (a = next++) <= last;) {
        const auto answer = winmsg::send({message, int32_t(a)});
        if (!answer) allAnswered = false;
        const std::lock_guard<std::mutex> lock(out);
        if (answer)
          std::printf("%lld %d\n", static_cast<long long>(a), *answer);
        else
          std::printf("%lld none\n", static_cast<long long>(a));
        std::fflush(stdout);
      }
    });
  }
  for (std::thread& t : clients) t.join();
  return allAnswered ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.isEmpty() || args.size() > 2) {
    std::fprintf(stderr, "usage: velkor_opencab <address>|<first>..<last> [message]\n");
    return 2;
  }
  const QStringList range = args[0].split(QStringLiteral(".."));
  int32_t first = 0, last = 0;
  const bool okAddress = range.size() <= 2 && toInt32(range.front(), first) && toInt32(range.back(), last);
  bool okMessage = true;
  const qulonglong message = args.size() > 1 ? args[1].toULongLong(&okMessage, 0) : 0x432;
  if (!okAddress || !okMessage || message > UINT32_MAX) {
    std::fprintf(stderr, "velkor_opencab: not a 32-bit number\n");
    return 2;
  }
  if (range.size() == 2) return burst(first, last, uint32_t(message));
  const auto answer = winmsg::send({uint32_t(message), first});
  if (!answer) {
    std::fprintf(stderr, "velkor_opencab: no answer at %s\n", qPrintable(winmsg::socketPath()));
    return 1;
  }
  std::printf("%d\n", *answer);
  return 0;
}
