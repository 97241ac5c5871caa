// COM port transport over termios. Uses the kernel's termios2 so that any speed (256000 bit/s
// included) can be set; <asm/termbits.h> cannot be mixed with <termios.h>, so this file
// speaks ioctl only.
#include <asm/termbits.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "canlib/Transport.h"

namespace tarvox {

bool waitForCts(const std::function<int()>& readModem) {
  for (int i = 0; i < 50; ++i) {
    const int status = readModem();
    if (status < 0 || (status & kModemCts)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  return false;
}

namespace {

bool setLine(int fd, const termios2& base, uint32_t speed) {
  termios2 t = base;
  t.c_cflag &= ~CBAUD;
  t.c_cflag |= BOTHER;
  t.c_cflag &= ~(CBAUD << IBSHIFT);
  t.c_cflag |= BOTHER << IBSHIFT;
  t.c_ispeed = speed;
  t.c_ospeed = speed;
  return ioctl(fd, TCSETS2, &t) == 0;
}

void setModemLine(int fd, int line, bool on) {
  int bits = line;
  (void)ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits);  // devices without modem lines refuse
}

class SerialTransport final : public Transport {
 public:
  SerialTransport(int fd, int stopFd, bool adapter) : fd_(fd), stopFd_(stopFd), adapter_(adapter) {}
  ~SerialTransport() override { close(); }

  bool write(const uint8_t* bytes, size_t n, int timeoutMs) override {
    if (fd_ < 0 || stop_.load()) return false;
    if (!waitForCts([this] {
          int st = 0;
          return ioctl(fd_, TIOCMGET, &st) == 0 ? st : -1;
        }))
      return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(fd_, bytes + done, n - done);
      if (w > 0) {
        done += static_cast<size_t>(w);
        continue;
      }
      if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      // A device that stopped reading must not hold up the stop of the link.
      pollfd p[2] = {{fd_, POLLOUT, 0}, {stopFd_, POLLIN, 0}};
      (void)::poll(p, 2, static_cast<int>(left));
      if (p[1].revents) return false;
    }
    return true;
  }

  Input read(std::vector<uint8_t>& out) override {
    for (;;) {
      pollfd p[2] = {{stopFd_, POLLIN, 0}, {fd_, POLLIN, 0}};
      const int r = ::poll(p, 2, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        return Input::Ended;
      }
      if (p[0].revents) return Input::Stopped;
      if (p[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        uint8_t buf[512];
        for (;;) {
          const ssize_t got = ::read(fd_, buf, sizeof buf);
          if (got > 0) {
            out.insert(out.end(), buf, buf + got);
            if (out.size() >= kMaxBatch) break;  // a flood still gets parsed in bounded steps
            continue;
          }
          if (got < 0 && (errno == EAGAIN || errno == EINTR)) break;
          // End of file or a failed read: the device is gone. Hand over what came first.
          if (out.empty()) return Input::Ended;
          break;
        }
        if (!out.empty()) return Input::Bytes;
        if (p[1].revents & (POLLHUP | POLLERR | POLLNVAL)) return Input::Ended;  // no spinning
      }
    }
  }

  bool waitInput(int ms) override {
    pollfd p[2] = {{stopFd_, POLLIN, 0}, {fd_, POLLIN, 0}};
    return ::poll(p, 2, ms) != 0;  // an error too: let read() find out
  }

  void requestStop() override {
    stop_.store(true);
    const uint64_t one = 1;
    (void)!::write(stopFd_, &one, sizeof one);
  }

  // The kernel's output queue empties at the line's speed; a pseudo-terminal hands written
  // bytes straight to its other side and reports nothing queued.
  void drainOutput(std::chrono::steady_clock::time_point until) override {
    if (fd_ < 0) return;
    for (;;) {
      int queued = 0;
      if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
      if (std::chrono::steady_clock::now() >= until) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  void close() override {
    if (fd_ >= 0) {
      if (adapter_) setModemLine(fd_, TIOCM_DTR, false);
      // Only input is discarded: flushing the output would throw away the last bytes written
      // (on a pseudo-terminal even those its other side has not read yet).
      (void)ioctl(fd_, TCFLSH, TCIFLUSH);
      (void)ioctl(fd_, TIOCNXCL);  // another open must work again after this one
      ::close(fd_);
      fd_ = -1;
    }
    if (stopFd_ >= 0) {
      ::close(stopFd_);
      stopFd_ = -1;
    }
  }

 private:
  static constexpr size_t kMaxBatch = 4096;
  int fd_;
  int stopFd_;
  bool adapter_;
  std::atomic<bool> stop_{false};
};

}  // namespace

std::unique_ptr<Transport> openSerialTransport(const std::string& path, const OpenParams& p) {
  if (path.empty()) return nullptr;
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto fail = [fd]() -> std::unique_ptr<Transport> {
    ::close(fd);
    return nullptr;
  };
  if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) return fail();  // not shared
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return fail();  // not a terminal
  // Raw, 8 data bits, no parity, one stop bit (the arguments CAN_Init passes), receiver on,
  // modem lines not waited for by the kernel: CTS is checked before each write instead.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= (p.dataBits == 7 ? CS7 : CS8) | CREAD | CLOCAL;
  if (p.stopBits == 2) t.c_cflag |= CSTOPB;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (!setLine(fd, t, p.speedOrAddress)) {
    // Some drivers refuse a speed until they were set to a standard one first.
    (void)setLine(fd, t, 115200);
    if (!setLine(fd, t, p.speedOrAddress)) return fail();
  }
  // RTS on (the receiver is ready); DTR on for the adapter. The MX10 keeps the port's lines.
  setModemLine(fd, TIOCM_RTS, true);
  if (!p.mx10) setModemLine(fd, TIOCM_DTR, true);
  const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd < 0) return fail();
  return std::make_unique<SerialTransport>(fd, stopFd, !p.mx10);
}

}  // namespace tarvox
