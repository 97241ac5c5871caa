#pragma once
// P50X (station types 4 Intellibox and 7 Tams MC): binary commands (the bytes after the "x"),
// the Tams MC text commands, the reading of every answer and the status texts, for programming,
// the cab's locomotives and the switch panel's accessory decoders. Pure functions:
// no port, no waits, no widgets; the exchange (send, wait, attempts) sits on top of them.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>

#include "station/question.h"

namespace velkor::p50x {

// Results this family produces (StationResult codes); -1 to -255 are the station's own errors.
enum Result : int {
  NoAnswer = -1001,
  Cancelled = -1002,
  WrongAnswer = -1003,
  ShortCircuit = -1018,
  NoDecoder = -1019,
  NotReady = -1020,
  NoAck = -1021,
  // A register write above 255 (writeRequest gives none): nothing is sent, the write fails.
  NotAddressable = WrongAnswer,
};

// The two stations as rows: what differs between them.
struct Variant {
  int16_t type;
  const char* iniName;
  const char* statusPrefix;  // first words of the status text
  int versionWait;           // bytes awaited after the version request
  bool binaryProgramming;    // Intellibox: binary commands; Tams MC: text commands
  bool statusResend;         // a silent version request is sent again (CR, drop input, 1 s)
  int readAttempts;          // attempt that gives -1020 (its answer is not examined)
  int writeAttempts;
  int readResultRetries;     // incomplete programming results that give -1003
  int writeResultRetries;
};
inline constexpr Variant kVariants[] = {
    {4, "IBX", "IBX ", 19, true, true, 4, 2, 4, 2},
    {7, "TAMSMC", "Tams MC ", 10, false, false, 0, 0, 0, 0},
};
const Variant* variantFor(int type);  // nullptr for any other station type

// Binary command codes.
constexpr uint8_t kVersion = 0xA0;
constexpr uint8_t kState = 0xA2;
constexpr uint8_t kResult = 0xCE;
constexpr uint8_t kClose = 0xE2;
constexpr uint8_t kNotDone = 0xF5;  // first byte of an answer that asks for 0xCE again

constexpr int kAcceptWait = 1;
constexpr int kResultWait = 1;
constexpr int kStateWait = 1;
constexpr int kTamsReadWait = 3;
constexpr int kTamsWriteWait = 4;

// The wire form of a binary command: "x" then the bytes (the sender pauses before each byte).
QByteArray wire(const QByteArray& command);

// Intellibox binary commands (the bytes after the "x").
QByteArray versionRequest();  // A0
QByteArray stateRequest();    // A2
QByteArray resultRequest();   // CE
QByteArray closeRequest();    // E2
// CR: sent before the version request goes out once more.
QByteArray resendLeadIn();
// Read on the programming track: EE lo hi (paged), EC lo 00 (register), F2 lo hi (direct).
QByteArray readRequest(int cv, int dProg);
// Write on the programming track: EF lo hi v (paged), ED cv 00 v (register), F1 lo hi v.
// Empty for a register write above 255, whose one-byte field would name another register.
std::optional<QByteArray> writeRequest(int cv, int value, int mode);
// Write on the main track: DE adLo adHi lo hi v; progAddr below 128 is sent as the address.
QByteArray writeMainRequest(int cv, int value, int addr, int progAddr);

// Tams MC text commands (numbers in decimal, each with one leading blank, CR at the end).
QByteArray tamsReadCommand(int cv, int dProg);
QByteArray tamsWriteCommand(int cv, int value, int dProg);
QByteArray tamsWriteMainCommand(int addr, int cv, int value);

// Intellibox answers.
bool accepted(const QByteArray& answer);  // first byte 0
bool notDone(const QByteArray& answer);   // first byte F5
// Bytes still missing from a programming result (its first byte counts the bytes that follow).
int resultBytesMissing(const QByteArray& answer);
// The answer holds exactly the bytes its first byte counts, no fewer and no more.
bool oneResult(const QByteArray& answer);
// Programming result: status 0 gives byte 3 (read) or value (write); FF -1001, FE -1021,
// FD -1018, FC -1019, any other s gives -s. The answer must hold at least 2 bytes, and exactly
// those its first byte counts (else -1003).
int interpretResult(const QByteArray& answer, bool read, int value);

// Tams MC answers.
// A read answer gives a value only in its exact form: blanks, one to three digits (0 to 255), CR
// and the prompt. One beginning with "Error" gives -1003, with "No ack" -1021; any other -1003.
int tamsReadResult(const QByteArray& answer);
int tamsWriteResult(const QByteArray& answer, int value); // value, -1003 or -1021
bool tamsComplete(const QByteArray& answer);             // ends with CR and the prompt "]"
// `segment`: what came since the last prompt, up to and including the next one. True when it
// ends in a whole answer: a line with a value's digits, "Ok", "Error" or "No ack", then CR and
// the prompt. A prompt alone, or a CR and a prompt, is none.
bool endsTamsAnswer(QByteArrayView segment);
// `bytes`: what came since the last prompt. True when they could be the beginning of an answer
// whose rest is still to come: blanks and digits of a value, or the start of "Ok", "Error" or
// "No ack" and the rest of its line, each up to the CR before the prompt.
bool beginsTamsAnswer(QByteArrayView bytes);
// `segment`: an answer from its first byte in its exact form, whatever the command: a read's
// value (as tamsReadResult takes one) or a line beginning with "Ok", "Error" or "No ack", then
// CR and the prompt. "3124" CR "]" ends an answer but is none.
bool exactTamsAnswer(QByteArrayView segment);

// Status test.
QString twoByteVersion(uint8_t lo, uint8_t hi);  // 00 15 gives 1.500
QString oneByteVersion(uint8_t b);               // 12 gives 1.2
// Text of the answer to A0 (its length already checked against versionWait).
QString versionStatusText(int type, const QByteArray& answer);
// What the state byte adds: a line break and the state words on one line.
QString stateText(uint8_t state);

// ---- Locomotives (the bytes after the "x") ------------------------------------------------------
QByteArray locoStateRequest(int address);     // 84 lo hi
QByteArray locoFunctionRequest(int address);  // 8C lo hi
QByteArray locoTemplate(int address);         // 80 lo hi: the drive command's address part
// What the locomotive status tells (exactly 4 bytes, first 0x00): speed (byte 2), direction
// (byte 3 bit 0x20 clear: reverse), light (0x10) and F1..F4 (bits 0..3).
struct LocoAnswer {
  int speed = 0;
  bool reverse = false;
  uint16_t functions = 0;  // bit i: Fi on, for F0..F4
};
std::optional<LocoAnswer> decodeLocoState(const QByteArray& a);
// The function status (exactly 2 bytes, first 0x00): bit i of the result is Fi, for F1..F7 (F8
// is not carried).
std::optional<uint16_t> decodeLocoFunctions(const QByteArray& b);
// 80 lo hi speed flags, with the address bytes of `drive`; flags 0x40, light 0x10, forward 0x20.
QByteArray driveCommand(const QByteArray& drive, int speed, bool light, bool reverse);
// 88 lo hi f with F1..F7 from `functions` (bit i: Fi).
QByteArray functionCommand(const QByteArray& drive, uint16_t functions);
// Every vehicle stops: A5; normal operation again: A7.
QByteArray stopRequest(bool release);
// A drive, function or switch command was taken: the answer is exactly the single byte 0.
bool commandTaken(const QByteArray& answer);
// A cab's or panel's query (`request` one of the locomotive, function or accessory group requests):
// its answer is a refusal, whole with its first byte (not 00), or, led by 00, `length` bytes in all.
Question question(const QByteArray& request, int length);

// ---- Accessory decoders (the bytes after the "x") ----------------------------------------------
// State word: bit 2*i set means output i (0..3) is off, clear means on.
constexpr uint8_t kAccQuery = 0x95;
constexpr uint8_t kAccSwitch = 0x90;
constexpr int kAccAnswerLength = 3;  // 00, the group's state bits, their power bits
constexpr int kLocoStateLength = 4;
constexpr int kLocoFunctionsLength = 2;
// 95 M with M = Int((A - 1) / 2) + 1: two addresses share one group of eight turnouts.
QByteArray accQuery(int address);
// 2 or 3 bytes (kAccAnswerLength), the first 0: the state word from the group byte (bits 0..3 for an odd
// address, 4..7 for an even one; a set bit shows the output on).
std::optional<uint16_t> accState(const QByteArray& reply, int address);
// 90, T mod 256, Int(T / 256) with T = (A - 1) * 4 + 1.
QByteArray accCmdBuf(int address);
// Bytes 2 and 3 of cmdBuf for output i: T = (A - 1) * 4 + i + 1; byte 3 = Int(T / 256) + 64 +
// 128 * on.
void accPatch(QByteArray& cmdBuf, int address, int i, bool on);

}  // namespace velkor::p50x
