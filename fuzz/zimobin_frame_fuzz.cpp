// The Zimo binary frame decoder on outside bytes: frames cut from a stream, answers and requests
// decoded, unstuffing. Properties: a message the program frames comes back whole, a station's
// answer of either header form reads back as its reply code and data, and unstuffing undoes
// stuffing.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "station/zimobin_proto.h"

using namespace velkor::zimobin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray in(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  // Arbitrary bytes as the receiver meets them.
  QByteArray stream = in;
  for (const QByteArray& f : takeFrames(stream)) {
    FUZZ_CHECK(!f.isEmpty() && uint8_t(f.back()) == kEnd);
    const Reply r = decodeReply(f);
    if (r.ok()) FUZZ_CHECK(!r.answer.isEmpty() && r.answer.size() < f.size());
    decodeRequest(f);
  }
  FUZZ_CHECK(stream.size() <= in.size());
  decodeReply(in);
  decodeRequest(in);
  startPairIndex(in.left(5));
  FUZZ_CHECK(unstuff(stuff(in)) == in);
  if (size < 2) return 0;

  // A message the program sends: framed, cut from the stream and decoded, it is the same message.
  const uint8_t seq = data[0];
  const bool ack = data[1] & 1;
  const QByteArray body = in.mid(2, 40);
  QByteArray wire = encodeFrame(seq, ack, body);
  const QList<QByteArray> frames = takeFrames(wire);
  FUZZ_CHECK(frames.size() == 1 && wire.isEmpty());
  const Request q = decodeRequest(frames[0]);
  FUZZ_CHECK(q.ok && q.seq == seq && q.type == (ack ? kTypeAck : kTypePlain) && q.body == body);

  // A station's answer, short header (CRC-8) or long header (two-byte check): its reply code and
  // data come back, whatever the header bytes hold.
  const QByteArray replyData = in.mid(2, 30);
  for (bool longForm : {false, true}) {
    QByteArray content;
    content.append(char(seq));
    content.append(char(longForm ? 0xA0 : 0x20));
    content.append(char(data[1]));                 // reply code
    content.append(in.mid(3, longForm ? 2 : 1).leftJustified(longForm ? 2 : 1, '\0'));
    content.append(replyData);
    QByteArray answerWire = longForm ? wrapLongContent(content) : wrapContent(content);
    const QList<QByteArray> got = takeFrames(answerWire);
    FUZZ_CHECK(got.size() == 1);
    const Reply r = decodeReply(got[0]);
    FUZZ_CHECK(r.ok() && r.seq == seq);
    FUZZ_CHECK(r.answer == QByteArray(1, char(data[1])) + replyData);
  }
  return 0;
}
