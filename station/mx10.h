#pragma once
// Zimo MX10 over CAN (station types 11 "MX10", USB, and 12 "MX10IP", Ethernet): the status test,
// CV read and CV write as CAN messages through the CAN module. Every message has an extended
// identifier whose lower 16 bits are 0x86C2; a reply to a request carries the request's upper
// 16 identifier bits plus 2 or plus 3. The message building is pure.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <initializer_list>

#include "station/StationOps.h"
#include "station/modCAN.h"

namespace velkor::mx10 {

constexpr uint32_t kProgModeId = 0x060186C2;
constexpr uint32_t kStatusRequestId = 0x082086C2;
constexpr uint32_t kReadRequestId = 0x062986C2;
constexpr uint32_t kWriteRequestId = 0x062D86C2;
// The identifier the wait for the MX10's identification looks for (nothing is sent).
constexpr uint32_t kIdentRequestId = 0x0A0086C2;

// An extended-identifier message with the given data bytes.
CanMsg message(uint32_t id, std::initializer_list<uint8_t> data);
// Programming mode on (last byte 2) or off (0); track 0 main track, 1 programming track.
CanMsg progModeMessage(int16_t nid, uint8_t track, uint8_t last);
CanMsg statusRequest(int16_t nid);
CanMsg readRequest(int16_t nid, int16_t addr, int16_t cv);
// Nine data bytes: the value is the last.
CanMsg writeRequest(int16_t nid, int16_t addr, int16_t cv, int16_t value);

// True when `replyId` answers `requestId` (upper 16 bits plus 2 or plus 3).
bool isReplyTo(uint32_t requestId, uint32_t replyId);
// The serial number of an identification message (data bytes 0..3, least significant first).
uint32_t serialNumber(const CanMsg& identification);
// The status text from a status reply: serial number, link, software version (lines joined with
// CR LF); "Keine Antwort vom Basisgerät!" when `reply` is empty.
QString statusText(int comType, uint32_t serial, const QByteArray& reply);
// The 16 bytes of a record, as the frame passes answers around.
QByteArray recordBytes(const CanMsg& m);

int16_t readCV(const CvCall& c);
int16_t writeCV(const CvCall& c);

const FamilyBlocks& blocks();

}  // namespace velkor::mx10
