#pragma once
// Zimo MX1 text protocol (station types 1 "MX1" and 5 "MX1V25"): the messages the programming
// exchanges (station/mx1text.h), the link, the cab and the switch panel send, and the reading of their answers. Pure functions.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <cstdint>
#include <optional>

#include "station/question.h"
#include "station/zimobin_proto.h"

namespace velkor::mx1text {

constexpr int kStatusReplyLen = 4;
constexpr int kCvReplyLen = 9;  // "QN", status, two characters, value, CR

// `segment`: what came since the last CR, up to and including the next one. True when it ends
// in a whole reply to "QN" or "RN": "QN" and six characters before the CR. A stray byte or a CR
// alone is no reply.
bool endsCvReply(QByteArrayView segment);
// `bytes`: what came since the last CR. True when they could be the beginning of a reply to "QN"
// or "RN" whose rest is still to come: "Q", or "QN" and up to six characters.
bool beginsCvReply(QByteArrayView bytes);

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

// ---- Locomotives: the state query and the drive command (flags as zimobin's flag byte) ---------
// "AFN" hh CR; hh the address (or the object index of an address above 127), two hex digits.
QByteArray locoStateRequest(int number);
// "FN" hh "000400" CR: the drive command without a decoded answer (14 steps, all off).
QByteArray locoTemplate(int number);
// Characters awaited for the answer: 26 with an object index, else 16.
int locoAnswerLength(bool indexed);
using zimobin::LocoAnswer;
// Decodes `received` (the answer as it came): nothing unless its length is the expected one or two
// more; an answer led by "E" loses the 10-character block of the object index, and what is left
// must end in its CR. Speed at characters 6-7, flags 8-9, F1..F8 10-11, F9..F12 16-17 (type 5
// only, when the answer has them), each two hex digits. The drive command is "F" and characters
// 3..11 of the answer and CR, 3..13 with the twelve functions (type 5 unless the station drives 8
// functions, comFcts 8). Nothing else of the answer is looked at: which object it names is not (a
// late answer to another query is kept off by the answer that query left owed, and by its length).
std::optional<LocoAnswer> decodeLocoAnswer(const QByteArray& received, int expected, int comType, int comFcts);
// The state query of object `number` (indexed: an object index): its answer whole as
// decodeLocoAnswer takes it, after `locoAnswerLength` characters or, when those do not end the
// answer, two more.
Question locoStateQuestion(int number, bool indexed, int comType);
// The drive command carries F9..F12 (twelve-function form).
bool hasHighFunctions(const QByteArray& drive);
// The flag byte of a drive command (characters 7-8).
uint8_t driveFlags(const QByteArray& drive);
// Characters 5-6: the speed.
void patchSpeed(QByteArray& drive, int speed);
// One bit of the flag byte (zimobin::kFlag...).
void patchFlag(QByteArray& drive, uint8_t bit, bool on);
// Function `index` (0..12): F0 in the flags, F1..F8 characters 9-10, F9..F12 characters 11-12.
// False when the command has no characters for it (nothing changed).
bool patchFunction(QByteArray& drive, int index, bool on);

// ---- Accessory decoders (switch codes and state word as zimobin's) -----------------------------
// "AWN" H CR with H the address as two upper-case hex digits.
QByteArray accQuery(int address);
// "MN" H "00" CR: the switch command before its code.
QByteArray accCmdBuf(int address);
constexpr int kAccAnswerLength = 10;
// Exactly 10 bytes, the last a CR, whose characters 8 and 9 are hex digits give the state word.
// Nothing else of the answer is looked at (a late answer to another panel's query is kept off by
// the answer that query left owed, and by its length).
std::optional<uint16_t> accState(const QByteArray& answer);
// The state query of `address`: its answer whole as accState takes it.
Question accQuestion(int address);
// Characters 5 and 6 of cmdBuf become the switch code as two hex digits.
void accPatch(QByteArray& cmdBuf, int i, bool on);
// The station refused the previous command: what waited begins with "???".
bool accRefused(const QByteArray& waiting);

}  // namespace velkor::mx1text
