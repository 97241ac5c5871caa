// Round trip of a CAN message through libTARVOX_X.so (CAN_Write, then CAN_Read until it is back)
// against the same datagram through two plain sockets, to an echo peer in another process on
// loopback UDP; and the CPU an idle open link uses. See README.md.
//
// Fair by construction: both sides send the same 17-byte record to the same peer, which waits
// the same way for both; both sides take the answer by polling a call that never blocks
// (CAN_Read, recv with MSG_DONTWAIT), with the same step between polls; every write's result is
// checked and every answer must be the message just sent (a counter in its data); the peer checks
// every record it gets against the MX10's UDP record layout, byte for byte, and answers one that
// differs with a record no host takes. Rounds alternate which side goes first; the figures are
// medians of each round's median. Exit code 0 the goal met, 1 a check failed (or the run could
// not be made), 3 the goal missed, 2 a wrong command line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "canlib/TarvoxX.h"
#include "tests/canlib/HostProgram.h"

extern char** environ;

namespace {

constexpr uint16_t kStationPort = 14520;
constexpr uint16_t kHostPort = 14521;
constexpr size_t kRecordSize = 17;  // UdpRecord of a message with nine data bytes

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A wrong answer: no figure of the run means anything.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "canlib_bench: %s\n", what);
  std::printf("a result check FAILED\n");
  std::exit(1);
}

// Nothing was measured or checked (a port, the peer, the processors): exit 1 (bench/README.md),
// without claiming a failed check.
[[noreturn]] void cannotRun(const char* what) {
  std::fprintf(stderr, "canlib_bench: the run could not be made: %s\n", what);
  std::exit(1);
}

const char* g_self = "canlib_bench";

[[noreturn]] void usage(const char* what = nullptr) {
  if (what) std::fprintf(stderr, "canlib_bench: %s\n", what);
  std::fprintf(stderr, "usage: %s [--rounds=N] [--trips=N] [--idle=SECONDS] [--cpus=A,B]\n", g_self);
  std::exit(2);
}

// ---- the peer: an MX10 stand-in that answers the announce record and echoes every message
// (the close and keep-alive records get no answer, as from an MX10).

int runPeer() {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // ends with the host, also when the host fails
  if (::getppid() == 1) return 1;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in me = loopback(kStationPort);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&me), sizeof me) != 0) cannotRun("peer: port 14520 busy");
  const sockaddr_in host = loopback(kHostPort);
  std::puts("ready");
  std::fflush(stdout);
  uint8_t buf[2048];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);  // blocks: the same wait for both sides
    if (n <= 0) continue;
    if (n == 8 && buf[4] == 0x0A && buf[5] == 0x19) {
      const uint8_t ident[16] = {8, 0, 0, 0, 0x0A, 0x02, 0x12, 0x34, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0};
      ::sendto(fd, ident, sizeof ident, 0, reinterpret_cast<const sockaddr*>(&host), sizeof host);
      continue;
    }
    if (n >= 8 && buf[4] == 0x0A && (buf[5] == 0x1D || buf[5] == 0x02)) continue;  // close, keep-alive: no answer
    // The message the host sends, as the MX10's UdpRecord carries it: the length 9 (two bytes, low
    // first), two reserved bytes, the identifier 0x062D86C2 high byte first, the nine data bytes
    // (bytes 4 to 7 of the data are the host's counter). Anything else is echoed with its
    // identifier turned over, so that the host's check of the answer fails.
    static const uint8_t kRecord[kRecordSize] = {0x09, 0x00, 0x00, 0x00, 0x06, 0x2D, 0x86, 0xC2, 0x12,
                                                 0x34, 0xFF, 0x27, 0,    0,    0,    0,    0x80};
    if (n != static_cast<ssize_t>(kRecordSize) || std::memcmp(buf, kRecord, 12) != 0 || buf[16] != kRecord[16])
      buf[4] = static_cast<uint8_t>(~buf[4]);
    ::sendto(fd, buf, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&host), sizeof host);
  }
}

class Peer {
 public:
  Peer() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) cannotRun("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    char self[] = "/proc/self/exe";
    char peerArg[] = "--peer";
    char* argv[] = {self, peerArg, nullptr};
    if (posix_spawn(&pid_, self, &fa, nullptr, argv, environ) != 0) cannotRun("cannot start the peer");
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    char line[16] = {};
    if (::read(out[0], line, sizeof line - 1) <= 0 || std::strncmp(line, "ready", 5) != 0)
      cannotRun("peer did not start");
    ::close(out[0]);
  }
  ~Peer() {
    ::kill(pid_, SIGTERM);
    int st;
    ::waitpid(pid_, &st, 0);
  }

 private:
  pid_t pid_ = -1;
};

using Clock = std::chrono::steady_clock;

