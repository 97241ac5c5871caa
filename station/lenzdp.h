#pragma once
// Lenz decoder programmer exchanges (station type 10 "LIDP"): status test, CV read and CV write
// with the commands and answer readings of lenzdp_proto.h. The device programs on its own
// track: address, programming mode and main-track job do not matter.
#include <cstdint>

#include "station/StationOps.h"
#include "station/lenzdp_proto.h"

namespace velkor::lenzdp {

int16_t readCV(const CvCall& c);
int16_t writeCV(const CvCall& c);

const FamilyBlocks& blocks();

}  // namespace velkor::lenzdp
