#pragma once
// For programs that load libTARVOX_X.so as the main program does (the host test, the
// benchmark), so they link none of the library's code themselves: KVT.INI beside the running
// program, where the library looks, and a message to write.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "canlib/TarvoxX.h"

namespace canlibhost {

inline std::string besideThisProgram(const std::string& file) {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string path(exe, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1) + file;
}

// The broadcast mask that makes the MX10's broadcast address 127.0.0.1, plus optional [Ports] lines.
inline void writeLoopbackKvtIni(const std::string& portsSection = "") {
  std::ofstream(besideThisProgram("KVT.INI"), std::ios::trunc)
      << "[KVT]\nCANIPMask=255.255.255.255\n" << (portsSection.empty() ? std::string() : "[Ports]\n" + portsSection);
}

// A CV write message (extended identifier 0x062D86C2, nine data bytes).
inline CanMsg cvWrite() {
  CanMsg m{};
  m.ID = 0x062D86C2;
  m.MSGTYPE = 2;
  m.LEN = 9;
  const uint8_t d[9] = {0x12, 0x34, 0xFF, 0x27, 0x00, 0x04, 0x00, 0x00, 0x80};
  std::memcpy(m.DATA, d, 9);
  return m;
}

}  // namespace canlibhost
