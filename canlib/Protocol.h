#pragma once
// Byte-level protocol of the library: the CRC-16 of the ZFrames, the tables of CAN_Init's
// arguments, and every frame the host sends to the adapter or the MX10. Pure functions.
#include "canlib/TarvoxX.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvox {

using Bytes = std::vector<uint8_t>;

// Longest data field a transport carries: the MX10 takes the nine-byte CV write.
constexpr int kAdapterMaxLen = 8;
constexpr int kMx10MaxLen = 9;

constexpr uint16_t kMx10Port = 14520;   // the MX10 listens here
constexpr uint16_t kHostPort = 14521;   // we listen here; broadcasts go here too

// CRC-16/XMODEM: polynomial 0x1021, initial 0, MSB first, no reflection, no final XOR.
uint16_t Crc16(const uint8_t* bytes, size_t count);

// Bit-rate word (SJA1000 bus-timing bytes at 16 MHz) -> adapter bit-rate code; none when the
// word is not in the table.
std::optional<uint8_t> bitrateCodeFor(uint16_t word);

// Serial speed index 1..8 -> bit/s; anything else 115200.
uint32_t serialSpeedFor(uint32_t index);

// CAN_Init's mode byte.
struct ModeByte {
  int port = 0;         // 1..15, 0 = none
  bool mx10 = false;    // bit 4
  int subAddress = 0;   // bits 5-7, only with bit 4
};
ModeByte decodeMode(uint8_t mode);

// Transport chosen by the mode: "COM%d" (1..9), "\\.\COM%d" (10..15), "eth0" (UDP), "USB".
std::string deviceNameFor(const ModeByte& mode);
// The COM number in a device name of the form above; 0 when it is none.
int comNumberOf(const std::string& deviceName);

// MX10 IPv4 address from CAN_Init's first and third argument, most significant octet first.
uint32_t ipv4FromInitArgs(uint16_t high, uint16_t low);
std::string formatIpv4(uint32_t address);  // "a.b.c.d"

// Adapter escape: every byte from index `first` on that lies in 0x20..0x2F becomes "." and the
// byte & 0xDF.
Bytes escapeAdapter(const Bytes& raw, size_t first = 1);

// CanMsg -> frame; nothing (empty) when LEN is above what the transport carries.
Bytes adapterFrame(const CanMsg& msg);
Bytes zFrame(const CanMsg& msg);
Bytes udpRecord(const CanMsg& msg);

// Fixed frames.
Bytes adapterInitFrame(uint8_t bitrateCode);     // 2E 2E 2E 2E 2A c
Bytes adapterBitrateFrame(uint8_t bitrateCode);  // 2A c
Bytes adapterCloseFrame();                       // 2A 00
Bytes adapterStatusQuery();                      // 2A FF
Bytes adapterPlusCommand(uint32_t value);        // 2B v0..v3 (escaped)
Bytes adapterMinusCommand(uint32_t value);       // 2D v0..v3 (escaped) AA
Bytes mx10SerialInit();                          // 5A 32 32 5A
Bytes mx10AnnounceRecord(int subAddress);        // 00 00 00 00 0A 19 (80+n) C2
Bytes mx10KeepAliveRecord();                     // 08 00 00 00 0A 02 80 C2 + 8 x 00
Bytes mx10SerialClose();                         // ZFrame 1A 1D 00 00, data 00 00
Bytes mx10UdpClose(int subAddress, uint16_t firstFrameWord);

// The handshake takes an extended message with 8 data bytes whose identifier's top byte is
// 0x07, 0x0A or 0x0B; its MessageRecord starts with these two bytes.
bool isMx10HandshakeReply(uint8_t header, uint8_t idTop);

// Length of a whole MX10 MessageRecord from its header byte.
size_t mx10RecordSize(uint8_t header);

}  // namespace tarvox
