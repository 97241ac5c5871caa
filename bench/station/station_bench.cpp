// The program's time per CV read, per station family, against a raw round trip of the same bytes
// through a pseudo-terminal; and the CPU the program uses while it waits for a silent station
// and while its device is lost. See README.md.
//
//   velkor_bench_station SIMSTATION [READS]
//
// SIMSTATION is the simulator program (velkor_simstation). Two simulators answering at once
// serve each family: one on the program's serial port (Comm1, QSerialPort), one on a plain file
// descriptor for the raw side (write, poll, read). Both sides are timed in the same run,
// interleaved read by read (which first turning with each read), and run on the processors this
// process was given (taskset).
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <map>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include "bench/SimBench.h"
#include "state/MainState.h"
#include "platform/ini.h"
#include "platform/serial.h"
#include "station/Link.h"
#include "station/StationOps.h"
#include "station/Wait.h"
#include "comm/dlg_comm.h"
#include "bench/RecordingBackend.h"
#include "tests/sim/wire.h"

using namespace velkor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPort = 9;
// ReadCV's result when the station gave no answer, also after the resend.
constexpr int16_t kNoAnswer = -1001;

// The reads go round CV1 to CV40 and the CVs on either side of every border of 256 CVs up to
// CV1024 (a family that addresses them all); each simulated decoder is given a value of its own
// for each (CV29 short addressing, as a read run expects), and every value read is checked
// against it. The value of CV n differs from that of n - 256, n - 512 and n - 768, so a CV taken
// from the wrong 256 shows.
constexpr int kCvCount = 40;
const QList<int> kHighCvs{255, 256, 257, 511, 512, 513, 767, 768, 769, 1000, 1023, 1024};
// The CVs read up to `highest`, the high ones first (a family with few reads still reaches them).
QList<int> cvsUpTo(int highest) {
  QList<int> cvs;
  for (int n : kHighCvs)
    if (n <= highest) cvs << n;
  for (int n = 1; n <= kCvCount; ++n) cvs << n;
  return cvs;
}
// The CVs written: one low, then each side of every border up to `highest`.
QList<int> writesUpTo(int highest) {
  QList<int> cvs{40};
  for (int n : {255, 256, 257, 512, 513, 768, 769, 1024})
    if (n <= highest) cvs << n;
  return cvs;
}
int seeded(int n) { return n == 29 ? 6 : (n * 37 + 11 + n / 256) & 0xFF; }
QStringList seedArgs() {
  QStringList a;
  for (int n : cvsUpTo(1024)) a << "--cv" << QString("%1=%2").arg(n).arg(seeded(n));
  return a;
}
// What a write puts into CV n: not what it held.
int written(int n) { return (seeded(n) + 101) & 0xFF; }
using simbench::hexText;

// The simulators answer at once (--delay 0): a read whose answer took longer than this, on
// either side and the prescribed pauses left out, met a station that does not, and its time
// says nothing of the program.
constexpr double kAnswerLimitUs = 500e3;


QString g_simstation;
QTemporaryDir* g_dir = nullptr;

// ---- The raw side ------------------------------------------------------------------------

// One request of a read and what completes its answer. `writes` go out one by one, as the
// program writes them (the P50X sender puts every byte on its own), each after the pause the
// protocol prescribes before it; the pauses around the answer are the protocol's too. The raw
// side pauses where the program pauses and, like the program's figure, its time leaves them out.
struct Step {
  QList<QByteArray> writes;
  std::function<bool(const QByteArray& reply)> complete;  // empty: no answer awaited
  QList<int> pauseBeforeWrite = {};  // milliseconds, per write (missing: none)
  int pauseBeforeRead = 0;
  int pauseAfterRead = 0;
};

