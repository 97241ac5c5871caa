#pragma once
// The C interface of libTARVOX_X.so: one CAN link at a time to a Tarvox CAN adapter or a Zimo
// MX10. A host loads the library with dlopen and binds these nine functions by name.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One CAN message, owned by the caller (16 bytes). The library copies into and out of it and
// never touches the last byte. DATA[8] is used only by the MX10, whose CV write carries nine
// data bytes; the adapter carries at most eight.
typedef struct CanMsg {
  uint32_t ID;       // 11-bit standard or 29-bit extended identifier
  uint8_t MSGTYPE;   // 0 standard identifier, 2 extended identifier
  uint8_t LEN;       // data bytes: 0..8 (adapter), 0..9 (MX10)
  uint8_t DATA[9];
  uint8_t RESERVED;  // never written by the library
} CanMsg;

// Status codes (CanStatus).
enum {
  CAN_OK = 0,
  CAN_STATUS_RECORD = 2,       // adapter status record "," instead of a message
  CAN_BUSY_REPLY = 16,         // status query answered ")" instead of "*"
  CAN_QUEUE_EMPTY = 32,        // no message waiting
  CAN_NOT_WRITTEN = 128,       // the bytes did not reach the device
  CAN_NOT_CONNECTED = 512,     // no link, link did not open, or already connected
  CAN_NO_SOCKETS = 8192,       // the socket layer did not start
  CAN_UNEXPECTED_REPLY = 9216, // wrong reply byte or record
  CAN_NO_REPLY = 10240,        // no acceptable reply within the retries
  CAN_NULL_POINTER = 32768     // a null pointer was passed
};

// Commands of CAN_SendCommand.
enum { CAN_CMD_STATUS = 1, CAN_CMD_MESSAGE = 2, CAN_CMD_PLUS = 3, CAN_CMD_MINUS = 4 };

// Arguments narrower than 32 bits are passed as 32-bit values; only their low bits are read.
uint32_t CAN_Close(void);
uint32_t CAN_GetMsg(uint32_t header, CanMsg* msg);
uint32_t CAN_Init(uint32_t bitrateOrIpHigh, uint32_t mode, uint32_t speedOrIpLow);
uint32_t CAN_Read(CanMsg* msg);
uint32_t CAN_SendCommand(uint32_t kind, const uint8_t* bytes, uint32_t count, uint8_t* reply);
uint32_t CAN_SpecialFunktion(int32_t* value, int32_t* mode);
uint32_t CAN_Status(void);
uint32_t CAN_VersionInfo(char* text);
uint32_t CAN_Write(const CanMsg* msg);

// Function pointer types for binding with dlsym.
typedef uint32_t (*CAN_Close_t)(void);
typedef uint32_t (*CAN_GetMsg_t)(uint32_t, CanMsg*);
typedef uint32_t (*CAN_Init_t)(uint32_t, uint32_t, uint32_t);
typedef uint32_t (*CAN_Read_t)(CanMsg*);
typedef uint32_t (*CAN_SendCommand_t)(uint32_t, const uint8_t*, uint32_t, uint8_t*);
typedef uint32_t (*CAN_SpecialFunktion_t)(int32_t*, int32_t*);
typedef uint32_t (*CAN_Status_t)(void);
typedef uint32_t (*CAN_VersionInfo_t)(char*);
typedef uint32_t (*CAN_Write_t)(const CanMsg*);

#ifdef __cplusplus
}  // extern "C"

#include <bit>
#include <cstddef>
static_assert(sizeof(CanMsg) == 16, "CanMsg crosses the library boundary: 16 bytes");
static_assert(offsetof(CanMsg, ID) == 0);
static_assert(offsetof(CanMsg, MSGTYPE) == 4);
static_assert(offsetof(CanMsg, LEN) == 5);
static_assert(offsetof(CanMsg, DATA) == 6);
static_assert(offsetof(CanMsg, RESERVED) == 15);
static_assert(std::endian::native == std::endian::little, "CanMsg.ID is little-endian");
#endif
