// The decoder window's read run and write run against each serial family's simulator on a
// pseudo-terminal answering at once, against what the run cannot avoid: the pauses the protocols
// prescribe plus the raw round trips of the requests the protocols need for the same CVs, written
// here per family and sent straight through a second simulator's terminal with the pauses slept.
// Waits the program adds of its own (a second before a run's end, a second between the MX1's two
// closing requests, the Intellibox's two and one seconds around its result) are not the
// protocols' and count against the program.
// Every run's result is checked against the simulated decoder: a read must show each CV as the
// decoder holds it, a write must leave each CV it names in the decoder with the value read.
// See README.md.
//
//   velkor_bench_decoderruns SIMSTATION DEFAULT_DEC [ROUNDS [FAMILY]]
//
// Each round runs the program's read run and the baseline's, then both write runs; which side
// goes first turns from round to round. The runs take every enabled box, as "Alle lesen" /
// "Alle schreiben" tick on Default.dec with the speed table on (its 28 CVs included); the
// slow-transfer setting is off. Exit code 0 every goal met; 1 when a run does not end as it should
// or a check fails; 3 when a median of the per-run ratios is above 1.2 or the program's time
// outside its pauses exceeds the raw round trips by more than 1 ms per CV (median of the runs).
#include "records/VehicleDb.h"
#include "bench/SimBench.h"
#include "bench/WindowWatch.h"
#include "decoder/frmDecoder.h"
#include "platform/ini.h"
#include "platform/msgbox.h"
#include "platform/serial.h"
#include "bench/RecordingBackend.h"
#include "state/MainState.h"
#include "platform/pump.h"
#include "station/Wait.h"
#include "comm/dlg_comm.h"
#include "tests/sim/wire.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <map>
#include <memory>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace zimowire = velkor::sim::zimowire;

namespace {

using simbench::Stats;
using simbench::hexText;
using simbench::stats;

constexpr int kPort = 3;
constexpr int kAddress = 3;  // the window's address, short (CV29 bit 5 clear)
QString g_sim;

// The value the simulated decoder holds in CV n at the start of a read run: CV1 the address,
// CV29 22 (short address, 28 steps, analog mode), every other CV a value of its own.
int seeded(int n) {
  if (n == 1) return kAddress;
  if (n == 29) return 22;
  return (n * 37 + 11) & 0xFF;
}


struct Family {
  const char* station;
  int comType;
};
const Family kFamilies[] = {{"mx1text", velkor::MX1},   {"mx1bin", velkor::MX1BIN}, {"mxulf", velkor::MX1ULF},
                            {"li100", velkor::LI100},   {"li100v3", velkor::LI100V3}, {"liusb", velkor::LIUSB},
                            {"ibx", velkor::IBX},       {"tamsmc", velkor::TAMSMC},  {"lidp", velkor::LIDP}};

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Sample {
  double programMs = 0, programPausesMs = 0, cpuMs = 0, pausesMs = 0, rawMs = 0;
};

// The program's run: the window's button, the progress dialog, until the dialog is hidden.
bool programRun(frmDecoder& f, bool write, Sample& out) {
  g_written.clear();
  const int64_t paused0 = velkor::pausedNs();
  const double cpu0 = cpuSeconds();
  QElapsedTimer t;
  t.start();
  if (write) f.cmdDcProg_Click();
  else f.cmdDcRead_Click();
  out.programMs = double(t.nsecsElapsed()) / 1e6;
  out.cpuMs = (cpuSeconds() - cpu0) * 1e3;
  out.programPausesMs = double(velkor::pausedNs() - paused0) / 1e6;
  serial::Comm1().setPortOpen(false);
  return !velkor::dlgComm().isVisible() && velkor::state().commCnt == 0;
}

// The baseline's side of the link: a plain file descriptor of the second simulator's terminal.
// It writes a request at once and polls until the answer the protocol describes is in; it sleeps
// the pauses the protocols prescribe, as the program does, and keeps their time apart.
class RawLink {
 public:
  explicit RawLink(int fd) : fd_(fd) {}

