#include "station/mx10.h"

#include "state/MainState.h"
#include "station/Exchange.h"
#include "station/Framing.h"
#include "station/LinkSettings.h"
#include "station/Wait.h"
#include "station/Progress.h"

#include <cstring>

namespace velkor::mx10 {

namespace {

// Sends a request; its identifier is what the wait looks for, 0 when the library refused it.
int32_t send(CanMsg m) { return CanWrite(m) == 0 ? static_cast<int32_t>(m.ID) : 0; }

// The pauses, the emptied receive queue and the request before every CV exchange.
int32_t sendCvRequest(const CanMsg& request) {
  Delay(0);
  Delay(0);
  ClearMX10Input();
  const int32_t waitLen = send(request);
  lastCanReply().LEN = 0;
  return waitLen;
}

}  // namespace

CanMsg message(uint32_t id, std::initializer_list<uint8_t> data) {
  CanMsg m{};
  m.ID = id;
  m.MSGTYPE = 2;
  m.LEN = static_cast<uint8_t>(data.size());
  size_t i = 0;
  for (uint8_t b : data) m.DATA[i++] = b;
  return m;
}

CanMsg progModeMessage(int16_t nid, uint8_t track, uint8_t last) {
  return message(kProgModeId, {HiByte(nid), LoByte(nid), track, last});
}

CanMsg statusRequest(int16_t nid) { return message(kStatusRequestId, {HiByte(nid), LoByte(nid), 2, 0}); }

CanMsg readRequest(int16_t nid, int16_t addr, int16_t cv) {
  return message(kReadRequestId, {HiByte(nid), LoByte(nid), LoByte(addr), HiByte(addr), LoByte(cv), HiByte(cv), 0});
}

CanMsg writeRequest(int16_t nid, int16_t addr, int16_t cv, int16_t value) {
  return message(kWriteRequestId, {HiByte(nid), LoByte(nid), LoByte(addr), HiByte(addr), LoByte(cv), HiByte(cv), 0, 0,
                                   LoByte(value)});
}

bool isReplyTo(uint32_t requestId, uint32_t replyId) {
  const uint32_t want = requestId >> 16, hi = replyId >> 16;
  return hi == want + 2 || hi == want + 3;
}

uint32_t serialNumber(const CanMsg& m) {
  return uint32_t(m.DATA[3]) << 24 | uint32_t(m.DATA[2]) << 16 | uint32_t(m.DATA[1]) << 8 | m.DATA[0];
}

QByteArray recordBytes(const CanMsg& m) {
  return QByteArray(reinterpret_cast<const char*>(&m), static_cast<qsizetype>(sizeof m));
}

QString statusText(int comType, uint32_t serial, const QByteArray& reply) {
  if (reply.size() < static_cast<qsizetype>(sizeof(CanMsg))) return kTextNoAnswerTest;
  CanMsg m;
  std::memcpy(&m, reply.constData(), sizeof m);
  const int build = m.DATA[5] * 256 + m.DATA[4];
  return QString("MX10 Ser. Nr. %1\r\n%2\r\nSW Vers. %3.%4.%5")
      .arg(serial)
      .arg(comType == MX10 ? "USB" : "Ethernet")
      .arg(m.DATA[3])
      .arg(m.DATA[2])
      .arg(build, 4, 10, QChar('0'));
}

int16_t readCV(const CvCall& c) {
  auto& s = state();
  const CanMsg request = readRequest(s.MX10NID, c.addr, c.cv);
  // A request the library refused is no exchange: fail at once rather than read an empty reply.
  auto fail = [] {
    setCommStatus(kTextNoOrWrongAnswer);
    return StationResult::NoAnswer;
  };
  int32_t waitLen = sendCvRequest(request);
  if (waitLen == 0) return fail();
  WaitForData(waitLen);
  if (!exchange::comBreak() && getBufferCount() == 0) {
    waitLen = sendCvRequest(request);
    if (waitLen == 0) return fail();
    WaitForData(waitLen);
    DelayUnlessCancelled(1);
  }
  if (getBufferCount() > 0) return lastCanReply().DATA[6];
  if (exchange::comBreak()) return StationResult::Cancelled;
  return fail();
}

int16_t writeCV(const CvCall& c) {
  const CanMsg request = writeRequest(state().MX10NID, c.addr, c.cv, c.value);
  const int32_t waitLen = sendCvRequest(request);
  if (waitLen == 0) return StationResult::NoAnswer;  // never reached the station
  // No reply is awaited: the write counts as answered with the value written; the caller's
  // read-back tells whether the decoder took it.
  CanMsg& kept = lastCanReply();
  kept.ID = static_cast<uint32_t>(waitLen);
  kept.LEN = 7;
  kept.DATA[6] = LoByte(c.value);
  return kept.DATA[6];
}

const FamilyBlocks& blocks() {
  static const FamilyBlocks b{
      [] {
        // Four sends with three pauses, also when the first one is answered.
        const CanMsg request = statusRequest(state().MX10NID);
        int32_t waitLen = 0;
        for (int i = 0; i < 4; ++i) {
          if (i > 0) Delay(0);
          waitLen = send(request);
        }
        lastCanReply().LEN = 0;
        return waitLen;
      },
      [] {
        const CanMsg request = statusRequest(state().MX10NID);
        for (int i = 0; i < 4; ++i) send(request);
        lastCanReply().LEN = 0;
      },
      [] { return lastCanReply().ID == 0 ? QByteArray() : recordBytes(lastCanReply()); },
      [](const QByteArray& reply) { return statusText(linkType(), state().MX10Serial, reply); },
      readCV,
      writeCV,
  };
  return b;
}

}  // namespace velkor::mx10
