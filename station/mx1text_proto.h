#pragma once
// Zimo MX1 text protocol (station types 1 "MX1" and 5 "MX1V25"): the messages the link and the
// cab send besides the programming requests (station/mx1text.h). Pure functions.
#include <QByteArray>
#include <QList>
#include <cstdint>

namespace velkor::mx1text {

// Sent in this order, a second apart, when a programming job ends: "REN" CR, then "RE" CR.
QList<QByteArray> endProgrammingRequests();
// The base unit's index of a long address: "E" + high byte + low byte (two hex digits each) + CR.
QByteArray addrIndexRequest(int16_t address);
// Index from an 8-character reply: characters 2 and 3 as hex, -1 below 0x80.
int32_t addrIndexFromReply(const QByteArray& reply);
// Collective stop "SS" CR, and its release "SE" CR.
QByteArray stopRequest(bool release);

}  // namespace velkor::mx1text