class RawPort {
 public:
  explicit RawPort(const QByteArray& path) {
    fd_ = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios tio{};
    if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
      cfmakeraw(&tio);
      tcsetattr(fd_, TCSANOW, &tio);
    }
  }
  ~RawPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // Nanoseconds spent in the prescribed pauses so far.
  int64_t pausedNs() const { return pausedNs_; }
  // Write, poll, read: the replies of every step.
  QList<QByteArray> run(const QList<Step>& steps) {
    QList<QByteArray> replies;
    for (const Step& st : steps) {
      for (int i = 0; i < st.writes.size(); ++i) {
        pause(st.pauseBeforeWrite.value(i));
        const QByteArray& w = st.writes[i];
        if (::write(fd_, w.constData(), size_t(w.size())) != w.size()) return {};
        sent += w;
      }
      pause(st.pauseBeforeRead);
      QByteArray reply;
      while (st.complete && !st.complete(reply)) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return {};
        char buf[256];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) return {};
        reply.append(buf, int(n));
      }
      pause(st.pauseAfterRead);
      replies << reply;
    }
    return replies;
  }
  // What came unasked since the last answer was complete (bytes beyond an answer, or after an
  // acknowledgement that has none), read without waiting.
  QByteArray unasked() {
    QByteArray got;
    char buf[256];
    for (pollfd p{fd_, POLLIN, 0}; ::poll(&p, 1, 0) > 0;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, int(n));
    }
    return got;
  }
  QByteArray sent;  // every byte written

 private:
  void pause(int ms) {
    if (ms <= 0) return;
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    pausedNs_ += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
  }
  int fd_ = -1;
  int64_t pausedNs_ = 0;
};

// ---- The families ------------------------------------------------------------------------

struct Family {
  const char* name;     // simulator station
  int comType;
  int reads;            // reads per side (fewer where the protocol pauses seconds per read)
  int highestCv;        // the highest CV its programming-track reads address
  int highestWriteCv;   // and its writes
  std::function<QList<Step>(uint8_t& seq, int cv)> steps;
  std::function<int(const QList<QByteArray>& replies)> value;
};

auto atLeast(int n) {
  return [n](const QByteArray& r) { return r.size() >= n; };
}
auto endsWith(QByteArray tail) {
  return [tail](const QByteArray& r) { return r.endsWith(tail); };
}

// ---- The protocols, from their public descriptions ---------------------------------------------
// The raw side's requests, the reading of its answers and the check of the program's bytes are
// written from the protocols' layouts, never with the program's station code: a fault there would
// otherwise sit on both sides and pass. The Zimo binary and XpressNet framing is the simulators'
// own (tests/sim/wire.h), the one copy of it outside the program.
namespace zimowire = velkor::sim::zimowire;
namespace xnetwire = velkor::sim::xnetwire;

QByteArray bytes(std::initializer_list<int> list) {
  QByteArray b;
  for (int v : list) b.append(char(v & 0xFF));
  return b;
}

// Two hexadecimal digits from `pos` on (0-based); -1 unless both are digits.
int hexAt(const QByteArray& r, int pos) {
  bool ok = false;
  const int v = r.mid(pos, 2).toInt(&ok, 16);
  return ok && r.size() >= pos + 2 ? v : -1;
}

// XpressNet (LI100, LI101 of version 3.0 and 3.6): the header byte (its low half-byte counts the
// data bytes), the data, and the XOR of all of them; the LI-USB puts FF FE in front.
QByteArray xpressNetFrame(const QByteArray& frame, bool usb) {
  const QByteArray f = xnetwire::withXor(frame);
  return usb ? xnetwire::usb(f) : f;
}
// Direct-mode CV read on the programming track: 22 15 CV for CV1 to 256 (CV256 as 0); from
// version 3.6 22 18+H L for CV1 to 1024, H and L the CV's bits 9 and 8 and its low byte (CV1024
// as 0 0).
QByteArray xpressNetRead(int cv, bool v36) {
  return v36 ? bytes({0x22, 0x18 | ((cv >> 8) & 0x03), cv & 0xFF}) : bytes({0x22, 0x15, cv & 0xFF});
}

