#pragma once
// Plumbing shared by the simulated MX10 and the simulated CAN adapter: a pseudo-terminal whose
// slave side a host opens like a serial port, and a thread that waits on a descriptor.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  bool ok() const { return master_ >= 0; }
  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }
  bool write(const std::vector<uint8_t>& bytes);
  // A device that stopped reading: fills the line towards this side until the host's writes
  // no longer go through. Returns the bytes it took.
  size_t fillLine();
  // Throws away everything waiting on this side.
  void drain();

 private:
  int master_ = -1;
  int slaveKeeper_ = -1;  // keeps the pair alive between the host's opens (no hang-up storms)
  std::string slavePath_;
};

// Calls onData with what arrives on fd until stop(). For a datagram socket, onData gets one
// datagram and its sender's IPv4 address (host order); for a pty the address is 0.
class Reader {
 public:
  using OnData = std::function<void(const std::vector<uint8_t>&, uint32_t fromAddr)>;
  Reader() = default;
  ~Reader() { stop(); }
  void start(int fd, bool datagram, OnData onData);
  void stop();

 private:
  void run(int fd, bool datagram);
  int stopFd_ = -1;
  std::thread thread_;
  OnData onData_;
};

// The UDP ports 14520/14521 are fixed, so only one simulated MX10 may use them at a time on
// this machine (also across build directories): an exclusive lock on a file in /tmp.
class PortLock {
 public:
  static constexpr const char* kPath = "/tmp/velkor-mx10-udp-ports.lock";
  explicit PortLock(int timeoutMs = 120000);
  ~PortLock();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

uint16_t crc16(const uint8_t* p, size_t n);  // CRC-16/XMODEM

}  // namespace sim
