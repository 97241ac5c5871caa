#include "station/Link.h"

#include "state/MainState.h"
#include "platform/serial.h"
#include "station/Exchange.h"
#include "station/Framing.h"
#include "station/LinkSettings.h"
#include "station/Progress.h"
#include "station/StationOps.h"
#include "station/Wait.h"
#include "station/lenzdp_proto.h"
#include "station/modCAN.h"
#include "station/mx10.h"
#include "station/mx1text_proto.h"
#include "station/xpressnet.h"
#include "station/zimobin_proto.h"

#include <algorithm>

namespace velkor {

bool serialSetupFor(int comType, SerialSetup& out) {
  switch (comType) {
    case MX1: out = {9600, 0, OpenStep::CarriageReturn}; return true;
    case LI100: out = {9600, 2, OpenStep::None}; return true;
    case LI100V3: out = {9600, 2, OpenStep::None}; return true;
    case IBX: out = {2400, 2, OpenStep::None}; return true;
    case MX1V25: out = {9600, 2, OpenStep::CarriageReturn}; return true;
    case LIUSB: out = {57600, 2, OpenStep::None}; return true;
    case TAMSMC: out = {2400, 2, OpenStep::None}; return true;
    case MX1BIN: out = {9600, 2, OpenStep::ZimoBinary}; return true;
    case MX1ULF: out = {9600, 2, OpenStep::ZimoBinary}; return true;
    case LIDP: out = {57600, 0, OpenStep::None}; return true;
    default: return false;
  }
}

QString serialSettings(int comType, int32_t comBaudrate) {
  SerialSetup setup;
  serialSetupFor(comType, setup);
  const long long baud = comBaudrate == 0 ? setup.defaultBaud : comBaudrate;
  return QString::number(baud) + ",N,8,1";
}

namespace {

QString openFailure(long long step) {
  return QString("Kann Kommunikationsschnittstelle nicht öffnen (%1)!").arg(step);
}

bool isMx10(int t) { return t == MX10 || t == MX10IP; }


// Users of the CAN link among commCnt; the others hold the serial port. Never more than
// commCnt, so a count set back from outside leaves no phantom user behind.
int16_t g_canUsers = 0;
int16_t& canUsers() {
  g_canUsers = std::clamp<int16_t>(g_canUsers, 0, std::max<int16_t>(state().commCnt, 0));
  return g_canUsers;
}

// The first user opens the CAN link and learns the station's network id and serial number from
// its identification; later users with the same settings share the open link.
QString openMx10(bool enterProgMode) {
  auto& s = state();
  const bool shared = canUsers() > 0;
  ++g_canUsers;
  bool linkTaken = false;
  long long step = 1903;
  try {
    const LinkSettings link = linkSettings();
    const uint32_t status = CanOpen(kCanAdapterMx10, link.comType == MX10 ? link.comPort : 0, 8, kCanBitrate125k);
    step = status;
    if (status != 0) throw step;
    linkTaken = true;
    s.comErr = false;
    if (!shared) {
      lastCanReply() = CanMsg{};
      step = 1904;
      WaitForData(static_cast<int32_t>(mx10::kIdentRequestId));
      step = 1905;
      if (lastCanReply().LEN == 0) {
        EndComm(false);  // releases this user and closes the CAN link
        return openFailure(1901);
      }
      const CanMsg id = lastCanReply();
      s.MX10NID = LoWord(static_cast<int32_t>(id.ID));
      step = 1906;
      s.MX10Serial = mx10::serialNumber(id);
    }
    step = 1908;
    if (enterProgMode) {
      CanMsg req = mx10::progModeMessage(s.MX10NID, s.comDo == JobWriteMain ? 0 : 1, 2);
      if (CanWrite(req) != 0) {
        EndComm(false);
        return openFailure(1902);
      }
    }
    return {};
  } catch (...) {
    if (linkTaken) {
      FinishComm();
    } else {
      --g_canUsers;
      s.commCnt = static_cast<int16_t>(s.commCnt - 1);
    }
    return openFailure(step);
  }
}

QString openSerial() {
  auto& s = state();
  auto& port = serial::Comm1();
  if (port.PortOpen()) return {};
  const LinkSettings link = linkSettings();
  SerialSetup setup;
  serialSetupFor(link.comType, setup);
  port.setCommPort(link.comPort);
  port.setPortsFile(modInclude::iniFile);
  port.setSettings(serialSettings(link.comType, link.comBaudrate));
  port.setHandshaking(setup.handshaking);
  port.setInputLen(0);
  if (!port.setPortOpen(true)) {
    s.commCnt = static_cast<int16_t>(s.commCnt - 1);
    return openFailure(0);
  }
  s.comErr = false;
  portOpened();
  switch (setup.extra) {
    case OpenStep::CarriageReturn: port.Output(mx1text::opening()); break;
    case OpenStep::ZimoBinary:
      zbinSend(zimobin::openBody(), false);
      zbinReceive(static_cast<int16_t>(s.comSeq - 1), 0);
      zbinSend(zimobin::openModeBody(), false);
      zbinReceive(static_cast<int16_t>(s.comSeq - 1), 0);
      break;
    case OpenStep::None: break;
  }
  dropAllInput();
  return {};
}

}  // namespace

QString initComm(bool enterProgMode) {
  auto& s = state();
  s.commCnt = static_cast<int16_t>(s.commCnt + 1);
  s.comSeq = 0;
  exchange::clearCancel();
  const int16_t type = linkType();
  if (isMx10(type)) return openMx10(enterProgMode);
  if (isSerialType(type)) return openSerial();
  s.commCnt = static_cast<int16_t>(s.commCnt - 1);
  return openFailure(0);
}

void FinishComm() {
  auto& s = state();
  try {
    int16_t& can = canUsers();
    const int serialUsers = s.commCnt - can;
    // The transport of the station type in force when it has a user, else the other one: a user
    // gives back what it took even when comType changed in between.
    const bool releaseCan = isMx10(linkType()) ? (can > 0 || serialUsers <= 0) : (serialUsers <= 0 && can > 0);
    if (s.commCnt > 0) s.commCnt = static_cast<int16_t>(s.commCnt - 1);
    if (releaseCan) {
      if (can > 0) --can;
      if (can == 0) {
        CanClose();
        s.MX10NID = 0;
        s.MX10Serial = 0;
      }
    } else if (s.commCnt - can <= 0) {
      serial::Comm1().setPortOpen(false);
    }
  } catch (...) {
  }
}

void FinishCommWhenFree() {
  if (exchange::busy())
    exchange::run(nullptr, [] { FinishComm(); });
  else
    FinishComm();
}

void EndComm(bool endProgramming) {
  auto& s = state();
  auto& port = serial::Comm1();
  const int16_t type = linkType();
  const bool mx1Text = type == MX1 || type == MX1V25;
  DelayUnlessCancelled(1);  // for a last answer; after "Abbruch" none is wanted
  if (mx1Text && s.comDo == JobWriteMain && port.PortOpen() && port.InBufferCount() > 0) {
    if (port.Input().startsWith("??"))
      tellUser("Adresse gesperrt - Programmierung nicht möglich!");
  }
  // What came meanwhile answers the job's requests, the end's own requests below not yet sent.
  consumeLateInput();
  s.comErr = false;
  if (s.comDo != JobWriteMain) {
    if (mx1Text && endProgramming) {
      const QList<QByteArray> end = mx1text::endProgrammingRequests();
      port.Output(end[0]);
      Delay(1);
      port.Output(end[1]);
    } else if (type == LI100 || type == LI100V3 || type == LIUSB) {
      xpressnet::resumeUntilConfirmed(xpressnet::endResumeWait(type), xpressnet::kEndResumePasses);
    }
  }
  if (type == MX1BIN || type == MX1ULF) {
    zbinSend(zimobin::endBody(), false);
    zbinReceive(static_cast<int16_t>(s.comSeq - 1), 1);
  } else if (type == LIDP) {
    port.Output(lenzdp::statusCommand());
    requestWithoutReply('\r', lenzdp::endsAnswer, lenzdp::beginsAnswer);
  } else if (isMx10(type) && endProgramming) {
    CanMsg end = mx10::progModeMessage(s.MX10NID, s.comDo == JobWriteMain ? 0 : 1, 0);
    if (CanWrite(end) != 0) CanWrite(end);
  }
  if (!isMx10(type)) dropAllInput();
  FinishComm();
}

int32_t getAddrIndex(int16_t address) {
  const int16_t type = linkType();
  if (address <= 127 || (type != MX1 && type != MX1V25)) return address;
  auto& port = serial::Comm1();
  const QByteArray request = mx1text::addrIndexRequest(address);
  port.Output(request);
  WaitForData(8);
  if (port.InBufferCount() == 0) {
    port.Output(request);
    WaitForData(8);
  }
  // A reply of another length is left in the input: it belongs to the next exchange.
  if (port.InBufferCount() != 8) return -1;
  return mx1text::addrIndexFromReply(port.Input());
}

}  // namespace velkor
