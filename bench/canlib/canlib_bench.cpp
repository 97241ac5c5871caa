// Round trip of a CAN message through libTARVOX_X.so (CAN_Write, then CAN_Read until it is back)
// against the same datagram through two plain sockets, to an echo peer in another process on
// loopback UDP; and the CPU an idle open link uses. See README.md.
//
// Fair by construction: both sides send the same 17-byte record to the same peer, which waits
// the same way for both; both sides take the answer by polling a call that never blocks
// (CAN_Read, recv with MSG_DONTWAIT), with the same step between polls; every write's result is
// checked and every answer must be the message just sent (a counter in its data) and come within
// a second; the peer checks every record it gets (announce, message, keep-alive, close) against
// the MX10's UDP record layout, byte for byte, tells the host of one that differs and answers it
// with a record no host takes. Rounds alternate which side goes first; the figures are medians of
// each round's median. Exit code 0 the goal met, 1 a check failed (or the run could not be made),
// 3 the goal missed, 2 a wrong command line (bench/README.md).
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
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
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchCli.h"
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

// How long an answer may take before it counts as lost.
constexpr auto kAnswerWithin = std::chrono::seconds(1);

std::string peerComplaints(int waitMs);

// A wrong or missing answer: no figure of the run means anything. What the peer found wrong in
// the records it got comes with it.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "canlib_bench: %s\n", what.c_str());
  const std::string peer = peerComplaints(100);
  if (!peer.empty()) std::fprintf(stderr, "%s", peer.c_str());
  std::exit(benchcli::finish(false, false));
}

// Nothing was measured or checked (a port, the peer, the processors): exit 1 (bench/README.md),
// without claiming a failed check.
[[noreturn]] void cannotRun(const char* what) { benchcli::cannotRun(std::string("canlib_bench: ") + what); }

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
  // The identification that answers the announce record: identifier 0A 02 12 34, the serial
  // number 0x12345678 least significant byte first. Every link's first record.
  static const uint8_t kIdent[16] = {8, 0, 0, 0, 0x0A, 0x02, 0x12, 0x34, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0};
  // Every record the host may send, as the MX10's UdpRecord carries it: the data length (two
  // bytes, low first), two reserved zero bytes, the identifier high byte first, the data. The
  // sub-address 6 (CAN_Init's mode byte 0xD0) is 0x86 in the identifiers. The close record's data
  // is the word of the link: the first record's fifth byte (the identifier's lowest) and sixth (its
  // first data byte), low byte first. Bytes marked -1 vary: the message's counter (data bytes 4 to
  // 7), which the host checks in the echo against the message it sent.
  struct Layout {
    const char* name;
    std::vector<int> bytes;
  };
  static const Layout kLayouts[] = {
      {"announce", {0x00, 0x00, 0x00, 0x00, 0x0A, 0x19, 0x86, 0xC2}},
      {"keep-alive", {0x08, 0x00, 0x00, 0x00, 0x0A, 0x02, 0x80, 0xC2, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"close", {0x02, 0x00, 0x00, 0x00, 0x0A, 0x1D, 0x86, 0xC2, kIdent[7], kIdent[8]}},
      {"message", {0x09, 0x00, 0x00, 0x00, 0x06, 0x2D, 0x86, 0xC2, 0x12, 0x34, 0xFF, 0x27, -1, -1, -1, -1, 0x80}},
  };
  const auto layoutOf = [](const uint8_t* b, ssize_t n) -> const Layout* {
    for (const Layout& l : kLayouts) {
      if (n != static_cast<ssize_t>(l.bytes.size())) continue;
      bool same = true;
      for (size_t i = 0; i < l.bytes.size() && same; ++i) same = l.bytes[i] < 0 || l.bytes[i] == b[i];
      if (same) return &l;
    }
    return nullptr;
  };
  uint8_t buf[2048];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);  // blocks: the same wait for both sides
    if (n <= 0) continue;
    const Layout* l = layoutOf(buf, n);
    if (!l) {
      // Told to the host on the pipe, and echoed with its identifier turned over, so that the
      // host's check of the answer fails at once.
      std::string hex;
      for (ssize_t i = 0; i < n && i < 24; ++i) {
        char h[4];
        std::snprintf(h, sizeof h, "%02X ", buf[i]);
        hex += h;
      }
      // The record of the same identifier, when there is one: its first byte that differs.
      std::string which;
      for (const Layout& k : kLayouts) {
        if (n < 8 || !std::equal(k.bytes.begin() + 4, k.bytes.begin() + 8, buf + 4)) continue;
        if (n != static_cast<ssize_t>(k.bytes.size())) {
          which = std::string(" (a ") + k.name + " record of " + std::to_string(k.bytes.size()) + " bytes by its identifier)";
          break;
        }
        for (size_t i = 0; i < k.bytes.size(); ++i)
          if (k.bytes[i] >= 0 && k.bytes[i] != buf[i]) {
            char at[96];
            std::snprintf(at, sizeof at, " (the %s record's byte %zu is %02X, the layout's %02X)", k.name, i, buf[i],
                          k.bytes[i]);
            which = at;
            break;
          }
        break;
      }
      std::printf("peer: a record of %zd bytes fits no MX10 record layout%s: %s\n", n, which.c_str(), hex.c_str());
      std::fflush(stdout);
      if (n > 4) buf[4] = static_cast<uint8_t>(~buf[4]);
    } else if (l == &kLayouts[0]) {
      ::sendto(fd, kIdent, sizeof kIdent, 0, reinterpret_cast<const sockaddr*>(&host), sizeof host);
      continue;
    } else if (l == &kLayouts[1]) {
      std::puts("keep-alive");  // the host waits for one (no answer, as from an MX10)
      std::fflush(stdout);
      continue;
    } else if (l != &kLayouts[3]) {
      continue;  // close: no answer, as from an MX10
    }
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
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0 || ::read(out[0], line, 6) != 6 || std::strncmp(line, "ready\n", 6) != 0)
      cannotRun("peer did not start");
    from_ = out[0];
    current() = this;
  }
  ~Peer() {
    current() = nullptr;
    ::kill(pid_, SIGTERM);
    int st;
    ::waitpid(pid_, &st, 0);
    ::close(from_);
  }
  // What the peer has told of wrong records, waiting up to `waitMs` for a first word. The keep-alive
  // records it got right are counted instead.
  std::string complaints(int waitMs) {
    char b[512];
    for (pollfd p{from_, POLLIN, 0}; ::poll(&p, 1, said_.empty() ? waitMs : 0) > 0;) {
      const ssize_t n = ::read(from_, b, sizeof b);
      if (n <= 0) break;
      said_.append(b, static_cast<size_t>(n));
    }
    std::string text;
    for (size_t end; (end = said_.find('\n')) != std::string::npos; said_.erase(0, end + 1)) {
      const std::string line = said_.substr(0, end);
      if (line == "keep-alive") ++keepAlives_;
      else text += line + '\n';
    }
    return text;
  }
  int keepAlives() const { return keepAlives_; }
  static Peer*& current() {
    static Peer* p = nullptr;
    return p;
  }

 private:
  pid_t pid_ = -1;
  int from_ = -1;
  std::string said_;  // what the peer said that is not yet a whole line
  int keepAlives_ = 0;
};

