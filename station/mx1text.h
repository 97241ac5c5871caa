#pragma once
// Zimo MX1 text protocol (station types 1 "MX1" and 5 "MX1V25"): ASCII commands ending in CR,
// numbers as upper-case hex with at least two digits. Types 1 and 5 differ only in the
// handshake of the link.
#include <QByteArray>
#include <QString>
#include <cstdint>

#include "station/StationOps.h"
#include "station/mx1text_proto.h"

namespace velkor::mx1text {

// Status text of a reply to "Z" (characters 2 and 3: the status byte), lines joined by CR LF.
QString statusText(const QByteArray& reply);
// Interpretation of a reply to "QN"/"RN" (characters 1-2, 3-4 and 7-8 only): the value, -1003
// when it does not begin with "QN" or its value is not two hex digits, else asks for the retry
// (read) with minus the status as the final result.
Verdict interpretCvReply(const QByteArray& reply);

int16_t readCV(const CvCall& c);
int16_t writeCV(const CvCall& c);

const FamilyBlocks& blocks();

}  // namespace velkor::mx1text
