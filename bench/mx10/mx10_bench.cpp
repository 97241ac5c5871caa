// ReadCV on the MX10 against a plain host loop through the same libTARVOX_X.so, on loopback UDP
// and on a pseudo-terminal, interleaved in one run; and the CPU the program uses while it waits
// for a station that does not answer. See README.md.
//
//   velkor_bench_mx10 PROGRAM_FOLDER [ROUNDS]
#include <dlfcn.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/SimBench.h"
#include "state/MainState.h"
#include "station/Link.h"
#include "station/StationOps.h"
#include "station/Wait.h"
#include "station/modCAN.h"
#include "tests/canlib/HostProgram.h"
#include "tests/sim/mx10/Mx10Sim.h"

using namespace velkor;
using Clock = std::chrono::steady_clock;

namespace {

using simbench::Stats;
using simbench::stats;

constexpr int16_t kAddr = 3;
// The reads go round the CVs on either side of every border of 256 CVs up to CV1024, then CV1 to
// CV40, each given a value of its own in the simulated decoder (CV n's differs from n - 256's);
// every value read, on both sides, is checked against it.
const std::vector<int16_t> kCvs = [] {
  std::vector<int16_t> cvs{255, 256, 257, 511, 512, 513, 767, 768, 769, 1023, 1024};
  for (int16_t n = 1; n <= 40; ++n) cvs.push_back(n);
  return cvs;
}();
int16_t cvOfRead(int i) { return kCvs[size_t(i) % kCvs.size()]; }
uint8_t seeded(int n) { return uint8_t((n * 37 + 11 + n / 256) & 0xFF); }

// The read request's layout (identifier 06 29 86 C2: the request group, the host's sender),
// data: NID high, NID low, address low and high, CV low and high, 0. Its answer comes as 06 2B
// (or 06 2C) with the request's seven bytes and the value in the last.
constexpr uint32_t kReadRequestId = 0x062986C2;
std::vector<uint8_t> readRequestData(uint16_t nid, int cv) {
  return {uint8_t(nid >> 8), uint8_t(nid & 0xFF), uint8_t(kAddr & 0xFF), uint8_t(kAddr >> 8), uint8_t(cv & 0xFF),
          uint8_t(cv >> 8), 0};
}

// The station's number (NID) and serial number, given to the simulated MX10: its identification
// carries both, and the requests and the Ethernet close record carry what the host took from it.
constexpr uint16_t kNid = 0x1234;
constexpr uint32_t kSerial = 0x12345678;

// A record the simulated MX10 must get, written from the protocol's description.
struct Want {
  sim::Mx10Event::Kind kind;
  uint32_t id;
  std::vector<uint8_t> data;
};

QString recordText(sim::Mx10Event::Kind kind, uint32_t id, const std::vector<uint8_t>& data) {
  static const char* const kinds[] = {"opening", "message", "close", "keep-alive", "bad frame"};
  QByteArray bytes(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
  return QString("%1 %2 [%3]").arg(kinds[kind]).arg(id, 8, 16, QChar('0')).arg(QString::fromLatin1(bytes.toHex(' ')));
}

// What a read run's link carries from opening to closing, reading `cvs` in turn at kAddr: the
// opening (on UDP the announce record 0A 19 86 C2, the sub-address 6 of the mode byte 0xD0; on the
// terminal "Z22Z", logged without a frame), the programming-mode request for the programming track,
// one read request per CV (NID high, NID low, address low and high, CV low and high, 0), the
// programming mode's end and the close: on UDP 0A 1D 86 C2 with the word of the link (the
// identification's lowest identifier byte, then its first data byte), on the terminal the
// ZFrame 1A 1D 00 00 with two zero bytes.
std::vector<Want> readRunRecords(bool udp, const std::vector<int>& cvs) {
  using K = sim::Mx10Event;
  const uint8_t hi = uint8_t(kNid >> 8), lo = uint8_t(kNid & 0xFF);
  std::vector<Want> w;
  w.push_back(udp ? Want{K::Init, 0x0A1986C2, {}} : Want{K::Init, 0, {}});
  w.push_back({K::Message, 0x060186C2, {hi, lo, 1, 2}});
  for (int cv : cvs) w.push_back({K::Message, kReadRequestId, readRequestData(kNid, cv)});
  w.push_back({K::Message, 0x060186C2, {hi, lo, 1, 0}});
  w.push_back(udp ? Want{K::Close, 0x0A1D86C2, {lo, uint8_t(kSerial & 0xFF)}} : Want{K::Close, 0x1A1D0000, {0, 0}});
  return w;
}

// What a write run's link carries, writing `cvs` in turn at kAddr with written(cv): as a read run,
// with the write request (identifier 06 2D 86 C2; NID high and low, address low and high, CV low
// and high, 0, 0, the value) in place of the read request.
int written(int cv) { return (seeded(cv) + 101) & 0xFF; }
std::vector<Want> writeRunRecords(bool udp, const std::vector<int>& cvs) {
  std::vector<Want> w = readRunRecords(udp, {});
  std::vector<Want> writes;
  for (int cv : cvs) {
    std::vector<uint8_t> data = readRequestData(kNid, cv);
    data.push_back(0);
    data.push_back(uint8_t(written(cv)));
    writes.push_back({sim::Mx10Event::Message, 0x062D86C2, data});
  }
  w.insert(w.begin() + 2, writes.begin(), writes.end());
  return w;
}

// The records the station got (once its close has come, within a second) against `want`, every
// field, in order; a keep-alive record of an idle link (0A 02 80 C2, eight zero bytes) may come
// between. Empty when they are the same, else the first that differs.
QString recordsDiffer(sim::Mx10Sim& station, const std::vector<Want>& want) {
  station.waitFor([](const std::vector<sim::Mx10Event>& e) {
    return std::any_of(e.begin(), e.end(), [](const sim::Mx10Event& x) { return x.kind == sim::Mx10Event::Close; });
  }, std::chrono::seconds(1));
  std::vector<sim::Mx10Event> got;
  for (const sim::Mx10Event& e : station.events())
    if (e.kind != sim::Mx10Event::KeepAlive || e.frame.id != 0x0A0280C2 || e.frame.data != std::vector<uint8_t>(8, 0))
      got.push_back(e);
  for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    const QString g = i < got.size() ? recordText(got[i].kind, got[i].frame.id, got[i].frame.data) : "nothing";
    const QString w = i < want.size() ? recordText(want[i].kind, want[i].id, want[i].data) : "nothing";
    if (g != w) return QString("record %1 of %2 the MX10 got: %3, the protocol's: %4").arg(i + 1).arg(got.size()).arg(g, w);
  }
  return {};
}

// The rows, printed once every check has run: none is called met after a failed check.
std::vector<std::function<void(bool checksOk)>> g_rows;
using simbench::verdict;
constexpr double kPrescribedMs = 200;  // ReadCV's two pauses of 100 ms before its request

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// CPU time of the whole process (who = RUSAGE_SELF: the wait, the library's receive thread and
// the simulated station) or of the calling thread alone (RUSAGE_THREAD: the wait).
double cpuMs(int who = RUSAGE_SELF) {
  rusage u{};
  getrusage(who, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The host loop: the library's calls as any program would make them, bound from the same file.
struct HostLoop {
  CAN_Read_t read = nullptr;
  CAN_Write_t write = nullptr;
  bool bind(const QString& folder) {
    void* h = dlopen(QFile::encodeName(folder + "/libTARVOX_X.so").constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h) return false;
    read = reinterpret_cast<CAN_Read_t>(dlsym(h, "CAN_Read"));
    write = reinterpret_cast<CAN_Write_t>(dlsym(h, "CAN_Write"));
    return read && write;
  }
  // One CV read as the protocol has it: the two pauses of 100 ms (plain sleeps), then the
  // request with CAN_Write and CAN_Read polled without a pause (the physical limit: the reply is
  // seen the moment the library has queued it). Returns the value (-1 when no reply came within a
  // second) and in `ms` the time from the end of the pauses to the reply.
  int readCv(int16_t nid, int16_t cv, double& ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto t0 = Clock::now();
    CanMsg m{};
    // What an earlier exchange left behind; a library that never runs dry gives no value.
    if (!benchcli::waitUntil(std::chrono::seconds(1), [&] { return read(&m) != 0; })) return -1;
    // Built from the protocol's layout, not by the program's code.
    CanMsg request{};
    request.ID = kReadRequestId;
    request.MSGTYPE = 2;
    const std::vector<uint8_t> data = readRequestData(uint16_t(nid), cv);
    request.LEN = uint8_t(data.size());
    std::copy(data.begin(), data.end(), request.DATA);
    ms = 0;
    if (write(&request) != 0) return -1;
    const auto until = Clock::now() + std::chrono::seconds(1);
    for (;;) {
      if (read(&m) == 0) {
        const uint32_t group = m.ID >> 16;
        if ((group == 0x062B || group == 0x062C) && m.LEN >= 7 && std::equal(data.begin(), data.begin() + 6, m.DATA)) {
          ms = msSince(t0);
          return m.DATA[6];
        }
        continue;
      }
      if (Clock::now() > until) return -1;
    }
  }
};

bool openLink(int16_t comType) {
  auto& s = state();
  s.comType = comType;
  s.comPort = 3;
  s.comIP = "127.0.0.1";
  s.comTimeout = 1;
  s.comDelay = false;  // slow transfer off: no extra second per CV
  s.comDo = JobRead;
  const QString failure = initComm(true);
  if (!failure.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(failure));
  return failure.isEmpty();
}

bool runLink(const char* name, int16_t comType, sim::Mx10Sim& station, HostLoop& host, int rounds, bool& met) {
  const bool udp = comType == MX10IP;
  // The records of a link opened and closed, before the timing (the rest of them after it).
  station.clearEvents();
  if (!openLink(comType)) return false;
  EndComm(true);
  if (const QString wrong = recordsDiffer(station, readRunRecords(udp, {})); !wrong.isEmpty()) {
    std::fprintf(stderr, "%s, a link opened and closed: %s\n", name, qPrintable(wrong));
    return false;
  }
  station.clearEvents();
  if (!openLink(comType)) return false;
  const int16_t nid = state().MX10NID;
  for (int16_t n : kCvs) station.setCv(kAddr, n, seeded(n));
  bool ok = true;
  std::vector<int> cvsRead;  // by both sides, in turn: every request the station must get
  const auto read = [&](int16_t cv, int got, const char* who) {
    cvsRead.push_back(cv);
    if (got == seeded(cv)) return;
    if (got < 0) std::fprintf(stderr, "%s: %s got no answer reading CV%d (%d)\n", name, who, cv, got);
    else std::fprintf(stderr, "%s: %s read %d from CV%d, the decoder holds %d\n", name, who, got, cv, seeded(cv));
    ok = false;
  };
  // The first read that gives a wrong value or none ends the link's part: the next would only
  // wait the same way.
  for (int i = 0; i < 3 && ok; ++i) {  // warm-up
    double ms = 0;
    read(cvOfRead(i), ReadCV(cvOfRead(i), kAddr), "ReadCV");
    read(cvOfRead(i), host.readCv(nid, cvOfRead(i), ms), "the host");
  }
  std::vector<double> program, plain, ratio, pauses, whole;
  double readsCpu = 0, readsWall = 0;  // the program's thread during its reads
  for (int r = 0; r < rounds && ok; ++r) {
    const int16_t cv = cvOfRead(r);
    double p = 0, h = 0;
    for (int k = 0; k < 2 && ok; ++k) {
      if ((r + k) % 2 == 0) {  // which goes first alternates from round to round
        const int64_t paused0 = pausedNs();
        const double cpu0 = cpuMs(RUSAGE_THREAD);
        const auto t0 = Clock::now();
        const int got = ReadCV(cv, kAddr);
        const double all = msSince(t0), paused = double(pausedNs() - paused0) / 1e6;
        read(cv, got, "ReadCV");
        readsCpu += cpuMs(RUSAGE_THREAD) - cpu0;
        readsWall += all;
        p = all - paused;
        whole.push_back(all - kPrescribedMs);
        pauses.push_back(paused - kPrescribedMs);
      } else {
        read(cv, host.readCv(nid, cv, h), "the host");
      }
    }
    if (!ok) break;
    program.push_back(p);
    plain.push_back(h);
    ratio.push_back(p / h);
  }
  if (!ok) {
    EndComm(true);
    return false;
  }
  const Stats sp = stats(program), sh = stats(plain), sr = stats(ratio), sd = stats(pauses), sw = stats(whole);
  met = met && sr.median <= 1.5;
  const double threadShare = 100 * readsCpu / readsWall;

  // A station that leaves CV reads unanswered: ReadCV waits its time-out twice.
  station.setMode(sim::Mx10Sim::Mode::NoCvReplies);
  const double cpu0 = cpuMs(), thread0 = cpuMs(RUSAGE_THREAD);
  const auto t0 = Clock::now();
  const bool noAnswer = ReadCV(8, kAddr) == StationResult::NoAnswer;
  const double wall = msSince(t0), cpu = cpuMs() - cpu0, thread = cpuMs(RUSAGE_THREAD) - thread0;
  if (!noAnswer) std::fprintf(stderr, "%s: a read without an answer did not end as such\n", name);
  ok = ok && noAnswer;
  const bool cpuMet = 100 * cpu / wall <= 2;
  met = met && cpuMet;
  station.setMode(sim::Mx10Sim::Mode::Normal);
  EndComm(true);
  // The unanswered read asks twice (its request once more after the first wait).
  cvsRead.insert(cvsRead.end(), {8, 8});
  if (const QString wrong = recordsDiffer(station, readRunRecords(udp, cvsRead)); !wrong.isEmpty()) {
    std::fprintf(stderr, "%s: %s\n", name, qPrintable(wrong));
    ok = false;
  }

  // The writes, untimed: each side of every border of 256 CVs, each then held by the decoder at
  // its CV, no other CV changed, and the records the protocol's.
  const std::vector<int> writes{40, 255, 256, 257, 512, 513, 768, 769, 1024};
  if (ok) {
    station.clearEvents();
    ok = openLink(comType);
    state().comDo = JobWriteProg;
    for (int cv : writes) {
      if (!ok) break;
      const int16_t r = WriteCV(int16_t(cv), int16_t(written(cv)), kAddr, ProgDirect);
      if (r < 0) {
        std::fprintf(stderr, "%s: writing %d into CV%d failed (%d)\n", name, written(cv), cv, r);
        ok = false;
      }
    }
    EndComm(true);
    state().comDo = JobRead;
    for (int16_t cv : kCvs) {
      const bool wrote = std::find(writes.begin(), writes.end(), cv) != writes.end();
      const int want = wrote ? written(cv) : seeded(cv), held = station.cv(kAddr, uint16_t(cv));
      if (ok && held != want) {
        std::fprintf(stderr, "%s: after the writes the MX10 holds %d in CV%d, %d %s\n", name, held, cv, want,
                     wrote ? "was written there" : "was never written there");
        ok = false;
      }
    }
    if (const QString wrong = recordsDiffer(station, writeRunRecords(udp, writes)); ok && !wrong.isEmpty()) {
      std::fprintf(stderr, "%s, writing: %s\n", name, qPrintable(wrong));
      ok = false;
    }
  }

  g_rows.push_back([=, name = std::string(name)](bool checksOk) {
    const char* n = name.c_str();
    benchcli::cfprintf(stdout, "%-16s ReadCV beyond its pauses  %7.3f %7.3f %7.3f ms\n", n, sp.min, sp.median, sp.max);
    benchcli::cfprintf(stdout, "%-16s host, polling no pause   %7.3f %7.3f %7.3f ms\n", n, sh.min, sh.median, sh.max);
    benchcli::cfprintf(
        stdout,
        "%-16s ratio (pair by pair)      %7.2f %7.2f %7.2f   (goal: median <= 1.5) %s; the program's two\n"
        "%-16s   pauses ran %.3f ms (median) over their 200 ms besides, not counted on either side\n",
        n, sr.min, sr.median, sr.max, verdict(checksOk, sr.median <= 1.5), "", sd.median);
    benchcli::cfprintf(stdout,
                       "%-16s the two pauses' overrun   %7.3f %7.3f %7.3f ms beyond their 200 ms (not in the above)\n",
                       n, sd.min, sd.median, sd.max);
    benchcli::cfprintf(stdout,
                       "%-16s ReadCV less 200 ms        %7.3f %7.3f %7.3f ms (pauses' overrun included; information)\n",
                       n, sw.min, sw.median, sw.max);
    benchcli::cfprintf(stdout,
                       "%-16s CPU of the program's thread in its %d reads: %.2f %% of one core (%.1f ms in %.0f ms)\n",
                       n, rounds, threadShare, readsCpu, readsWall);
    benchcli::cfprintf(
        stdout,
        "%-16s CPU while waiting          %.2f %% of one core, whole process (%.1f ms in %.0f ms; goal <= 2 %%) %s\n",
        n, 100 * cpu / wall, cpu, wall, verdict(checksOk, cpuMet));
    benchcli::cfprintf(
        stdout,
        "%-16s   of which the waiting thread %.2f %% (%.1f ms); the rest is the library's receive thread and\n"
        "%-16s   the simulated station, which run in this process\n",
        n, 100 * thread / wall, thread, "");
  });
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QCoreApplication app(argc, argv);
  benchcli::usageLine() = "velkor_bench_mx10 PROGRAM_FOLDER [ROUNDS]";
  benchcli::arguments(argc, argv, 1, 2);
  modInclude::progDir = QString::fromLocal8Bit(argv[1]);
  const int rounds = benchcli::numberAt(argc, argv, 2, "ROUNDS", 1, 30);

  HostLoop host;
  if (!host.bind(modInclude::progDir)) {
    benchcli::cannotRun(std::string("cannot load ") + argv[1] + "/libTARVOX_X.so");
  }
  sim::Mx10Sim udp(sim::Mx10Sim::Link::Udp), pty(sim::Mx10Sim::Link::Serial);
  for (sim::Mx10Sim* station : {&udp, &pty}) {
    station->setNid(kNid);
    station->setSerialNumber(kSerial);
  }
  if (!udp.start() || !pty.start()) {
    benchcli::cannotRun("cannot start the simulated MX10");
  }
  // The broadcast mask keeps every datagram on 127.0.0.1; COM3 is the simulator's terminal.
  canlibhost::writeLoopbackKvtIni("COM3=" + pty.devicePath() + "\n");

  std::printf("%d rounds per link, each ReadCV and host read interleaved; min median max\n", rounds);
  bool met = true;
  // A failed check ends the run: the second link is not measured.
  bool ok = runLink("UDP", MX10IP, udp, host, rounds, met);
  ok = ok && runLink("pseudo-terminal", MX10, pty, host, rounds, met);
  std::remove(canlibhost::besideThisProgram("KVT.INI").c_str());
  for (const auto& row : g_rows) row(ok);
  return simbench::finish(ok, met);
}