std::string peerComplaints(int waitMs) { return Peer::current() ? Peer::current()->complaints(waitMs) : std::string(); }

// Fails the run when the peer found a record wrong (the close record has no answer, so only the
// peer sees it).
void checkPeer() {
  const std::string peer = peerComplaints(20);
  if (!peer.empty()) fail("the peer got a record that is no MX10 record:\n" + peer.substr(0, peer.size() - 1));
}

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
    ssize_t got = -1;
    if (!benchcli::waitUntil(kAnswerWithin, [&] { return (got = ::recv(rx, back, sizeof back, MSG_DONTWAIT)) >= 0; }))
      fail("raw: no answer within a second to message " + std::to_string(g_seq - 1));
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
    uint32_t r = CAN_QUEUE_EMPTY;
    if (!benchcli::waitUntil(kAnswerWithin, [&] { return (r = CAN_Read(&in)) != CAN_QUEUE_EMPTY; }))
      fail("library: no answer within a second to message " + std::to_string(g_seq - 1));
    const auto t1 = Clock::now();
    if (r != CAN_OK || in.ID != out.ID || in.MSGTYPE != 2 || in.LEN != out.LEN ||
        std::memcmp(in.DATA, out.DATA, out.LEN) != 0)
      fail("library: wrong answer");
    ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  if (CAN_Close() != CAN_OK) fail("CAN_Close");
  checkPeer();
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
  checkPeer();
  const double cpu = static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e9;
  return 100.0 * cpu / wall;
}

