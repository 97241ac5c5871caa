// velkor-sim-canadapter: the simulated Tarvox CAN adapter on a pseudo-terminal whose path it
// prints. Runs until its standard input ends (Ctrl-D) or it is interrupted.
#include <unistd.h>

#include <cstdio>

#include "tests/sim/canadapter/AdapterSim.h"

int main() {
  sim::AdapterSim adapter;
  if (!adapter.start()) {
    std::fprintf(stderr, "cannot start the simulated adapter\n");
    return 1;
  }
  std::printf("CAN adapter on %s\n", adapter.devicePath().c_str());
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}
