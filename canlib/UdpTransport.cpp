// MX10 over Ethernet: records go out on the txSocket (to the MX10, port 14520) or, when the
// identifier's top byte is 9, on the broadcastSocket; records come in on the rxSocket (port
// 14521), one datagram at a time, and only from the MX10's own address.
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "canlib/Protocol.h"
#include "canlib/Transport.h"
#include "canlib/UdpSockets.h"

namespace tarvox {
namespace {

class UdpTransport final : public Transport {
 public:
  UdpTransport(int tx, int rx, int bc, int stopFd, uint32_t peer)
      : tx_(tx), rx_(rx), bc_(bc), stopFd_(stopFd), peer_(peer) {}
  ~UdpTransport() override { close(); }

  bool isUdp() const override { return true; }

  bool write(const uint8_t* bytes, size_t n, int timeoutMs) override {
    const int fd = (n > 4 && bytes[4] == 9) ? bc_ : tx_;
    if (fd < 0 || stop_.load()) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool refusedBefore = false;
    for (;;) {
      const ssize_t w = ::send(fd, bytes, n, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (w == static_cast<ssize_t>(n)) return true;
      if (w < 0 && errno == ECONNREFUSED && !refusedBefore) {
        // The "port unreachable" of an earlier datagram, reported on this send, which then
        // sent nothing: send this one again.
        refusedBefore = true;
        continue;
      }
      if (w >= 0 || (errno != EAGAIN && errno != EINTR)) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd p[2] = {{fd, POLLOUT, 0}, {stopFd_, POLLIN, 0}};
      (void)::poll(p, 2, static_cast<int>(left));
      if (p[1].revents) return false;
    }
  }

  Input read(std::vector<uint8_t>& out) override {
    for (;;) {
      pollfd p[2] = {{stopFd_, POLLIN, 0}, {rx_, POLLIN, 0}};
      const int r = ::poll(p, 2, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        return Input::Ended;
      }
      if (p[0].revents) return Input::Stopped;
      if (p[1].revents & POLLNVAL) return Input::Ended;
      if (!(p[1].revents & (POLLIN | POLLERR))) continue;
      const Input in = readNow(out);
      if (in != Input::Nothing) return in;
    }
  }

  bool waitInput(int ms) override {
    pollfd p[2] = {{stopFd_, POLLIN, 0}, {rx_, POLLIN, 0}};
    int r;
    while ((r = ::poll(p, 2, ms)) < 0 && errno == EINTR) {
    }
    return r != 0;
  }

  void pause(int ms) override {
    pollfd p{stopFd_, POLLIN, 0};
    (void)::poll(&p, 1, ms);
  }

  bool readsNow() const override { return true; }

  Input readNow(std::vector<uint8_t>& out) override {
    uint8_t buf[2048];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t got = ::recvfrom(rx_, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (got < 0) return errno == EBADF || errno == ENOTSOCK ? Input::Ended : Input::Nothing;
    // An empty datagram has nothing to parse; only the MX10 we talk to may feed the queues.
    if (got == 0 || fromLen < sizeof from || from.sin_family != AF_INET || ntohl(from.sin_addr.s_addr) != peer_)
      return Input::Nothing;
    out.assign(buf, buf + got);
    return Input::Datagram;
  }

  void requestStop() override {
    stop_.store(true);
    const uint64_t one = 1;
    (void)!::write(stopFd_, &one, sizeof one);
  }

  void close() override {
    CloseUdpSocket(rx_);
    CloseUdpSocket(tx_);
    CloseUdpSocket(bc_);
    if (stopFd_ >= 0) {
      ::close(stopFd_);
      stopFd_ = -1;
    }
  }

 private:
  int tx_, rx_, bc_, stopFd_;
  uint32_t peer_;
  std::atomic<bool> stop_{false};
};

}  // namespace

std::unique_ptr<Transport> openUdpTransport(const OpenParams& p) {
  const std::string address = formatIpv4(p.speedOrAddress);
  int tx = OpenUdpSocket(address.c_str(), kTxSocket);
  int rx = tx >= 0 ? OpenUdpSocket(nullptr, kRxSocket) : -1;
  if (rx < 0) {
    CloseUdpSocket(tx);
    return nullptr;
  }
  std::string bcAddress = broadcastAddressFor(address, p.mask);
  int bc = OpenUdpSocket(bcAddress.c_str(), kBroadcastSocket);  // may fail: its records then fail
  const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd < 0) {
    CloseUdpSocket(tx);
    CloseUdpSocket(rx);
    CloseUdpSocket(bc);
    return nullptr;
  }
  return std::make_unique<UdpTransport>(tx, rx, bc, stopFd, p.speedOrAddress);
}

}  // namespace tarvox
