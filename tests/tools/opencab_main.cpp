// velkor_opencab <address> [message]: asks the running program for a cab, as the sibling program
// does, and prints the answer (-1: taken, 0: the decoder window is shown). The request goes to the
// program's local socket (platform/winmsg.h): message 0x432 unless another number is given.
// Exit code 0 with an answer, 1 when no program answered, 2 for wrong arguments.
#include <QCoreApplication>
#include <cstdio>

#include "platform/winmsg.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.isEmpty() || args.size() > 2) {
    std::fprintf(stderr, "usage: velkor_opencab <address> [message]\n");
    return 2;
  }
  bool okAddress = false, okMessage = true;
  const qlonglong address = args[0].toLongLong(&okAddress);
  const qulonglong message = args.size() > 1 ? args[1].toULongLong(&okMessage, 0) : 0x432;
  if (!okAddress || !okMessage || address < INT32_MIN || address > INT32_MAX || message > UINT32_MAX) {
    std::fprintf(stderr, "velkor_opencab: not a 32-bit number\n");
    return 2;
  }
  const auto answer = winmsg::send({uint32_t(message), int32_t(address)});
  if (!answer) {
    std::fprintf(stderr, "velkor_opencab: no answer at %s\n", qPrintable(winmsg::socketPath()));
    return 1;
  }
  std::printf("%d\n", *answer);
  return 0;
}
