// The nine exported functions of libTARVOX_X.so. The host calls them from one thread at a
// time; beside it run the link's receive thread and, on UDP, the keep-alive timer.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "canlib/Driver.h"
#include "canlib/KvtIni.h"
#include "canlib/Link.h"
#include "canlib/Protocol.h"
#include "canlib/TarvoxX.h"
#include "canlib/UdpSockets.h"

#define TARVOX_EXPORT extern "C" __attribute__((visibility("default")))

namespace tarvox {

DriverState& driver() {
  static DriverState state;
  return state;
}

namespace {

constexpr int kDriverMajor = 2;
constexpr int kDriverMinor = 0;
constexpr int kWriteTimeoutMs = 250;
constexpr int kHandshakeReadMs = 250;
constexpr int kCommandReadMs = 200;

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint32_t le32(const uint8_t* b) {
  return b[0] | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}

int maxLen() { return driver().mx10Mode ? kMx10MaxLen : kAdapterMaxLen; }

// The status query of CAN_Status and CAN_VersionInfo: result and firmware byte.
uint32_t statusQuery(uint8_t& firmware) {
  firmware = 0;
  const Bytes query = adapterStatusQuery();
  uint32_t r = CAN_SendCommand(CAN_CMD_STATUS, query.data(), static_cast<uint32_t>(query.size()), nullptr);
  if (r != CAN_OK && r != CAN_BUSY_REPLY) return r;
  int32_t value = 0, mode = -1;
  r = CAN_SpecialFunktion(&value, &mode);
  if (r == CAN_OK) firmware = static_cast<uint8_t>(mode & 0xFF);
  return r;
}

}  // namespace
}  // namespace tarvox

using namespace tarvox;

TARVOX_EXPORT uint32_t CAN_Init(uint32_t bitrateOrIpHigh, uint32_t modeArg, uint32_t speedOrIpLow) {
  DriverState& d = driver();
  Link& l = link();
  // Asked again while connected: the host lost track of its link. It is closed as it is
  // (nothing of the new call is applied first, so the close command fits the open link), and
  // the host's next CAN_Init opens a new one.
  if (d.connected || d.linkOpen) {
    CAN_Close();
    return CAN_NOT_CONNECTED;
  }

  d.ipMaskText.clear();
  d.ethernetMode = false;
  uint32_t result = CAN_NOT_CONNECTED;
  const ModeByte mode = decodeMode(static_cast<uint8_t>(modeArg));
  d.mx10Mode = mode.mx10;
  d.mx10SubAddress = mode.subAddress;
  OpenParams p;
  p.device = deviceNameFor(mode);
  p.mx10 = mode.mx10;
  if (p.device == "eth0") {
    d.ethernetMode = true;
    d.ipMaskText = profileString(kvtIniPath(), "KVT", "CANIPMask", "255.255.255.0", 15);
    if (StartSockets() != 0) return CAN_NO_SOCKETS;
    p.speedOrAddress = ipv4FromInitArgs(static_cast<uint16_t>(bitrateOrIpHigh), static_cast<uint16_t>(speedOrIpLow));
    p.mask = d.ipMaskText;
  } else {
    p.speedOrAddress = serialSpeedFor(speedOrIpLow & 0xFFFF);
  }
  if (!l.OpenLink(p)) return CAN_NOT_CONNECTED;
  pause(d.openSettleMs);
  l.SetLinkRunning();
  d.linkOpen = true;

  if (auto code = bitrateCodeFor(static_cast<uint16_t>(bitrateOrIpHigh))) d.bitrateCode = *code;

  Bytes request;
  if (!d.mx10Mode)
    request = adapterInitFrame(d.bitrateCode.load());
  else if (!d.ethernetMode)
    request = mx10SerialInit();
  else
    request = mx10AnnounceRecord(d.mx10SubAddress);
  if (d.ethernetMode) l.SetKeepAliveFrame(mx10KeepAliveRecord(), kWriteTimeoutMs);

  int passLimit = 3;  // not reset between attempts
  std::vector<uint8_t> got;
  for (int attempt = 0; attempt < 4 && !d.connected; ++attempt) {
    if (!d.mx10Mode) l.FlushReplies();  // a late reply must not confirm this request
    if (!l.SendBytes(request, kWriteTimeoutMs)) continue;
    pause(d.replyPauseMs);
    for (int pass = 1; pass < passLimit && !d.connected; ++pass) {
      if (!d.mx10Mode) {
        if (l.ReadReplyBytes(got, 1, kHandshakeReadMs)) {
          if (got[0] == '*') {
            d.connected = true;
            result = CAN_OK;
          } else {
            result = CAN_UNEXPECTED_REPLY;
          }
          continue;
        }
      } else if (l.PeekMessageWait(got, 2, kHandshakeReadMs)) {
        if (isMx10HandshakeReply(got[0], got[1])) {
          d.connected = true;  // the identification stays queued for the host to read
          result = CAN_OK;
          continue;
        }
        result = CAN_UNEXPECTED_REPLY;
        // Drop the other record whole, also one without data bytes (left at the head it would
        // be looked at again in every pass and block the handshake).
        std::vector<uint8_t> skip;
        (void)l.ReadMessageBytes(skip, mx10RecordSize(got[0]), kHandshakeReadMs);
        passLimit = 100;  // skip a stream of other traffic record by record
        continue;
      }
      result = CAN_NO_REPLY;
      pause(10);
      passLimit = 3;
    }
  }
  if (!d.connected && result != CAN_OK) CAN_Close();
  return result;
}

