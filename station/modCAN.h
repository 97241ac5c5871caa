#pragma once
// The CAN module: binds the CAN driver library (TARVOX_X) for the MX10 station types.
// The binding itself comes later; until then opening reports the library as not available.
#include <QString>
#include <cstdint>
#include <stdexcept>

namespace velkor {

// The 16-byte message record passed to the driver library.
#pragma pack(push, 1)
struct CanMsg {
  uint32_t ID = 0;
  uint8_t MSGTYPE = 0;  // 2 = extended 29-bit identifier
  uint8_t LEN = 0;
  uint8_t DATA[9] = {};
  uint8_t spare = 0;
};
#pragma pack(pop)
static_assert(sizeof(CanMsg) == 16, "the driver library copies 16-byte records");

constexpr uint32_t kCanNoAdapter = 4096;  // status: no adapter type set / type out of range
constexpr uint16_t kCanBitrate125k = 0x031C;
constexpr uint16_t kCanAdapterMx10 = 7;

// A driver library that cannot be loaded (initComm reports it as step 1903).
struct CanLibraryUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace modCAN {
extern int16_t canType;      // adapter type in use (0: none)
extern uint16_t canBitrate;  // bit-rate word
extern int16_t canDataLen;   // data bytes per message
extern QString canVersion;   // version text of the driver library
extern bool isWinXP;         // the Windows-XP flag of the original; always true here
}  // namespace modCAN

// Start values of the module (adapter type 6, bit-rate word 0x031C, 8 data bytes, no version).
void InitCanModule();
// Opens the CAN link; 0 on success, 4096 for a type outside 1..8. Throws CanLibraryUnavailable
// when the driver library cannot be bound.
uint32_t CanOpen(int16_t adapterType, int16_t port, int16_t third, uint16_t bitrate);
uint32_t CanWrite(CanMsg& msg);
// 0 when a message was copied into `msg`, non-zero when none was waiting or no adapter is set.
uint32_t CanRead(CanMsg& msg);
uint32_t CanClose();

}  // namespace velkor
