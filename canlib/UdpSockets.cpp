#include "canlib/UdpSockets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "canlib/Protocol.h"

namespace tarvox {

int StartSockets() { return 0; }

int OpenUdpSocket(const char* address, int kind) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  if (kind == kRxSocket) hints.ai_flags |= AI_PASSIVE;
  char service[8];
  std::snprintf(service, sizeof service, "%u", kind == kTxSocket ? kMx10Port : kHostPort);
  addrinfo* res = nullptr;
  if (getaddrinfo(kind == kRxSocket ? nullptr : address, service, &hints, &res) != 0 || !res) return -1;
  int fd = ::socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, res->ai_protocol);
  if (fd >= 0) {
    const int one = 1;
    bool ok;
    if (kind == kTxSocket) {
      ok = ::connect(fd, res->ai_addr, res->ai_addrlen) == 0;
    } else if (kind == kRxSocket) {
      (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      ok = ::bind(fd, res->ai_addr, res->ai_addrlen) == 0;
    } else {
      (void)setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
      ok = ::connect(fd, res->ai_addr, res->ai_addrlen) == 0;
    }
    if (!ok) {
      ::close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(res);
  return fd;
}

void CloseUdpSocket(int& fd) {
  if (fd < 0) return;
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
  fd = -1;
}

int ParseAddress(int family, const char* text, uint8_t* out) {
  if (!text || !out || (family != AF_INET && family != AF_INET6)) return 0;
  char copy[66];
  std::strncpy(copy, text, 65);
  copy[65] = 0;
  uint8_t buf[16];
  if (inet_pton(family, copy, buf) != 1) return 0;
  std::memcpy(out, buf, family == AF_INET ? 4 : 16);
  return 1;
}

char* FormatAddress(int family, const uint8_t* address, char* buf, size_t size) {
  if (!address || !buf || (family != AF_INET && family != AF_INET6)) return nullptr;
  if (!inet_ntop(family, address, buf, static_cast<socklen_t>(size))) return nullptr;
  return buf;
}

std::string broadcastAddressFor(const std::string& address, const std::string& mask) {
  uint8_t a[4], m[4];
  if (!mask.empty() && ParseAddress(AF_INET, address.c_str(), a) && ParseAddress(AF_INET, mask.c_str(), m)) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(a[i] | ~m[i]);
    char text[23];
    if (FormatAddress(AF_INET, b, text, sizeof text)) return text;
  }
  if (ParseAddress(AF_INET, address.c_str(), a)) {
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.255", a[0], a[1], a[2]);
    return text;
  }
  return {};
}

}  // namespace tarvox
