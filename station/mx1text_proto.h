#pragma once
// Zimo MX1 text protocol (station types 1 "MX1" and 5 "MX1V25"): the messages the programming
// exchanges (station/mx1text.h), the link and the cab send. Pure functions.
#include <QByteArray>
#include <QList>
#include <cstdint>

namespace velkor::mx1text {

// CR: what the text protocol gets once its port has opened, before any request.
QByteArray opening();
QByteArray statusRequest();                        // "Z" CR
QByteArray readRequest(int cv);                    // "QN" cc CR
QByteArray writeRequest(int cv, int value);        // "RN" cc vv CR
// Main track: "L" ii "14" ii "EC" kk vv CR (address below 128) or "L" ii "15" hh ll "EC" kk vv CR.
// CVs above 256 carry the high bits of CV-1 in the instruction byte (0xEC + (CV-1) / 256), as
// the NMRA long-form configuration-variable access defines; kk is then (CV-1) mod 256.
QByteArray mainWriteRequest(int progAddr, int addr, int cv, int value);

// Sent in this order, a second apart, when a programming job ends: "REN" CR, then "RE" CR.
QList<QByteArray> endProgrammingRequests();
// The base unit's index of a long address: "E" + high byte + low byte (two hex digits each) + CR.
QByteArray addrIndexRequest(int16_t address);
// Index from an 8-character reply: characters 2 and 3 as hex, -1 below 0x80.
int32_t addrIndexFromReply(const QByteArray& reply);
// Collective stop "SS" CR, and its release "SE" CR.
QByteArray stopRequest(bool release);

}  // namespace velkor::mx1text
