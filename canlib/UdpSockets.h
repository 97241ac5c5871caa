#pragma once
// BSD sockets for the MX10 over Ethernet, and the address helpers that give the broadcast
// address of the MX10's network.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvox {

// The socket layer needs no start on POSIX; kept so CAN_Init has one place that could fail.
int StartSockets();

enum UdpSocketKind { kTxSocket = 0, kRxSocket = 1, kBroadcastSocket = 2 };
// kTxSocket: connected to address:14520. kRxSocket: bound to any local address, port 14521,
// address reuse, non-blocking (address ignored). kBroadcastSocket: broadcasting, connected to
// address:14521. Returns the descriptor or -1.
int OpenUdpSocket(const char* address, int kind);
// Shuts down the sending side and closes; -1 stays -1.
void CloseUdpSocket(int& fd);

// Text -> numeric address (4 bytes for AF_INET, 16 for AF_INET6); 1 on success, else 0.
int ParseAddress(int family, const char* text, uint8_t* out);
// Numeric address -> text in buf; buf on success, null on failure or another family.
char* FormatAddress(int family, const uint8_t* address, char* buf, size_t size);

// address | ~mask; without a usable mask the first three octets of the address and 255.
std::string broadcastAddressFor(const std::string& address, const std::string& mask);

}  // namespace tarvox
