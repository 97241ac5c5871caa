// KVT.INI as the CAN library reads it (canlib/KvtIni.cpp: the network mask for the MX10 over
// Ethernet, pinned COM ports), on any bytes, and the broadcast address made from the mask.
//
// Properties: a value is never longer than asked, and a missing key gives the default; the
// first matching key of the section wins, so a key put before the input's own lines is read back
// as written (blanks around it dropped, enclosing quotes taken off), whatever the rest holds; a
// pinned COM port is the device path written; the broadcast address is an IPv4 address (the
// network's with all host bits set, where the mask is one), or nothing for an address that is none.
#include <arpa/inet.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "canlib/ComPorts.h"
#include "canlib/KvtIni.h"
#include "canlib/UdpSockets.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_support.h"

namespace {

void write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::scratch(QStringLiteral("KVT.INI")).toStdString();
  const std::string in(reinterpret_cast<const char*>(data), size);

  // The input as it is.
  write(path, in);
  const std::string mask = tarvox::profileString(path, "KVT", "CANIPMask", "255.255.255.0", 15);
  FUZZ_CHECK(mask.size() <= 15);
  const auto found = tarvox::iniValue(path, "KVT", "CANIPMask");
  FUZZ_CHECK(mask == (found ? found->substr(0, 15) : std::string("255.255.255.0")));
  for (const char* address : {"192.168.1.5", "10.0.0.1", "not an address", ""}) {
    const std::string b = tarvox::broadcastAddressFor(address, mask);
    in_addr a{}, m{}, got{};
    if (::inet_pton(AF_INET, address, &a) != 1) {
      FUZZ_CHECK(b.empty());
      continue;
    }
    FUZZ_CHECK(::inet_pton(AF_INET, b.c_str(), &got) == 1);
    if (::inet_pton(AF_INET, mask.c_str(), &m) == 1) FUZZ_CHECK(got.s_addr == (a.s_addr | ~m.s_addr));
  }
  for (int n = 1; n <= 3; ++n) {
    const auto pinned = tarvox::iniValue(path, "Ports", "COM" + std::to_string(n));
    const std::string device = tarvox::comPortDevicePath(n, path, fuzz::scratch(QStringLiteral("no-tty")).toStdString());
    if (pinned && !pinned->empty()) FUZZ_CHECK(device == *pinned);
  }

  // A section with the key before the input's lines: the first key read wins.
  std::string value;
  for (const char c : in.substr(0, 15))
    if (std::isgraph(static_cast<unsigned char>(c)) && c != '"' && c != '\'') value += c;
  write(path, "[KVT]\nCANIPMask = " + value + " \r\n" + in);
  FUZZ_CHECK(tarvox::iniValue(path, "kvt", "canipmask") == value);
  FUZZ_CHECK(tarvox::profileString(path, "KVT", "CANIPMask", "x", 15) == value);
  FUZZ_CHECK(tarvox::profileString(path, "KVT", "CANIPMask", "x", 3) == value.substr(0, 3));
  // Quoted, with blanks inside.
  write(path, "[KVT]\nCANIPMask=\"  " + value + " \"\n" + in);
  FUZZ_CHECK(tarvox::iniValue(path, "KVT", "CANIPMask") == "  " + value + " ");
  return 0;
}
