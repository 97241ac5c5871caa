#include "tests/sim/mx10/SimIo.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace sim {

Pty::Pty() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return;
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    ::close(master_);
    master_ = -1;
    return;
  }
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0) {
    ::close(master_);
    master_ = -1;
    return;
  }
  slavePath_ = name;
  slaveKeeper_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  termios t{};
  if (::tcgetattr(slaveKeeper_, &t) == 0) {  // raw from the start: no echo, no line editing
    ::cfmakeraw(&t);
    ::tcsetattr(slaveKeeper_, TCSANOW, &t);
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty() {
  if (slaveKeeper_ >= 0) ::close(slaveKeeper_);
  if (master_ >= 0) ::close(master_);
}

bool Pty::write(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (done < bytes.size()) {
    const ssize_t w = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{master_, POLLOUT, 0};
    ::poll(&p, 1, 50);
  }
  return true;
}

size_t Pty::fillLine() {
  // Written into the slave side, the bytes queue up where this side would read them. The pty
  // layer moves them on from a work queue, which frees room again for a moment, and small
  // writes still fit into the last buffer: fill with big and then single bytes until nothing
  // more goes in.
  const std::vector<uint8_t> zeros(4096, 0);
  size_t total = 0;
  for (int quiet = 0; quiet < 3;) {
    bool took = false;
    for (size_t chunk : {zeros.size(), size_t{1}}) {
      for (;;) {
        const ssize_t w = ::write(slaveKeeper_, zeros.data(), chunk);
        if (w > 0) {
          total += static_cast<size_t>(w);
          took = true;
        } else if (!(w < 0 && errno == EINTR)) {
          break;
        }
      }
    }
    quiet = took ? 0 : quiet + 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return total;
}

void Pty::drain() {
  uint8_t buf[4096];
  for (;;) {
    const ssize_t got = ::read(master_, buf, sizeof buf);
    if (got > 0 || (got < 0 && errno == EINTR)) continue;
    // The pty layer hands bytes on from a work queue: look once more after a moment.
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) return;
  }
}

void Reader::start(int fd, bool datagram, OnData onData) {
  stop();
  onData_ = std::move(onData);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this, fd, datagram] { run(fd, datagram); });
}

void Reader::stop() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    (void)!::write(stopFd_, &one, sizeof one);
    thread_.join();
  }
  if (stopFd_ >= 0) {
    ::close(stopFd_);
    stopFd_ = -1;
  }
}

void Reader::run(int fd, bool datagram) {
  std::vector<uint8_t> buf(4096);
  for (;;) {
    pollfd p[2] = {{stopFd_, POLLIN, 0}, {fd, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[0].revents) return;
    if (!p[1].revents) continue;
    if (datagram) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t got = ::recvfrom(fd, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
      if (got > 0) onData_(std::vector<uint8_t>(buf.begin(), buf.begin() + got), ntohl(from.sin_addr.s_addr));
      continue;
    }
    const ssize_t got = ::read(fd, buf.data(), buf.size());
    if (got > 0) {
      onData_(std::vector<uint8_t>(buf.begin(), buf.begin() + got), 0);
    } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
      continue;
    } else {
      // The host's side is closed for now (EIO on a pty): wait a little instead of spinning.
      pollfd s{stopFd_, POLLIN, 0};
      if (::poll(&s, 1, 20) > 0) return;
    }
  }
}

PortLock::PortLock(int timeoutMs) {
  const int fd = ::open(kPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::close(fd);
      return;
    }
    ::usleep(20000);
  }
  fd_ = fd;
}

PortLock::~PortLock() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

uint16_t crc16(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc = static_cast<uint16_t>(crc ^ (p[i] << 8));
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

}  // namespace sim
