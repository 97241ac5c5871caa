#pragma once
// The cab's state and what its controls send, without widgets and without the link: the state
// answers taken into the cab state and its drive template locoCmd, and which of the family's
// frames (built in station/*_proto) carries a speed, direction, function, manual mode, the
// collective stop and its release.
#include <QByteArray>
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

// Slider position of a station speed: Int(speed * 128 / steps + 0.999), at most 127 (0 steps: 0).
int16_t sliderFromSpeed(int speed, int steps);
// The slider's speed for the Zimo families: Int(steps * pos / 128), at most 126.
int zimoSpeed(int steps, int pos);
// The XpressNet speed code of a slider position (the speed step Int(steps * pos / 128)).
int xnSpeedCode(int steps, int pos);

// ---- state answers -------------------------------------------------------------------------------
// Each takes a family's state answer (its bytes read in the family's station/*_proto file) into
// the cab state: slider, direction, step mode, functions and the drive template locoCmd.
// MX1 text: `received` is everything that arrived; false (no data) unless the family reads it.
bool mx1Decode(const QByteArray& received, int expected, int comType, int comFcts, Loco& l);
// Zimo binary: the state answer M (08 00 ...); false unless it is decodable.
bool zbinDecode(const QByteArray& m, int comFcts, Loco& l);
// P50X: the locomotive status (speed, direction, light, F1..F4) and the function status (F1..F7).
bool p50xDecodeState(const QByteArray& a, Loco& l);
bool p50xDecodeFunctions(const QByteArray& b, Loco& l);
// XpressNet: false (no data) when too short or of another kind.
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
