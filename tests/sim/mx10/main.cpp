// velkor-sim-mx10: the simulated MX10 as a program, to try the program or the CAN library by
// hand. "--udp" serves 127.0.0.1:14520, "--pty" (default) a pseudo-terminal whose path it
// prints. Runs until its standard input ends (Ctrl-D) or it is interrupted.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "tests/sim/mx10/Mx10Sim.h"

int main(int argc, char** argv) {
  bool udp = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--udp") == 0) udp = true;
    else if (std::strcmp(argv[i], "--pty") == 0) udp = false;
    else {
      std::fprintf(stderr, "usage: %s [--pty|--udp]\n", argv[0]);
      return 2;
    }
  }
  sim::Mx10Sim station(udp ? sim::Mx10Sim::Link::Udp : sim::Mx10Sim::Link::Serial);
  if (!station.start()) {
    std::fprintf(stderr, "cannot start the simulated MX10\n");
    return 1;
  }
  if (udp)
    std::printf("MX10 on UDP 127.0.0.1:14520\n");
  else
    std::printf("MX10 on %s\n", station.devicePath().c_str());
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}