// The LI100 and LI100 V3 pulse their handshake line for 50 ms before every frame. Interfaces of
// version 3.6 (the LI100 V3, the LI-USB) take the request of that version, which addresses
// CV1024. Then the request for the result (21 10) and "resume operations" (21 81).
QList<Step> xpressNetSteps(int cv, bool usb, bool v36, int requestLen, int resultLen) {
  const QList<int> pulse = usb ? QList<int>{} : QList<int>{50};
  return {{{xpressNetFrame(xpressNetRead(cv, v36), usb)}, atLeast(requestLen), pulse},
          {{xpressNetFrame(bytes({0x21, 0x10}), usb)}, atLeast(resultLen), pulse},
          {{xpressNetFrame(bytes({0x21, 0x81}), usb)}, atLeast(requestLen), pulse}};
}

// P50X binary (Intellibox): "x", then the command's bytes, each 10 ms after the one before.
Step ibxStep(const QByteArray& command, std::function<bool(const QByteArray&)> complete, int beforeRead,
             int afterRead) {
  Step st{{"x"}, std::move(complete), {0}, beforeRead, afterRead};
  for (char c : command) {
    st.writes << QByteArray(1, c);
    st.pauseBeforeWrite << 10;
  }
  return st;
}

// P50X text (Tams MC): a read answer is blanks, the value's one to three decimal digits, CR and
// the prompt "]".
int tamsValue(const QByteArray& r) {
  if (!r.endsWith("\r]")) return -1;
  const QByteArray digits = r.chopped(2).trimmed();
  bool ok = false;
  const int v = digits.toInt(&ok);
  return ok && !digits.isEmpty() && digits.size() <= 3 && v <= 255 ? v : -1;
}

// Zimo MX1 binary: 01 01, the content stuffed (01, 10 and 17 become 10 and the byte XOR 20), 17.
// The content: sequence number, type (10 a message, 50 the acknowledgement of a result), the
// message, and a CRC-8 over all of it (start FF, reflected polynomial 8C). An answer's content:
// sequence number, type, the message's code, the sequence number answered, its data, the CRC-8.
QByteArray zimoFrame(uint8_t seq, int type, const QByteArray& message) {
  return zimowire::message(seq, uint8_t(type), message);
}
// The contents of the whole frames from the front of `stream`, unstuffed, each with its CRC-8
// checked (a wrong one, or broken stuffing, gives an empty content); what does not begin a frame
// stays in `rest`.
QList<QByteArray> zimoContents(const QByteArray& stream, QByteArray& rest) {
  QList<QByteArray> out;
  qsizetype at = 0;
  while (at + 1 < stream.size() && stream[at] == char(zimowire::kStart) && stream[at + 1] == char(zimowire::kStart)) {
    const qsizetype end = stream.indexOf(char(zimowire::kEnd), at + 2);
    if (end < 0) break;
    out << zimowire::checkedContent(stream.mid(at + 2, end - at - 2)).value_or(QByteArray());
    at = end + 1;
  }
  rest = stream.mid(at);
  return out;
}
// A CV read's messages: 13 80 00 CV-high CV-low; its answers the acceptance (13, 00) and the
// result, which repeats the message with the value after it.
QByteArray zimoReadMessage(int cv) { return bytes({0x13, 0x80, 0x00, cv >> 8, cv & 0xFF}); }
// The result's content (sequence number, type, 13, the number answered, 80 00, the CV, the
// value), empty unless the reply holds it whole.
QByteArray zimoResult(const QByteArray& reply) {
  QByteArray rest;
  const QList<QByteArray> contents = zimoContents(reply, rest);
  if (contents.size() < 2 || contents[1].size() != 9 || uint8_t(contents[1][2]) != 0x13) return {};
  return contents[1];
}

