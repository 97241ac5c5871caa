// The XpressNet family (LI100, LI100 V3, LI-USB): every answer reader on whatever the interface
// sends, in the order the exchanges apply them, for each interface type. Property: a read or
// write gives a value 0..255 or a negative result, and what is cut from an answer is part of it.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "station/xpressnet_proto.h"

using namespace velkor::xpressnet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
  const int value = size ? data[0] : 0;
  for (const Variant& v : kVariants) {
    const QByteArray a = stripPrefix(raw, v.type);
    if (!raw.endsWith(a)) fuzz::fail("prefix strip is not a tail");
    (void)resultBytesMissing(a);
    const QByteArray result = cutToResult(a);
    if (!a.contains(result)) fuzz::fail("result cut is not part of the answer");
    const ReadOutcome r = interpretRead(result);
    if (r.result > 255 || (!r.usable && r.result >= 0)) fuzz::fail("read result out of range");
    if (interpretWrite(result) > 255) fuzz::fail("write result out of range");
    const QByteArray ack = cutToAck(a);
    if (!a.contains(ack)) fuzz::fail("acknowledgement cut is not part of the answer");
    (void)isWriteAck(ack);
    const int main = interpretMain(a, value);
    if (main > 255) fuzz::fail("main-track result out of range");
    (void)hasResumed(a);
    const VersionInfo info = readVersionAnswer(raw, v.type);
    if (!info.valid && info.text.isEmpty()) fuzz::fail("refused version answer without a text");
    (void)stationStatusText(a);
    (void)checkOk(a);
    if (!a.isEmpty()) (void)frameLength(uint8_t(a.at(0)));
  }
  return 0;
}
