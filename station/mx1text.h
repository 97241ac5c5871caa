#pragma once
// Zimo MX1 text protocol (station types 1 "MX1" and 5 "MX1V25"): ASCII commands ending in CR,
// numbers as upper-case hex with at least two digits. Types 1 and 5 differ only in the
// handshake of the link.
#include <QByteArray>
#include <QString>
#include <cstdint>

#include "station/StationOps.h"

namespace velkor::mx1text {

constexpr int kStatusReplyLen = 4;
constexpr int kCvReplyLen = 9;

QByteArray statusRequest();                        // "Z" CR
QByteArray readRequest(int cv);                    // "QN" cc CR
QByteArray writeRequest(int cv, int value);        // "RN" cc vv CR
// Main track: "L" ii "14" ii "EC" kk vv CR (address below 128) or "L" ii "15" hh ll "EC" kk vv CR.
// CVs above 256 carry the high bits of CV-1 in the instruction byte (0xEC + (CV-1) / 256), as
// the NMRA long-form configuration-variable access defines; kk is then (CV-1) mod 256.
QByteArray mainWriteRequest(int progAddr, int addr, int cv, int value);

// Status text of a reply to "Z" (characters 2 and 3: the status byte), lines joined by CR LF.
QString statusText(const QByteArray& reply);
// Interpretation of a reply to "QN"/"RN" for CV `cv`: the value, -1003 when it does not begin
// with "QN", its value is not two hex digits or it names another CV (characters 5 and 6, the CV's
// low byte), else asks for the retry (read) with minus the status as the final result.
Verdict interpretCvReply(const QByteArray& reply, int cv);
// Whether a reply names CV `cv` (characters 5 and 6 are the hex digits of its low byte).
bool namesCv(const QByteArray& reply, int cv);
// A success reply ("QN00") that names another CV: a late reply to an earlier request.
bool valueForOtherCv(const QByteArray& reply, int cv);

int16_t readCV(const CvCall& c);
int16_t writeCV(const CvCall& c);

const FamilyBlocks& blocks();

}  // namespace velkor::mx1text