  void send(const QByteArray& b) {
    sent += b;
    if (::write(fd_, b.constData(), size_t(b.size())) != b.size()) ok = false;
  }
  void pause(double ms) {
    if (!ok) return;  // the run stops at its first missing answer
    QElapsedTimer t;
    t.start();
    std::this_thread::sleep_for(std::chrono::microseconds(qint64(ms * 1000)));
    pausedMs += double(t.nsecsElapsed()) / 1e6;
  }
  // Drops what waits unread, as every request of the serial families begins.
  void drain() {
    fill(0);
    buf_.clear();
  }
  // After a run: what still comes within 20 ms is dropped too, so that the next run starts clean.
  void settle() {
    while (fill(20)) {
    }
    buf_.clear();
  }
  // Until at least n bytes are in; takes them all.
  QByteArray awaitCount(qsizetype n) {
    while (buf_.size() < n && fill(2000)) {
    }
    if (buf_.size() < n) miss(QString("%1 bytes awaited, %2 came").arg(n).arg(buf_.size()));
    return take(buf_.size());
  }
  // Until `part` stands in the input; takes the input up to its end.
  QByteArray awaitContaining(const QByteArray& part) {
    while (!buf_.contains(part) && fill(2000)) {
    }
    const qsizetype at = buf_.indexOf(part);
    if (at < 0) {
      miss(QString("%1 awaited, %2 came").arg(QString(part.toHex(' ')), QString(buf_.toHex(' '))));
      return take(buf_.size());
    }
    return take(at + part.size());
  }
  // Until the input ends with `tail`.
  QByteArray awaitTail(const QByteArray& tail) {
    while (!buf_.endsWith(tail) && fill(2000)) {
    }
    if (!buf_.endsWith(tail)) miss(QString("an answer ending in %1 awaited").arg(QString(tail.toHex(' '))));
    return take(buf_.size());
  }
  // One XpressNet frame: the header's low half-byte counts its data bytes, a check byte follows;
  // the LI-USB puts FF FE in front.
  QByteArray awaitXpressNetFrame(bool usb) {
    const qsizetype skip = usb ? 2 : 0;
    while ((buf_.size() <= skip || buf_.size() < skip + 2 + (uint8_t(buf_.at(skip)) & 0x0F)) && fill(2000)) {
    }
    if (buf_.size() <= skip) {
      miss("an XpressNet frame awaited, none came");
      return take(buf_.size());
    }
    return take(std::min(buf_.size(), skip + 2 + (uint8_t(buf_.at(skip)) & 0x0F)));
  }
  // One Zimo binary frame, 01 01 ... 17, unstuffed without its markers.
  QByteArray awaitZimoFrame() {
    while (zimoFrames_.isEmpty()) {
      zimoFrames_ = zimowire::takeFrames(buf_);
      if (zimoFrames_.isEmpty() && !fill(2000)) {
        miss("a Zimo binary frame awaited, none came");
        return {};
      }
    }
    // Broken stuffing reads as an empty frame, which no answer is.
    return zimowire::unstuff(zimoFrames_.takeFirst()).value_or(QByteArray());
  }

  QByteArray sent;
  double pausedMs = 0;
  bool ok = true;
  QString missing;  // the first answer that did not come

 private:
  void miss(const QString& what) {
    if (ok) missing = what;
    ok = false;
  }
  // Reads what comes within `ms`; false when nothing came. After a missing answer nothing more is
  // awaited: the run stops there.
  bool fill(int ms) {
    if (!ok) return false;
    char b[4096];
    bool got = false;
    for (pollfd p{fd_, POLLIN, 0}; ::poll(&p, 1, got ? 0 : ms) > 0;) {
      const ssize_t n = ::read(fd_, b, sizeof b);
      if (n <= 0) break;
      buf_.append(b, n);
      got = true;
    }
    return got;
  }
  QByteArray take(qsizetype n) {
    const QByteArray r = buf_.left(n);
    buf_.remove(0, n);
    return r;
  }
  int fd_;
  QByteArray buf_;
  QList<QByteArray> zimoFrames_;  // whole Zimo binary frames taken from buf_, not yet awaited
};

// Each family's requests of a run, written from the protocols: opening the link, reading or
// writing one CV on the programming track in direct mode, and ending programming mode.
class Protocol {
 public:
  virtual ~Protocol() = default;
  virtual void open(RawLink&) {}
  virtual void read(RawLink&, int cv) = 0;
  virtual void write(RawLink&, int cv, int value) = 0;
  // What ends every run: the family's closing request, at once (the second the program waits
  // before it is its own).
  virtual void close(RawLink&) {}
};

QByteArray bytes(std::initializer_list<int> list) {
  QByteArray b;
  for (int v : list) b.append(char(v & 0xFF));
  return b;
}

// Zimo MX1, text protocol: commands in upper-case hexadecimal ending in CR, answers of 9 bytes.
class Mx1Text : public Protocol {
 public:
  void open(RawLink& l) override { l.send("\r"); }
  void read(RawLink& l, int cv) override {
    l.send("QN" + hexText(cv, 2) + "\r");
    l.awaitCount(9);
  }
  void write(RawLink& l, int cv, int value) override {
    l.send("RN" + hexText(cv, 2) + hexText(value, 2) + "\r");
    l.awaitCount(9);
  }
  void close(RawLink& l) override {
    l.send("REN\r");
    l.send("RE\r");
  }
};

// Zimo binary protocol: 01 01, the stuffed sequence number, type, message and CRC-8, then 17.
class ZimoBin : public Protocol {
 public:
  void open(RawLink& l) override {
    seq_ = 0;
    l.send(frame(QByteArray(1, '\0')));
    l.awaitZimoFrame();
    l.send(frame(QByteArray("\x11\x04\x01", 3)));
    l.awaitZimoFrame();
  }
  void read(RawLink& l, int cv) override { transfer(l, QByteArray("\x13\x80\x00", 3) + cvBytes(cv)); }
  void write(RawLink& l, int cv, int value) override {
    transfer(l, QByteArray("\x13\x80\x00", 3) + cvBytes(cv) + char(value));
  }
  void close(RawLink& l) override {
    l.send(frame(QByteArray("\x11\x04\x00", 3)));
    l.awaitZimoFrame();
  }