TARVOX_EXPORT uint32_t CAN_Close(void) {
  DriverState& d = driver();
  Link& l = link();
  uint32_t result = CAN_OK;
  if (!d.linkOpen) {
    result = CAN_NOT_CONNECTED;
  } else {
    if (d.connected) {
      Bytes close;
      if (!d.mx10Mode)
        close = adapterCloseFrame();
      else if (!d.ethernetMode)
        close = mx10SerialClose();
      else
        close = mx10UdpClose(d.mx10SubAddress, l.firstFrameWord());
      std::vector<uint8_t> got;
      for (int attempt = 0; attempt < 4 && d.connected; ++attempt) {
        if (!d.mx10Mode) l.FlushReplies();
        if (!l.SendBytes(close, kWriteTimeoutMs)) {
          result = CAN_NOT_WRITTEN;
          continue;
        }
        if (d.mx10Mode) {
          d.connected = false;
          result = CAN_OK;
        } else if (l.ReadReplyBytes(got, 1, kHandshakeReadMs)) {
          if (got[0] == ')') {
            d.connected = false;
            result = CAN_OK;
          } else {
            result = CAN_UNEXPECTED_REPLY;
          }
        } else {
          result = CAN_NO_REPLY;
        }
      }
    }
    l.StopLink();
    if (!l.CloseLink()) result = CAN_NOT_CONNECTED;
  }
  d.linkOpen = false;
  d.connected = false;
  d.ethernetMode = false;
  return result;
}

TARVOX_EXPORT uint32_t CAN_SendCommand(uint32_t kind, const uint8_t* bytes, uint32_t count, uint8_t* reply) {
  DriverState& d = driver();
  Link& l = link();
  if (!d.connected) return CAN_NOT_CONNECTED;
  count &= 0xFF;
  if (!bytes && count) return CAN_NULL_POINTER;
  if ((kind == CAN_CMD_PLUS || kind == CAN_CMD_MINUS) && !reply && !d.mx10Mode) return CAN_NULL_POINTER;
  std::vector<uint8_t> got, more;
  for (int pass = 0; pass < 5; ++pass) {
    if (!d.mx10Mode) l.FlushReplies();  // a stale reply must not confirm this command
    if (!l.SendBytes(bytes, count, kWriteTimeoutMs)) return CAN_NOT_WRITTEN;
    if (d.mx10Mode) return CAN_OK;  // the MX10 sends no reply bytes
    if (!l.ReadReplyBytes(got, 1, kCommandReadMs)) continue;
    const uint8_t b = got[0];
    switch (kind) {
      case CAN_CMD_STATUS:
        if (b == '*') return CAN_OK;
        if (b == ')') return CAN_BUSY_REPLY;
        break;
      case CAN_CMD_MESSAGE:
        if (b == ')') return CAN_OK;
        break;  // "/" (busy) or anything else: send again
      case CAN_CMD_PLUS:
        if (b == '+' && l.ReadReplyBytes(more, 9, kCommandReadMs)) {
          std::memcpy(reply, more.data(), 9);
          return CAN_OK;
        }
        break;
      case CAN_CMD_MINUS:
        if (b == '-' && l.ReadReplyBytes(more, 4, kCommandReadMs)) {
          std::memcpy(reply, more.data(), 4);
          return CAN_OK;
        }
        break;
      default:
        break;
    }
  }
  return CAN_NO_REPLY;
}

TARVOX_EXPORT uint32_t CAN_Write(const CanMsg* msg) {
  DriverState& d = driver();
  if (!d.connected) return CAN_NOT_CONNECTED;
  if (!msg) return CAN_NULL_POINTER;
  if (msg->LEN > maxLen()) return CAN_NOT_WRITTEN;
  Bytes frame;
  if (!d.mx10Mode)
    frame = adapterFrame(*msg);
  else if (d.ethernetMode)
    frame = udpRecord(*msg);
  else
    frame = zFrame(*msg);
  return CAN_SendCommand(CAN_CMD_MESSAGE, frame.data(), static_cast<uint32_t>(frame.size()), nullptr);
}

