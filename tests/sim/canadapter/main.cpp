// velkor-sim-canadapter: the simulated Tarvox CAN adapter on a pseudo-terminal whose path it
// prints; with --link PATH it keeps a symbolic link PATH pointing at the current one, so a host
// can be pointed at one name across unplugging and plugging in. Commands on standard input, one
// per line, make it misbehave by hand:
//   restart [N]   the adapter starts afresh N times (four full stops each), default 1
//   jam           it stops reading: the line towards it fills up
//   unjam         it reads again (what piled up is thrown away)
//   unplug        the plug is pulled: the pseudo-terminal goes away
//   plug          plugged in again: a new pseudo-terminal
//   message ID B1 B2 ...   it sends a CAN message (hexadecimal)
// It ends with end of input (Ctrl-D) or "quit".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "tests/sim/canadapter/AdapterSim.h"

namespace {

std::string g_link;

bool plugIn(sim::AdapterSim& adapter) {
  if (!adapter.start()) {
    std::fprintf(stderr, "cannot start the simulated adapter\n");
    return false;
  }
  if (!g_link.empty()) {
    const std::string tmp = g_link + ".new";
    ::unlink(tmp.c_str());
    if (::symlink(adapter.devicePath().c_str(), tmp.c_str()) != 0 || ::rename(tmp.c_str(), g_link.c_str()) != 0)
      std::perror("link");
  }
  std::printf("CAN adapter on %s%s%s\n", adapter.devicePath().c_str(), g_link.empty() ? "" : ", linked as ",
              g_link.c_str());
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--link") == 0 && i + 1 < argc) {
      g_link = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--link PATH]\n", argv[0]);
      return 2;
    }
  }
  sim::AdapterSim adapter;
  if (!plugIn(adapter)) return 1;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd.empty()) continue;
    if (cmd == "quit") break;
    if (cmd == "restart") {
      size_t n = 1;
      in >> n;
      adapter.sendRestarts(n);
    } else if (cmd == "jam") {
      adapter.jam();
    } else if (cmd == "unjam") {
      adapter.unjam();
    } else if (cmd == "unplug") {
      adapter.stop();
    } else if (cmd == "plug") {
      if (!plugIn(adapter)) return 1;
    } else if (cmd == "message") {
      std::string id;
      in >> id;
      std::vector<uint8_t> data;
      std::string b;
      while (in >> b && data.size() < 8) data.push_back(static_cast<uint8_t>(std::strtoul(b.c_str(), nullptr, 16)));
      adapter.sendMessage(static_cast<uint16_t>(std::strtoul(id.c_str(), nullptr, 16)), data);
    } else {
      std::printf("commands: restart [N], jam, unjam, unplug, plug, message ID BYTES..., quit\n");
    }
    std::fflush(stdout);
  }
  if (!g_link.empty()) ::unlink(g_link.c_str());
  return 0;
}
