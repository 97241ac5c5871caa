#pragma once
// The waits every station exchange is built from. They block inside the event loop (so the
// progress dialog's "Abbruch" keeps working) and each keeps its own deadline: a delay started by
// an event handler during another wait neither shortens nor lengthens that wait.
#include <cstdint>

#include "platform/pump.h"
#include "station/modCAN.h"

namespace velkor {

// Pauses `ms` milliseconds, waiting in the event loop. timer2Expired is false while the pause
// runs and true once it has ended. No pause once the link is lost (linkLost).
void DelayMsec(int32_t ms);
// 0: 100 ms; n >= 1: n seconds; negative: no pause.
void Delay(int16_t n);
// Delay(n) that ends early on the exchange's cancel (exchange::comBreak): a pause for the user's
// eyes, not one the protocol needs.
void DelayUnlessCancelled(int16_t n);
// Real time spent in DelayMsec pauses since the program started, in nanoseconds: the pauses the
// protocols prescribe, which the station benchmark takes off the program's time.
int64_t pausedNs();

// Serial types: waits until at least n bytes are waiting in Comm1. MX10 types: n is the
// identifier of the request just sent; waits until a reply to it (upper 16 identifier bits
// plus 2 or plus 3) has been kept in lastCanReply. Ends early on exchange::comBreak, and after
// more than comTimeout seconds (whole-second clock readings: at most comTimeout + 1 seconds). A
// serial wait also ends when the port is closed (its device gone).
void WaitForData(int32_t n);
// The same with a time-out of its own (`timeoutSec` seconds in place of comTimeout), for a wait
// whose protocol prescribes a longer one; the setting stays as it is.
void WaitForData(int32_t n, int timeoutSec);
// Serial types: bytes waiting in Comm1; MX10 types: the identifier of lastCanReply.
int32_t getBufferCount();
// Drops every CAN message waiting in the driver library.
void ClearMX10Input();
// The last CAN message WaitForData accepted.
CanMsg& lastCanReply();

// Deadline of a wait of `seconds` by whole-second clock readings (what WaitForData uses).
pump::Ms wholeSecondDeadline(int seconds);

// True for the station types that use the serial port (1..10).
bool isSerialType(int comType);
// A serial station's device went away while its port was open (the port is closed since):
// waits end at once, pauses are skipped, and the exchange fails with -1001.
bool linkLost();

}  // namespace velkor
