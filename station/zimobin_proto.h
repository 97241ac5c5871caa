#pragma once
// Zimo binary protocol (station types 8 "MX1BIN" and 9 "MX1ULF"): message bodies, the frame
// codec and the reading of every answer, for programming, the cab's locomotives and the switch
// panel's accessory decoders. Pure functions: no port, no waits, no widgets; the
// exchange (send, wait, resend) sits on top of them.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

#include "station/question.h"

namespace velkor::zimobin {

// Results this family produces (the StationResult codes of the station operations).
enum Result : int {
  NoAnswer = -1001,
  Cancelled = -1002,
  WrongAnswer = -1003,
  RefusedBase = -1030,      // -1030 - n: the first answer refused the message with code n
  SecondErrorBase = -1100,  // -1100 - n: the second answer carried error code n
};

// Both station types speak the same messages; they differ only in their names.
struct Variant {
  int16_t type;
  const char* iniName;
};
inline constexpr Variant kVariants[] = {{8, "MX1BIN"}, {9, "MX1ULF"}};
const Variant* variantFor(int type);  // nullptr for any other station type

// Frame bytes.
constexpr uint8_t kStart = 0x01;
constexpr uint8_t kEnd = 0x17;
constexpr uint8_t kEscape = 0x10;
constexpr uint8_t kTypePlain = 0x10;  // ordinary message
constexpr uint8_t kTypeAck = 0x50;    // acknowledgement of a result answer
constexpr uint8_t kLongHeader = 0x80; // type bit: the answer carries one more header byte

// Message codes and answer codes.
constexpr uint8_t kCmdCv = 0x13;
constexpr uint8_t kCmdStatus = 0x0D;
constexpr uint8_t kCmdStationStatus = 0x02;
constexpr uint8_t kCmdMode = 0x11;
constexpr uint8_t kAccepted = 0x00;
constexpr uint8_t kBusy = 0x04;

// Bytes the operations wait for after the first send of a message, and after a resend.
constexpr int kFirstWait = 5;
constexpr int kResendWait = 2;

// CRC-8: initial value 0xFF, reflected polynomial 0x8C, no final XOR ("abc" gives 0x90).
uint8_t crc8(const QByteArray& bytes);
// The two-byte check of a long-header frame: CRC-16 with the reflected polynomial 0x8408,
// initial value 0, no final XOR ("123456789" gives 0x2189), sent high byte first. Stations put it
// on their long answers; the program reads past it without comparing it.
uint16_t crc16(const QByteArray& bytes);

// Byte stuffing of a frame's content: 0x01, 0x10 and 0x17 become 0x10, byte XOR 0x20.
QByteArray stuff(const QByteArray& content);
// Undoes the stuffing; a lone escape at the end is dropped.
QByteArray unstuff(const QByteArray& stuffed);

// A whole frame on the wire: start pair, stuffed content with its check byte, end byte.
// The check byte is computed over the content before stuffing.
QByteArray wrapContent(const QByteArray& content);
// The same with the two-byte check of a long-header frame.
QByteArray wrapLongContent(const QByteArray& content);
// The frame the program sends: sequence number, type (0x50 when ackType), body, check byte.
QByteArray encodeFrame(uint8_t seq, bool ackType, const QByteArray& body);

// Message bodies.
QByteArray openBody();           // 00: first message of the opening exchange
QByteArray openModeBody();       // 11 04 01: second message of the opening exchange
QByteArray endBody();            // 11 04 00: sent when a job ends
QByteArray stopBody();           // 02 00: every vehicle stops
QByteArray goBody();             // 02 02: normal operation again
QByteArray statusQuery();        // 0D 00
QByteArray stationStatusQuery(); // 02 03
QByteArray readCv(int cv);                         // 13 80 00 cvHi cvLo
QByteArray writeCvProg(int cv, int value);         // 13 80 00 cvHi cvLo val
QByteArray writeCvMain(int addr, int cv, int value); // 13 (80+adHi) adLo cvHi cvLo val
QByteArray ack(uint8_t seq);                       // 13 seq 00, sent with the ack type

// Reading a frame. startPairIndex finds two consecutive start bytes among the first bytes
// read (-1 when there are none); the bytes after the pair, up to and including the first end
// byte, are what decodeReply takes.
int startPairIndex(const QByteArray& firstBytes);

enum class FrameError { None, NoEnd, TooShort, BadCrc };
struct Reply {
  FrameError error = FrameError::NoEnd;
  uint8_t seq = 0;   // the answer's sequence number
  uint8_t type = 0;
  QByteArray answer; // reply code followed by the reply data (header and check byte removed)
  bool ok() const { return error == FrameError::None; }
};
// Header length h is 4, or 5 with the long-header bit in the type byte. The frame must hold at
// least 2h - 2 bytes (end byte included), before and after unstuffing; its last h - 2 bytes are
// the check and the end byte. A short frame's check byte (CRC-8 over all content before it) is
// compared, and a mismatch rejects the frame, so a corrupted value never passes as an answer.
// A long frame ends in its two-byte check, which is taken off unread: such a frame is never
// refused for its tail.
Reply decodeReply(const QByteArray& afterStart);

// A frame as the station sees it (for the simulators): sequence, type, body.
struct Request {
  bool ok = false;
  uint8_t seq = 0;
  uint8_t type = 0;
  QByteArray body;
};
Request decodeRequest(const QByteArray& afterStart);

// Cuts every complete frame from the front of a byte stream and returns the part of each after
// its start pair (end byte included). Bytes before a start pair are dropped; an incomplete
// frame stays in the stream.
QList<QByteArray> takeFrames(QByteArray& stream);

// First answer to a CV message.
enum class FirstAnswer { TooShort, Accepted, Busy, Refused };
FirstAnswer classifyFirst(const QByteArray& answer);
int refusedResult(const QByteArray& answer);  // -1030 minus the second byte

// A result answer (13, address, CV number, value) for another CV than `cv`: a late answer to an
// earlier message, never this message's result.
bool isResultForOtherCv(const QByteArray& answer, int cv);

// Second answer to a read or programming-track write.
struct SecondAnswer {
  int result;        // value 0..255 or a negative result
  bool acknowledge;  // send ack(seq of this answer) with the ack type
};
SecondAnswer interpretSecond(const QByteArray& answer);

// Status test texts.
QString modelLine(int code);
// Text of the answer to 0D 00; empty when the answer has fewer than 5 bytes.
QString statusText(const QByteArray& answer);
// What the answer to 02 03 adds: CR LF and one line per set bit of its last byte; empty when
// the answer is empty.
QString stationStatusText(const QByteArray& answer);

// ---- The flag byte of a locomotive (also in the MX1 text protocol's answers and commands) --------
constexpr uint8_t kFlagLight = 0x10;    // F0
constexpr uint8_t kFlagReverse = 0x20;
constexpr uint8_t kFlagManual = 0x80;   // Zimo manual mode
// Speed-step mode of the flag byte (bits 0x0C): 4 -> 14, 8 -> 28, 12 and 0 -> 128.
int16_t flagSteps(int flags);

// What a state answer tells of a locomotive (both Zimo protocols).
struct LocoAnswer {
  int16_t steps = 0;  // from the flag byte
  int speed = 0;      // speed step as the station counts it
  bool reverse = false;
  bool manual = false;
  uint16_t functions = 0;  // bit i: Fi on (F0 is the flag byte's light)
  uint16_t carried = 0;    // bit i: the answer carries Fi
  QByteArray driveCommand; // the drive command of the locomotive as the answer leaves it
};
// Fills steps, reverse, manual and F0 from a flag byte.
void takeFlags(LocoAnswer& a, int flags);

// ---- Locomotives -------------------------------------------------------------------------------
QByteArray locoStateRequest(int address);  // 08 adH adL
// 03 adH adL 00 00 00 00: the drive command without a decoded answer (flag byte 0: 128 steps).
QByteArray locoTemplate(int address);
enum class LocoAnswerKind { Decodable, Busy, Other };
// Busy: 08 04; decodable: at least 7 bytes, 08 00.
LocoAnswerKind classifyLocoAnswer(const QByteArray& m);
// The state answer 08 00 adH adL speed flags F1..F8 [F9..F12]: the drive command is 03 and the
// answer's bytes 3..8 (with F9..F12 unless the station drives 8 functions, comFcts 8).
std::optional<LocoAnswer> decodeLocoAnswer(const QByteArray& m, int comFcts);
// The flag byte (byte 5) of a drive command, 0 when it has none.
uint8_t driveFlags(const QByteArray& drive);
// Byte 4 of a drive command: the speed.
void patchSpeed(QByteArray& drive, int speed);
// One bit of the flag byte (kFlag...).
void patchFlag(QByteArray& drive, uint8_t bit, bool on);
// Function `index` (0..12): F0 in the flag byte, F1..F8 byte 6, F9..F12 byte 7. False when the
// command carries no byte for it (nothing changed).
bool patchFunction(QByteArray& drive, int index, bool on);

// ---- Accessory decoders (also the switch codes of the MX1 text protocol) -----------------------
// The state word of the four outputs: bit 2*i set means output i (0..3) is off, clear means on.
// Switch code of output i (0..3): 8 + 2*i + on.
constexpr uint8_t accSwitchCode(int i, bool on) { return uint8_t(8 + 2 * i + (on ? 1 : 0)); }
constexpr uint8_t kAccQuery = 0x09;
constexpr uint8_t kAccSwitch = 0x07;
constexpr int kAccAttempts = 5;
// 09 A\256 A mod 256.
QByteArray accQuery(int address);
// 07 A\256 A mod 256: the switch prefix when no answer named the address.
QByteArray accCmdBuf(int address);
enum class AccAnswer { Good, Busy, Other };
// Busy: at least 2 bytes, 09 04. Good: at least 6 bytes, 09 00.
AccAnswer classifyAccAnswer(const QByteArray& reply);
// A good answer's state word (byte 6) and switch prefix (07, bytes 3 and 4).
struct AccState {
  uint16_t word;
  QByteArray cmdBuf;
};
std::optional<AccState> accState(const QByteArray& reply);
// A good answer names `address` in bytes 3 and 4: one naming another is another query's.
bool accAnswerNames(const QByteArray& reply, int address);
// A locomotive's state answer names its address at the same place.
inline bool locoAnswerNames(const QByteArray& reply, int address) { return accAnswerNames(reply, address); }
// A cab's or panel's query (the message `body`: a locomotive state or accessory query, 08 or 09 adH
// adL): its answer is the next reply frame; it is this query's when it says busy (the station then
// sends no other) or names the query's address. Any other leaves this one's answer owed: it may
// still come, with a state older than a switch command sent after it.
Question question(const QByteArray& body);
// The switch prefix followed by the switch code.
QByteArray accSwitch(const QByteArray& cmdBuf, int i, bool on);

}  // namespace velkor::zimobin