 private:
  static QByteArray cvBytes(int cv) { return bytes({char(cv >> 8), char(cv & 0xFF)}); }
  // The accepted answer, the result answer, and the result's acknowledgement by its number.
  void transfer(RawLink& l, const QByteArray& message) {
    l.send(frame(message));
    l.awaitZimoFrame();
    const QByteArray result = l.awaitZimoFrame();
    l.send(frame(bytes({char(0x13), result.isEmpty() ? '\0' : result.at(0), '\0'}), 0x50));
  }
  QByteArray frame(const QByteArray& message, int type = zimowire::kTypeMessage) {
    const QByteArray out = zimowire::message(uint8_t(seq_), uint8_t(type), message);
    seq_ = (seq_ + 1) & 0xFF;
    return out;
  }
  int seq_ = 0;
};

// XpressNet through the LI100 (type 2), LI100 V3 (3) or LI-USB (6): a request, the station's
// "programming mode" answer, the request for the result, then "resume operations". Before every
// frame the LI100s pulse the handshake line for 50 ms; the LI-USB takes FF FE in front.
class XpressNet : public Protocol {
 public:
  explicit XpressNet(int type) : type_(type) {}
  void read(RawLink& l, int cv) override { transfer(l, bytes({0x22, 0x15, char(cv & 0xFF)})); }
  void write(RawLink& l, int cv, int value) override {
    transfer(l, bytes({0x23, 0x16, char(cv & 0xFF), char(value)}));
  }
  // The closing resume request is done once the station reports normal operation resumed
  // (61 01 60): that is all the station needs, however many bytes the program's wait asks for.
  void close(RawLink& l) override {
    l.drain();
    send(l, QByteArray("\x21\x81", 2));
    l.awaitContaining(QByteArray("\x61\x01\x60", 3));
  }

 private:
  qsizetype waitLen() const { return type_ == velkor::LI100 ? 15 : 6; }
  void send(RawLink& l, QByteArray frame) {
    char x = 0;
    for (char c : frame) x = char(x ^ c);
    frame.append(x);
    if (type_ == velkor::LIUSB) frame.prepend("\xFF\xFE", 2);
    else l.pause(50);
    l.send(frame);
  }
  void transfer(RawLink& l, const QByteArray& request) {
    l.drain();
    send(l, request);
    l.awaitCount(waitLen());
    send(l, QByteArray("\x21\x10", 2));
    l.awaitXpressNetFrame(type_ == velkor::LIUSB);
    l.drain();
    send(l, QByteArray("\x21\x81", 2));
    l.awaitCount(waitLen());
  }
  int type_;
};

// P50X binary commands of the Intellibox: "x" and the command, each byte after 10 ms; the
// station takes the command (one byte 0), the result request 0xCE at once, asked again while the
// station answers F5 (no result yet), and 0xE2 to close.
class Intellibox : public Protocol {
 public:
  void read(RawLink& l, int cv) override { transfer(l, bytes({char(0xF2), char(cv & 0xFF), char(cv >> 8)})); }
  void write(RawLink& l, int cv, int value) override {
    transfer(l, bytes({char(0xF1), char(cv & 0xFF), char(cv >> 8), char(value)}));
  }

