#pragma once
// The CAN module: binds libTARVOX_X.so from the program folder (never the search path) for the
// MX10 station types and hides it behind CanOpen, CanWrite, CanRead and CanClose.
//
// One link at a time. While it is open, CanOpen with the same settings hands it out again without
// calling the library; CanOpen with other settings (USB or Ethernet, port, address) is refused
// with 512 and the open link goes on unharmed.
#include <QString>
#include <array>
#include <cstdint>
#include <stdexcept>

#include "canlib/TarvoxX.h"

namespace velkor {

// The library's 16-byte message record (nine data bytes in the MX10 modes).
using CanMsg = ::CanMsg;

constexpr uint32_t kCanNoAdapter = 4096;  // no adapter type set, type out of range, or a bad address
constexpr uint32_t kCanLinkBusy = CAN_NOT_CONNECTED;  // 512: a link with other settings is open
constexpr uint16_t kCanBitrate125k = 0x031C;
constexpr uint16_t kCanAdapterMx10 = 7;

// A driver library that cannot be loaded or bound (initComm reports it as step 1903).
struct CanLibraryUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace modCAN {
extern int16_t canType;      // 0 until the first CanOpen; 9: libTARVOX_X.so in MX10 mode
extern uint16_t canBitrate;  // bit-rate word
extern int16_t canDataLen;   // data bytes per message
extern QString canVersion;   // version text of the driver library

// The five exports the program calls, as bound by name.
struct Library {
  CAN_Close_t close = nullptr;
  CAN_Init_t init = nullptr;
  CAN_Read_t read = nullptr;
  CAN_VersionInfo_t versionInfo = nullptr;
  CAN_Write_t write = nullptr;
};
// Tests: puts `lib` behind the five calls in place of libTARVOX_X.so (nullptr: the real library,
// bound again at its next use) and starts the module afresh: no adapter type, no link.
void setLibrary(const Library* lib);
// True from a successful CanOpen until CanClose.
bool linkOpen();
}  // namespace modCAN

// Start values of the module (bit-rate word 0x031C, 8 data bytes, no version text). The adapter
// type stays as it is: 0 until the first CanOpen.
void InitCanModule();

// An IPv4 address as four dot-separated decimal octets 0..255, padded ("192.168.001.010") or
// plain ("192.168.1.10"). False for anything else.
bool parseComIP(const QString& text, std::array<uint8_t, 4>& out);

// Opens the CAN link: adapter type 7 (or 8) is the MX10 protocol of libTARVOX_X.so over COM
// `port`, or over Ethernet to comIP when `port` is 0. 0 on success (the version status 16
// included), else the library's status; 4096 without any library call for another adapter type,
// a port above 15 or an address that is not four octets; 512 without a library call while a link
// with other settings is open. Throws CanLibraryUnavailable when the library cannot be bound.
uint32_t CanOpen(int16_t adapterType, int16_t port, int16_t third, uint16_t bitrate);
// 0 when the library took the message; 4096 before the first CanOpen.
uint32_t CanWrite(CanMsg& msg);
// 0 when a message was copied into `msg`; 32 when none was waiting; 4096 before the first CanOpen.
uint32_t CanRead(CanMsg& msg);
// Closes the link; the library's status, 4096 before the first CanOpen.
uint32_t CanClose();

}  // namespace velkor
