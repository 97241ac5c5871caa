#pragma once
// Process-wide state of the exported functions (DriverState).
#include <atomic>
#include <cstdint>
#include <string>

namespace tarvox {

// Fixed pauses of CAN_Init (the device settles before received bytes count; the reply gets
// time to arrive).
constexpr int kOpenSettleMs = 250;
constexpr int kReplyPauseMs = 100;

struct DriverState {
  bool mx10Mode = false;      // kept after CAN_Close until the next CAN_Init
  bool ethernetMode = false;  // cleared by CAN_Close and at the start of CAN_Init
  int mx10SubAddress = 0;     // kept after CAN_Close
  bool linkOpen = false;
  bool connected = false;
  std::atomic<uint8_t> bitrateCode{16};  // read by the receive thread; never reset
  std::string ipMaskText;
  // CAN_Init's pauses; only tests that open hundreds of links shorten them.
  int openSettleMs = kOpenSettleMs;
  int replyPauseMs = kReplyPauseMs;
};

DriverState& driver();

}  // namespace tarvox
