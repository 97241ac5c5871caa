// The MX1 firmware download (SendFirm, station/firmware.cpp) against a base unit and boot loader
// whose answers are the input: after each write of the program the port hands over the input's
// next piece, at the input's time, on a virtual clock. A piece may also stand for the user's
// cancel.
//
// Properties: the download ends (every answer is used up in time; an input that runs out is a
// silent loader); the program writes only the boot-loader request, lines of the image and the
// end marks; a line goes out only after the loader has said "load...", and only lines that hold
// data, each as the image gives it; after a line the next one is the same line again, the next
// line with data, or the first of its bank (the loader starts its bank again); once cancelled at
// most the line then under way goes out; every way out from the loader's port ends with three
// end marks and closes both ports, and the link is given back.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_port.h"
#include "state/MainState.h"
#include "station/Exchange.h"
#include "station/firmware.h"
#include "station/firmware_proto.h"

using namespace velkor;
using namespace velkor::firmware;

namespace {

// Addresses an image may hold data at: both banks' first lines, a bank's last, the image's last.
constexpr int kPlaces[] = {0x0000, 0x0010, 0x0100, 0x7FF0, 0x8000, 0x8010, 0x9000, 0xFFF0};

int lineAddress(const QByteArray& w) { return (w[1] ? 0x8000 : 0) + uint8_t(w[2]) * 256 + uint8_t(w[3]); }

// The next address with data after `a` in the image (kImageSize when there is none).
int nextLine(const QByteArray& image, int a) {
  for (a += kLineBytes; a < kImageSize && lineIsBlank(image, a); a += kLineBytes) {
  }
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto line = [] {
    auto l = std::make_shared<fuzz::PortLine>();
    fuzz::routePorts(l);
    serial::setSysClassTty(fuzz::scratch(QStringLiteral("no-tty")));
    return l;
  }();
  pump::VirtualClock clock;
  resetState();
  exchange::clearCancel();
  auto& s = state();
  s.comType = MX1;
  s.comPort = 1;
  s.comDo = JobFirmware;
  fuzz::Script script(data, size);
  s.comTimeout = int16_t(1 + script.next() % 3);

  // The image: data at the places the first byte names.
  const uint8_t places = script.next();
  QByteArray image(kImageSize, char(0xFF));
  int dataBytes = 0;
  for (int i = 0; i < 8; ++i) {
    if (!(places & (1 << i))) continue;
    for (int k = 0; k < kLineBytes; ++k) image[kPlaces[i] + k] = char(kPlaces[i] + 7 * k);
    dataBytes += kLineBytes;
  }
  romImage() = image;
  romBlocks = romBlocksFor(dataBytes);

  // After every write the next piece of the input: its length, its delay in 10 ms steps, and the
  // bytes; a delay of 255 is the user's cancel instead.
  line->input.clear();
  line->consumed.clear();
  line->writes.clear();
  line->opens = line->open = 0;
  bool cancelled = false;
  int writesAtCancel = -1;
  int firstLineWrite = -1;
  QByteArray deliveredBeforeFirstLine;
  line->onWrite = [&](const QByteArray& w) {
    if (firstLineWrite < 0 && w.size() == 21 && w[0] == '!') {
      firstLineWrite = int(line->writes.size()) - 1;
      deliveredBeforeFirstLine = line->consumed;
    }
    if (!script.more()) return;
    const int length = script.next() % 24;
    const uint8_t delay = script.next();
    const QByteArray piece = script.take(size_t(length));
    if (delay == 255) {
      clock.scheduleIn(10, [&] {
        if (!cancelled) writesAtCancel = int(line->writes.size());
        cancelled = true;
        exchange::requestCancel();
      });
      return;
    }
    clock.scheduleIn(pump::Ms(delay) * 10, [piece] { line->input += piece; });
  };

  const pump::Ms t0 = clock.now();
  SendFirm();
  line->onWrite = nullptr;
  const QList<QByteArray> writes = line->writes;

  FUZZ_CHECK(line->open == 0);
  FUZZ_CHECK(s.commCnt == 0);
  FUZZ_CHECK(!exchange::comBreak());
  // Bounded by the input: every answer a line waits for is at most 32 polls of 20 ms, and twenty
  // unanswered lines in a row end the download.
  FUZZ_CHECK(clock.now() - t0 <= pump::Ms(size + 30) * 2000 + 60000);

  int previous = -1;
  int lines = 0, linesAfterCancel = 0;
  for (int i = 0; i < writes.size(); ++i) {
    const QByteArray& w = writes[i];
    if (w == "Download\r\r" || w == "\r" || w == ".") continue;
    FUZZ_CHECK(w.size() == 21 && w[0] == '!');
    ++lines;
    const int a = lineAddress(w);
    FUZZ_CHECK(a % kLineBytes == 0 && !lineIsBlank(image, a));
    FUZZ_CHECK(w == firmwareLine(image, a));
    if (previous < 0) {
      FUZZ_CHECK(a == nextLine(image, -kLineBytes));
    } else {
      const int bankStart = previous >= 0x8000 ? 0x8000 : 0;
      FUZZ_CHECK(a == previous || a == nextLine(image, previous) || a == nextLine(image, bankStart - kLineBytes));
    }
    previous = a;
    if (cancelled && i >= writesAtCancel) ++linesAfterCancel;
  }
  FUZZ_CHECK(linesAfterCancel <= 1);
  // The text the program collects may join reads with dropped bytes between them, so the
  // letters need only come in their order.
  if (lines > 0) {
    qsizetype at = 0;
    for (const char c : QByteArray("load...")) {
      at = deliveredBeforeFirstLine.indexOf(c, at);
      FUZZ_CHECK(at >= 0);
      ++at;
    }
  }
  // The loader's port was opened (the second open): it was told the end.
  if (line->opens >= 2) {
    FUZZ_CHECK(writes.size() >= 3);
    FUZZ_CHECK(writes.mid(writes.size() - 3) == (QList<QByteArray>{".", ".", "."}));
  }
  return 0;
}
