#include "cab/CabLink.h"

#include "platform/msgbox.h"
#include "platform/serial.h"
#include "state/MainState.h"
#include "station/Ask.h"
#include "station/Exchange.h"
#include "station/Framing.h"
#include "station/Link.h"
#include "station/StationOps.h"
#include "station/Wait.h"
#include "station/mx1text_proto.h"
#include "station/p50x.h"
#include "station/p50x_proto.h"
#include "station/xpressnet_proto.h"
#include "station/zimobin_proto.h"

namespace velkor::cab {

namespace {

bool mx1Attempt(Loco& l, int comType, int comFcts) {
  l.manShown = true;
  int number = l.address;
  if (l.address > 127) {
    number = getAddrIndex(int16_t(l.address));
    l.mx1Indexed = true;
    l.mx1Index = int16_t(number);
  }
  if (number < 0) {  // no object index: the station cannot reach the address
    l.locoCmd = mx1text::locoTemplate(0);
    l.unreachable = true;
    return false;
  }
  l.locoCmd = mx1text::locoTemplate(number);
  const Answer a = askStation(mx1text::locoStateQuestion(number, l.mx1Indexed, comType));
  return a.whole && mx1Decode(a.bytes, mx1text::locoAnswerLength(l.mx1Indexed), comType, comFcts, l);
}

bool zbinAttempt(Loco& l, int comType, int comFcts) {
  l.manShown = true;
  auto& s = state();
  if (comType == 9) {
    zbinSend(zimobin::goBody(), false);
    DelayMsec(100);
    zbinReceive(int16_t(s.comSeq - 1), 2);
  }
  l.locoCmd = zimobin::locoTemplate(l.address);
  for (int i = 0; i < 5; ++i) {
    const QByteArray m = askStation(zimobin::question(zimobin::locoStateRequest(l.address))).bytes;
    switch (zimobin::classifyLocoAnswer(m)) {
      case zimobin::LocoAnswerKind::Decodable:
        // One naming another locomotive is a late answer to another cab's query.
        if (zimobin::locoAnswerNames(m, l.address)) return zbinDecode(m, comFcts, l);
        break;
      case zimobin::LocoAnswerKind::Busy:
        DelayMsec(100);
        break;
      case zimobin::LocoAnswerKind::Other:
        DelayMsec(500);
        break;
    }
    if (exchange::comBreak() || !serial::Comm1().PortOpen()) break;
  }
  return false;
}

bool p50xAttempt(Loco& l) {
  l.locoCmd = p50x::locoTemplate(l.address);
  const Answer st = askStation(p50x::question(p50x::locoStateRequest(l.address), p50x::kLocoStateLength));
  if (!p50xDecodeState(st.bytes, l)) return false;
  // F5..F7 come only with the function answer: without it they are not known, and no data came.
  const Answer fn = askStation(p50x::question(p50x::locoFunctionRequest(l.address), p50x::kLocoFunctionsLength));
  return p50xDecodeFunctions(fn.bytes, l);
}

bool xnAttempt(Loco& l, int comType) {
  l.locoCmd = xpressnet::locoTemplate(comType, l.address);
  const Answer a = askStation(xpressnet::locoStateQuestion(comType, l.address));
  return a.whole && xnDecode(a.bytes, comType, l);
}

}  // namespace

bool reachable(int comType, int address, int index) {
  if (comType == 2) return address >= 1 && address <= 255;
  if (familyOf(comType) == Family::Mx1Text && address > 127) return index >= 0;
  return true;
}

bool queryAttempt(Loco& l, int comType, int comFcts) {
  const Family f = familyOf(comType);
  if (f == Family::Mx10 || f == Family::None) return true;  // nothing to ask: the starting values
  if (getBufferCount() > 0) dropAllInput();
  bool data = false;
  switch (f) {
    case Family::Mx1Text: data = mx1Attempt(l, comType, comFcts); break;
    case Family::ZimoBinary: data = zbinAttempt(l, comType, comFcts); break;
    case Family::P50X: data = p50xAttempt(l); break;
    case Family::XpressNet: data = xnAttempt(l, comType); break;
    default: break;
  }
  l.firstDisabledLamp = firstDisabledLamp(comType, comFcts, l.locoCmd);
  return data;
}

void takeTemplateSteps(Loco& l, int comType) {
  if (l.speedSteps != 0) return;
  switch (familyOf(comType)) {
    case Family::Mx1Text: l.speedSteps = zimobin::flagSteps(mx1text::driveFlags(l.locoCmd)); break;
    case Family::ZimoBinary: l.speedSteps = zimobin::flagSteps(zimobin::driveFlags(l.locoCmd)); break;
    case Family::XpressNet: l.speedSteps = comType == 2 ? 14 : 28; break;
    default: break;
  }
}

namespace {

// Puts a command on the link; true when every byte of it left the computer (or there is nothing
// to send), also when the port went away while its answer was awaited: whether the station took
// it is unknown then, not that it was not sent.
// `indexAnswer`: the MX1 text station answers a command for an object index with 10 bytes.
bool transmit(const Command& c, bool indexAnswer) {
  auto& port = serial::Comm1();
  bool left = false;
  switch (c.via) {
    case Via::Nothing:
      return true;
    case Via::Text:
      left = port.Output(c.bytes);
      if (indexAnswer) {
        WaitForData(10);
        dropAllInput();
      }
      break;
    case Via::ZimoBinary:
      left = zbinSendMsg(c.bytes);
      break;
    case Via::P50X: {
      const QByteArray answer = p50x::sendCommand(c.bytes, left);
      // A port gone meanwhile is told by the window, not by the bell.
      if (!p50x::commandTaken(answer) && port.PortOpen()) msgbox::beep();
      break;
    }
    case Via::XpressNet:
      if (getBufferCount() > 0) dropAllInput();
      left = lnzSend(c.bytes);
      break;
  }
  return left;
}

}  // namespace

bool send(const Command& c, const Loco& l) { return l.unreachable || transmit(c, l.mx1Indexed); }

bool sendToStation(const Command& c) { return transmit(c, false); }

}  // namespace velkor::cab
