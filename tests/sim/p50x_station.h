#pragma once
// Simulated P50X station (Intellibox, Tams MC): reply logic only. Bytes the program wrote go in
// (binary commands "x" + bytes, Tams MC text commands ending in CR), the bytes the station
// answers come out.
#include <QByteArray>
#include <QList>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>

#include "tests/sim/accessory_state.h"
#include "tests/sim/loco_state.h"
#include "tests/sim/station_logic.h"

namespace velkor::sim {

class P50xStation : public CvMemory {
 public:
  enum class Mode {
    Normal,
    Silent,        // answers nothing
    SilentOnce,    // drops the first command, then normal
    BusyForever,   // the programming result is never done (CE answered F5)
    NotReady,      // programming commands answered with a non-zero byte
    ShortAnswer,   // answers of more than one byte cut to half their length
    Garbage,       // 0x55 bytes in place of every answer
    NoAck,         // programming result FE; Tams MC "No ack"
    ShortCircuit,  // programming result FD
    NoDecoder,     // programming result FC
    Error,         // Tams MC "Error"
    NoDigits,      // Tams MC read answered without any digit
    RefuseSwitch,  // turnout commands answered 01 and not carried out
  };
  static std::optional<Mode> modeFromName(QStringView name);
  static const char* modeName(Mode mode);

  struct MainWrite {
    int addr;
    int cv;
    int value;
  };

  // stationType 4 (Intellibox) or 7 (Tams MC) decides the version answer.
  explicit P50xStation(int stationType = 4) : type_(stationType) {}

  void setMode(Mode mode) { mode_ = mode; }
  Mode mode() const { return mode_; }

  // Intellibox version answer: SPU and KPU (low, high), PPU, LIPU, DNG, serial number.
  std::array<uint8_t, 2> spu{0x05, 0x15}, kpu{0x00, 0x16};
  uint8_t ppu = 0x12, lipu = 0x10, dng = 0x11;
  std::array<uint8_t, 5> ibxSerial{0x01, 0x23, 0x45, 0x67, 0x89};
  // Tams MC version answer: three version parts, a letter (0 for none), serial number.
  std::array<uint8_t, 3> tamsVersion{1, 2, 3};
  uint8_t tamsLetter = 'a';
  std::array<uint8_t, 4> tamsSerial{0x00, 0x12, 0x34, 0x56};
  uint8_t state = 0x08;  // power on
  uint8_t notReadyByte = 0x0B;

  // Accessory decoders: output i of address A is turnout T = (A - 1) * 4 + i + 1, on when its
  // last command set the colour bit. 95 M answers 00, the colour bits of turnouts 8M-7..8M
  // (bit 0 the first) and their power bits (all off: a switch pulse has ended). 90 lo hi switches
  // T = lo + 256 * (hi & 3F) when hi carries the power bit 40; colour bit 80 = on. Answer 00.
  ::sim::AccessoryOutputs accessories;

  const QList<MainWrite>& mainWrites() const { return mainWrites_; }

  // The locomotives: 84 lo hi (answer 00 speed flags 00; flags 0x20 forward, 0x10 light, bits 0-3
  // F1..F4), 8C lo hi (answer 00 F1..F8), 80 lo hi speed flags and 88 lo hi F1..F8 (answer 00),
  // A5 / A7 stop and release (answer 00). The speed is the raw position 0..127.
  ::sim::Locos locos;
  // Every command received without its "x": binary bytes, or the text up to CR.
  const QList<QByteArray>& requests() const { return requests_; }

  // The answer to one command; `programming` marks a Tams MC programming answer, which comes
  // once the decoder was programmed (the Intellibox answers at once and reports later on 0xCE).
  using Part = ReplyPart;
  QList<Part> receiveParts(const QByteArray& bytes);
  QByteArray receive(const QByteArray& bytes);  // all parts joined
  // Forgets a command received only in part (the link went away).
  void dropInput() { input_.clear(); }

 private:
  QByteArray binary(const QByteArray& cmd);
  QByteArray loco(const QByteArray& cmd);
  QByteArray text(const QByteArray& line);
  QByteArray programmed(bool read, int cv, int value, bool reg = false);
  QByteArray resultAnswer() const;
  QByteArray versionAnswer() const;

  int type_;
  Mode mode_ = Mode::Normal;
  QList<MainWrite> mainWrites_;
  QList<QByteArray> requests_;
  QByteArray input_;
  QByteArray result_;  // programming result of the last programming command
  bool dropped_ = false;
};

}  // namespace velkor::sim
