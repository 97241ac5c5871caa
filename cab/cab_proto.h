#pragma once
// The cab's station messages per family, without widgets and without the link: the state query's
// requests and the decoding of their answers into the cab state and its drive template locoCmd,
// and the patches of locoCmd for speed, direction, functions and manual mode, the collective stop
// and release. Byte strings are QByteArrays; positions in the comments count from 1.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

namespace velkor::cab {

enum class Family { None, Mx1Text, ZimoBinary, P50X, XpressNet, Mx10 };
// By station type: 1, 5 MX1 text; 8, 9 Zimo binary; 4, 7 P50X; 2, 3, 6 XpressNet; 11, 12 MX10;
// anything else (10) None.
Family familyOf(int comType);

// The state of one cab as the query leaves it and the drive commands change it.
struct Loco {
  int address = 0;
  int16_t speedSteps = 0;  // 14, 27, 28, 128
  int16_t sliderPos = 0;   // 0..127
  bool dirReverse = false;
  bool manMode = false;
  bool mx1Indexed = false;
  int16_t mx1Index = -1;  // the MX1 text station's object index for an address above 127 (-1: none)
  std::array<bool, 14> funcState{};  // F0..F12; element 13 carries nothing
  QByteArray locoCmd;
  int16_t firstDisabledLamp = 13;  // lamps from this function on are disabled (13: none)
  bool manShown = false;           // the family has the manual mode
  bool unreachable = false;        // the family cannot carry the address: nothing is sent
};

// Speed-step mode of the Zimo flag byte (bits 0x0C): 4 -> 14, 8 -> 28, 12 and 0 -> 128.
int16_t zimoSteps(int flags);
// Slider position of a station speed: Int(speed * 128 / steps + 0.999), at most 127 (0 steps: 0).
int16_t sliderFromSpeed(int speed, int steps);
// The slider's speed for the Zimo families: Int(steps * pos / 128), at most 126.
int zimoSpeed(int steps, int pos);
// The XpressNet speed code of a slider position (DCC 14/27/28/128-step codes, without direction).
int xnSpeedCode(int steps, int pos);

// ---- MX1 text ----------------------------------------------------------------------------------
// "AFN" hh CR; hh the address (or object index) as two upper-case hex digits.
QByteArray mx1StateRequest(int number);
// "FN" hh "000400" CR: the template without a decoded answer (14 steps, all off).
QByteArray mx1Template(int number);
// Characters awaited for the answer: 26 with an object index, else 16.
int mx1AnswerLength(bool indexed);
// Decodes `received` (everything that arrived). False (no data) unless its length is the expected
// one or two more; an answer led by "E" loses the 10-character block of the object index.
bool mx1Decode(const QByteArray& received, int expected, int comType, int comFcts, Loco& l);
// The drive command carries F9..F12 (12-function variant): locoCmd has their characters.
bool mx1HasHighFunctions(const QByteArray& locoCmd);

// ---- Zimo binary -------------------------------------------------------------------------------
QByteArray zbinStateRequest(int address);  // 08 adH adL
// 03 adH adL 00 00 00 00: the drive template without a decoded answer (flag byte 0: 128 steps).
QByteArray zbinTemplate(int address);
// The state answer M (08 00 ...): decoded when at least 7 bytes; false otherwise.
bool zbinDecode(const QByteArray& m, int comFcts, Loco& l);
enum class ZbinAnswer { Decodable, Busy, Other };
ZbinAnswer zbinClassify(const QByteArray& m);

// ---- P50X --------------------------------------------------------------------------------------
QByteArray p50xStateRequest(int address);     // 84 lo hi
QByteArray p50xFunctionRequest(int address);  // 8C lo hi
QByteArray p50xTemplate(int address);         // 80 lo hi
// The locomotive status (at least 4 bytes, first 0x00): speed, direction, light, F1..F4.
bool p50xDecodeState(const QByteArray& a, Loco& l);
// The function status (at least 2 bytes, first 0x00): F1..F7 (F8 is not carried).
bool p50xDecodeFunctions(const QByteArray& b, Loco& l);

// ---- XpressNet ---------------------------------------------------------------------------------
// Request with its check byte: type 2: A2 adr 00 X; types 3 and 6: E3 00 AH AL X.
QByteArray xnStateRequest(int comType, int address);
// AH AL of types 3 and 6: address 100 and above as high byte + 0xC0, low byte; else 0, address.
uint8_t xnAddrHigh(int address);
uint8_t xnAddrLow(int address);
QByteArray xnTemplate(int comType, int address);  // B3 adr 40 00, or E4 12 AH AL 00
// Bytes awaited: 6, LI-USB 8.
int xnAnswerLength(int comType);
// Decodes `received` (6 bytes or more; LI-USB loses its two-byte prefix). False: too short (no
// data). True with nothing decoded when the answer is of another kind.
bool xnDecode(const QByteArray& received, int comType, Loco& l);

// ---- commands ------------------------------------------------------------------------------------
// How a command goes out.
enum class Via {
  Nothing,     // MX10, or a family without this command
  Text,        // written to Comm1 as it is (MX1 text); with mx1Indexed 10 answer bytes are dropped
  ZimoBinary,  // zbinSendMsg
  P50X,        // ibxSend, then the one-byte answer 0x00 is awaited
  XpressNet,   // pending input dropped, lnzSend (check byte included)
};
struct Command {
  Via via = Via::Nothing;
  QByteArray bytes;
  bool operator==(const Command&) const = default;
};

// The locomotive's commands patch its template (locoCmd); a cab that never got one (its link did
// not open) has nothing to patch, and each of them is then Nothing.
// The drive command for the current slider position, direction and (P50X) light; patches locoCmd.
Command speedCommand(Loco& l, int comType);
// The command that carries l.dirReverse (the caller has set it).
Command directionCommand(Loco& l, int comType);
// The command that carries function `index` (0..12) as l.funcState has it (the caller toggled it).
Command functionCommand(Loco& l, int comType, int index);
// The command that carries l.manMode (Zimo families only; Nothing elsewhere).
Command manualCommand(Loco& l, int comType);
// The collective stop (release false) or its release: for the whole station, whatever cab sends it.
Command stopCommand(int comType, bool release);

// What a command of the cab tells the station of its state: the speed command the slider position
// (P50X also the direction and the light, XpressNet's E4 frames the direction), a direction or
// manual-mode command that flag, a function command its function (P50X all of F1..F7, XpressNet's
// E4 frames the function's group), and every command the template it patched. carry() copies these
// from `from` into `to`: a command that went out makes them the station's, one that did not sets
// the state shown back to the station's.
enum class Concern { Speed, Direction, Function, Manual };
void carry(int comType, Concern what, int index, const Loco& from, Loco& to);

// The decoder address a main-track CV write names (progAddr): the address itself; for the MX1 text
// family above 127 the object index the state query looked up, -1 when it has none.
int mainTrackAddress(const Loco& l, int comType);

// Lamps the query disables by family: F9..F12 for P50X and the MX1 families without their
// 12-function variant, F8..F12 for XpressNet.
int16_t firstDisabledLamp(int comType, int comFcts, const QByteArray& locoCmd);

}  // namespace velkor::cab
