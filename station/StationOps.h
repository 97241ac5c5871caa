#pragma once
// The station operations frame: TestComm (job 1), ReadCV and WriteCV for every station type.
// Each runs a fixed sequence of phases; a family block per protocol family fills them in
// (one file pair per family: mx1text, zimobin, xpressnet, p50x, lenzdp, mx10).
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <functional>

#include "platform/pump.h"

namespace velkor {

enum class StationGroup { Unknown = 0, Mx10 = 1, ZimoText = 2, ZimoBinary = 3, P50X = 4, XpressNet = 5, LenzDP = 6 };
StationGroup stationGroup(int comType);

enum ProgMode : int16_t { ProgDirect = 0, ProgPaged = 1, ProgRegister = 2 };

// StationResult: 0..255 a CV value (success); negative codes are failures.
namespace StationResult {
constexpr int16_t NoAnswer = -1001;      // no (or too short an) answer, also after the resend
constexpr int16_t Cancelled = -1002;     // comBreak
constexpr int16_t WrongAnswer = -1003;   // wrong or unusable answer, retries used up
constexpr int16_t NotSupported = -1004;  // the station family is not available in this program
constexpr int16_t XnGivenUp = -1007;     // XpressNet write given up
constexpr int16_t XnBase = -1000;        // XpressNet read answered 0x61 n: -1000 - n
constexpr int16_t ShortCircuit = -1018;
constexpr int16_t NoDecoder = -1019;
constexpr int16_t NotReady = -1020;
constexpr int16_t NoAck = -1021;
constexpr int16_t ZbinBase = -1030;       // Zimo binary error answer: -1030 - n
constexpr int16_t ZbinSecondBase = -1100; // Zimo binary error in the second answer: -1100 - n
}  // namespace StationResult

// Texts of the frame.
inline const QString kTextNoAnswerTest = QStringLiteral("Keine Antwort vom Basisgerät!");
inline const QString kTextNoOrWrongAnswer = QStringLiteral("Keine / falsche Antwort vom Basisgerät!");
inline const QString kTextNotSupported = QStringLiteral("Dieses Digitalsystem wird nicht unterstützt!");
inline const QString kTextAwaitingOwed = QStringLiteral("Warte auf ausstehende Antworten des Basisgeräts ...");

// The text a decoder run or a cab shows for a failed transfer's result (negative code).
QString resultText(int code);

void TestComm();
// In register mode (dProg 2 for a read, `mode` 2 for a programming-track write) `cv` is the
// register number. Families without a register request (MX1 text, Zimo binary, XpressNet, the
// Lenz decoder programmer) send their direct request for the register's CV (registerCv); a
// register without a CV fails with -1003 and sends nothing.
int16_t ReadCV(int16_t cv, int16_t addr);
int16_t WriteCV(int16_t cv, int16_t value, int16_t addr, int16_t mode);
// The CV a register of the register mode stands for: 1..4 -> CV 1..4, 5 -> CV 29, 7 and 8 ->
// CV 7 and 8; 0 for any other register.
int16_t registerCv(int16_t reg);

// The ProgMode of the loaded decoder description (the decoder window's dProg). The decoder
// window installs the source; without one it is 0 (direct). Reading it creates no window.
int16_t decoderProgMode();
void setDecoderProgModeSource(std::function<int16_t()> source);

// ---- What a family block gets and provides -------------------------------------------------

// Arguments of one CV operation with the hexadecimal texts of the prologue.
struct CvCall {
  int16_t cv = 0, value = 0, addr = 0, mode = 0;
  QByteArray cvHex, valueHex;  // at least two upper-case digits
};

// Verdict of an interpretation block.
struct Verdict {
  enum Kind { Result, Resend, UseRetry } kind = Result;
  int16_t result = 0;  // Result: the result; UseRetry: the result once the allowance is used up
  static Verdict done(int16_t r) { return {Result, r}; }
  static Verdict resend() { return {Resend, 0}; }
  static Verdict retry(int16_t whenUsedUp = StationResult::WrongAnswer) { return {UseRetry, whenUsedUp}; }
};

// The generic exchange of ReadCV/WriteCV: request, wait, one resend when too little arrived
// (the input is dropped first), answer, interpretation (with the retry allowance), closing.
struct CvExchange {
  std::function<int32_t()> request;  // sends, returns waitLen
  std::function<int32_t()> resend;   // sends again, returns waitLen
  std::function<Verdict(const QByteArray& answer)> interpret;
  std::function<void()> closing;     // may be empty; with a reply end, the frame drops what came after it
  std::function<QByteArray()> answer;  // empty: all waiting input of Comm1
  int32_t answerLen = -1;  // shortest usable answer; -1: waitLen (Zimo binary: 2)
  int retryAllowance = 1;
  bool delayAfterResend = true;
  bool noAnswerText = false;  // ReadCV: label "Keine / falsche Antwort vom Basisgerät!"
  // A cancel ends the exchange with -1002 before each answer is taken, even one that arrived
  // in full (XpressNet).
  bool cancelEndsExchange = false;
  // Families whose replies name no CV: each reply ends with this character, and `replyForm`
  // tells whether the bytes since the one before end in a whole reply of the family. Replies a
  // station still owes when the exchange ends (requests sent, fewer whole replies came) are
  // awaited before the next exchange sends. 0: no such accounting.
  // `replyHead` tells whether the bytes since the last reply end could be the beginning of a
  // reply whose rest is still to come: such a head is completed, never dropped, and a reply is
  // taken only whole, from its first byte to its end.
  char replyEnd = 0;
  bool (*replyForm)(QByteArrayView segment) = nullptr;
  bool (*replyHead)(QByteArrayView bytes) = nullptr;
  // Whether a segment is, from its first byte, a reply of the family in its exact form whatever
  // the request (null: the form will do). The wait for replies owed, which no longer has the
  // request's reading, takes a late reply for a kept head's rest only where the two are one.
  bool (*replyExact)(QByteArrayView segment) = nullptr;
  // The resend phase sends the request again (false: it only waits once more).
  bool resendSends = true;
};
int16_t runCvExchange(const CvExchange& x);

// ---- Replies still owed ----------------------------------------------------------------------
// A family whose replies name no CV cannot tell a late reply from the answer to its next request.
// So the replies a station still owes are awaited, and dropped, before the next request goes out:
// until they have all come or until the bound after the last request they may answer. Then they
// count as lost and the request goes out as usual.
//
// The bound: 12 s or the time-out and 10 s, whichever is later, and one second for the line. A
// slow programming read takes up to 12 s at the default time-out of a second; a station set to a
// longer time-out gets 10 s beyond it; and at a time-out of 20 s a read after a silent station's
// failure still goes out within 30 s.
constexpr pump::Ms kOwedBoundMinMs = 12000;
constexpr pump::Ms kOwedBeyondTimeoutMs = 10000;
constexpr pump::Ms kOwedLineMs = 1000;
pump::Ms owedBound(int timeoutSec);

// What the wait for the replies still owed found.
enum class OwedWait {
  None,       // nothing was owed
  Heard,      // they all came, or the station sent something meanwhile
  Silent,     // not a byte came by the bound: they count as lost
  Cancelled,  // "Abbruch" ended the wait: they stay owed, and the exchange sends nothing
};
// Waits for the replies still owed and drops them, the status line saying so meanwhile (the frame
// does so for the families with a reply end; the Intellibox's exchange calls it before it sends).
OwedWait awaitOwedReplies();
// Whether the station sent anything at all during the last CV exchange of a family with replies
// owed (true for the others).
bool stationHeard();
void noteStationHeard(bool heard);
// A run goes on after a failed transfer only while the station talks. True at once when the failed
// exchange heard something, or owes nothing; else the replies it owes are awaited, up to the bound
// (the whole bound when the station stays silent), and false when none came by then either (the
// run ends).
bool awaitStationHeard();
// The port was opened: replies still owed are forgotten unless it is the same station type on
// the same device and they may still come (what came while the port was closed is gone, so they
// are awaited until the bound).
void portOpened();
// A request whose reply nobody reads (the end of a job), of a family whose replies end in `end`
// and have the forms `form` and `head` (as CvExchange's): its reply is one more that the station
// owes, awaited before the next request as any other.
void requestWithoutReply(char end, bool (*form)(QByteArrayView segment), bool (*head)(QByteArrayView bytes));
// A reply that was waited for did not come whole in time, and nothing in it would tell whose it is
// when it comes (the Intellibox's replies, the cabs' and panels' answers, station/Ask.h): the
// station is behind. The next exchange first lets the bound pass after `lastRequest` and after each
// byte that comes meanwhile, and drops what came.
void stationBehind(pump::Ms lastRequest);
// Consumes what waits, when the station on the port still owes replies or a head given up on may
// still get its rest, as the rest it may be: the end of a reply begun counts as the reply owed, and a reply
// end after a head given up on ends that head, so neither is awaited or kept once its rest came and
// went with what is read (a whole reply among it counts as none owed: its head may have gone
// unseen). The bytes are gone as if dropped. Else the input stays as it is.
void consumeLateInput();
// Forgets every reply still owed (tests).
void forgetOwedReplies();

// The blocks of one family. Status test: request (sends, returns waitLen), resend, answer
// (empty: all waiting input), text (lines joined with CR LF). ReadCV/WriteCV: the family's
// operation after the frame's prologue.
struct FamilyBlocks {
  std::function<int32_t()> statusRequest;
  std::function<void()> statusResend;
  std::function<QByteArray()> statusAnswer;
  std::function<QString(const QByteArray&)> statusText;
  std::function<int16_t(const CvCall&)> readCV;
  std::function<int16_t(const CvCall&)> writeCV;
};
// The blocks of a group, or nullptr for a station type outside the families (the operations
// report it as not supported).
const FamilyBlocks* familyBlocks(StationGroup group);

// All waiting input of Comm1 (empty when none waits).
QByteArray readAllInput();
// Reads and drops whatever input waits.
void dropAllInput();

}  // namespace velkor
