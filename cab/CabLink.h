#pragma once
// The cab's exchanges with the station on top of CabCommands.h and the families' station/*_proto: one attempt of the state query and
// the sending of a command, through the station link's senders and waits (no widgets). Callers
// run them inside an exchange of station/Exchange.h.
#include "cab/CabCommands.h"

namespace velkor::cab {

// One query attempt for l.address with the station type and function count in force: fills the
// state and locoCmd; false when no data came. The first attempt of a cab starts with
// l.locoCmd empty.
bool queryAttempt(Loco& l, int comType, int comFcts);

// After the query: a cab without a decoded answer drives in the step mode its template names
// (MX1 text 14, Zimo binary 128, XpressNet 28, LI100 14).
void takeTemplateSteps(Loco& l, int comType);

// Whether the family can carry the address at all: the LI100 frames hold one address byte
// (1..255); an MX1 text address above 127 needs the station's object index (`index` >= 0).
bool reachable(int comType, int address, int index);

// Sends a command of the locomotive `l` as its Via says (P50X: a beep unless the station answers
// the single byte 0); nothing for an address the family cannot carry. True when every byte of it
// left the computer (also when the port went away while its answer was awaited) or there was
// nothing to send; false when the port was closed or closed under it before it left.
bool send(const Command& c, const Loco& l);
// Sends a command for the whole station (the collective stop and its release), from any cab. True
// when it left the computer, or the family has nothing to send.
bool sendToStation(const Command& c);

}  // namespace velkor::cab
