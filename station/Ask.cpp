#include "station/Ask.h"

#include "platform/pump.h"
#include "platform/serial.h"
#include "state/MainState.h"
#include "station/Exchange.h"
#include "station/Framing.h"
#include "station/StationOps.h"
#include "station/Wait.h"

namespace velkor {

namespace {

void send(const Question& q) {
  switch (q.carrier) {
    case Carrier::Text: serial::Comm1().Output(q.request); break;
    case Carrier::XpressNet: lnzSend(q.request, true); break;
    case Carrier::P50X: ibxSend(q.request); break;
    case Carrier::ZimoBinary: zbinSend(q.request, false); break;
  }
}

// Waits for the answer as its form tells its length, each wait one time-out: the first for what a
// whole answer has at least, the next ones for what the bytes that came tell is still missing
// (acknowledgements in front, a longer form). A wait that ends short ends the reading.
QByteArray readAnswer(const Question& q, qsizetype& acks) {
  // Acknowledgements ahead of the answer, and the answer's own longer form: a few waits at most.
  constexpr int kMostWaits = 4;
  QByteArray got;
  qsizetype need = q.length(got);
  for (int wait = 0; wait < kMostWaits; ++wait) {
    WaitForData(int32_t(need - got.size()));
    if (wait == 0 && q.pauseMs > 0) DelayMsec(q.pauseMs);
    got += readAllInput();
    const bool cameShort = got.size() < need;
    acks = q.acknowledgements ? q.acknowledgements(got) : 0;
    need = acks + q.length(got.sliced(acks));
    if (cameShort || got.size() >= need || exchange::comBreak() || linkLost()) break;
  }
  return got;
}

}  // namespace

Answer askStation(const Question& q) {
  if (awaitOwedReplies() == OwedWait::Cancelled) return {};
  dropAllInput();
  send(q);
  const pump::Ms asked = pump::now();
  Answer a;
  if (q.carrier == Carrier::ZimoBinary) {
    a.bytes = zbinReceive(int16_t(state().comSeq - 1), 2);
    a.whole = q.whole(a.bytes);
  } else {
    qsizetype acks = 0;
    a.bytes = readAnswer(q, acks).sliced(acks);
    a.whole = q.whole(a.bytes);
  }
  if (!a.whole && serial::Comm1().PortOpen() && !linkLost()) stationBehind(asked);
  return a;
}

}  // namespace velkor