 private:
  static void send(RawLink& l, const QByteArray& command) {
    l.pause(10.0 * double(command.size()));
    l.send('x' + command);
  }
  static void transfer(RawLink& l, const QByteArray& request) {
    l.drain();
    send(l, request);
    l.awaitCount(1);
    QByteArray n;
    QElapsedTimer asked;
    asked.start();
    do {
      send(l, QByteArray(1, char(0xCE)));
      n = l.awaitCount(1);
    } while (l.ok && n == QByteArray(1, char(0xF5)) && asked.elapsed() < 10000);
    if (!n.isEmpty() && uint8_t(n.at(0)) + 1 > n.size()) l.awaitCount(uint8_t(n.at(0)) + 1 - n.size());
    send(l, QByteArray(1, char(0xE2)));
    l.awaitCount(1);
  }
};

// P50X text commands of the Tams MC: decimal numbers each after a blank, CR; every answer ends
// with CR and the prompt "]".
class TamsMc : public Protocol {
 public:
  void read(RawLink& l, int cv) override {
    l.drain();
    l.send("xPTRB " + QByteArray::number(cv) + "\r");
    l.awaitTail("\r]");
  }
  void write(RawLink& l, int cv, int value) override {
    l.drain();
    l.send("xPTWD " + QByteArray::number(cv) + ", " + QByteArray::number(value) + "\r");
    l.awaitTail("\r]");
  }
};

// Lenz decoder programmer: "0B" / "0A", the CV number minus 1 in four hexadecimal digits, the
// value in two, CR; answers of at least 4 bytes; "01" CR closes.
class LenzDp : public Protocol {
 public:
  void read(RawLink& l, int cv) override {
    l.drain();
    l.send("0B" + hexText(cv - 1, 4) + "\r");
    l.awaitCount(4);
  }
  void write(RawLink& l, int cv, int value) override {
    l.drain();
    l.send("0A" + hexText(cv - 1, 4) + hexText(value, 2) + "\r");
    l.awaitCount(4);
  }
  void close(RawLink& l) override { l.send("01\r"); }
};

std::unique_ptr<Protocol> protocolOf(int comType) {
  switch (comType) {
    case velkor::MX1: return std::make_unique<Mx1Text>();
    case velkor::MX1BIN:
    case velkor::MX1ULF: return std::make_unique<ZimoBin>();
    case velkor::LI100:
    case velkor::LI100V3:
    case velkor::LIUSB: return std::make_unique<XpressNet>(comType);
    case velkor::IBX: return std::make_unique<Intellibox>();
    case velkor::TAMSMC: return std::make_unique<TamsMc>();
    default: return std::make_unique<LenzDp>();
  }
}

// One CV transfer of a run: the CV that travels and, for a write, its value.
struct Transfer {
  int cv, value;
};

// The run as the protocols have it: open, every transfer, close, the pauses slept. The whole run
// is the baseline; less the time slept in the pauses it is the raw part.
// A missing answer stops the run there; `missing` then names the request that got none.
bool rawRun(int fd, int comType, bool write, const std::vector<Transfer>& transfers, Sample& out,
            QByteArray& sent, QString& missing) {
  RawLink l(fd);
  const auto proto = protocolOf(comType);
  QElapsedTimer t;
  t.start();
  proto->open(l);
  if (!l.ok) missing = "opening the link: " + l.missing;
  for (const Transfer& x : transfers) {
    if (!l.ok) break;
    if (write) proto->write(l, x.cv, x.value);
    else proto->read(l, x.cv);
    if (!l.ok) missing = QString("%1 CV%2: %3").arg(write ? "writing" : "reading").arg(x.cv).arg(l.missing);
  }
  if (l.ok) {
    proto->close(l);
    if (!l.ok) missing = "ending programming mode: " + l.missing;
  }
  out.pausesMs = l.pausedMs;
  out.rawMs = double(t.nsecsElapsed()) / 1e6 - l.pausedMs;
  const bool ok = l.ok;
  l.ok = true;
  l.settle();
  sent = l.sent;
  return ok;
}

int openRaw(const QByteArray& tty) {
  const int fd = ::open(tty.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fd;
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

// Ticks every enabled box of one direction, as "Alle lesen" / "Alle schreiben" do.
void tickAll(frmDecoder& f, bool write) {
  std::vector<QCheckBox*> boxes =
      write ? std::vector<QCheckBox*>{f.chkDcAdrWrite, f.chkWrt_2, f.chkWrt_3, f.chkWrt_4, f.chkWrt_5, f.chkWrt_6,
                                      f.chkWrt_19, f.chkWrt_29, f.chkWrt_9, f.chkWrt_Tbl}
            : std::vector<QCheckBox*>{f.chkDcAdrRead, f.chkRd_2, f.chkRd_3, f.chkRd_4, f.chkRd_5, f.chkRd_6,
                                      f.chkRd_19, f.chkRd_29, f.chkRd_9, f.chkRd_Tbl};
  for (const auto& a : f.rows)
    for (QCheckBox* b : write ? a.chkWrt : a.chkRd) boxes.push_back(b);
  for (QCheckBox* b : boxes)
    if (b && b->isEnabled()) b->setChecked(true);
}

// The page of every CV the description file describes (a name in its line), read from the file
// itself: lines "CV_n=name,values,default,page,...", fields in double quotes where they hold a
// comma.
std::map<int, int> describedPages(const QString& decFile) {
  std::map<int, int> pages;
  QFile file(decFile);
  if (!file.open(QIODevice::ReadOnly)) return pages;
  for (QByteArray line : file.readAll().split('\n')) {
    line = line.trimmed();
    const qsizetype eq = line.indexOf('=');
    if (!line.startsWith("CV_") || eq < 0) continue;
    QList<QByteArray> fields{QByteArray()};
    bool quoted = false;
    for (char c : line.mid(eq + 1)) {
      if (c == '"') quoted = !quoted;
      else if (c == ',' && !quoted) fields.append(QByteArray());
      else fields.last().append(c);
    }
    if (!fields[0].trimmed().isEmpty() && fields.size() > 3) pages[line.mid(3, eq - 3).toInt()] = fields[3].trimmed().toInt();
  }
  return pages;
}

// Whether the file's first line that is neither blank nor a comment opens a section, "[name]".
bool hasSection(const QString& decFile) {
  QFile file(decFile);
  if (!file.open(QIODevice::ReadOnly)) return false;
  for (QByteArray line : file.readAll().split('\n')) {
    line = line.trimmed();
    if (line.startsWith("\xEF\xBB\xBF")) line.remove(0, 3);
    if (line.isEmpty() || line.startsWith(';')) continue;
    return line.startsWith('[') && line.endsWith(']') && line.size() > 2;
  }
  return false;
}

// The CVs a run names, from the boxes ticked in the window and the description file, as a run
// visits them: CV2 to CV1024 in ascending order; CV2 to 6, 19 and 29 by their own boxes; every
// other described CV by the box of its row (page 2 the drive page's user row, pages 3 to 6 their
// rows, numbered per page in ascending CV order, a page below 2 counting as 3 and above 6 as 5);
// CV67 to 94 undescribed by the speed table's box. The address box is apart.
std::vector<int> cvsOfTickedBoxes(frmDecoder& f, const std::map<int, int>& described, bool write) {
  const auto ticked = [](QCheckBox* b) { return b && !b->isHidden() && b->isEnabled() && b->isChecked(); };
  const std::map<int, QCheckBox*> fixed =
      write ? std::map<int, QCheckBox*>{{2, f.chkWrt_2}, {3, f.chkWrt_3}, {4, f.chkWrt_4}, {5, f.chkWrt_5},
                                        {6, f.chkWrt_6}, {19, f.chkWrt_19}, {29, f.chkWrt_29}}
            : std::map<int, QCheckBox*>{{2, f.chkRd_2}, {3, f.chkRd_3}, {4, f.chkRd_4}, {5, f.chkRd_5},
                                        {6, f.chkRd_6}, {19, f.chkRd_19}, {29, f.chkRd_29}};
  std::map<int, int> rowsOfPage;
  std::vector<int> cvs;
  for (int cv = 2; cv <= 1024; ++cv) {
    if (fixed.count(cv)) {
      if (ticked(fixed.at(cv))) cvs.push_back(cv);
    } else if (described.count(cv)) {
      int page = described.at(cv);
      if (page < 2) page = 3;
      else if (page > 6) page = 5;
      const size_t row = size_t(++rowsOfPage[page]);  // the control arrays count from 1
      QCheckBox* box = nullptr;
      if (page == 2) box = row == 1 ? (write ? f.chkWrt_9 : f.chkRd_9) : nullptr;
      else if (const auto& boxes = write ? f.rows[size_t(page - 3)].chkWrt : f.rows[size_t(page - 3)].chkRd; row < boxes.size())
        box = boxes[row];
      if (ticked(box)) cvs.push_back(cv);
    } else if (cv >= 67 && cv <= 94 && ticked(write ? f.chkWrt_Tbl : f.chkRd_Tbl)) {
      cvs.push_back(cv);
    }
  }
  return cvs;
}

// The same count from the boxes alone: one CV each shown and ticked CV box, 28 the speed table's.
int cvsOfBoxCount(frmDecoder& f, bool write) {
  std::vector<QCheckBox*> boxes =
      write ? std::vector<QCheckBox*>{f.chkWrt_2, f.chkWrt_3, f.chkWrt_4, f.chkWrt_5, f.chkWrt_6, f.chkWrt_19,
                                      f.chkWrt_29, f.chkWrt_9}
            : std::vector<QCheckBox*>{f.chkRd_2, f.chkRd_3, f.chkRd_4, f.chkRd_5, f.chkRd_6, f.chkRd_19, f.chkRd_29,
                                      f.chkRd_9};
  for (const auto& a : f.rows)
    for (QCheckBox* b : write ? a.chkWrt : a.chkRd) boxes.push_back(b);
  int n = 0;
  const auto ticked = [](QCheckBox* b) { return b && !b->isHidden() && b->isEnabled() && b->isChecked(); };
  for (QCheckBox* b : boxes) n += ticked(b);
  return n + (ticked(write ? f.chkWrt_Tbl : f.chkRd_Tbl) ? 28 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  simbench::quietPlatformNotes();
  QApplication app(argc, argv);
  benchcli::usageLine() = "velkor_bench_decoderruns SIMSTATION DEFAULT_DEC [ROUNDS [FAMILY]]";
  benchcli::arguments(argc, argv, 2, 4);
  g_sim = QString::fromLocal8Bit(argv[1]);
  const int rounds = benchcli::numberAt(argc, argv, 3, "ROUNDS", 1, 5);
  const QString only = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
  if (argc > 4) {  // an empty FAMILY names none
    std::vector<std::string> known;
    for (const Family& f : kFamilies) known.push_back(f.station);
    benchcli::oneOf(only.toStdString(), known, "family");
  }
  msgbox::Recorder answers;
  // The progress dialog left up (a run that ends with a message and waits for OK) or a run still
  // going after its limit ends the run as a failed check.
  simbench::WindowWatch watch;

  QTemporaryDir dir;
  if (!QFile::copy(QString::fromLocal8Bit(argv[2]), dir.filePath("Default.dec")))
    benchcli::cannotRun(std::string("cannot read the description file ") + argv[2]);
  const std::map<int, int> described = describedPages(dir.filePath("Default.dec"));
  // Any file would open in the window (as a description without CVs): what is measured must be
  // one, with its section and CV lines.
  if (!hasSection(dir.filePath("Default.dec")) || described.empty())
    benchcli::usage(std::string("DEFAULT_DEC: ") + argv[2] +
                    " is no decoder description (it needs a [section] line and CV_n= lines with a name, as Default.dec)");
  velkor::writeTemplate(dir.filePath("VELKORV3.MDB"), true);
  modInclude::progDir = dir.path();
  modInclude::iniFile = dir.filePath("VELKOR.INI");
  auto& d1 = velkor::mainData().Data1;
  d1.setDatabaseName(dir.filePath("VELKORV3.MDB"));
  d1.setRecordSource(velkor::kData1Source);
  d1.Refresh();
  serial::setBackendFactory([](int, const QString& path) -> std::unique_ptr<serial::Backend> {
    return std::make_unique<RecordingBackend>(serial::makeQtBackend(path));
  });

  std::printf("%d rounds per family, program and baseline in each (which first turning); milliseconds min / median / "
              "max;\nbaseline: the raw round trips of the protocols' requests with the pauses they prescribe, slept;\n"
              "ratio: program / baseline, run by run; goal: its median <= 1.2\n"
              "outside the pauses, per CV: the program's run less the pauses it took, and the raw round trips, each\n"
              "divided by the CVs; goal: the program's beyond the raw round trips at most 1 ms per CV (median of the runs)\n",
              rounds);
  std::printf("| family | run | CVs | program | its pauses | baseline's pauses (slept) | raw | ratio | program outside its pauses, per CV "
              "| raw, per CV | beyond raw, per CV | same requests | CPU over the program's run |\n"
              "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  bool allOk = true, allGoal = true;
  for (const Family& fam : kFamilies) {
    if (!only.isEmpty() && only != QLatin1String(fam.station)) continue;
    auto& s = velkor::state();
    s.comType = int16_t(fam.comType);
    s.comPort = kPort;
    s.comTimeout = 2;
    s.comDelay = false;
    s.comCont = false;
    s.adrChk = s.manufChk = false;
    s.dcManuf = 0;
    s.progOpen = 1;
    frmDecoder f;
    f.initialAddress = QString::number(kAddress);
    f.Form_Load();
    f.show();
    f.selectOption(f.optDcDrvSpdTblYes);  // the speed table's boxes are enabled with it
    tickAll(f, false);
    tickAll(f, true);
    // The baseline's transfers: which CVs the ticked boxes name, in a run's order, with the values
    // the simulated decoder was given (a write puts back what the read found). The read run's
    // address box reads CV29 and then, with short addressing (bit 5 clear, as the decoder has it),
    // CV1; the write run's writes the window's address into CV1 first. Each list's length is
    // checked against the boxes counted alone.
    const std::array<std::vector<int>, 2> named{cvsOfTickedBoxes(f, described, false), cvsOfTickedBoxes(f, described, true)};
    for (int w = 0; w < 2; ++w)
      if (int(named[size_t(w)].size()) != cvsOfBoxCount(f, w == 1)) {
        std::fprintf(stderr, "%s %s: the description file and the ticked boxes name %zu CVs, the boxes count %d\n",
                     fam.station, w ? "write" : "read", named[size_t(w)].size(), cvsOfBoxCount(f, w == 1));
        allOk = false;
      }
    const int reads = int(named[0].size()), writes = int(named[1].size());
    const auto transfersOf = [&](bool write) {
      std::vector<Transfer> list = write ? std::vector<Transfer>{{1, kAddress}} : std::vector<Transfer>{{29, 0}, {1, 0}};
      for (int cv : named[write ? 1 : 0]) list.push_back({cv, seeded(cv)});  // Default.dec has no banked CVs
      return list;
    };
    // Every CV a run names, with the value the decoder holds for it.
    QStringList seeds, blank;
    for (const Transfer& x : transfersOf(false)) seeds << "--cv" << QString("%1=%2").arg(x.cv).arg(seeded(x.cv));
    // A write run's decoder holds 0 everywhere (its version and maker CVs too), so that what it
    // holds afterwards is what was written.
    for (int n = 1; n <= 1024; ++n) blank << "--cv" << QString("%1=0").arg(n);
    std::array<std::vector<Sample>, 2> samples;
    std::array<int, 2> sameRequests{0, 0};
    for (int r = 0; r < rounds; ++r) {
      for (int w = 0; w < 2; ++w) {
        // Both simulators start afresh for each run, so that each side meets its station as the
        // other met its own, whichever goes first. A read run finds the decoder's CVs set; a write
        // run finds them all 0 and must leave them as the read found them.
        QProcess sim, rawSim;
        QTemporaryDir simDir;
        const QString dump = simDir.filePath("cvs");
        const QStringList args = QStringList{"--reply-ms", "0"} + (w == 0 ? seeds : blank);
        const QByteArray tty = simbench::startSim(sim, g_sim, fam.station, args + QStringList{"--dump", dump});
        const int rawFd = openRaw(simbench::startSim(rawSim, g_sim, fam.station, args));
        if (tty.isEmpty() || rawFd < 0) {
          benchcli::cannotRun(QString("%1: the simulator did not start (%2 / %3)")
                                  .arg(fam.station, sim.errorString(), rawSim.errorString()).toStdString());
        }
        ini::writeString(modInclude::iniFile, "Ports", QString("COM%1").arg(kPort), QString::fromLocal8Bit(tty));
        Sample smp;
        bool okRun = true, okRaw = true;
        QByteArray programSent, rawSent;
        QString rawMissing;
        // A run of 63 CVs takes seconds, the Intellibox's over three minutes.
        const int limitMs = fam.comType == velkor::IBX ? 400000 : 60000;
        const auto program = [&] {
          watch.setLimit(limitMs);
          okRun = programRun(f, w == 1, smp);
          programSent = g_written;
        };
        const auto raw = [&] {
          okRaw = rawRun(rawFd, fam.comType, w == 1, transfersOf(w == 1), smp, rawSent, rawMissing);
        };
        simbench::inTurn(r, program, raw);
        ::close(rawFd);
        simbench::stopSim(sim);
        simbench::stopSim(rawSim);
        // The result against the decoder: a read shows every CV as the decoder holds it, a write
        // leaves every CV it names in the decoder with that value (and writes nothing else).
        QStringList wrong = watch.failures();
        if (!okRaw) wrong << "the baseline got no answer " + rawMissing;
        if (w == 0) {
          // The address box's CV29 and CV1 show as the address (the decoder's CV1).
          if (f.dc_adr->text() != QString::number(seeded(1)))
            wrong << QString("the address box shows %1, the decoder's CV1 holds %2").arg(f.dc_adr->text()).arg(seeded(1));
          const std::vector<Transfer> reads = transfersOf(false);
          for (auto x = reads.begin() + 2; x != reads.end(); ++x) {
            const int i = x->cv - 1;
            if (uint8_t(f.cvval_tmp[i]) != seeded(x->cv) || f.cvstat_tmp[i] != char(velkor::CvTransferred))
              wrong << QString("CV%1 shows %2 (state %3), the decoder holds %4")
                           .arg(x->cv).arg(uint8_t(f.cvval_tmp[i])).arg(int(f.cvstat_tmp[i])).arg(seeded(x->cv));
          }
        } else {
          std::map<int, int> held;
          QFile file(dump);
          if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
              if (const qsizetype eq = line.indexOf('='); eq > 0) held[line.left(eq).toInt()] = line.mid(eq + 1).toInt();
          std::map<int, int> expected;
          for (const Transfer& x : transfersOf(true)) expected[x.cv] = x.value;
          for (const auto& [cv, v] : expected)
            if (!held.count(cv) || held[cv] != v)
              wrong << QString("the decoder holds %1 in CV%2, the read found %3")
                           .arg(held.count(cv) ? QString::number(held[cv]) : QString("nothing")).arg(cv).arg(v);
          for (const auto& [cv, v] : held)
            if (!expected.count(cv)) wrong << QString("CV%1 was written (%2) though no box names it").arg(cv).arg(v);
        }
        const bool same = programSent == rawSent;
        if (same) ++sameRequests[size_t(w)];
        else {
          qsizetype at = 0;
          while (at < programSent.size() && at < rawSent.size() && programSent[at] == rawSent[at]) ++at;
          std::fprintf(stderr, "%s %s: the program sent %lld bytes, the protocols' list %lld; first difference at %lld: %s | %s\n",
                       fam.station, w ? "write" : "read", (long long)programSent.size(), (long long)rawSent.size(),
                       (long long)at, programSent.mid(std::max<qsizetype>(0, at - 8), 24).toHex(' ').constData(),
                       rawSent.mid(std::max<qsizetype>(0, at - 8), 24).toHex(' ').constData());
        }
        if (!okRun || !okRaw || !same || !wrong.isEmpty() || !answers.texts().isEmpty()) {
          std::fprintf(stderr, "%s %s: run %d raw %d same requests %d (%s) status '%s'\n", fam.station,
                       w ? "write" : "read", okRun, okRaw, same, qUtf8Printable(answers.texts().join('|')),
                       qUtf8Printable(velkor::dlgComm().lblCommStatus->text()));
          for (const QString& x : wrong.mid(0, 8)) std::fprintf(stderr, "  CHECK FAILED: %s\n", qUtf8Printable(x));
          if (wrong.size() > 8) std::fprintf(stderr, "  ... and %lld more\n", (long long)(wrong.size() - 8));
          // Stopped at the first failed run: the next would only wait the same way.
          return simbench::finish(false, false);
        }
        samples[size_t(w)].push_back(smp);
      }
    }
    for (int w = 0; w < 2; ++w) {
      std::vector<double> prog, progPause, pause, raw, cpu, ratio, outside, rawPerCv, beyond;
      const double cvs = w ? writes : reads;
      for (const Sample& x : samples[size_t(w)]) {
        prog.push_back(x.programMs);
        progPause.push_back(x.programPausesMs);
        pause.push_back(x.pausesMs);
        raw.push_back(x.rawMs);
        cpu.push_back(x.cpuMs);
        ratio.push_back(x.programMs / (x.pausesMs + x.rawMs));
        outside.push_back((x.programMs - x.programPausesMs) / cvs);
        rawPerCv.push_back(x.rawMs / cvs);
        beyond.push_back((x.programMs - x.programPausesMs - x.rawMs) / cvs);
      }
      const Stats p = stats(prog), pp = stats(progPause), pa = stats(pause), ra = stats(raw), c = stats(cpu),
                  q = stats(ratio), o = stats(outside), rc = stats(rawPerCv), b = stats(beyond);
      allGoal = allGoal && q.median <= 1.2 && b.median <= 1.0;
      benchcli::cfprintf(
          stdout,
          "| %s | %s | %d | %.0f / %.0f / %.0f | %.0f / %.0f / %.0f | %.0f | %.0f / %.0f / %.0f "
          "| %.2f / %.2f / %.2f%s | %.2f / %.2f / %.2f | %.2f / %.2f / %.2f | %.2f / %.2f / %.2f%s | %d of %d "
          "| %.0f ms (%.1f %%) |\n",
          fam.station, w ? "write" : "read", w ? writes : reads, p.min, p.median, p.max, pp.min, pp.median, pp.max,
          pa.median, ra.min, ra.median, ra.max, q.min, q.median, q.max, q.median > 1.2 ? " !" : "", o.min, o.median,
          o.max, rc.min, rc.median, rc.max, b.min, b.median, b.max, b.median > 1.0 ? " !" : "", sameRequests[size_t(w)],
          rounds, c.median, 100.0 * c.median / p.median);
      std::fflush(stdout);
    }
    f.cmdCancel_Click();
  }
  return simbench::finish(allOk, allGoal);
}
