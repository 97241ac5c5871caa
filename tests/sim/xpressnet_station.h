#pragma once
// Simulated XpressNet interface with its command station (LI100, LI100 V3, LI-USB): reply logic
// only. Bytes the program wrote go in, the bytes the interface answers come out; the handshake
// lines and the timing belong to the framework that puts it on a port.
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

class XpressNetStation : public CvMemory {
 public:
  enum class Mode {
    Normal,
    Silent,        // answers nothing
    SilentOnce,    // drops the first request, then normal
    BusyForever,   // programming requests and polls answered "command station busy" (61 81)
    WrongCrc,      // service mode results with a wrong check byte
    ShortAnswer,   // every answer cut to its first 3 bytes
    Garbage,       // 0x55 bytes in place of every answer
    NoDecoder,     // polls answered 61 13 (no acknowledge from a decoder)
    ShortCircuit,  // polls answered 61 12
    StatusReply,   // polls answered with the service mode entry 61 02 63
    FlagBits,      // accessory answers carry I = 1 and TT = 01 beside N in their upper half-byte
    Split,         // every answer in two pieces: all but its last two bytes, then those later
  };
  static std::optional<Mode> modeFromName(QStringView name);
  static const char* modeName(Mode mode);

  struct MainWrite {
    int addr;  // as sent: long addresses without the C0 mark
    bool longAddr;
    int cv;
    int value;
  };

  // interfaceType 2 (LI100), 3 (LI100 V3) or 6 (LI-USB) decides the answer forms.
  explicit XpressNetStation(int interfaceType = 3);

  void setMode(Mode mode) { mode_ = mode; }
  Mode mode() const { return mode_; }
  int interfaceType() const { return type_; }

  uint8_t version;         // software version (0x36 = 3.6)
  uint8_t kind = 0;        // command station kind (0 LZ100, 1 LH200, 3 compact)
  uint8_t status = 0x04;   // command station status byte (automatic start)

  // Accessory decoders: 42 a 80 / 42 a 81 asks for outputs 1 and 2 / 3 and 4 of address a + 1
  // (answer 42 a ITTNZZZZ: two bits per output, the first when it is off, the second when on;
  // TT = 00, N the half), 52 a 1000DBBS switches output BB to S when D is set (answer 01 04).
  ::sim::AccessoryOutputs accessories;
  int splitDelayMs = 30;  // mode Split: time between the two pieces

  const QList<MainWrite>& mainWrites() const { return mainWrites_; }

  // The locomotives (speed as the XpressNet speed code without direction): E3 00 AH AL asks for
  // one (answer E4 id speed F0-F4 F5-F8), the LI100's A2 adr 00 (answer A4 adr data1 data2 mode);
  // E4 10..13 drives, E4 20 / 21 switch function groups 1 and 2, B3 adr data1 data2 drives on an
  // LI100 (answers 01 04); 80 80 stops all, 21 81 A0 resumes.
  ::sim::Locos locos;
  // Every frame received (check byte included, LI-USB prefix removed), in order.
  const QList<QByteArray>& requests() const { return requests_; }

  // The answer to one request; `programming` marks the answer to a programming request, which
  // comes once the command station has programmed the decoder.
  using Part = ReplyPart;
  QList<Part> receiveParts(const QByteArray& bytes);
  QByteArray receive(const QByteArray& bytes);  // all parts joined
  // Forgets a command received only in part (the link went away).
  void dropInput() { input_.clear(); }

 private:
  QByteArray handle(const QByteArray& frame);
  QByteArray loco(const QByteArray& frame);
  QByteArray message(const QByteArray& frameWithoutCheck) const;  // check byte, prefix, mode
  QByteArray programmingTaken();
  QByteArray result(uint8_t header, int cvField, int value) const;

  int type_;
  Mode mode_ = Mode::Normal;
  QList<MainWrite> mainWrites_;
  QList<QByteArray> requests_;
  QByteArray input_;
  QByteArray pendingResult_;
  bool dropped_ = false;  // answer to the next request for service mode results
};

}  // namespace velkor::sim