CanMsg messageNo(uint32_t seq) {
  CanMsg m = canlibhost::cvWrite();
  std::memcpy(m.DATA + 4, &seq, 4);
  return m;
}

// The UdpRecord the library sends for messageNo(seq).
void recordNo(uint32_t seq, uint8_t* rec) {
  const CanMsg m = messageNo(seq);
  const uint8_t head[8] = {m.LEN, 0, 0, 0, static_cast<uint8_t>(m.ID >> 24), static_cast<uint8_t>(m.ID >> 16),
                           static_cast<uint8_t>(m.ID >> 8), static_cast<uint8_t>(m.ID)};
  std::memcpy(rec, head, 8);
  std::memcpy(rec + 8, m.DATA, m.LEN);
}

uint32_t g_seq = 1;

// n round trips with plain sockets; nanoseconds each.
std::vector<double> rawTrips(int n) {
  const int tx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int rx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(rx, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // as the library's receive socket
  sockaddr_in to = loopback(kStationPort), me{};
  me.sin_family = AF_INET;
  me.sin_port = htons(kHostPort);
  me.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::connect(tx, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
      ::bind(rx, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0)
    cannotRun("raw sockets");
  uint8_t rec[kRecordSize], back[64];
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  while (::recv(rx, back, sizeof back, MSG_DONTWAIT) >= 0) {  // nothing stale counts
  }
  std::vector<double> ns;
  ns.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    recordNo(g_seq++, rec);
    const auto t0 = Clock::now();
    if (::send(tx, rec, sizeof rec, MSG_DONTWAIT) != static_cast<ssize_t>(sizeof rec)) fail("raw send failed");
    ssize_t got;
    while ((got = ::recv(rx, back, sizeof back, MSG_DONTWAIT)) < 0) {
    }
    const auto t1 = Clock::now();
    if (got != static_cast<ssize_t>(sizeof rec) || std::memcmp(back, rec, sizeof rec) != 0) fail("raw: wrong answer");
    ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  ::close(tx);
  ::close(rx);
  return ns;
}

bool readWithin(CanMsg& m, std::chrono::milliseconds within) {
  const auto until = Clock::now() + within;
  while (Clock::now() < until)
    if (CAN_Read(&m) == CAN_OK) return true;
  return false;
}

void openLink() {
  if (CAN_Init(127 * 256, 0xD0, 1) != CAN_OK) fail("CAN_Init");
  CanMsg ident{};
  if (!readWithin(ident, std::chrono::seconds(2)) || ident.ID != 0x0A021234) fail("no identification");
}

// n round trips through the library; nanoseconds each.
std::vector<double> libraryTrips(int n) {
  openLink();
  std::vector<double> ns;
  ns.reserve(static_cast<size_t>(n));
  CanMsg in{};
  for (int i = 0; i < n; ++i) {
    const CanMsg out = messageNo(g_seq++);
    const auto t0 = Clock::now();
    if (CAN_Write(&out) != CAN_OK) fail("CAN_Write failed");
    uint32_t r;
    while ((r = CAN_Read(&in)) == CAN_QUEUE_EMPTY) {
    }
    const auto t1 = Clock::now();
    if (r != CAN_OK || in.ID != out.ID || in.MSGTYPE != 2 || in.LEN != out.LEN ||
        std::memcmp(in.DATA, out.DATA, out.LEN) != 0)
      fail("library: wrong answer");
    ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  if (CAN_Close() != CAN_OK) fail("CAN_Close");
  return ns;
}

// CPU time of this process per second of wall time while a connected link has no traffic: the
// host leaves it alone (mode 0), polls CAN_Read every millisecond as the program does (1), or
// runs the same loop without CAN_Read (2, the yardstick for 1).
double idleCpuPercent(int seconds, int mode) {
  openLink();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  timespec a{}, b{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
  const auto w0 = Clock::now();
  if (mode == 0) {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
  } else {
    CanMsg m{};
    while (Clock::now() - w0 < std::chrono::seconds(seconds)) {
      if (mode == 1 && CAN_Read(&m) != CAN_QUEUE_EMPTY) fail("idle link: unexpected message");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
  const double wall = std::chrono::duration<double>(Clock::now() - w0).count();
  if (CAN_Close() != CAN_OK) fail("CAN_Close");
  const double cpu = static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e9;
  return 100.0 * cpu / wall;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Spread {
  double min, median, max;
};
Spread spread(const std::vector<double>& v) {
  return {*std::min_element(v.begin(), v.end()), median(v), *std::max_element(v.begin(), v.end())};
}

void pin(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) cannotRun("cannot pin to the chosen processors");
}

struct Result {
  Spread raw, lib, ratio;
  double idle, idlePolled, idleLoop;
};

Result runConfiguration(const std::vector<int>& cpus, int rounds, int trips, int idleSeconds) {
  pin(cpus);  // before the peer and the library's threads start: they inherit it
  Peer peer;
  (void)rawTrips(trips / 4);  // warm-up, not counted
  (void)libraryTrips(trips / 4);
  std::vector<double> raw, lib, ratio;
  for (int r = 0; r < rounds; ++r) {
    double rm, lm;
    if (r % 2 == 0) {
      rm = median(rawTrips(trips));
      lm = median(libraryTrips(trips));
    } else {
      lm = median(libraryTrips(trips));
      rm = median(rawTrips(trips));
    }
    raw.push_back(rm / 1000);
    lib.push_back(lm / 1000);
    ratio.push_back(lm / rm);
  }
  return {spread(raw), spread(lib), spread(ratio), idleCpuPercent(idleSeconds, 0), idleCpuPercent(idleSeconds, 1),
          idleCpuPercent(idleSeconds, 2)};
}

// Two processors the process may use: the last two, unless --cpus names them.
std::vector<int> chooseCpus(const std::string& arg) {
  std::vector<int> cpus;
  if (!arg.empty()) {
    int a = -1, b = -1;
    if (std::sscanf(arg.c_str(), "%d,%d", &a, &b) != 2 || a < 0 || b < 0 || a == b)
      usage("--cpus wants two different processors, A,B");
    return {a, b};
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  for (int c = CPU_SETSIZE - 1; c >= 0 && cpus.size() < 2; --c)
    if (CPU_ISSET(c, &set)) cpus.insert(cpus.begin(), c);
  if (cpus.size() < 2) cannotRun("needs two processors");
  return cpus;
}

// One user of the fixed ports at a time, on the whole machine (the simulated MX10 takes the
// same lock).
int lockPorts() {
  const int fd = ::open("/tmp/velkor-mx10-udp-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) ::flock(fd, LOCK_EX);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  g_self = argv[0];
  int rounds = 15, trips = 2000, idleSeconds = 3;
  std::string cpuArg;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--peer") return runPeer();
    if (a.rfind("--rounds=", 0) == 0) rounds = std::atoi(a.c_str() + 9);
    else if (a.rfind("--trips=", 0) == 0) trips = std::atoi(a.c_str() + 8);
    else if (a.rfind("--idle=", 0) == 0) idleSeconds = std::atoi(a.c_str() + 7);
    else if (a.rfind("--cpus=", 0) == 0) cpuArg = a.substr(7);
    else usage();
  }
  if (rounds < 1 || trips < 4 || idleSeconds < 1) usage("--rounds and --idle want at least 1, --trips at least 4");
  const std::vector<int> cpus = chooseCpus(cpuArg);  // a wrong --cpus ends it before the lock is taken
  const int lock = lockPorts();
  canlibhost::writeLoopbackKvtIni();  // broadcast address 127.0.0.1: nothing leaves the machine

  std::printf("round trip of a 9-byte CAN message on loopback UDP; %d rounds x %d trips, medians per round;\n"
              "both sides poll without blocking; processors %d,%d\n\n",
              rounds, trips, cpus[0], cpus[1]);
  std::printf("%-10s | %-26s | %-26s | %s\n", "pinned to", "raw UDP us min/med/max", "library us min/med/max",
              "library/raw min/med/max");
  int status = 0;
  std::vector<std::string> idle;
  for (const auto& config : {cpus, std::vector<int>{cpus[0]}}) {
    const Result r = runConfiguration(config, rounds, trips, idleSeconds);
    char where[32];
    std::snprintf(where, sizeof where, config.size() == 2 ? "%d,%d" : "%d", config[0], config.size() == 2 ? config[1] : 0);
    std::printf("%-10s | %7.1f %7.1f %8.1f   | %7.1f %7.1f %8.1f   | %5.2f %5.2f %5.2f\n", where, r.raw.min,
                r.raw.median, r.raw.max, r.lib.min, r.lib.median, r.lib.max, r.ratio.min, r.ratio.median, r.ratio.max);
    std::fflush(stdout);
    char line[200];
    std::snprintf(line, sizeof line, "%-10s | %6.2f %% | %6.2f %% (the same loop without CAN_Read: %.2f %%)\n", where,
                  r.idle, r.idlePolled, r.idleLoop);
    idle.push_back(line);
    if (config.size() == 2 && r.ratio.median > 1.5) status = 3;  // the goal on two processors
  }
  std::printf("\nCPU of the process, connected link without traffic, host left alone | host polling CAN_Read each ms\n");
  for (const auto& l : idle) std::fputs(l.c_str(), stdout);
  if (lock >= 0) ::close(lock);
  // Every answer was checked on the way (a wrong one ends the run at once with exit code 1).
  std::printf("every answer checked; %s\n", status == 0 ? "the goal (median ratio <= 1.5 on two processors) met"
                                                         : "the goal (median ratio <= 1.5 on two processors) MISSED");
  return status;
}