const Family kFamilies[] = {
    // Zimo MX1 text: QN and the CV in hexadecimal, CR; the answer's 9 bytes carry the value in
    // hexadecimal at their seventh and eighth.
    {"mx1text", MX1, 400, 1024, 1024, [](uint8_t&, int cv) { return QList<Step>{{{"QN" + hexText(cv, 2) + "\r"}, atLeast(9)}}; },
     [](const QList<QByteArray>& r) { return hexAt(r[0], 6); }},
    {"mx1bin", MX1BIN, 400, 1024, 1024,
     [](uint8_t& seq, int cv) {
       // The request and its two answers; the result's acknowledgement follows (zimoAck).
       return QList<Step>{{{zimoFrame(seq++, 0x10, zimoReadMessage(cv))},
                           [](const QByteArray& r) { return r.count(char(0x17)) >= 2; }}};
     },
     [](const QList<QByteArray>& r) {
       const QByteArray result = zimoResult(r[0]);
       return result.isEmpty() ? -1 : int(uint8_t(result[8]));
     }},
    // XpressNet's result: 63 14 CV value X (the LI-USB's with FF FE in front).
    {"li100", LI100, 60, 256, 255, [](uint8_t&, int cv) { return xpressNetSteps(cv, false, false, 15, 5); },
     [](const QList<QByteArray>& r) { return r.size() > 1 && r[1].size() >= 4 ? int(uint8_t(r[1][3])) : -1; }},
    {"li100v3", LI100V3, 60, 1024, 1024, [](uint8_t&, int cv) { return xpressNetSteps(cv, false, true, 6, 5); },
     [](const QList<QByteArray>& r) { return r.size() > 1 && r[1].size() >= 4 ? int(uint8_t(r[1][3])) : -1; }},
    {"liusb", LIUSB, 400, 1024, 1024, [](uint8_t&, int cv) { return xpressNetSteps(cv, true, true, 10, 7); },
     [](const QList<QByteArray>& r) { return r.size() > 1 && r[1].size() >= 6 ? int(uint8_t(r[1][5])) : -1; }},
    {"ibx", IBX, 16, 1024, 1024,
     [](uint8_t&, int cv) {
       // Direct-mode read F2 CV-low CV-high, taken with one byte; two seconds pass. One second after
       // the result request CE the result is read: a length byte, then that many bytes, the value
       // the second of them. E2 ends programming mode.
       return QList<Step>{
           ibxStep(bytes({0xF2, cv & 0xFF, cv >> 8}), atLeast(1), 0, 2000),
           ibxStep(bytes({0xCE}), [](const QByteArray& r) { return !r.isEmpty() && r.size() >= uint8_t(r[0]) + 1; },
                   1000, 0),
           ibxStep(bytes({0xE2}), atLeast(1), 0, 0)};
     },
     [](const QList<QByteArray>& r) { return r.size() > 1 && r[1].size() >= 3 ? int(uint8_t(r[1][2])) : -1; }},
    // Tams MC: xPTRB, a blank and the CV in decimal, CR.
    {"tamsmc", TAMSMC, 400, 1024, 1024,
     [](uint8_t&, int cv) { return QList<Step>{{{"xPTRB " + QByteArray::number(cv) + "\r"}, endsWith("\r]")}}; },
     [](const QList<QByteArray>& r) { return tamsValue(r[0]); }},
    // Lenz decoder programmer: 0B and the CV less one in four hexadecimal digits, CR; the answer
    // carries the value in its first two.
    {"lidp", LIDP, 400, 1024, 1024, [](uint8_t&, int cv) { return QList<Step>{{{"0B" + hexText(cv - 1, 4) + "\r"}, endsWith("\r\n")}}; },
     [](const QList<QByteArray>& r) { return hexAt(r[0], 0); }},
};

// The Zimo binary raw side acknowledges each result as the program does: 13, the result's
// sequence number, 00, with the type 50.
void zimoAck(RawPort& raw, const QList<QByteArray>& replies, uint8_t& seq) {
  const QByteArray result = zimoResult(replies.value(0));
  if (result.isEmpty()) return;
  raw.run({{{zimoFrame(seq++, 0x50, bytes({0x13, uint8_t(result[0]), 0x00}))}, {}}});
}

// ---- Simulators --------------------------------------------------------------------------

QByteArray startSim(QProcess& p, const char* station, const QStringList& extra = {}) {
  return simbench::startSim(p, g_simstation, station, extra);
}
using simbench::stopSim;

void pinComPort(const QByteArray& path) {
  modInclude::iniFile = g_dir->filePath("VELKOR.INI");
  ini::writeString(modInclude::iniFile, "Ports", QString("COM%1").arg(kPort), QString::fromLocal8Bit(path));
}

