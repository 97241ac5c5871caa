#pragma once
// The station link: opening it for one user, releasing it, leaving programming mode, and the
// MX1 address index. Users are counted per transport: the serial port stays open while it has a
// user, and so does the MX10's CAN link (the first user opens it and learns the station's id,
// later users with the same settings share it; other settings fail with "(512)").
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace velkor {

// Serial set-up of a station type (types 1..10).
enum class OpenStep { None, CarriageReturn, ZimoBinary };
struct SerialSetup {
  int defaultBaud = 0;
  int handshaking = 0;  // 0 none, 2 RTS/CTS
  OpenStep extra = OpenStep::None;
};
// False for types outside 1..10.
bool serialSetupFor(int comType, SerialSetup& out);
// The settings text: the baud rate (the type's default when comBaudrate is 0) and ",N,8,1".
QString serialSettings(int comType, int32_t comBaudrate);

// Opens the link for one user: "" on success, else the failure text
// "Kann Kommunikationsschnittstelle nicht öffnen (<step>)!" (commCnt is then as before).
// enterProgMode asks the MX10 to enter programming mode; the serial families ignore it.
QString initComm(bool enterProgMode);
// Releases one user of the link; never reports anything.
void FinishComm();
// The same for a window that closes: at once when no exchange holds the link, else once the
// running one has ended, so the port never closes under it.
void FinishCommWhenFree();
// Ends the exchange (with endProgramming: leaves programming mode) and releases the link.
void EndComm(bool endProgramming);

// MX1 text: the base unit's index for a long address (0x80..0xFF), or -1 when it has none;
// other stations and addresses up to 127: the address itself.
int32_t getAddrIndex(int16_t address);

}  // namespace velkor
