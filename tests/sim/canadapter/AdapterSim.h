#pragma once
// A simulated Tarvox CAN adapter on a pseudo-terminal, written from the adapter protocol:
// escaped AdapterFrames, one-byte replies, "+" and "-" commands, the init frame with its
// bit-rate code and the close command. It logs what the host sent; tests inject messages, the
// status record "," and the four full stops of a restart.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/sim/mx10/EventLog.h"
#include "tests/sim/mx10/SimIo.h"

namespace sim {

struct AdapterEvent {
  enum Kind { Init, BitrateResend, StatusQuery, Close, Message, Plus, Minus, Junk };
  Kind kind = Junk;
  uint8_t code = 0;             // Init, BitrateResend: the bit-rate code
  uint16_t id = 0;              // Message
  std::vector<uint8_t> data;    // Message
  uint32_t value = 0;           // Plus, Minus
};

class AdapterSim {
 public:
  enum class Mode {
    Normal,       // answers as the adapter does
    Silent,       // answers nothing
    WrongReply,   // answers the init frame with ")" and "/" instead of "*"
    BusyForever,  // answers every message with "/"
  };

  AdapterSim();
  ~AdapterSim();
  bool start();
  void stop();
  std::string devicePath() const;

  void setMode(Mode m);
  void setFirmware(uint8_t byte);       // the ninth byte of the "+" answer to value 0
  void setBusyReplies(int n);           // answer the next n messages with "/"

  // Stops reading, with the line towards the adapter full, so the host's writes stall; and
  // back to normal, with what piled up thrown away.
  void jam();
  void unjam();

  std::vector<AdapterEvent> events() const;
  void clearEvents();
  bool waitFor(const std::function<bool(const std::vector<AdapterEvent>&)>& pred, std::chrono::milliseconds within);
  size_t count(AdapterEvent::Kind kind) const;

  void sendMessage(uint16_t id, const std::vector<uint8_t>& data);  // escaped AdapterFrame
  void sendStatusRecord();                                           // ","
  void sendRestart();                                                // "...."
  void sendRestarts(size_t n);                                       // n times "...."
  void sendRaw(const std::vector<uint8_t>& bytes);

  static std::vector<uint8_t> encodeFrame(uint16_t id, const std::vector<uint8_t>& data);

 private:
  void onData(const std::vector<uint8_t>& bytes);
  void parse();
  bool takeLogical(size_t& pos, size_t n, std::vector<uint8_t>& out) const;
  void log(AdapterEvent e);
  void logKind(AdapterEvent::Kind kind, uint8_t code = 0);
  void reply(uint8_t b);

  std::unique_ptr<Pty> pty_;
  Reader reader_;
  std::vector<uint8_t> buf_;  // reader thread only
  EventLog<AdapterEvent> log_;
  mutable std::mutex lock_;  // the settings below
  Mode mode_ = Mode::Normal;
  uint8_t firmware_ = 0x13;
  int busy_ = 0;
  std::mutex sendLock_;
};

}  // namespace sim
