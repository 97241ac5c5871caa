#pragma once
// Simulated Zimo MX1 base unit speaking the text protocol (station types 1 and 5).
// Commands end with CR. Replies where the wire format leaves details open are the simplest a
// base unit would send:
//   "Z"          -> "Z" ss CR                      (4 characters; ss the status byte)
//   "QN" cc      -> "QN" st cl vv CR              (9 characters; st status, cl the CV's low
//   "RN" cc vv   -> "QN" st cl vv CR               byte, vv the value read (back)); the base unit
//                                                  may put anything at cl: option "cvfield"
//   "E" hh ll    -> "E" ix hh ll CR               (8 characters; ix the index, 00 when none)
//   "L" ...      -> nothing ("??" CR in mode "locked"); the write is told to the listener
//   "AFN" hh     -> "AFN" hh ss ff aa bb "00" bb CR (18 characters: speed, flag byte, F1..F8,
//                   F9..F12 of the locomotive at address hh; from the third on they are the drive
//                   command "FN" hh ss ff aa bb); for an object index (hh 80..FF) the same after a
//                   10-character block "E" hh "0000000"
//   "F" ...      -> drives the locomotive (address at characters 2-3, or 3-4 after "FN"; speed
//                   5-6, flag byte 7-8, F1..F8 9-10, F9..F12 11-12 when present); for an object
//                   index the answer is 10 characters
//   "SS", "SE"   -> collective stop and its release (no answer)
//   "AWN" hh     -> "AW" hh "000" ss CR             (10 characters; ss two bits per output of
//                                                    accessory hh: bit 2i off, bit 2i+1 on)
//   "MN" hh cc   -> nothing; cc = 8 + 2*output + on switches that output ("???" CR, the command
//                   not carried out, for the first one in mode "refuseonce")
//   "REN", "RE", a lone CR -> nothing
//   "Download"   -> "MX1 load..." and the boot loader takes over: it takes 21-byte lines
//                   ("!", bank, address high and low, 16 bytes, sum of bytes 1..19), keeps
//                   their bytes in `image` and answers "?" ("E" for a wrong sum); "." ends it.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <array>

#include "tests/sim/SimStation.h"
#include "tests/sim/loco_state.h"
#include "tests/sim/decoder_model.h"

namespace sim {

class Mx1TextStation : public Station {
 public:
  // Extra modes of this station.
  static inline const QString Locked = "locked";  // main-track commands are answered "??"
  static inline const QString RefuseOnce = "refuseonce";  // the first switch command is refused
  static inline const QString Long = "long";  // the accessory state answer one byte too long
  // Boot loader modes.
  static inline const QString NoLoad = "noload";                // "Download" is never answered
  static inline const QString EOnce = "eonce";                  // the first line is answered "E"
  static inline const QString BRestart = "brestart";            // "b" once, after the first line at restartAt or above
  static inline const QString SilentLoader = "silentloader";    // lines are never answered
  static inline const QString GarbledLoader = "garbledloader";  // lines are answered "x"

  Mx1TextStation();
  void receive(const QByteArray& bytes) override;
  void dropInput() override { pending_.clear(); }
  QStringList modes() const override;
  // "cvfield": what characters 5 and 6 of a "QN" reply hold, "cv" (the CV's low byte, the
  // default) or any two characters ("??", "--", "00", another CV's digits).
  bool setOption(const QString& name, const QString& value) override;
  Decoder* decoderModel() override { return &decoder; }
  // The boot loader's image (64 KB, 0xFF where nothing was written).
  QByteArray report() const override { return image; }
  ::sim::AccessoryOutputs* accessories() override { return &accessoryOutputs; }

  // Pure reply logic: the reply to one command line (without CR), empty for none.
  QByteArray answer(const QByteArray& line);

  uint8_t status = 0xE2;             // new generation, Zimo + DCC formats, track power on
  Decoder decoder;          // the decoder on the programming track
  uint8_t noDecoderStatus = 0x04;    // status of a "QN" reply when no decoder answers
  QByteArray cvField;                // characters 5 and 6 of a "QN" reply; empty: the CV's low byte
  QMap<int, int> addrIndex;          // long address -> the base unit's index (0x80..0xFF)
  ::sim::Locos locos;          // the locomotives driven
  ::sim::Locos* drivenLocos() override { return &locos; }
  QList<QByteArray> commands;        // every command line received, without CR
  ::sim::AccessoryOutputs accessoryOutputs;
  QByteArray image = QByteArray(0x10000, char(0xFF));  // what the boot loader received
  bool inLoader = false;
  int loaderLines = 0;               // lines received by the boot loader, good or bad
  int loaderEnds = 0;                // "." that ended the boot loader
  int restartAt = 0x9000;            // mode brestart
  int loaderDelayMs = 2;

 private:
  void loaderReceive();
  QByteArray locoAnswer(const QByteArray& line);
  QByteArray pending_;
  bool restarted_ = false;
  bool refused_ = false;
  int requestsSeen_ = 0;
};

}  // namespace sim
