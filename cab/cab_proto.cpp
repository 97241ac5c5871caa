#include "cab/cab_proto.h"

#include <algorithm>
#include <cmath>

#include "station/bytes.h"
#include "station/Framing.h"
#include "station/mx1text_proto.h"
#include "station/xpressnet_proto.h"
#include "station/zimobin_proto.h"

namespace velkor::cab {

namespace {

uint8_t at(const QByteArray& b, int pos) { return pos >= 1 && pos <= b.size() ? uint8_t(b.at(pos - 1)) : 0; }
void put(QByteArray& b, int pos, int v) {
  if (pos >= 1 && pos <= b.size()) b[pos - 1] = char(v & 0xFF);
}
using xpressnet::withCheck;
// Two hex characters of a text command at `pos` (1-based), read and written back.
int hexAt(const QByteArray& t, int pos) { return hexField(t, pos, 2); }
void putHex(QByteArray& t, int pos, int v) {
  if (pos + 1 <= t.size()) t.replace(pos - 1, 2, hexText(v & 0xFF, 2));
}
void applyZimoFlags(Loco& l, int flags) {
  l.dirReverse = flags & 0x20;
  l.manMode = flags & 0x80;
  l.funcState[0] = flags & 0x10;
  l.speedSteps = zimoSteps(flags);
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

int16_t zimoSteps(int flags) {
  switch (flags & 0x0C) {
    case 0x04: return 14;
    case 0x08: return 28;
    default: return 128;
  }
}

int16_t sliderFromSpeed(int speed, int steps) {
  if (steps <= 0) return 0;
  const int v = int(std::floor(double(speed) * 128.0 / steps + 0.999));
  return int16_t(std::clamp(v, 0, 127));
}

int zimoSpeed(int steps, int pos) { return std::min(steps * pos / 128, 126); }

int xnSpeedCode(int steps, int pos) {
  const int s = steps * pos / 128;
  int c = 0;
  if (s == 0) c = 0;
  else if (steps == 14 || steps == 128) c = s + 1;
  else if (s % 2) c = (s + 1) / 2 + 1;
  else c = s / 2 + 1 + 16;
  return steps == 128 ? std::min(c, 127) : std::min(c, 31);
}

// ---- MX1 text ----------------------------------------------------------------------------------

QByteArray mx1StateRequest(int number) { return "AFN" + hexText(number, 2) + "\r"; }
QByteArray mx1Template(int number) { return "FN" + hexText(number, 2) + "000400\r"; }
int mx1AnswerLength(bool indexed) { return indexed ? 26 : 16; }

bool mx1Decode(const QByteArray& received, int expected, int comType, int comFcts, Loco& l) {
  const int n = int(received.size());
  if (n != expected && n != expected + 2) return false;
  QByteArray r = received;
  if (r.startsWith('E')) r = r.right(n - 10);
  applyZimoFlags(l, hexAt(r, 8));
  l.sliderPos = sliderFromSpeed(hexAt(r, 6), l.speedSteps);
  const int f18 = hexAt(r, 10);
  for (int i = 1; i <= 8; ++i) l.funcState[size_t(i)] = f18 & (1 << (i - 1));
  if (comType == 5 && r.size() >= 17) {
    const int f912 = hexAt(r, 16);
    for (int i = 9; i <= 12; ++i) l.funcState[size_t(i)] = f912 & (1 << (i - 9));
  }
  const bool twelve = comFcts != 8 && comType != 1;
  l.locoCmd = "F" + r.mid(2, twelve ? 11 : 9) + "\r";
  return true;
}

bool mx1HasHighFunctions(const QByteArray& c) { return c.size() >= 13; }

// ---- Zimo binary -------------------------------------------------------------------------------

QByteArray zbinStateRequest(int a) { return bytes({0x08, a / 256, a % 256}); }
QByteArray zbinTemplate(int a) { return bytes({0x03, a / 256, a % 256, 0, 0, 0, 0}); }

ZbinAnswer zbinClassify(const QByteArray& m) {
  if (at(m, 1) == 0x08 && m.size() >= 2 && at(m, 2) == 0x04) return ZbinAnswer::Busy;
  if (at(m, 1) == 0x08 && m.size() >= 7 && at(m, 2) == 0x00) return ZbinAnswer::Decodable;
  return ZbinAnswer::Other;
}

bool zbinDecode(const QByteArray& m, int comFcts, Loco& l) {
  if (zbinClassify(m) != ZbinAnswer::Decodable) return false;
  applyZimoFlags(l, at(m, 6));
  l.sliderPos = sliderFromSpeed(at(m, 5), l.speedSteps);
  for (int i = 1; i <= 8; ++i) l.funcState[size_t(i)] = at(m, 7) & (1 << (i - 1));
  if (m.size() >= 8)
    for (int i = 9; i <= 12; ++i) l.funcState[size_t(i)] = at(m, 8) & (1 << (i - 9));
  l.locoCmd = char(0x03) + m.mid(2, comFcts != 8 ? 6 : 5);
  return true;
}

// ---- P50X --------------------------------------------------------------------------------------

QByteArray p50xStateRequest(int a) { return bytes({0x84, a & 255, a / 256}); }
QByteArray p50xFunctionRequest(int a) { return bytes({0x8C, a & 255, a / 256}); }
QByteArray p50xTemplate(int a) { return bytes({0x80, a & 255, a / 256}); }

bool p50xDecodeState(const QByteArray& a, Loco& l) {
  if (a.size() < 4 || at(a, 1) != 0x00) return false;
  l.sliderPos = int16_t(std::min<int>(at(a, 2), 127));
  const uint8_t b3 = at(a, 3);
  l.dirReverse = !(b3 & 0x20);
  l.funcState[0] = b3 & 0x10;
  for (int i = 1; i <= 4; ++i) l.funcState[size_t(i)] = b3 & (1 << (i - 1));
  return true;
}

bool p50xDecodeFunctions(const QByteArray& b, Loco& l) {
  if (b.size() < 2 || at(b, 1) != 0x00) return false;
  for (int i = 1; i <= 7; ++i) l.funcState[size_t(i)] = at(b, 2) & (1 << (i - 1));
  return true;
}

// ---- XpressNet ---------------------------------------------------------------------------------

uint8_t xnAddrHigh(int a) { return a >= 100 ? uint8_t(a / 256 + 0xC0) : 0; }
uint8_t xnAddrLow(int a) { return a >= 100 ? uint8_t(a & 255) : uint8_t(a); }

QByteArray xnStateRequest(int comType, int a) {
  if (comType == 2) return withCheck(bytes({0xA2, a, 0x00}));
  return withCheck(bytes({0xE3, 0x00, xnAddrHigh(a), xnAddrLow(a)}));
}

QByteArray xnTemplate(int comType, int a) {
  if (comType == 2) return bytes({0xB3, a, 0x40, 0x00});
  return bytes({0xE4, 0x12, xnAddrHigh(a), xnAddrLow(a), 0x00});
}

int xnAnswerLength(int comType) { return comType == 6 ? 8 : 6; }

bool xnDecode(const QByteArray& received, int comType, Loco& l) {
  if (received.size() < 6) return false;
  QByteArray r = received;
  if (comType == 6 && r.size() > 2) r = r.mid(2);
  const uint8_t h = at(r, 1);
  const bool known = h == 0xE4 || h == 0xA4 || h == 0x84 || (h == 0xE5 && comType != 2);
  if (!known) return true;
  int code = 0;
  if (comType == 2) {
    l.dirReverse = !(at(r, 3) & 0x40);
    static constexpr int16_t kModes[] = {14, 27, 28, 28};
    l.speedSteps = kModes[at(r, 5) & 3];
    code = at(r, 3) & 15;
    l.funcState[0] = at(r, 3) & 0x20;
    for (int i = 1; i <= 4; ++i) l.funcState[size_t(i)] = at(r, 4) & (1 << (i - 1));
    l.locoCmd = char(0xB3) + r.mid(1, 3);
  } else {
    l.dirReverse = !(at(r, 3) & 0x80);
    switch (at(r, 2) & 7) {
      case 0: l.speedSteps = 14; break;
      case 1: l.speedSteps = 27; break;
      case 2: l.speedSteps = 28; break;
      default: l.speedSteps = 128; break;
    }
    code = at(r, 3) & (l.speedSteps == 128 ? 127 : 15);
    l.funcState[0] = at(r, 4) & 0x10;
    for (int i = 1; i <= 4; ++i) l.funcState[size_t(i)] = at(r, 4) & (1 << (i - 1));
    for (int i = 5; i <= 7; ++i) l.funcState[size_t(i)] = at(r, 5) & (1 << (i - 5));
    l.locoCmd = xnTemplate(comType, l.address);
  }
  int s = 0;
  if (l.speedSteps == 27 || l.speedSteps == 28) {
    s = code > 0 ? (code - 1) * 2 : 0;
    if (!(at(r, 3) & 0x10)) s -= 1;
    s = std::max(s, 0);
  } else {
    s = code > 0 ? code - 1 : 0;
  }
  l.sliderPos = sliderFromSpeed(s, l.speedSteps);
  return true;
}

// ---- commands ------------------------------------------------------------------------------------

int16_t firstDisabledLamp(int comType, int comFcts, const QByteArray& locoCmd) {
  switch (familyOf(comType)) {
    case Family::Mx1Text:
      return (comFcts != 8 && comType != 1 && mx1HasHighFunctions(locoCmd)) ? 13 : 9;
    case Family::ZimoBinary: return comFcts != 8 && locoCmd.size() >= 7 ? 13 : 9;
    case Family::P50X: return 8;  // F8 too: no command of the family carries it
    case Family::XpressNet: return 8;
    default: return 13;
  }
}

Command speedCommand(Loco& l, int comType) {
  if (l.locoCmd.isEmpty()) return {};  // no template: the cab never reached the station
  QByteArray& c = l.locoCmd;
  switch (familyOf(comType)) {
    case Family::Mx1Text:
      putHex(c, 5, zimoSpeed(l.speedSteps, l.sliderPos));
      return {Via::Text, c};
    case Family::ZimoBinary:
      put(c, 4, zimoSpeed(l.speedSteps, l.sliderPos));
      return {Via::ZimoBinary, c};
    case Family::P50X: {
      const int flags = 0x40 + (l.funcState[0] ? 0x10 : 0) + (l.dirReverse ? 0 : 0x20);
      return {Via::P50X, bytes({0x80, at(c, 2), at(c, 3), l.sliderPos, flags})};
    }
    case Family::XpressNet: {
      int code = xnSpeedCode(l.speedSteps, l.sliderPos);
      if (at(c, 1) == 0xE4) {
        if (!l.dirReverse) code += 0x80;
        switch (l.speedSteps) {
          case 14: put(c, 2, 0x10); break;
          case 27: put(c, 2, 0x11); break;
          case 28: put(c, 2, 0x12); break;
          case 128: put(c, 2, 0x13); break;
          default: break;
        }
        put(c, 5, code);
        return {Via::XpressNet, withCheck(c.left(5))};
      }
      put(c, 3, (at(c, 3) & 0xE0) + code);
      return {Via::XpressNet, withCheck(c.left(4))};
    }
    default: return {};
  }
}

Command directionCommand(Loco& l, int comType) {
  if (l.locoCmd.isEmpty()) return {};
  const bool reverse = l.dirReverse;
  QByteArray& c = l.locoCmd;
  switch (familyOf(comType)) {
    case Family::Mx1Text: {
      const int f = hexAt(c, 7);
      putHex(c, 7, reverse ? (f | 0x20) : (f & 0xDF));
      return {Via::Text, c};
    }
    case Family::ZimoBinary:
      put(c, 5, reverse ? (at(c, 5) | 0x20) : (at(c, 5) & 0xDF));
      return {Via::ZimoBinary, c};
    case Family::XpressNet:
      if (at(c, 1) == 0xB3) {
        put(c, 3, reverse ? (at(c, 3) & 0xBF) : (at(c, 3) | 0x40));
        return {Via::XpressNet, withCheck(c.left(4))};
      }
      return speedCommand(l, comType);
    case Family::P50X: return speedCommand(l, comType);
    default: return {};
  }
}

Command functionCommand(Loco& l, int comType, int index) {
  if (index < 0 || index > 12 || l.locoCmd.isEmpty()) return {};
  const bool on = l.funcState[size_t(index)];
  QByteArray& c = l.locoCmd;
  auto flip = [on](int v, int bit) { return on ? (v | bit) : (v & ~bit & 0xFF); };
  switch (familyOf(comType)) {
    case Family::Mx1Text:
      if (index == 0) putHex(c, 7, flip(hexAt(c, 7), 0x10));
      else if (index <= 8) putHex(c, 9, flip(hexAt(c, 9), 1 << (index - 1)));
      else if (mx1HasHighFunctions(c)) putHex(c, 11, flip(hexAt(c, 11), 1 << (index - 9)));
      else return {};  // the template carries no F9..F12
      return {Via::Text, c};
    case Family::ZimoBinary:
      if (index == 0) put(c, 5, flip(at(c, 5), 0x10));
      else if (index <= 8) put(c, 6, flip(at(c, 6), 1 << (index - 1)));
      else if (c.size() >= 7) put(c, 7, flip(at(c, 7), 1 << (index - 9)));
      else return {};
      return {Via::ZimoBinary, c};
    case Family::P50X: {
      if (index == 0) return speedCommand(l, comType);
      int f = 0;
      for (int i = 1; i <= 7; ++i)
        if (l.funcState[size_t(i)]) f |= 1 << (i - 1);
      return {Via::P50X, bytes({0x88, at(c, 2), at(c, 3), f})};
    }
    case Family::XpressNet:
      if (at(c, 1) == 0xE4) {
        int group = 0;
        if (index >= 5) {
          for (int i = 0; i <= 2; ++i)
            if (l.funcState[size_t(5 + i)]) group |= 1 << i;
          put(c, 2, 0x21);
        } else {
          if (l.funcState[0]) group = 0x10;
          for (int i = 1; i <= 4; ++i)
            if (l.funcState[size_t(i)]) group |= 1 << (i - 1);
          put(c, 2, 0x20);
        }
        put(c, 5, group);
        return {Via::XpressNet, withCheck(c.left(5))};
      }
      if (index == 0) put(c, 3, flip(at(c, 3), 0x20));
      else if (index <= 4) put(c, 4, flip(at(c, 4), 1 << (index - 1)));
      return {Via::XpressNet, withCheck(c.left(4))};
    default: return {};
  }
}

Command manualCommand(Loco& l, int comType) {
  if (l.locoCmd.isEmpty()) return {};
  const Family f = familyOf(comType);
  if (f != Family::Mx1Text && f != Family::ZimoBinary) return {};
  QByteArray& c = l.locoCmd;
  if (f == Family::Mx1Text) {
    const int v = hexAt(c, 7);
    putHex(c, 7, l.manMode ? (v | 0x80) : (v & 0x7F));
    return {Via::Text, c};
  }
  put(c, 5, l.manMode ? (at(c, 5) | 0x80) : (at(c, 5) & 0x7F));
  return {Via::ZimoBinary, c};
}

Command stopCommand(int comType, bool release) {
  switch (familyOf(comType)) {
    case Family::Mx1Text: return {Via::Text, mx1text::stopRequest(release)};
    case Family::ZimoBinary: return {Via::ZimoBinary, release ? zimobin::goBody() : zimobin::stopBody()};
    case Family::P50X: return {Via::P50X, bytes({release ? 0xA7 : 0xA5})};
    case Family::XpressNet:
      return {Via::XpressNet, release ? xpressnet::resumeRequest() : xpressnet::stopAllRequest()};
    default: return {};
  }
}

void carry(int comType, Concern what, int index, const Loco& from, Loco& to) {
  const Family f = familyOf(comType);
  const bool e4 = f == Family::XpressNet && comType != 2;
  auto functions = [&](int first, int last) {
    for (int i = first; i <= last; ++i) to.funcState[size_t(i)] = from.funcState[size_t(i)];
  };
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
      if (f == Family::P50X && index >= 1 && index <= 7) functions(1, 7);
      else if (e4 && index <= 4) functions(0, 4);
      else if (e4 && index <= 7) functions(5, 7);
      else functions(index, index);
      break;
  }
}

int mainTrackAddress(const Loco& l, int comType) {
  if (familyOf(comType) != Family::Mx1Text || l.address <= 127) return l.address;
  return l.mx1Indexed ? l.mx1Index : -1;
}

}  // namespace velkor::cab
