#pragma once
// XpressNet (station types 2 LI100, 3 LI100 V3, 6 LI-USB): requests with their check byte,
// reading of every answer, interface detection and status texts. Pure functions: no port, no
// waits, no widgets; the exchange (send, wait, resend, poll) sits on top of them.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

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

// Option of the options dialog that the status test selects.
enum class Option { None, LenzV2, LenzV3, LenzUSB, LenzV36 };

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
  Option option = Option::None;
};
// raw: all bytes of the answer to the version request, as received.
VersionInfo readVersionAnswer(const QByteArray& raw, int configuredType);
QString versionText(uint8_t v);  // 0x36 gives 3.6, 0x3A gives 3.10
QString kindText(int k);         // empty for kinds above 3
// What the answer to the status request adds (answer already stripped): empty unless it
// begins with 62 22.
QString stationStatusText(const QByteArray& answer);

}  // namespace velkor::xpressnet
