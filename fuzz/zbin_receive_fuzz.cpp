// The program's own reader of Zimo binary answers (zbinReceive) on Comm1, on outside bytes: the
// port hands over what the input says, in pieces at the input's times on a virtual clock.
//
// First the input's bytes as a station might send them. Properties: the reader ends within its
// time-outs (the head's 30 s, then the frame's rest: every wait is bounded); it gives an answer
// only from a frame whose start pair lies among the first five bytes and whose check holds, and
// then reads nothing past that frame's end byte; it leaves the port reading all waiting bytes.
// Then a well-formed answer made from the input, in pieces within the time-out: it is read whole
// and comes back as its reply code and data, and nothing after it is taken.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_port.h"
#include "state/MainState.h"
#include "station/Framing.h"
#include "station/zimobin_proto.h"

using namespace velkor;

namespace {

struct Setup {
  std::shared_ptr<fuzz::PortLine> line = std::make_shared<fuzz::PortLine>();
  Setup() {
    fuzz::routePorts(line);
    serial::setSysClassTty(fuzz::scratch(QStringLiteral("no-tty")));  // no port is looked for
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  fuzz::PortLine& line = *setup.line;
  pump::VirtualClock clock;
  resetState();
  auto& s = state();
  s.comType = MX1BIN;
  s.comPort = 1;
  auto& port = serial::Comm1();
  port.setPortOpen(false);
  port.setSettings(QStringLiteral("9600,N,8,1"));
  FUZZ_CHECK(port.setPortOpen(true));

  fuzz::Script script(data, size);
  s.comTimeout = int16_t(1 + script.next() % 3);

  // Pieces of the input arriving at the input's times: length, then delay in 50 ms steps.
  auto deliver = [&](const QByteArray& bytes, pump::Ms at) {
    clock.schedule(at, [&line, bytes] { line.input += bytes; });
  };
  line.input.clear();
  line.consumed.clear();
  const pump::Ms t0 = clock.now();
  pump::Ms at = t0;
  const int pieces = 1 + script.next() % 8;
  QByteArray sent;
  for (int i = 0; i < pieces && script.more(); ++i) {
    const QByteArray piece = script.take(script.next() % 48);
    at += pump::Ms(script.next()) * 50;
    deliver(piece, at);
    sent += piece;
  }
  const QByteArray answer = zbinReceive(0, 0);
  const pump::Ms took = clock.now() - t0;
  FUZZ_CHECK(took <= (31 + 2 * (s.comTimeout + 1)) * 1000);
  FUZZ_CHECK(port.InputLen() == 0);
  const QByteArray& read = line.consumed;
  FUZZ_CHECK(sent.startsWith(read));
  if (!answer.isEmpty()) {
    const int start = zimobin::startPairIndex(read.left(5));
    FUZZ_CHECK(start >= 0);
    const QByteArray frame = read.mid(start + 2);
    FUZZ_CHECK(frame.endsWith(char(zimobin::kEnd)) && frame.indexOf(char(zimobin::kEnd)) == frame.size() - 1);
    const zimobin::Reply r = zimobin::decodeReply(frame);
    FUZZ_CHECK(r.ok() && r.answer == answer);
    FUZZ_CHECK(s.comMX1Seq == r.seq);
  }

  // What is still to come of the first part arrives before the second begins.
  if (at >= clock.now()) clock.advance(at - clock.now() + 1);

  // A well-formed answer, short or long header, from the rest of the input; bytes after it stay.
  const bool longForm = script.next() & 1;
  QByteArray content;
  content.append(char(script.next()));              // sequence number
  content.append(char(longForm ? 0xA0 : 0x20));     // an answer's type
  const QByteArray reply = QByteArray(1, char(script.next())) + script.take(script.next() % 40);
  content.append(reply.left(1));
  content.append(QByteArray(longForm ? 2 : 1, '\0'));
  content.append(reply.mid(1));
  const QByteArray wire = longForm ? zimobin::wrapLongContent(content) : zimobin::wrapContent(content);
  const QByteArray after = script.take(8);
  line.input.clear();
  line.consumed.clear();
  const int parts = 1 + script.next() % 4;
  const pump::Ms t1 = clock.now();
  at = t1;
  for (int i = 0, from = 0; i < parts; ++i) {
    const int to = i + 1 == parts ? int(wire.size()) : std::min<int>(int(wire.size()), from + 1 + script.next() % 16);
    deliver(wire.mid(from, to - from) + (i + 1 == parts ? after : QByteArray()), at);
    at += script.next() % 200;  // well within the time-out of at least a second
    from = to;
  }
  const QByteArray whole = zbinReceive(0, 0);
  FUZZ_CHECK(whole == reply);
  FUZZ_CHECK(s.comMX1Seq == uint8_t(content[0]));
  FUZZ_CHECK(line.consumed == wire);
  clock.advance(1000);
  FUZZ_CHECK(line.input == after);
  port.setPortOpen(false);
  return 0;
}
