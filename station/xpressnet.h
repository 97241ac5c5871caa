#pragma once
// XpressNet exchanges (station types 2 LI100, 3 LI100 V3, 6 LI-USB): the status test with the
// interface detection, CV read and CV write with their result polls and closing steps, on top
// of lnzSend and the requests and answer readings of xpressnet_proto.h.
#include <QString>
#include <cstdint>

#include "station/StationOps.h"
#include "station/xpressnet_proto.h"

namespace velkor::xpressnet {

// Status text of the test from the raw answer to the version request. Switches the station type
// to the interface found (setLinkType: the test's own settings) and reports it
// (reportStationFound); then asks for the command station status.
QString statusReport(const QByteArray& raw);

// Resumes normal operation until the interface confirms it (61 01 in its answer): the resume
// request up to five times per pass, each awaiting `waitBytes`, the input dropped before each.
// After a cancel the request is sent once and not waited for; a port whose device is gone ends
// it at once.
void resumeUntilConfirmed(int waitBytes, int passes = 1);
// Bytes the end of a job (EndComm) awaits after each resume request, in two passes.
int endResumeWait(int type);
constexpr int kEndResumePasses = 2;

int16_t readCV(const CvCall& c);
int16_t writeCV(const CvCall& c);

const FamilyBlocks& blocks();

}  // namespace velkor::xpressnet
