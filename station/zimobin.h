#pragma once
// Zimo binary protocol exchanges (station types 8 "MX1BIN" and 9 "MXULF"): the status test,
// CV read and CV write on top of the frame layer (zbinSend / zbinReceive) and the message
// bodies and answer readings of zimobin_proto.h.
#include <cstdint>

#include "station/StationOps.h"
#include "station/zimobin_proto.h"

namespace velkor::zimobin {

// Status text of the test: the lines of the status answer, then (after a second exchange that
// asks for the station status byte) its lines; empty when the answer has fewer than 5 bytes.
QString statusReport(const QByteArray& answer);

int16_t readCV(const CvCall& c);
int16_t writeCV(const CvCall& c);

const FamilyBlocks& blocks();

}  // namespace velkor::zimobin
