#include "station/Framing.h"

#include "state/MainState.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "station/Exchange.h"
#include "station/LinkSettings.h"
#include "station/Progress.h"
#include "station/Wait.h"
#include "station/xpressnet_proto.h"
#include "station/zimobin_proto.h"

namespace velkor {

ZbinReply zbinParse(const QByteArray& kept) {
  ZbinReply r;
  if (kept.isEmpty() || static_cast<uint8_t>(kept.back()) != 0x17) return r;
  const QByteArray u = zimobin::unstuff(kept);
  if (u.isEmpty()) return r;
  r.hasSeq = true;
  r.seq = static_cast<uint8_t>(u[0]);
  // A frame whose check byte does not match is no answer: a corrupted value must never pass.
  const zimobin::Reply reply = zimobin::decodeReply(kept);
  if (!reply.ok()) return r;
  r.valid = true;
  r.data = reply.answer;
  return r;
}

bool zbinSend(const QByteArray& body, bool flag) {
  auto& s = state();
  auto& port = serial::Comm1();
  if (!port.PortOpen()) return false;
  const bool left = port.Output(zimobin::encodeFrame(static_cast<uint8_t>(s.comSeq & 0xFF), flag, body));
  s.comSeq = static_cast<int16_t>(s.comSeq + 1);
  if (s.comSeq > 255) s.comSeq = 0;
  return left;
}

QByteArray zbinReceive(int16_t /*seq*/, int16_t /*kind*/) {
  auto& s = state();
  auto& port = serial::Comm1();
  struct InputLenReset {  // whatever happens, the control reads all waiting bytes again
    ~InputLenReset() { serial::Comm1().setInputLen(0); }
  } reset;

  // The frame's head gets 30 seconds, whatever the setting says.
  if (port.InBufferCount() < 5) WaitForData(5, 30);
  if (port.InBufferCount() < 5) return {};

  port.setInputLen(5);
  const QByteArray head = port.Input();
  int start = -1;
  for (int i = 0; i + 1 < head.size(); ++i) {
    if (exchange::comBreak()) return {};
    if (head[i] == 0x01 && head[i + 1] == 0x01) {
      start = i;
      break;
    }
  }
  if (start < 0) return {};
  QByteArray kept = head.mid(start + 2);
  port.setInputLen(1);
  // A station that keeps sending without an end marker must not hold the program: the frame's
  // rest gets one time-out in all, and a cancel ends it.
  const pump::Ms deadline = wholeSecondDeadline(s.comTimeout);
  while (!kept.contains(char(0x17))) {
    if (exchange::comBreak() || pump::now() >= deadline) break;
    if (port.InBufferCount() < 1) WaitForData(1);  // a byte already there needs no wait
    if (port.InBufferCount() < 1) break;
    kept.append(port.Input());
  }
  const ZbinReply r = zbinParse(kept);
  if (r.hasSeq) s.comMX1Seq = r.seq;
  return r.valid ? r.data : QByteArray();
}

bool zbinSendMsg(const QByteArray& body) {
  auto& s = state();
  auto& port = serial::Comm1();
  const char c = body.isEmpty() ? 0 : body[0];
  bool left = false;
  for (int attempts = 0;;) {
    if (attempts >= 5) {
      beepUser();
      return left;
    }
    if (!port.PortOpen()) return left;
    left = zbinSend(body, false) || left;
    if (exchange::comBreak()) return left;  // cancelled (or its window closed): sent once, not repeated
    const QByteArray reply = zbinReceive(static_cast<int16_t>(s.comSeq - 1), 2);
    if (reply.size() >= 2 && reply[0] == c && reply[1] == 0x04) {  // busy
      ++attempts;
      DelayMsec(100);
      continue;
    }
    if (reply.size() >= 2 &&
        ((reply[0] == c && (reply[1] == 0x00 || reply[1] == 0x34)) || reply[0] == 0x02))
      return left;
    DelayMsec(500);
    if (port.InBufferCount() > 0) port.Input();
    ++attempts;
  }
}

bool lnzSend(const QByteArray& message, bool dropFirst) {
  auto& s = state();
  auto& port = serial::Comm1();
  const bool usb = linkType() == LIUSB;
  if (!usb) {
    port.setRTSEnable(false);
    DelayMsec(50);
    port.setRTSEnable(true);
    // The ready report is a modem line, which raises no event: the wait polls it.
    exchange::noteStationWait("wait for the interface's ready report");
    pump::clock().runUntil(wholeSecondDeadline(s.comTimeout),
                           [&] { return exchange::comBreak() || port.CTSHolding() || !port.PortOpen(); });
  }
  if (dropFirst) port.ClearInput();
  return port.Output(usb ? xpressnet::usbWire(message) : message);
}

bool ibxSend(const QByteArray& command) {
  auto& port = serial::Comm1();
  bool left = port.Output("x");
  for (char ch : command) {
    DelayMsec(10);
    left = port.Output(QByteArray(1, ch)) && left;
  }
  return left;
}

int16_t LoWord(int32_t v) { return static_cast<int16_t>(static_cast<uint32_t>(v) & 0xFFFF); }
int16_t HiWord(int32_t v) { return static_cast<int16_t>((static_cast<uint32_t>(v) >> 16) & 0xFFFF); }
uint8_t LoByte(int32_t v) { return static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xFF); }
uint8_t HiByte(int32_t v) { return static_cast<uint8_t>((static_cast<uint32_t>(v) >> 8) & 0xFF); }

}  // namespace velkor
