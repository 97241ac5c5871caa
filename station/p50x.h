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

// A drive, function, stop or switch command: what waits is dropped, the command goes out and its
// one-byte answer is awaited. Returns what came (empty when nothing came in time: the station is
// left behind then, its answer may still come). `sent`: every byte of it left the computer.
QByteArray sendCommand(const QByteArray& request, bool& sent);

}  // namespace velkor::p50x
