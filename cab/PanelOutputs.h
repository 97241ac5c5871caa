#pragma once
// What the switch panel makes of the station's accessory state and which addresses a station type
// can serve; the families' queries, answers and switch commands are built in station/*_proto.
//
// State word: bit 2*i set means output i (0..3) is off, clear means on; no other bit is read.
#include <cstdint>

namespace velkor::cab {

// Output i of a state word is on.
constexpr bool outputOn(uint16_t word, int i) { return ((word >> (2 * i)) & 1) == 0; }

// Whether a panel for `address` can be served by station type `comType`: the family's bytes
// carry it (MX1 text 1..255, P50X 1..510, XpressNet 1..256, Zimo binary and the MX10, which sends
// nothing, 1..10239). An address a family cannot carry would switch another decoder. Type 10 and
// unknown types carry none.
bool accessoryReachable(int comType, int address);

}  // namespace velkor::cab
