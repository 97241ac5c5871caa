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
#include <QByteArray>
#include <QList>
#include <QMap>
#include <array>

#include "tests/sim/SimStation.h"

namespace sim {

class Mx1TextStation : public Station {
 public:
  // Extra modes of this station.
  static inline const QString Locked = "locked";  // main-track commands are answered "??"

  Mx1TextStation();
  void receive(const QByteArray& bytes) override;
  QStringList modes() const override;

  // Pure reply logic: the reply to one command line (without CR), empty for none.
  QByteArray answer(const QByteArray& line);

  uint8_t status = 0xE2;             // new generation, Zimo + DCC formats, track power on
  std::array<uint8_t, 1025> cv{};    // CV n at index n
  QMap<int, int> addrIndex;          // long address -> the base unit's index (0x80..0xFF)
  QList<QByteArray> commands;        // every command line received, without CR

 private:
  QByteArray pending_;
  int requestsSeen_ = 0;
};

}  // namespace sim
