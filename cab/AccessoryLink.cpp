#include "cab/AccessoryLink.h"

#include "platform/msgbox.h"
#include "platform/serial.h"
#include "state/MainState.h"
#include "station/Ask.h"
#include "station/Framing.h"
#include "station/StationOps.h"
#include "station/Wait.h"
#include "station/mx1text_proto.h"
#include "station/p50x.h"
#include "station/p50x_proto.h"
#include "station/xpressnet_proto.h"
#include "station/zimobin_proto.h"

namespace velkor::cab {

namespace {

PanelState known(uint16_t word) { return {PanelState::Known, word}; }
PanelState noData() { return {PanelState::NoData, 0}; }

PanelState mx1Query(int address, QByteArray& cmdBuf) {
  cmdBuf = mx1text::accCmdBuf(address);
  const Answer a = askStation(mx1text::accQuestion(address));
  const auto word = a.whole ? mx1text::accState(a.bytes) : std::nullopt;
  return word ? known(*word) : noData();
}

PanelState zbinQuery(int address, QByteArray& cmdBuf) {
  for (int attempt = 0; attempt < zimobin::kAccAttempts; ++attempt) {
    const QByteArray reply = askStation(zimobin::question(zimobin::accQuery(address))).bytes;
    switch (zimobin::classifyAccAnswer(reply)) {
      case zimobin::AccAnswer::Busy:
        DelayMsec(100);
        continue;
      case zimobin::AccAnswer::Good: {
        // One naming another address is a late answer to another panel's query.
        if (!zimobin::accAnswerNames(reply, address)) continue;
        const auto good = zimobin::accState(reply);
        cmdBuf = good->cmdBuf;
        return known(good->word);
      }
      case zimobin::AccAnswer::Other:
        DelayMsec(500);
        continue;
    }
  }
  // No answer named the address: the switch commands carry the one the query sent.
  cmdBuf = zimobin::accCmdBuf(address);
  return noData();
}

PanelState p50xQuery(int address, QByteArray& cmdBuf) {
  cmdBuf = p50x::accCmdBuf(address);
  // Two bytes give the state (the group's bits), also when the third has not come.
  const Answer a = askStation(p50x::question(p50x::accQuery(address), p50x::kAccAnswerLength));
  const auto word = p50x::accState(a.bytes, address);
  return word ? known(*word) : noData();
}

PanelState xnQuery(int comType, int address, QByteArray& cmdBuf) {
  auto half = [&](bool upper) -> std::optional<uint8_t> {
    const Answer a = askStation(xpressnet::accQuestion(comType, address, upper));
    return a.whole ? xpressnet::accNibble(a.bytes, comType) : std::nullopt;
  };
  // Both requests go out even when the first brings nothing.
  const auto lower = half(false);
  const auto upper = half(true);
  cmdBuf = xpressnet::accCmdBuf(address);
  if (!lower || !upper) return noData();
  return known(xpressnet::accWord(*lower, *upper));
}

}  // namespace

PanelState panelQuery(int comType, int address, QByteArray& cmdBuf) {
  switch (stationGroup(comType)) {
    case StationGroup::ZimoText: return mx1Query(address, cmdBuf);
    case StationGroup::ZimoBinary: return zbinQuery(address, cmdBuf);
    case StationGroup::P50X: return p50xQuery(address, cmdBuf);
    case StationGroup::XpressNet: return xnQuery(comType, address, cmdBuf);
    default: return {PanelState::Unknown, 0};
  }
}

bool panelSwitch(int comType, int address, QByteArray& cmdBuf, int i, bool on) {
  const StationGroup group = stationGroup(comType);
  if (group != StationGroup::ZimoText && group != StationGroup::ZimoBinary && group != StationGroup::P50X &&
      group != StationGroup::XpressNet)
    return true;  // nothing to send
  // A panel whose opening never reached the station has no command to patch: nothing goes out
  // rather than a message of the family's frame without its address, and nothing was sent.
  if (cmdBuf.isEmpty()) return false;
  auto& port = serial::Comm1();
  bool left = false;
  switch (group) {
    case StationGroup::ZimoText:
      // A refusal of the previous command waits here: that command goes out once more first.
      if (mx1text::accRefused(readAllInput())) port.Output(cmdBuf);
      mx1text::accPatch(cmdBuf, i, on);
      left = port.Output(cmdBuf);
      break;
    case StationGroup::ZimoBinary:
      left = zbinSendMsg(zimobin::accSwitch(cmdBuf, i, on));
      break;
    case StationGroup::P50X: {
      p50x::accPatch(cmdBuf, address, i, on);
      const QByteArray answer = p50x::sendCommand(cmdBuf, left);
      // A port gone meanwhile is told by the window, not by the bell.
      if (!p50x::commandTaken(answer) && port.PortOpen()) msgbox::beep();
      break;
    }
    case StationGroup::XpressNet:
      dropAllInput();
      left = lnzSend(xpressnet::accSwitch(cmdBuf, i, on));
      break;
    default:
      return true;
  }
  // Whether the station took it is unknown when the port went away after it left: it was sent.
  return left;
}

}  // namespace velkor::cab