void useStation(int comType, int timeout) {
  resetState();
  auto& s = state();
  s.comType = static_cast<int16_t>(comType);
  s.comPort = kPort;
  s.comTimeout = static_cast<int16_t>(timeout);
  s.comDelay = false;
  s.comDo = JobRead;
}

// A write job's state for the writes, the read job's again after them.
void writeJob(bool on) { state().comDo = on ? JobWriteProg : JobRead; }

// ---- Figures -----------------------------------------------------------------------------

using simbench::Stats;
using simbench::stats;

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double since(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

// A read not back this long after its pauses failed its check (ten times the answer's limit).
constexpr double kStuckMs = 10 * kAnswerLimitUs / 1000;
// The pauses the protocol prescribes for one read of the family, in ms.
double pausedMs(const Family& f) {
  uint8_t seq = 0;
  double ms = 0;
  for (const Step& st : f.steps(seq, 1)) {
    for (int p : st.pauseBeforeWrite) ms += p;
    ms += st.pauseBeforeRead + st.pauseAfterRead;
  }
  return ms;
}

// The bytes the protocol asks for to read `cv`, every request in a row (a Zimo binary frame
// with the sequence number 0; the program's own may differ).
QByteArray protocolRequests(const Family& f, int cv) {
  uint8_t seq = 0;
  QByteArray all;
  for (const Step& st : f.steps(seq, cv))
    for (const QByteArray& w : st.writes) all += w;
  return all;
}

// The program's bytes of one read against the raw side's: the same, byte for byte; for the Zimo
// binary protocol, whose frames carry sequence numbers of each side's own, the same frames (type
// and message, the acknowledged number left out) and nothing after the last of them. Empty when
// they agree, else what differs.
QString requestsDiffer(int comType, const QByteArray& program, const QByteArray& raw) {
  if (comType != MX1BIN) {
    if (program == raw) return {};
    return QString("the program sent %1, the protocol %2").arg(QString(program.toHex(' ')), QString(raw.toHex(' ')));
  }
  // Frame after frame from the first byte: whatever stands where a frame should begin is left in
  // `rest`. An acknowledgement's number is each side's own and left out.
  const auto frames = [](const QByteArray& stream, QByteArray& rest) {
    QStringList out;
    for (QByteArray content : zimoContents(stream, rest)) {
      if (content.size() < 2) {
        out << QString("a broken frame");
        continue;
      }
      const int type = uint8_t(content[1]);
      QByteArray body = content.mid(2);
      if (body.size() == 3 && uint8_t(body[0]) == 0x13 && type != 0x10) body[1] = 0;
      out << QString("type %1: %2").arg(type, 2, 16, QChar('0')).arg(QString(body.toHex(' ')));
    }
    return out;
  };
  QByteArray programRest, rawRest;
  const QStringList p = frames(program, programRest), r = frames(raw, rawRest);
  if (!programRest.isEmpty())
    return QString("the program sent %1 after its last frame (%2)").arg(QString(programRest.toHex(' ')), p.join(" | "));
  if (p != r) return QString("the program sent the frames %1, the protocol %2").arg(p.join(" | "), r.join(" | "));
  return {};
}

// One family: `reads` program reads and as many raw round trips, interleaved, each read's value,
// bytes and time checked; then the writes, untimed, checked in the decoder. Returns false when a
// check failed (the figures would not mean anything).
bool benchFamily(const Family& f, int readsOverride, double goal, double& ratioOut) {
  QProcess simProgram, simRaw;
  QTemporaryDir simDir;
  const QString dump = simDir.filePath("cvs");
  const QByteArray ttyProgram =
      startSim(simProgram, f.name, QStringList{"--delay", "0", "--dump", dump} + seedArgs());
  const QByteArray ttyRaw = startSim(simRaw, f.name, QStringList{"--delay", "0"} + seedArgs());
  if (ttyProgram.isEmpty() || ttyRaw.isEmpty()) {
    benchcli::cannotRun(std::string(f.name) + ": the simulator did not start");
  }
  pinComPort(ttyProgram);
  useStation(f.comType, 5);
  // The interfaces of XpressNet version 3.6 set so (the options' "LenzV36"), as the LI-USB is by
  // default: their requests address CV1024.
  state().comV36 = f.comType == LI100V3 || f.comType == LIUSB;
  if (!initComm(true).isEmpty()) {
    std::fprintf(stderr, "%s: port did not open\n", f.name);
    return false;
  }
  RawPort raw(ttyRaw);
  uint8_t seq = 0;
  const int reads = readsOverride > 0 ? std::min(readsOverride, f.reads) : f.reads;
  const QList<int> cvs = cvsUpTo(f.highestCv);
  std::vector<double> prog, rawUs, ratios;
  bool right = true;
  for (int i = -2; i < reads; ++i) {  // two warm-up reads per side
    const int cv = cvs[(i + int(cvs.size())) % cvs.size()];
    int16_t v = 0;
    double us = 0, rus = 0;
    QList<QByteArray> replies;
    QByteArray programSent, rawSent, unasked;
    simbench::inTurn(
        i + 2,
        [&] {
          g_written.clear();
          // ReadCV waits in the event loop: one that has not returned long after the answer was
          // due ends the run there, rather than after the program's own time-outs.
          QTimer stuck;
          stuck.setSingleShot(true);
          QObject::connect(&stuck, &QTimer::timeout, [&] {
            benchcli::cfprintf(stderr, "%s: reading CV%d, the program's ReadCV has not returned after %.0f ms (the "
                               "pauses the protocol prescribes: %.0f ms); it sent %s, the protocol asks for %s\n",
                               f.name, cv, kStuckMs, pausedMs(f), g_written.toHex(' ').constData(),
                               protocolRequests(f, cv).toHex(' ').constData());
            std::exit(simbench::finish(false, false));
          });
          stuck.start(int(kStuckMs + pausedMs(f)));
          const int64_t paused0 = pausedNs();
          const auto t0 = Clock::now();
          v = ReadCV(int16_t(cv), 3);
          us = since(t0) - double(pausedNs() - paused0) / 1000.0;
          stuck.stop();
          programSent = g_written;
        },
        [&] {
          unasked += raw.unasked();
          raw.sent.clear();
          const int64_t rawPaused0 = raw.pausedNs();
          const auto t1 = Clock::now();
          replies = raw.run(f.steps(seq, cv));
          rus = since(t1) - double(raw.pausedNs() - rawPaused0) / 1000.0;
          if (f.comType == MX1BIN) zimoAck(raw, replies, seq);
          rawSent = raw.sent;
        });
    const int rv = replies.isEmpty() ? -1 : f.value(replies);
    if (v != seeded(cv) || rv != seeded(cv)) {
      std::fprintf(stderr, "%s: CV%d read %d, raw %d, the decoder holds %d\n", f.name, cv, v, rv, seeded(cv));
      right = false;
    }
    if (const QString wrong = requestsDiffer(f.comType, programSent, rawSent); !wrong.isEmpty()) {
      std::fprintf(stderr, "%s: reading CV%d %s\n", f.name, cv, qPrintable(wrong));
      right = false;
    }
    // Nothing comes but the answers: a byte beyond an answer, or after an acknowledgement.
    QCoreApplication::processEvents();
    if (i + 1 == reads) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    unasked += raw.unasked();
    if (!unasked.isEmpty()) {
      std::fprintf(stderr, "%s: after reading CV%d (its answer complete%s) the station sent %s unasked\n", f.name, cv,
                   f.comType == MX1BIN ? ", its result acknowledged" : "", unasked.toHex(' ').constData());
      right = false;
    }
    if (us > kAnswerLimitUs || rus > kAnswerLimitUs) {
      benchcli::cfprintf(stderr,
                         "%s: reading CV%d took %.0f ms in the program and %.0f ms raw (the prescribed pauses left "
                         "out); the simulators answer at once, within %.0f ms\n",
                         f.name, cv, us / 1000, rus / 1000, kAnswerLimitUs / 1000);
      right = false;
    }
    if (!right) break;
    if (i < 0) continue;
    prog.push_back(us);
    rawUs.push_back(rus);
    ratios.push_back(us / rus);
  }
  // The writes: each side of every border of 256 CVs the family addresses, each value then held
  // by the decoder at that CV, and no other CV changed.
  QList<int> writes;
  if (right) {
    writeJob(true);
    for (int cv : writesUpTo(f.highestWriteCv)) {
      const int16_t r = WriteCV(int16_t(cv), int16_t(written(cv)), 3, ProgDirect);
      if (r < 0) {
        std::fprintf(stderr, "%s: writing %d into CV%d failed (%d)\n", f.name, written(cv), cv, r);
        right = false;
        break;
      }
      writes << cv;
    }
    writeJob(false);
  }
  FinishComm();  // no closing exchange: it is not part of a read
  stopSim(simProgram);
  stopSim(simRaw);
  if (right) {
    std::map<int, int> held;
    QFile file(dump);
    if (file.open(QIODevice::ReadOnly))
      for (const QByteArray& line : file.readAll().split('\n'))
        if (const qsizetype eq = line.indexOf('='); eq > 0) held[line.left(eq).toInt()] = line.mid(eq + 1).toInt();
    for (int cv : cvsUpTo(1024)) {
      const int want = writes.contains(cv) ? written(cv) : seeded(cv);
      if (!held.count(cv) || held[cv] != want) {
        std::fprintf(stderr, "%s: after the writes the decoder holds %s in CV%d, %d %s\n", f.name,
                     held.count(cv) ? qPrintable(QString::number(held[cv])) : "nothing", cv, want,
                     writes.contains(cv) ? "was written there" : "was never written there");
        right = false;
      }
    }
  }
  if (!right) return false;
  const Stats p = stats(prog), r = stats(rawUs), q = stats(ratios);
  ratioOut = q.median;
  benchcli::cfprintf(stdout, "%-8s %5d  %8.1f %8.1f %8.1f   %8.1f %8.1f %8.1f   %4.2f %4.2f %4.2f%s   CV%d..%d; %d writes up to CV%d held\n",
                     f.name, int(prog.size()), p.min, p.median, p.max, r.min, r.median, r.max, q.min, q.median, q.max,
                     q.median > goal ? " !" : "", 1, f.highestCv, int(writes.size()), f.highestWriteCv);
  std::fflush(stdout);
  return true;
}

// CPU of one core used while ReadCV waits for a silent station; its share of one core. The read
// must fail as a silent station makes it: no answer (-1001), after at least the time-out.
double benchSilent(bool& right) {
  QProcess sim;
  const QByteArray tty = startSim(sim, "mx1text", {"--mode", "silent"});
  if (tty.isEmpty()) benchcli::cannotRun("silent station: the simulator did not start");
  pinComPort(tty);
  useStation(MX1, 2);
  initComm(true);
  const double c0 = cpuSeconds();
  const auto t0 = Clock::now();
  const int16_t r = ReadCV(29, 3);
  const double wall = since(t0) / 1e6, cpu = cpuSeconds() - c0;
  FinishComm();
  stopSim(sim);
  benchcli::cfprintf(stdout, "silent station: ReadCV %d after %.2f s, CPU %.1f ms = %.2f %% of one core\n", r, wall,
                     cpu * 1000, 100 * cpu / wall);
  if (r != kNoAnswer || wall < 2.0) {
    benchcli::cfprintf(stderr,
                       "silent station: ReadCV gave %d after %.2f s; a silent station gives no answer (%d) after "
                       "the time-out of 2 s at the earliest\n",
                       r, wall, kNoAnswer);
    right = false;
  }
  return 100 * cpu / wall;
}

// CPU while the device is lost: a read whose station dies after one second, then a run of
// five more reads and the end of the job. The share of one core over the cut read. Every one of
// the six reads must fail with no answer (-1001), and the port must be closed at the end.
double benchLost(bool& right) {
  QProcess sim;
  const QByteArray tty = startSim(sim, "mx1text", {"--delay", "5000"});
  if (tty.isEmpty()) benchcli::cannotRun("lost device: the simulator did not start");
  pinComPort(tty);
  useStation(MX1, 5);
  initComm(true);
  QTimer::singleShot(1000, &sim, [&] { sim.kill(); });
  const double c0 = cpuSeconds();
  const auto t0 = Clock::now();
  QList<int16_t> results{ReadCV(29, 3)};
  const double cutWall = since(t0) / 1e6, cutCpu = cpuSeconds() - c0;
  const double c1 = cpuSeconds();
  const auto t1 = Clock::now();
  for (int16_t cv = 1; cv <= 5; ++cv) results << ReadCV(cv, 3);
  EndComm(true);
  const double runWall = since(t1) / 1e6, runCpu = cpuSeconds() - c1;
  sim.waitForFinished(1000);
  QStringList shown;
  for (int16_t r : results) shown << QString::number(r);
  const bool open = serial::Comm1().PortOpen();
  benchcli::cfprintf(stdout,
                     "lost device: read cut after 1 s ends after %.2f s, CPU %.1f ms = %.2f %% of one core; "
                     "five reads and the job's end after it: %.1f ms, CPU %.1f ms; results %s, port %s\n",
                     cutWall, cutCpu * 1000, 100 * cutCpu / cutWall, runWall * 1000, runCpu * 1000,
                     qPrintable(shown.join(' ')), open ? "open" : "closed");
  if (results.count(kNoAnswer) != results.size() || open) {
    std::fprintf(stderr, "lost device: the reads gave %s and the port is %s; a lost device gives no answer (%d) to "
                 "each and leaves the port closed\n", qPrintable(shown.join(' ')), open ? "open" : "closed", kNoAnswer);
    right = false;
  }
  return 100 * cutCpu / cutWall;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  benchcli::usageLine() = "velkor_bench_station SIMSTATION [READS [PART,...]]   (PART: a family, silent or lost)";
  benchcli::arguments(argc, argv, 1, 3);
  g_simstation = QString::fromLocal8Bit(argv[1]);
  const int readsOverride = benchcli::numberAt(argc, argv, 2, "READS", 1, 0);
  // One part or several, separated by commas.
  const QList<QByteArray> parts = argc > 3 ? QByteArray(argv[3]).split(',') : QList<QByteArray>();
  std::vector<std::string> known{"silent", "lost"};
  for (const Family& f : kFamilies) known.push_back(f.name);
  for (const QByteArray& part : parts) benchcli::oneOf(part.toStdString(), known, "part");
  const auto wanted = [&](const QByteArray& part) { return parts.isEmpty() || parts.contains(part); };
  QTemporaryDir dir;
  g_dir = &dir;
  dlgComm();  // the label the reads write to
  serial::setBackendFactory([](int, const QString& path) -> std::unique_ptr<serial::Backend> {
    return std::make_unique<RecordingBackend>(serial::makeQtBackend(path));
  });

  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  const int cpus = CPU_COUNT(&set);
  const double goal = cpus >= 2 ? 1.5 : 2.0;
  benchcli::cfprintf(
      stdout,
      "processors: %d; time per CV read in microseconds, the pauses the protocol prescribes taken off "
      "both sides; ratio: program / raw read by read, which first turning (goal: median at most %.1f, ! above)\n",
      cpus, goal);
  std::printf("%-8s %5s  %8s %8s %8s   %8s %8s %8s   %s\n", "family", "reads", "prog min", "median", "max",
              "raw min", "median", "max", "ratio min median max");
  bool right = true, met = true;
  for (const Family& f : kFamilies) {
    if (!wanted(f.name)) continue;
    double ratio = 0;
    right = benchFamily(f, readsOverride, goal, ratio) && right;
    met = met && ratio <= goal;
    if (!right) break;  // the first wrong or missing answer ends the run
  }
  // Waiting costs at most 2 % of one core.
  if (right && wanted("silent")) met = benchSilent(right) <= 2.0 && met;
  if (right && wanted("lost")) met = benchLost(right) <= 2.0 && met;
  return simbench::finish(right, met);
}
