#pragma once
// Simulated Zimo MX1 base unit speaking the text protocol (station types 1 and 5).
// Commands end with CR. Replies where the wire format leaves details open are the simplest a
// base unit would send:
//   "Z"          -> "Z" ss CR                      (4 characters; ss the status byte)
//   "QN" cc      -> "QN" st cl vv CR              (9 characters; st status, cl the CV's low
//   "RN" cc vv   -> "QN" st cl vv CR               byte, vv the value read (back))
//   "E" hh ll    -> "E" ix hh ll CR               (8 characters; ix the index, 00 when none)
//   "L" ...      -> nothing ("??" CR in mode "locked")
//   "REN", "RE", a lone CR -> nothing
//   "Download"   -> "MX1 load..." and the boot loader takes over: it takes 21-byte lines
//                   ("!", bank, address high and low, 16 bytes, sum of bytes 1..19), keeps
//                   their bytes in `image` and answers "?" ("E" for a wrong sum); "." ends it.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <array>

#include "tests/sim/SimStation.h"
#include "tests/sim/decoder_model.h"

namespace sim {

class Mx1TextStation : public Station {
 public:
  // Extra modes of this station.
  static inline const QString Locked = "locked";  // main-track commands are answered "??"
  // Boot loader modes.
  static inline const QString NoLoad = "noload";                // "Download" is never answered
  static inline const QString EOnce = "eonce";                  // the first line is answered "E"
  static inline const QString BRestart = "brestart";            // "b" once, after the first line at restartAt or above
  static inline const QString SilentLoader = "silentloader";    // lines are never answered
  static inline const QString GarbledLoader = "garbledloader";  // lines are answered "x"

  Mx1TextStation();
  void receive(const QByteArray& bytes) override;
  QStringList modes() const override;
  Decoder* decoderModel() override { return &decoder; }
  // The boot loader's image (64 KB, 0xFF where nothing was written).
  QByteArray report() const override { return image; }

  // Pure reply logic: the reply to one command line (without CR), empty for none.
  QByteArray answer(const QByteArray& line);

  uint8_t status = 0xE2;             // new generation, Zimo + DCC formats, track power on
  Decoder decoder;          // the decoder on the programming track
  uint8_t noDecoderStatus = 0x04;    // status of a "QN" reply when no decoder answers
  QMap<int, int> addrIndex;          // long address -> the base unit's index (0x80..0xFF)
  QList<QByteArray> commands;        // every command line received, without CR
  QByteArray image = QByteArray(0x10000, char(0xFF));  // what the boot loader received
  bool inLoader = false;
  int loaderLines = 0;               // lines received by the boot loader, good or bad
  int loaderEnds = 0;                // "." that ended the boot loader
  int restartAt = 0x9000;            // mode brestart
  int loaderDelayMs = 2;

 private:
  void loaderReceive();
  QByteArray pending_;
  bool restarted_ = false;
  int requestsSeen_ = 0;
};

}  // namespace sim
