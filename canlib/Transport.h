#pragma once
// One device behind the link: COM port (termios), UDP sockets, FTDI USB (libftdi1), or a fake
// in the tests. The link writes from the host's thread (and the keep-alive timer) and reads
// from its receive thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tarvox {

// What OpenLink was asked to open.
struct OpenParams {
  std::string device;       // "COMn", "\\.\COMn", "eth0" or "USB"
  uint32_t speedOrAddress;  // bit/s, or the MX10's IPv4 address (MSB = first octet)
  int parity = 0;           // 0 none
  int stopBits = 0;         // 0 one stop bit
  int dataBits = 8;
  bool mx10 = false;
  std::string mask;         // CANIPMask (UDP only)
};

class Transport {
 public:
  enum class Input { Bytes, Datagram, Stopped, Ended, Nothing };

  virtual ~Transport() = default;
  // Writes all bytes within timeoutMs (for serial devices after CTS); false when they were
  // not all written. Gives up at once after requestStop().
  virtual bool write(const uint8_t* bytes, size_t n, int timeoutMs) = 0;
  // Sleeps until input arrives, the stop request comes or the device ends; appends what came
  // (Datagram: exactly one datagram from the MX10).
  virtual Input read(std::vector<uint8_t>& out) = 0;
  // True when input (or the device's end, or the stop) is waiting, waiting for it at most ms
  // (ms < 0: as long as it takes; only transports that read now are asked to wait so).
  virtual bool waitInput(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return false;
  }
  // Transports whose input can be taken without waiting, one datagram at a time, from any
  // thread (the caller keeps two threads from doing it at once): a host that polls takes its
  // message without a hop through the receive thread. readNow gives Nothing when none waits.
  virtual bool readsNow() const { return false; }
  virtual Input readNow(std::vector<uint8_t>& out) {
    (void)out;
    return Input::Nothing;
  }
  // Sleeps ms, or until the stop.
  virtual void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  // Wakes read() and a waiting write(); every later read returns Stopped. Any thread.
  virtual void requestStop() = 0;
  // Waits until the bytes written have left for the device, or until `until`. After the
  // receive thread has ended.
  virtual void drainOutput(std::chrono::steady_clock::time_point until) { (void)until; }
  // Discards unread input and closes; idempotent. After the receive thread has ended.
  virtual void close() = 0;
  virtual bool isUdp() const { return false; }
};

using TransportFactory = std::function<std::unique_ptr<Transport>(const OpenParams&)>;

// The real transports. Each returns null when the device cannot be opened or configured.
std::unique_ptr<Transport> openSerialTransport(const std::string& path, const OpenParams& p);
std::unique_ptr<Transport> openUdpTransport(const OpenParams& p);
std::unique_ptr<Transport> openFtdiTransport(const OpenParams& p);

// The CTS wait before a serial write: reads the modem status up to 50 times, 4 ms apart, until
// CTS is on. `readModem` returns the status bits (CTS = 0x10) or -1 when the device has no
// modem lines (a pseudo-terminal), which counts as ready.
bool waitForCts(const std::function<int()>& readModem);
constexpr int kModemCts = 0x10;

}  // namespace tarvox
