#pragma once
// Simulated Zimo binary station (MX1 with binary protocol, MXULF): reply logic only. Bytes the
// program wrote go in, the bytes the station answers come out; a framework puts it on a port.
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

// A well-formed frame as the station received it.
struct ZimoBinRequest {
  uint8_t seq = 0;
  uint8_t type = 0;
  QByteArray body;
};

class ZimoBinStation : public CvMemory {
 public:
  enum class Mode {
    Normal,
    Silent,       // answers nothing
    SilentOnce,   // drops the first message, then normal
    BusyForever,  // every CV and accessory message answered busy (13 04, 09 04, 07 04)
    BusyOnce,     // the first CV message answered busy, then normal
    WrongCrc,     // every frame with a wrong check byte
    ShortAnswer,  // every frame cut after its first 4 bytes
    Garbage,      // bytes without a start pair in place of every frame
    Refuse,       // CV messages refused with refuseCode
    SecondError,  // reads and programming-track writes end with error code secondErrorCode
    LongFrames,   // answers as Normal, every frame with the long header and its two-byte check
  };
  // Names as the simulator framework knows them: "busy", "wrongcrc", "short", ...
  static std::optional<Mode> modeFromName(QStringView name);
  static const char* modeName(Mode mode);

  struct MainWrite {
    int addr;
    int cv;
    int value;
  };

  void setMode(Mode mode) { mode_ = mode; }
  Mode mode() const { return mode_; }

  // Answers to the status query.
  int model = 1;
  std::array<uint8_t, 2> software{3, 5};
  std::array<uint8_t, 4> date{15, 3, 20, 9};  // day, month, century, year
  std::array<uint8_t, 2> bootRom{1, 2};
  uint32_t serial = 0;
  uint8_t stationStatus = 0x82;  // DCC, track voltage on
  uint8_t refuseCode = 0x05;
  uint8_t secondErrorCode = 0x03;
  uint8_t noDecoderCode = 0x02;  // the error code of the result answer when no decoder answers
  // Answer frames with the long header: two further header bytes and the two-byte check
  // (CRC-16) in place of the CRC-8, as stations send their long answers.
  bool longHeader = false;

  // Accessory decoders: 09 adH adL asks for the outputs (answer 09 00 adH adL 00 ss, ss two bits
  // per output, bit 2i off, bit 2i+1 on), 07 adH adL cc switches output (cc - 8) / 2 on when cc
  // is odd (answer 07 00).
  ::sim::AccessoryOutputs accessories;
  int accessoryBusy = 0;  // the next so many accessory messages are answered busy

  const QList<MainWrite>& mainWrites() const { return mainWrites_; }
  // Every well-formed frame received, in order (acknowledgements included).
  const QList<ZimoBinRequest>& requests() const { return requests_; }
  // The locomotives: 08 adH adL asks for one (answer 08 00 adH adL speed flags F1-8 F9-12, or
  // 08 04 in mode busy), 03 adH adL speed flags F1-8 [F9-12] drives it, 02 00 / 02 02 stop and
  // release (answer 02 00).
  ::sim::Locos locos;

  // Sequence number of the last result answer sent (what the acknowledgement must carry).
  std::optional<uint8_t> lastResultSeq() const { return lastResultSeq_; }

  // One answer frame; `programming` marks the result that comes after the decoder was
  // programmed (a transport may hold it back for the programming time).
  using Part = ReplyPart;
  QList<Part> receiveParts(const QByteArray& bytes);
  QByteArray receive(const QByteArray& bytes);  // all parts joined
  // Forgets a command received only in part (the link went away).
  void dropInput() { input_.clear(); }

 private:
  QList<Part> handle(const ZimoBinRequest& req);
  QByteArray reply(uint8_t forSeq, const QByteArray& answer);
  QList<Part> cvMessage(const ZimoBinRequest& req);
  QList<Part> accessoryMessage(const ZimoBinRequest& req);
  QList<Part> locoMessage(const ZimoBinRequest& req);

  Mode mode_ = Mode::Normal;
  QList<MainWrite> mainWrites_;
  QList<ZimoBinRequest> requests_;
  QByteArray input_;
  uint8_t seq_ = 0;
  bool busyUsed_ = false;
  bool dropped_ = false;
  std::optional<uint8_t> lastResultSeq_;
};

}  // namespace velkor::sim