// A link left without traffic sends the MX10 a keep-alive record every 50 s: the peer must get one,
// in the MX10's layout, within a few seconds more.
void checkKeepAlive() {
  constexpr auto kDue = std::chrono::seconds(55);
  openLink();
  const int before = Peer::current()->keepAlives();
  const auto until = Clock::now() + kDue;
  while (Peer::current()->keepAlives() == before) {
    const std::string wrong = peerComplaints(200);
    if (!wrong.empty()) fail("the peer got a record that is no MX10 record:\n" + wrong.substr(0, wrong.size() - 1));
    if (Clock::now() >= until) fail("no keep-alive record came within 55 s of an idle link");
  }
  if (CAN_Close() != CAN_OK) fail("CAN_Close");
  checkPeer();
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

Result runConfiguration(const std::vector<int>& cpus, int rounds, int trips, int idleSeconds, bool keepAlive) {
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
  const Result result{spread(raw),
                      spread(lib),
                      spread(ratio),
                      idleCpuPercent(idleSeconds, 0),
                      idleCpuPercent(idleSeconds, 1),
                      idleCpuPercent(idleSeconds, 2)};
  if (keepAlive) checkKeepAlive();
  return result;
}

// Two processors the process may use: the last two, unless --cpus names them.
std::vector<int> chooseCpus(const std::optional<std::string>& given) {
  std::vector<int> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  if (given) {  // an empty list names none
    const std::string& arg = *given;
    int a = -1, b = -1, end = -1;
    if (std::sscanf(arg.c_str(), "%d,%d%n", &a, &b, &end) != 2 || end != int(arg.size()) || a < 0 || b < 0 ||
        a == b || a >= CPU_SETSIZE || b >= CPU_SETSIZE)
      benchcli::usage("--cpus wants two different processors, A,B, not '" + arg + "'");
    for (int c : {a, b})
      if (!CPU_ISSET(c, &set)) benchcli::usage("--cpus: processor " + std::to_string(c) + " is not one this process may use");
    return {a, b};
  }
  for (int c = CPU_SETSIZE - 1; c >= 0 && cpus.size() < 2; --c)
    if (CPU_ISSET(c, &set)) cpus.insert(cpus.begin(), c);
  if (cpus.size() < 2) cannotRun("needs two processors");
  return cpus;
}

// One user of the fixed ports at a time, on the whole machine (the simulated MX10 takes the
// same lock). A holder that stays (a velkor-sim-mx10 left running, a test) means the run cannot
// be made; waiting on it without a limit would measure nothing and say nothing.
int lockPorts() {
  constexpr const char* kPath = "/tmp/velkor-mx10-udp-ports.lock";
  constexpr auto kLimit = std::chrono::seconds(10);
  const int fd = ::open(kPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) cannotRun((std::string("cannot open the UDP ports' lock ") + kPath + ": " + std::strerror(errno)).c_str());
  const auto until = Clock::now() + kLimit;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR)
      cannotRun((std::string("cannot take the UDP ports' lock ") + kPath + ": " + std::strerror(errno)).c_str());
    if (Clock::now() >= until)
      cannotRun((std::string("the UDP ports 14520/14521 are still in use after 10 s: another program holds ") + kPath +
                 " (a running velkor-sim-mx10 or a CAN library test); end it and run again")
                    .c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  benchcli::usageLine() = "canlib_bench [--rounds=N] [--trips=N] [--idle=SECONDS] [--cpus=A,B]";
  int rounds = 15, trips = 2000, idleSeconds = 3;
  std::optional<std::string> cpuArg;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--peer") return runPeer();
    if (a.rfind("--rounds=", 0) == 0) rounds = benchcli::number(a.c_str() + 9, "--rounds", 1);
    else if (a.rfind("--trips=", 0) == 0) trips = benchcli::number(a.c_str() + 8, "--trips", 4);
    else if (a.rfind("--idle=", 0) == 0) idleSeconds = benchcli::number(a.c_str() + 7, "--idle", 1);
    else if (a.rfind("--cpus=", 0) == 0) cpuArg = a.substr(7);
    else benchcli::usage("unknown argument '" + a + "'");
  }
  const std::vector<int> cpus = chooseCpus(cpuArg);  // a wrong --cpus ends it before the lock is taken
  const int lock = lockPorts();
  canlibhost::writeLoopbackKvtIni();  // broadcast address 127.0.0.1: nothing leaves the machine

  std::printf("round trip of a 9-byte CAN message on loopback UDP; %d rounds x %d trips, medians per round;\n"
              "both sides poll without blocking; processors %d,%d\n\n",
              rounds, trips, cpus[0], cpus[1]);
  std::printf("%-10s | %-26s | %-26s | %s\n", "pinned to", "raw UDP us min/med/max", "library us min/med/max",
              "library/raw min/med/max");
  bool met = true;
  std::vector<std::string> idle;
  for (const auto& config : {cpus, std::vector<int>{cpus[0]}}) {
    const Result r = runConfiguration(config, rounds, trips, idleSeconds, config.size() == 2);
    char where[32];
    std::snprintf(where, sizeof where, config.size() == 2 ? "%d,%d" : "%d", config[0], config.size() == 2 ? config[1] : 0);
    std::printf("%-10s | %7.1f %7.1f %8.1f   | %7.1f %7.1f %8.1f   | %5.2f %5.2f %5.2f\n", where, r.raw.min,
                r.raw.median, r.raw.max, r.lib.min, r.lib.median, r.lib.max, r.ratio.min, r.ratio.median, r.ratio.max);
    std::fflush(stdout);
    char line[200];
    std::snprintf(line, sizeof line, "%-10s | %6.2f %% | %6.2f %% (the same loop without CAN_Read: %.2f %%)\n", where,
                  r.idle, r.idlePolled, r.idleLoop);
    idle.push_back(line);
    if (config.size() == 2 && r.ratio.median > 1.5) met = false;  // the goal on two processors
  }
  std::printf("\nCPU of the process, connected link without traffic, host left alone | host polling CAN_Read each ms\n");
  for (const auto& l : idle) std::fputs(l.c_str(), stdout);
  if (lock >= 0) ::close(lock);
  // Every answer was checked on the way (a wrong or missing one ends the run at once with exit code 1).
  std::printf("every answer checked, and the keep-alive of an idle link; the goal (median ratio <= 1.5 on two processors) %s\n", benchcli::verdict(true, met));
  return benchcli::finish(true, met);
}
