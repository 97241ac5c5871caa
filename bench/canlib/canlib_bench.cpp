// Round trip through libTARVOX_X.so versus a raw UDP round trip, and the CPU of an idle link.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "canlib/TarvoxX.h"
#include "tests/canlib/HostProgram.h"

namespace {

constexpr uint16_t kStationPort = 14520;
constexpr uint16_t kHostPort = 14521;

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// The same lock the simulated MX10 takes: one user of the fixed ports at a time.
class PortLock {
 public:
  PortLock() {
    fd_ = ::open("/tmp/velkor-mx10-udp-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~PortLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

// An MX10 stand-in: answers the announce record with an identification, echoes all else.
class Echo {
 public:
  Echo() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(kStationPort);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::perror("bind 14520");
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { run(); });
  }
  ~Echo() {
    const uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(fd_);
    ::close(stop_);
  }

 private:
  void run() {
    uint8_t buf[2048];
    const sockaddr_in host = loopback(kHostPort);
    for (;;) {
      pollfd p[2] = {{stop_, POLLIN, 0}, {fd_, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0 || p[0].revents) return;
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) continue;
      if (n == 8 && buf[4] == 0x0A && buf[5] == 0x19) {
        const uint8_t ident[16] = {8, 0, 0, 0, 0x0A, 0x02, 0x12, 0x34, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0};
        ::sendto(fd_, ident, sizeof ident, 0, reinterpret_cast<const sockaddr*>(&host), sizeof host);
        continue;
      }
      ::sendto(fd_, buf, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&host), sizeof host);
    }
  }
  int fd_ = -1;
  int stop_ = -1;
  std::thread thread_;
};

void RawUdpRoundTrip(benchmark::State& state) {
  PortLock lock;
  Echo echo;
  const int tx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int rx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to = loopback(kStationPort), me{};
  me.sin_family = AF_INET;
  me.sin_port = htons(kHostPort);
  me.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::connect(tx, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
      ::bind(rx, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) {
    state.SkipWithError("sockets");
    return;
  }
  const uint8_t rec[17] = {9, 0, 0, 0, 0x06, 0x2D, 0x86, 0xC2, 0x12, 0x34, 0xFF, 0x27, 0, 4, 0, 0, 0x80};
  uint8_t back[64];
  for (auto _ : state) {
    ::send(tx, rec, sizeof rec, 0);
    benchmark::DoNotOptimize(::recv(rx, back, sizeof back, 0));
  }
  ::close(tx);
  ::close(rx);
}

void LibraryRoundTrip(benchmark::State& state) {
  PortLock lock;
  Echo echo;
  canlibhost::writeLoopbackKvtIni();
  if (CAN_Init(127 * 256, 0xD0, 1) != CAN_OK) {
    state.SkipWithError("CAN_Init");
    return;
  }
  CanMsg in{};
  while (CAN_Read(&in) == CAN_QUEUE_EMPTY) {  // the identification
  }
  const CanMsg out = canlibhost::cvWrite();
  for (auto _ : state) {
    CAN_Write(&out);
    while (CAN_Read(&in) != CAN_OK) {  // polled, as the program does
    }
    benchmark::DoNotOptimize(in);
  }
  CAN_Close();
}

// An open link with nothing to do: the process's CPU time per second of waiting.
void IdleOpenLink(benchmark::State& state) {
  PortLock lock;
  Echo echo;
  canlibhost::writeLoopbackKvtIni();
  if (CAN_Init(127 * 256, 0xD0, 1) != CAN_OK) {
    state.SkipWithError("CAN_Init");
    return;
  }
  double cpuMs = 0;
  for (auto _ : state) {
    timespec a{}, b{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    cpuMs += ((b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6) / 2.0;
  }
  state.counters["cpu_ms_per_s"] = cpuMs / static_cast<double>(state.iterations());
  CAN_Close();
}

// Prints the ratio of the library's round trip to the raw one after both have run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(::isatty(1) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const double ns = r.GetAdjustedRealTime();
      if (r.benchmark_name().rfind("RawUdpRoundTrip", 0) == 0) raw_ = ns;
      if (r.benchmark_name().rfind("LibraryRoundTrip", 0) == 0 && raw_ > 0)
        const_cast<Run&>(r).counters["vs_raw"] = benchmark::Counter(ns / raw_);
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  double raw_ = 0;
};

}  // namespace

BENCHMARK(RawUdpRoundTrip)->MinTime(1.0)->UseRealTime();
BENCHMARK(LibraryRoundTrip)->MinTime(1.0)->UseRealTime();
BENCHMARK(IdleOpenLink)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
