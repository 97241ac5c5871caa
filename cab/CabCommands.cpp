/*
 * Translates between a locomotive's Loco record and the bytes of each station family, leaving the
 * sending to cab/CabLink.cpp. The query there puts a template into locoCmd, and the decode
 * functions then overwrite the record with what the answer carries. For a command, the caller
 * changes the Loco field first and then asks for the bytes, which are built from that template, so
 * an empty template yields Via::Nothing. Only the collective stop needs no Loco. Station type
 * numbers are turned into a Family first, and nearly every choice below hangs on that.
 */
#include "cab/CabCommands.h"

#include <algorithm>
#include <cmath>

#include "station/mx1text_proto.h"
#include "station/p50x_proto.h"
#include "station/xpressnet_proto.h"
#include "station/zimobin_proto.h"

namespace velkor::cab {

namespace {

// Bit i: Fi on, from the cab's functions.
uint16_t functionBits(const Loco& l) {
  // F0 and F3 on give binary 1001, that is 9. Element 13 of funcState is left out.
  uint16_t bits = 0;
  for (int i = 0; i <= 12; ++i)
    if (l.funcState[size_t(i)]) bits |= uint16_t(1u << i);
  return bits;
}

// The functions an answer carries, as it tells them.
void takeFunctions(Loco& l, uint16_t functions, uint16_t carried) {
  // A function whose bit is missing from `carried` keeps its old state, so an answer covering only
  // some functions does not switch the others off in the cab.
  for (int i = 0; i <= 12; ++i)
    if ((carried >> i) & 1) l.funcState[size_t(i)] = (functions >> i) & 1;
}

// Serves both Zimo families, as the MX1 text decoder also delivers a zimobin::LocoAnswer.
// speedSteps must be set before the slider, which is scaled by it. The answer's own drive command
// replaces the template, so later patches start from what the station reported.
void takeZimo(Loco& l, const zimobin::LocoAnswer& a) {
  l.dirReverse = a.reverse;
  l.manMode = a.manual;
  l.speedSteps = a.steps;
  l.sliderPos = sliderFromSpeed(a.speed, l.speedSteps);
  takeFunctions(l, a.functions, a.carried);
  l.locoCmd = a.driveCommand;
}

}  // namespace

Family familyOf(int t) {
  switch (t) {
    case 1: case 5: return Family::Mx1Text;
    case 8: case 9: return Family::ZimoBinary;
    case 4: case 7: return Family::P50X;
    case 2: case 3: case 6: return Family::XpressNet;
    case 11: case 12: return Family::Mx10;
    default: return Family::None;
  }
}

// The 0.999 rounds up so that a speed survives the way back through zimoSpeed. Speed 10 of 28
// steps is 45.7 and gives slider 46, and 28 * 46 / 128 is 10 again; a plain cut to 45 would return
// 9.
int16_t sliderFromSpeed(int speed, int steps) {
  if (steps <= 0) return 0;
  const int v = int(std::floor(double(speed) * 128.0 / steps + 0.999));
  return int16_t(std::clamp(v, 0, 127));
}

// The cap matters only for 128 steps, where slider 127 would give 127. With 28 steps the same
// position gives 27.
int zimoSpeed(int steps, int pos) { return std::min(steps * pos / 128, 126); }

int xnSpeedCode(int steps, int pos) { return xpressnet::speedCode(steps, steps * pos / 128); }

// ---- state answers -------------------------------------------------------------------------------

bool mx1Decode(const QByteArray& received, int expected, int comType, int comFcts, Loco& l) {
  const auto a = mx1text::decodeLocoAnswer(received, expected, comType, comFcts);
  // Nothing in l has been touched yet, so after an unusable answer the template set before the
  // question stays in force.
  if (!a) return false;
  takeZimo(l, *a);
  return true;
}

bool zbinDecode(const QByteArray& m, int comFcts, Loco& l) {
  const auto a = zimobin::decodeLocoAnswer(m, comFcts);
  if (!a) return false;
  takeZimo(l, *a);
  return true;
}

bool p50xDecodeState(const QByteArray& a, Loco& l) {
  const auto s = p50x::decodeLocoState(a);
  if (!s) return false;
  // The speed is taken as the slider position without scaling, so speedSteps plays no part here.
  l.sliderPos = int16_t(std::min(s->speed, 127));
  l.dirReverse = s->reverse;
  // Mask 0x1F admits F0 to F4 only; F5 to F7 wait for p50xDecodeFunctions.
  takeFunctions(l, s->functions, 0x1F);
  return true;
}

bool p50xDecodeFunctions(const QByteArray& b, Loco& l) {
  const auto f = p50x::decodeLocoFunctions(b);
  if (!f) return false;
  // Mask 0xFE leaves out bit 0, so the light keeps the value the status answer gave it, while F1
  // to F4 are taken again from this answer.
  takeFunctions(l, *f, 0xFE);
  return true;
}

bool xnDecode(const QByteArray& received, int comType, Loco& l) {
  const auto a = xpressnet::decodeLocoAnswer(received, comType, l.address);
  // Another kind of answer (a late one to a panel's query) tells nothing of the locomotive.
  if (!a) return false;
  l.dirReverse = a->reverse;
  l.speedSteps = a->steps;
  takeFunctions(l, a->functions, a->carried);
  l.locoCmd = a->driveCommand;
  l.sliderPos = sliderFromSpeed(a->speed, l.speedSteps);
  return true;
}

// ---- commands ------------------------------------------------------------------------------------

int16_t firstDisabledLamp(int comType, int comFcts, const QByteArray& locoCmd) {
  // The result is the first function without a usable lamp: 9 disables F9 to F12, and 13 lies past
  // F12 and disables none. Both Zimo families judge by the template, so this has to run after the
  // query has settled locoCmd.
  switch (familyOf(comType)) {
    case Family::Mx1Text:
      return (comFcts != 8 && comType != 1 && mx1text::hasHighFunctions(locoCmd)) ? 13 : 9;
    case Family::ZimoBinary: return comFcts != 8 && locoCmd.size() >= 7 ? 13 : 9;
    case Family::P50X: return 8;  // F8 too: no command of the family carries it
    case Family::XpressNet: return 8;
    default: return 13;
  }
}

Command speedCommand(Loco& l, int comType) {
  if (l.locoCmd.isEmpty()) return {};  // no template: the cab never reached the station
  // A reference, not a copy: the Zimo patches stay in the cab's template, and the next direction
  // or function command sends this speed along.
  QByteArray& c = l.locoCmd;
  switch (familyOf(comType)) {
    case Family::Mx1Text:
      mx1text::patchSpeed(c, zimoSpeed(l.speedSteps, l.sliderPos));
      return {Via::Text, c};
    case Family::ZimoBinary:
      zimobin::patchSpeed(c, zimoSpeed(l.speedSteps, l.sliderPos));
      return {Via::ZimoBinary, c};
    case Family::P50X:
      // One drive command holds speed, light and direction together, which is why directionCommand
      // and functionCommand for F0 end up here too.
      return {Via::P50X, p50x::driveCommand(c, l.sliderPos, l.funcState[0], l.dirReverse)};
    case Family::XpressNet:
      return {Via::XpressNet,
              xpressnet::speedFrame(c, l.speedSteps, xnSpeedCode(l.speedSteps, l.sliderPos), l.dirReverse)};
    default: return {};
  }
}

Command directionCommand(Loco& l, int comType) {
  if (l.locoCmd.isEmpty()) return {};
  QByteArray& c = l.locoCmd;
  switch (familyOf(comType)) {
    case Family::Mx1Text:
      mx1text::patchFlag(c, zimobin::kFlagReverse, l.dirReverse);
      return {Via::Text, c};
    case Family::ZimoBinary:
      zimobin::patchFlag(c, zimobin::kFlagReverse, l.dirReverse);
      return {Via::ZimoBinary, c};
    case Family::XpressNet:
      // A template that is not an E4 drive has a direction frame of its own. With E4 the direction
      // travels in the speed frame, so the current slider position goes out with it.
      if (!xpressnet::isE4Drive(c)) return {Via::XpressNet, xpressnet::directionFrame(c, l.dirReverse)};
      return speedCommand(l, comType);
    case Family::P50X: return speedCommand(l, comType);
    default: return {};
  }
}

Command functionCommand(Loco& l, int comType, int index) {
  if (index < 0 || index > 12 || l.locoCmd.isEmpty()) return {};
  const bool on = l.funcState[size_t(index)];
  QByteArray& c = l.locoCmd;
  switch (familyOf(comType)) {
    case Family::Mx1Text:
      if (!mx1text::patchFunction(c, index, on)) return {};  // the template carries no F9..F12
      return {Via::Text, c};
    case Family::ZimoBinary:
      if (!zimobin::patchFunction(c, index, on)) return {};
      return {Via::ZimoBinary, c};
    case Family::P50X:
      if (index == 0) return speedCommand(l, comType);
      // The whole function set is passed, not just `index`, because one command covers several
      // functions and the others must keep their state.
      return {Via::P50X, p50x::functionCommand(c, functionBits(l))};
    case Family::XpressNet: return {Via::XpressNet, xpressnet::functionFrame(c, index, functionBits(l))};
    default: return {};
  }
}

Command manualCommand(Loco& l, int comType) {
  if (l.locoCmd.isEmpty()) return {};
  switch (familyOf(comType)) {
    case Family::Mx1Text:
      mx1text::patchFlag(l.locoCmd, zimobin::kFlagManual, l.manMode);
      return {Via::Text, l.locoCmd};
    case Family::ZimoBinary:
      zimobin::patchFlag(l.locoCmd, zimobin::kFlagManual, l.manMode);
      return {Via::ZimoBinary, l.locoCmd};
    default: return {};
  }
}

Command stopCommand(int comType, bool release) {
  switch (familyOf(comType)) {
    case Family::Mx1Text: return {Via::Text, mx1text::stopRequest(release)};
    case Family::ZimoBinary: return {Via::ZimoBinary, release ? zimobin::goBody() : zimobin::stopBody()};
    case Family::P50X: return {Via::P50X, p50x::stopRequest(release)};
    case Family::XpressNet:
      return {Via::XpressNet, release ? xpressnet::resumeRequest() : xpressnet::stopAllRequest()};
    default: return {};
  }
}

void carry(int comType, Concern what, int index, const Loco& from, Loco& to) {
  const Family f = familyOf(comType);
  // Station type 2 is the XpressNet type without E4 frames, so its speed and function commands are
  // carried over one item at a time.
  const bool e4 = f == Family::XpressNet && comType != 2;
  auto functions = [&](int first, int last) {
    for (int i = first; i <= last; ++i) to.funcState[size_t(i)] = from.funcState[size_t(i)];
  };
  // Copied before the index check, so the template follows even when the function index is out of
  // range.
  to.locoCmd = from.locoCmd;
  switch (what) {
    case Concern::Speed:
      to.sliderPos = from.sliderPos;
      if (f == Family::P50X || e4) to.dirReverse = from.dirReverse;
      if (f == Family::P50X) functions(0, 0);
      break;
    case Concern::Direction: to.dirReverse = from.dirReverse; break;
    case Concern::Manual: to.manMode = from.manMode; break;
    case Concern::Function:
      if (index < 0 || index > 12) break;
      // The ranges mirror what one command sends. On type 3, F6 copies F5 to F7 and F2 copies F0
      // to F4, while F9 copies itself alone. The order of the tests matters: `index <= 7` means 5
      // to 7 only because 0 to 4 were taken above.
      if (f == Family::P50X && index >= 1 && index <= 7) functions(1, 7);
      else if (e4 && index <= 4) functions(0, 4);
      else if (e4 && index <= 7) functions(5, 7);
      else functions(index, index);
      break;
  }
}

int mainTrackAddress(const Loco& l, int comType) {
  if (familyOf(comType) != Family::Mx1Text || l.address <= 127) return l.address;
  // Address 300 with object index 12 gives 12. Without a lookup mx1Indexed is still false and the
  // result is -1, so callers must check for a negative value.
  return l.mx1Indexed ? l.mx1Index : -1;
}

}  // namespace velkor::cab