TARVOX_EXPORT uint32_t CAN_GetMsg(uint32_t headerArg, CanMsg* msg) {
  const bool mx10 = driver().mx10Mode;
  const uint8_t header = static_cast<uint8_t>(headerArg);
  const size_t len = mx10 ? (header & 0x3F) : (header & 0x0F);
  const size_t idLen = (mx10 && (header & 0x80)) ? 4 : 2;
  std::vector<uint8_t> b;
  // Always take the record out whole, so the queue stays in step.
  if (!link().ReadMessageBytes(b, len + idLen, kCommandReadMs)) return CAN_UNEXPECTED_REPLY;
  if (!msg) return CAN_NULL_POINTER;
  if (len > static_cast<size_t>(maxLen())) return CAN_UNEXPECTED_REPLY;
  if (idLen == 4) {
    msg->MSGTYPE = 2;
    msg->ID = (static_cast<uint32_t>(b[0] & 0x0F) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
              (static_cast<uint32_t>(b[2]) << 8) | b[3];
  } else {
    msg->MSGTYPE = 0;
    msg->ID = (static_cast<uint32_t>(b[0]) << 8) | b[1];
  }
  msg->LEN = static_cast<uint8_t>(len);
  std::memcpy(msg->DATA, b.data() + idLen, len);
  return CAN_OK;
}

TARVOX_EXPORT uint32_t CAN_Read(CanMsg* msg) {
  DriverState& d = driver();
  Link& l = link();
  if (!d.connected) return CAN_NOT_CONNECTED;
  if (!msg) return CAN_NULL_POINTER;
  // The host polls: never wait here. What the device has right now may be taken on this
  // thread, which spares a polling host the hop through the receive thread.
  if (!l.HasMessageBytes() && !(l.ReceiveNow() && l.HasMessageBytes())) return CAN_QUEUE_EMPTY;
  std::vector<uint8_t> h;
  if (!l.ReadMessageBytes(h, 1, kCommandReadMs)) return CAN_QUEUE_EMPTY;
  const uint8_t header = h[0];
  if (!d.mx10Mode) {
    if (header == ',' || header == '/') return CAN_STATUS_RECORD;
    if ((header >> 4) != 0x2) return CAN_UNEXPECTED_REPLY;
  } else if (header & 0x40) {
    return CAN_UNEXPECTED_REPLY;
  }
  return CAN_GetMsg(header, msg);
}

TARVOX_EXPORT uint32_t CAN_SpecialFunktion(int32_t* value, int32_t* mode) {
  if (!driver().connected) return CAN_NOT_CONNECTED;
  if (!value || !mode) return CAN_NULL_POINTER;
  const bool minus = *mode == 0;
  const Bytes cmd = minus ? adapterMinusCommand(static_cast<uint32_t>(*value))
                          : adapterPlusCommand(static_cast<uint32_t>(*value));
  uint8_t reply[9] = {};
  const uint32_t r = CAN_SendCommand(minus ? CAN_CMD_MINUS : CAN_CMD_PLUS, cmd.data(),
                                     static_cast<uint32_t>(cmd.size()), reply);
  if (r != CAN_OK) return r;
  if (minus) {
    *value = static_cast<int32_t>(le32(reply));
  } else {
    *mode = *mode == -1 ? static_cast<int8_t>(reply[8]) : static_cast<int32_t>(le32(reply));
    *value = static_cast<int32_t>(le32(reply + 4));
  }
  return CAN_OK;
}

TARVOX_EXPORT uint32_t CAN_Status(void) {
  uint8_t firmware;
  return statusQuery(firmware);
}

TARVOX_EXPORT uint32_t CAN_VersionInfo(char* text) {
  if (!text) return CAN_NULL_POINTER;
  constexpr size_t kTextSize = 52;  // the longest text with its terminator
  text[0] = 0;
  DriverState& d = driver();
  if (d.mx10Mode) {
    std::snprintf(text, kTextSize, "Tarvox driver rel. %d.%d, MX10 %s communication", kDriverMajor, kDriverMinor,
                  d.ethernetMode ? "Ethernet" : "USB");
    return CAN_OK;
  }
  uint8_t firmware = 0;
  uint32_t r = CAN_OK;
  if (d.connected) {
    r = statusQuery(firmware);
    if (r != CAN_OK && r != CAN_BUSY_REPLY) {
      std::snprintf(text, kTextSize, "Tarvox driver rel. %d.%d, firmware unavailable", kDriverMajor, kDriverMinor);
      return r;
    }
  }
  std::snprintf(text, kTextSize, "Tarvox driver rel. %d.%d, firmware rel. %d.%d", kDriverMajor, kDriverMinor,
                firmware >> 4, firmware & 0x0F);
  return r;
}
