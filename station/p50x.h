#pragma once
// P50X exchanges (station types 4 Intellibox and 7 Tams MC): the status test (binary commands
// for both), the Intellibox's binary programming with its own request rounds and the Tams MC's
// text commands, on top of ibxSend and the commands and answer readings of p50x_proto.h.
#include <QString>
#include <cstdint>

#include "station/StationOps.h"
#include "station/p50x_proto.h"

namespace velkor::p50x {

// Status text of the test: the version answer, then the state byte (second exchange).
QString statusReport(const QByteArray& answer);

int16_t readCV(const CvCall& c);
int16_t writeCV(const CvCall& c);

const FamilyBlocks& blocks();

// A cab's or panel's query: the replies the station may still owe are let pass and what waits is
// dropped, then `request` goes out and its answer is read: the first byte and, when it is 0, the
// rest up to `length` bytes. An answer that did not come whole in time leaves the station behind:
// the next query lets its rest pass first. Empty when nothing came (or after a cancel).
QByteArray query(const QByteArray& request, int length);
// A drive, function, stop or switch command: what waits is dropped, the command goes out and its
// answer is read (a single byte 0x01 when none came: the station is behind then). `sent`: every
// byte of it left the computer.
QByteArray command(const QByteArray& request, bool& sent);

}  // namespace velkor::p50x
