#pragma once
// XpressNet (station types 2 LI100, 3 LI100 V3, 6 LI-USB): requests with their check byte,
// reading of every answer, interface detection and status texts, for programming, the cab's
// locomotives and the switch panel's accessory decoders. Pure functions: no port, no
// waits, no widgets; the exchange (send, wait, resend, poll) sits on top of them.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "station/question.h"

namespace velkor::xpressnet {

// Results this family produces (StationResult codes).
enum Result : int {
  NoAnswer = -1001,
  Cancelled = -1002,
  WrongAnswer = -1003,
  GivenUp = -1007,       // a write request the station did not take, twice
  ReadErrorBase = -1000, // -1000 - n: a read answered 61 n
  ShortCircuit = -1018,  // 61 12
  NoDecoder = -1019,     // 61 13
  // A CV the chosen request cannot address (readRequest/writeRequest give none): nothing is
  // sent and the operation fails with this result, never without one.
  NotAddressable = WrongAnswer,
};

// The three interfaces as rows: what differs between them.
struct Variant {
  int16_t type;
  const char* iniName;
  int progWait;           // bytes awaited after a programming or resume request
  bool usbPrefix;         // frames carry FF FE in front, in both directions
  bool showsKind;         // the status test shows the command station's kind
  bool mainAnswerOwnStep; // a main-track write answer is read by its own step (01 04 ...)
};
inline constexpr Variant kVariants[] = {
    {2, "LI100", 15, false, false, false},
    {3, "LI100V3", 6, false, true, true},
    {6, "LIUSB", 6, true, true, true},
};
const Variant* variantFor(int type);  // nullptr for any other station type

// Wait counts that do not depend on the interface.
constexpr int kVersionWait = 4;
constexpr int kStatusWait = 4;
constexpr int kPollWait = 3;
constexpr int kMainWait = 3;
constexpr int kReadPollAttempts = 7;
constexpr int kWritePolls = 32;
constexpr int kResumeRounds = 5;

// Check byte: XOR of all bytes before it.
uint8_t checkByte(const QByteArray& bytes);
QByteArray withCheck(QByteArray bytes);
bool checkOk(const QByteArray& frame);  // last byte is the XOR of the others
// Length of a frame from its header byte (low half-byte = data bytes), check byte included.
int frameLength(uint8_t header);
// The LI-USB form on the wire: FF FE in front.
QByteArray usbWire(const QByteArray& frame);

// Requests (check byte included).
QByteArray versionRequest();  // 21 21 00
QByteArray statusRequest();   // 21 24 05
QByteArray resultRequest();   // 21 10 31
QByteArray resumeRequest();   // 21 81 A0: normal operation (track power on) again
QByteArray stopAllRequest();  // 80 80: every vehicle stops
// Programming-track read: paged for dProg 1, the 3.6 form with v36, else direct. Empty when
// the CV has no form in the chosen request (paged above 255; direct above 256 without v36):
// such a request is not sent, because the one-byte field would address another CV.
std::optional<QByteArray> readRequest(int cv, int dProg, bool v36);
// Programming-track write; empty for CVs from 256 on without v36 and paged above 255.
std::optional<QByteArray> writeRequest(int cv, int value, int mode, bool v36);
// Main-track write; the short address form is used when progAddr is below 100.
QByteArray writeMainRequest(int cv, int value, int addr, int progAddr);

// Answers: the LI-USB puts FF FE in front; for type 6 an answer longer than 2 bytes loses its
// first two bytes, whatever they are.
QByteArray stripPrefix(const QByteArray& answer, int type);

// Service mode result: 63 followed by 10, 14, 15, 16 or 17.
bool isResultHeader(const QByteArray& answer);
// A service mode result whose CV byte (byte 3) is not the one `request` carried (its byte 3):
// the result of an earlier request that came late, never this request's.
bool resultForOtherCv(const QByteArray& answer, const QByteArray& request);
// Bytes still missing from a result answer that began with 63 (0 when none).
int resultBytesMissing(const QByteArray& answer);
// An answer of more than 5 bytes is cut to the five bytes from a result header on.
QByteArray cutToResult(QByteArray answer);
// Interpretation of a read answer after the poll. Usable: a result (byte 4, check byte right)
// or a station error 61 n (-1000 - n). Not usable: anything else, among it 61 02, the service
// mode entry, which reports a state and not a result, so it never turns into -1002.
struct ReadOutcome {
  bool usable;
  int result;
};
ReadOutcome interpretRead(const QByteArray& answer);

// Write acknowledgement 61 02 63 (the station took the write request).
QByteArray cutToAck(QByteArray answer);
bool isWriteAck(const QByteArray& answer);
// Interpretation of a write answer after the poll: a result gives byte 4 (check byte right),
// 61 n gives -n, anything else -1003.
int interpretWrite(const QByteArray& answer);
// 01 04: the interface passed a main-track request on ("command sent").
bool isCommandSent(const QByteArray& answer);
// Answer to a main-track write on types 3 and 6: 01 04 gives the value written, 61 n gives -n.
int interpretMain(const QByteArray& answer, int value);
// Closing steps: normal operation resumed (61 01 anywhere in the answer).
bool hasResumed(const QByteArray& answer);

// Status test.
struct VersionInfo {
  bool valid = false;  // answer began with 62 21 or 63 21
  QString text;        // status text so far ("Ungültige Antwort vom LI100" when not valid)
  QString version;     // "3.6"
  int16_t type = 0;    // recognised interface (the configured type when not valid)
  bool v36 = false;    // an LI-USB of version 3.6 or later: takes the 3.6 requests
};
// raw: all bytes of the answer to the version request, as received.
VersionInfo readVersionAnswer(const QByteArray& raw, int configuredType);
QString versionText(uint8_t v);  // 0x36 gives 3.6, 0x3A gives 3.10
QString kindText(int k);         // empty for kinds above 3
// What the answer to the status request adds (answer already stripped): empty unless it
// begins with 62 22.
QString stationStatusText(const QByteArray& answer);

// ---- Locomotives (types 3 and 6 use the E3/E4 forms, type 2 the A2/B3 forms) -------------------
// AH AL of types 3 and 6: address 100 and above as high byte + 0xC0, low byte; else 0, address.
uint8_t locoAddrHigh(int address);
uint8_t locoAddrLow(int address);
// With its check byte: type 2: A2 adr 00 X; types 3 and 6: E3 00 AH AL X.
QByteArray locoStateRequest(int comType, int address);
// The drive command without a decoded answer: B3 adr 40 00 (14 steps, forward), or E4 12 AH AL 00
// (28 steps); no check byte.
QByteArray locoTemplate(int comType, int address);
// Bytes awaited: 6, LI-USB 8.
int locoAnswerLength(int comType);
// An answer of 6 bytes or more holds data (its kind may still be another).
bool locoAnswerComplete(const QByteArray& received);
// How many bytes at the start of `received` are acknowledgements of earlier commands ("01 04 05",
// the LI-USB's with its FF FE prefix) that were still on their way as a question went out.
int acknowledgementBytes(const QByteArray& received, int comType);
struct LocoAnswer {
  int16_t steps = 0;
  int speed = 0;  // speed step (0..steps - 1)
  bool reverse = false;
  uint16_t functions = 0;  // bit i: Fi on
  uint16_t carried = 0;    // bit i: the answer carries Fi (F0..F4, types 3 and 6 also F5..F7)
  QByteArray driveCommand; // type 2: B3 and the answer's bytes 2..4; else the template
};
// Decodes a locomotive information answer (E4, A4, 84, and E5 unless type 2); the LI-USB's answer
// loses its two-byte prefix. Nothing when it is of another kind, or not the whole frame its header
// announces with its check byte right.
std::optional<LocoAnswer> decodeLocoAnswer(const QByteArray& received, int comType, int address);
// The state query of `address`: awaited as locoAnswerLength says, or as the answer's header tells
// its frame; whole as decodeLocoAnswer takes it, after the acknowledgements of commands sent before
// it; 100 ms after the count are given to what the interface still sends.
Question locoStateQuestion(int comType, int address);
// The DCC speed code of a speed step (14/27/28/128-step codes, without direction).
int speedCode(int steps, int speed);
// The drive command is the E4 form (types 3 and 6): direction rides on the speed frame and the
// functions go in groups.
bool isE4Drive(const QByteArray& drive);
// The speed frame with its check byte: E4 with the step mode's identification and the direction
// (bit 0x80 forward), or B3 with the code in the low five bits of byte 3.
QByteArray speedFrame(QByteArray& drive, int steps, int code, bool reverse);
// B3 only: the direction bit 0x40 of byte 3 (set: forward), frame with its check byte.
QByteArray directionFrame(QByteArray& drive, bool reverse);
// The frame that carries function `index` (0..12) from `functions` (bit i: Fi), with its check
// byte: E4 20 (F0..F4) or E4 21 (F5..F7) with the whole group, or B3 with F0 (byte 3 bit 0x20) or
// F1..F4 (byte 4) patched; B3 carries no higher function and goes out unchanged.
QByteArray functionFrame(QByteArray& drive, int index, uint16_t functions);

// ---- Accessory decoders ------------------------------------------------------------------------
// State word: bit 2*i set means output i (0..3) is off, clear means on.
// 42 a 80 X (lower half, outputs 1 and 2) or 42 a 81 X (upper half, outputs 3 and 4), a = A - 1,
// X the check byte.
QByteArray accQuery(int address, bool upperHalf);
// Bytes awaited for one answer: 4, and 6 with the LI-USB's FF FE in front.
int accAnswerLength(int comType);
// The four bits of one answer (its byte 3 AND 0x0F: the upper half-byte carries the I, TT and N
// bits, no output). None when fewer bytes than awaited arrived; the LI-USB's answer then loses
// its first two bytes; none unless it begins with 42.
std::optional<uint8_t> accNibble(const QByteArray& received, int comType);
// The answer (as accNibble takes it) is one whole frame, its check byte right, that names `address`
// (its second byte, address - 1) and the half asked for (its N bit, 0x10 of byte 3, set for the
// upper): one naming another address or half is another query's, and more bytes or a wrong check
// byte are pieces of several.
bool accAnswerFor(const QByteArray& received, int comType, int address, bool upperHalf);
// The question for one half of `address`: its answer whole as accAnswerFor takes it, after the
// acknowledgements of commands sent before it.
Question accQuestion(int comType, int address, bool upperHalf);
// The state word of both halves.
constexpr uint16_t accWord(uint8_t lower, uint8_t upper) { return uint16_t((lower & 0x0F) | ((upper & 0x0F) << 4)); }
// 52 a 80.
QByteArray accCmdBuf(int address);
// Byte 3 of cmdBuf becomes 0x88 + 2 * i + on; the frame sent is cmdBuf and its check byte.
QByteArray accSwitch(QByteArray& cmdBuf, int i, bool on);

}  // namespace velkor::xpressnet
