#pragma once
// A simulated Zimo MX10 command station, written from its wire formats: ZFrames on a
// pseudo-terminal (its USB virtual COM port) or UdpRecords on loopback UDP port 14520.
//
// It answers the opening request with its identification message, the status request with
// its software version, a CV read with the stored value; it stores CV writes and logs every
// message, the close frame and the keep-alive record, so tests can look at what arrived.
// Named modes make it misbehave the way tests need.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/sim/mx10/EventLog.h"
#include "tests/sim/mx10/SimIo.h"

namespace sim {

struct CanFrame {
  uint32_t id = 0;
  bool extended = true;
  std::vector<uint8_t> data;
};

struct Mx10Event {
  enum Kind { Init, Message, Close, KeepAlive, BadFrame };
  Kind kind;
  CanFrame frame;
  uint32_t fromAddr = 0;  // UDP: sender address (host order)
};

class Mx10Sim {
 public:
  enum class Link { Udp, Serial };
  enum class Mode {
    Normal,   // answers as a station does
    Silent,   // never answers the opening request
    Chatter,  // answers the opening request with a stream of other messages only
    BadCrc,   // (serial) its identification carries a wrong CRC
    NoCvReplies,  // answers everything but CV reads
  };

  explicit Mx10Sim(Link link);
  ~Mx10Sim();

  // UDP: waits for the machine-wide port lock (another test's simulated MX10 using the port),
  // then binds 127.0.0.1:14520. `takeLock` false binds without the lock: a simulator that runs
  // for as long as a user wants must not make tests wait for it; they find the port taken at
  // once instead. Serial: opens a pseudo-terminal. False when that fails; startError() says why.
  bool start(bool takeLock = true);
  const std::string& startError() const { return startError_; }
  void stop();
  std::string devicePath() const;  // the pty slave (serial)
  // UDP: the station goes away (its port is closed, so the host gets "port unreachable"
  // reports) and comes back on the same port.
  void unplug();
  bool plugIn();

  void setMode(Mode m);
  void setNid(uint16_t nid);
  void setSerialNumber(uint32_t serial);
  void setVersion(uint8_t major, uint8_t minor, uint16_t build);
  void setCv(uint16_t addr, uint16_t cv, uint8_t value);
  int cv(uint16_t addr, uint16_t cv) const;  // -1 when never written

  std::vector<Mx10Event> events() const;
  void clearEvents();
  // Waits until pred(events) holds or the time passes.
  bool waitFor(const std::function<bool(const std::vector<Mx10Event>&)>& pred, std::chrono::milliseconds within);
  size_t count(Mx10Event::Kind kind) const;

  // Sends one message as the station would (ZFrame or UdpRecord), or raw bytes / one datagram.
  void send(const CanFrame& frame);
  void sendRaw(const std::vector<uint8_t>& bytes);

  static std::vector<uint8_t> encodeZFrame(const CanFrame& f);
  static std::vector<uint8_t> encodeUdpRecord(const CanFrame& f);

 private:
  void onData(const std::vector<uint8_t>& bytes, uint32_t from);
  void parseSerial();
  void handle(const CanFrame& f, uint32_t from);
  void answerInit();
  void log(Mx10Event::Kind kind, const CanFrame& f, uint32_t from);
  bool openSocket();

  const Link link_;
  std::unique_ptr<Pty> pty_;
  std::unique_ptr<PortLock> portLock_;
  bool bound_ = false;  // UDP: started (with or without the lock), so that plugIn may bind again
  std::string startError_;
  int socket_ = -1;
  std::atomic<uint32_t> hostAddr_{0x7F000001};
  Reader reader_;
  std::vector<uint8_t> serialBuf_;  // reader thread only

  EventLog<Mx10Event> log_;
  mutable std::mutex lock_;  // the station's state below
  std::map<uint32_t, uint8_t> cvs_;
  Mode mode_ = Mode::Normal;
  uint16_t nid_ = 0x1234;
  uint32_t serial_ = 0x12345678;
  uint8_t major_ = 1, minor_ = 5;
  uint16_t build_ = 42;
  std::mutex sendLock_;
};

}  // namespace sim
