// velkor-sim-mx10: the simulated MX10 as a program, to try the program or the CAN library by
// hand. "--udp" serves 127.0.0.1:14520, "--pty" (default) a pseudo-terminal whose path it
// prints. It reads nothing and runs until it is interrupted or terminated (Ctrl-C, kill), so it
// serves as well in the background, without a terminal.
#include <pthread.h>
#include <signal.h>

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
  // The signals that end it are taken here, before any thread starts, so that the simulator's
  // threads inherit them blocked and the main thread ends the run in order.
  sigset_t stop;
  sigemptyset(&stop);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop, s);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  sim::Mx10Sim station(udp ? sim::Mx10Sim::Link::Udp : sim::Mx10Sim::Link::Serial);
  // By hand the port is taken without the tests' port lock: a test started meanwhile says at
  // once that the port is held instead of waiting for this simulator to end.
  if (!station.start(false)) {
    std::fprintf(stderr, "cannot start the simulated MX10: %s\n", station.startError().c_str());
    return 1;
  }
  if (udp)
    std::printf("MX10 on UDP 127.0.0.1:14520\n");
  else
    std::printf("MX10 on %s\n", station.devicePath().c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
