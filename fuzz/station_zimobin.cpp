// The Zimo binary family: the frame reader and every answer reader on whatever the station
// sends, and the frame codec both ways. Properties: a frame the program builds reads back as the
// same sequence, type and body; a reply frame built with its check byte never reads as damaged;
// unstuffing undoes stuffing.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "station/zimobin_proto.h"

using namespace velkor::zimobin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

  // As the link reads a reply: a start pair among the first bytes, the frame after it.
  const int start = startPairIndex(bytes);
  const Reply reply = decodeReply(start < 0 ? bytes : bytes.mid(start + 2));
  if (reply.ok()) {
    if (classifyFirst(reply.answer) == FirstAnswer::Refused && refusedResult(reply.answer) > RefusedBase)
      fuzz::fail("refusal without a refusal result");
    const SecondAnswer second = interpretSecond(reply.answer);
    if (second.result > 255) fuzz::fail("value above 255");
    (void)statusText(reply.answer);
    (void)stationStatusText(reply.answer);
  }
  QByteArray stream = bytes;
  for (const QByteArray& frame : takeFrames(stream)) {
    if (frame.isEmpty() || frame.back() != char(kEnd)) fuzz::fail("frame without its end byte");
    (void)decodeRequest(frame);
  }
  if (stream.size() > bytes.size()) fuzz::fail("stream grew");

  // Round trips, the input read as sequence, type and body.
  if (unstuff(stuff(bytes)) != bytes) fuzz::fail("unstuffing does not undo stuffing");
  if (size >= 1) {
    const uint8_t seq = data[0];
    const bool ackType = size >= 2 && (data[1] & 1);
    const QByteArray body = bytes.mid(2);
    QByteArray wire = encodeFrame(seq, ackType, body);
    const QList<QByteArray> frames = takeFrames(wire);
    if (frames.size() != 1 || !wire.isEmpty()) fuzz::fail("built frame not cut whole");
    const Request back = decodeRequest(frames.front());
    if (!back.ok || back.seq != seq || back.type != (ackType ? kTypeAck : kTypePlain) || back.body != body)
      fuzz::fail("built frame reads back differently");
    const Reply built = decodeReply(wrapContent(bytes).mid(2));
    if (built.error == FrameError::BadCrc || built.error == FrameError::NoEnd)
      fuzz::fail("built reply frame read as damaged");
  }
  return 0;
}
