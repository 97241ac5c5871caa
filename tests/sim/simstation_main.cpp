// velkor_simstation: serves a simulated command station on a pseudo-terminal.
//   velkor_simstation --station mx1text [--mode silent] [--link /tmp/mx1] [--reply-ms 0]
//                     [--image /tmp/img] [--cv 29=6 ...] [--decoder nolong] [--dump /tmp/cvs]
//                     [--bank 31,32,257,256] [--outputs 12=1010 ...] [--option cvfield=?? ...]
//                     [--trace]
// Prints the device path of the terminal's slave side as its first line of output; a test (or a
// user) pins a COM number to it in VELKOR.INI ([Ports] COM2=<path>). Then one line for each
// change of a locomotive the station drives, for each main-track write and for each change of an
// accessory output ("accessory 12 output 2 on"). Runs until stdin closes
// or the process is ended; then --image writes what the station kept (the MX1's firmware
// image) to that file. --dump writes the decoder's CVs ("N=V" lines) after every write and at
// the end.
//
// --trace prints every read and write on the terminal as it happens, "rx <ms> <hex>" and
// "tx <ms> <hex>" (ms since the start), so a user can time what the program sent and got.
//
// Every frame the station receives is checked (tests/sim/frame_check.h); each bad one is printed
// as "bad-frame <family> <reason> <hex bytes>".
//
// Commands on stdin, one per line, each answered "ok <command>" or "error <reason>":
//   mode <name>       a mode of the station (normal, silent, busy, short, garbage, ...)
//   option <n>=<v>    a setting of the station's replies (as --option)
//   delay <ms>        answers come this late (a slow station); "delay default": the station's own
//                     reply and programming times again
//   split <n>/<ms>    each answer comes in two pieces, its first n bytes when due and the rest
//                     ms later; "split off": whole again
//   hold              answers wait until "release" (a station that keeps the program waiting for
//                     as long as a test needs)
//   release           every answer held goes out now, in order; later ones at the usual pace
//   vanish            the device goes away: the terminal closes (the program's open port sees a
//                     hang-up, as when a USB adapter is pulled), the --link with it, and answers
//                     still due are lost
//   return            a new terminal appears, --link names it; first prints "tty <path>"
//   stats             first prints "frames <good> <bad>", the frames checked so far, after
//                     taking what the program had written
//   send <hex>        these bytes go out now, as if the station sent them (stray bytes, the rest
//                     of an answer sent by hand in mode silent)
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "tests/sim/SimStation.h"
#include "tests/sim/loco_state.h"
#include "tests/sim/decoder_model.h"
#include "tests/sim/frame_check.h"

namespace {

// One line of output, at once: a test waits for it.
void say(const QByteArray& line) {
  std::printf("%s\n", line.constData());
  std::fflush(stdout);
}

// The pseudo-terminal the station serves. Keeping its slave side open ourselves spares the master
// the hang-ups between the program's opens and closes; closing both is the device going away.
struct Terminal {
  int master = -1;
  int slave = -1;
  QByteArray slavePath;
  int generation = 0;  // one more for every terminal opened
  std::unique_ptr<QSocketNotifier> input;

  bool open() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      std::perror("posix_openpt");
      close();
      return false;
    }
    slavePath = ptsname(master);
    slave = ::open(slavePath.constData(), O_RDWR | O_NOCTTY);
    termios tio{};
    if (slave < 0 || tcgetattr(slave, &tio) != 0) {
      std::perror("slave");
      close();
      return false;
    }
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    ++generation;
    return true;
  }
  void close() {
    input.reset();  // before its descriptor closes
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
    slave = master = -1;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser cli;
  cli.addHelpOption();
  cli.addOption({"station", "Station family (" + sim::stationNames().join(", ") + ").", "name"});
  cli.addOption({"mode", "Failure mode (normal, silent, busy, short, garbage, ...).", "mode", "normal"});
  cli.addOption({"link", "Also make a symbolic link to the terminal at this path.", "path"});
  cli.addOption({{"reply-ms", "delay"}, "Milliseconds before every answer (0: at once; default: the station's own "
                 "reply and programming times).", "ms"});
  cli.addOption({"cv", "Initial value of a decoder CV, N=V (repeatable).", "N=V"});
  cli.addOption({"decoder", "Decoder behaviour: normal, nolong (drops CV29 bit 5), keepbits (keeps CV29 "
                 "bits 3, 6, 7), readsother:N=V (CV N reads back V), gonefrom:N (no decoder from CV N on).",
                 "behaviour", "normal"});
  cli.addOption({"bank", "Banked window of the decoder: index CVs A and B (0: none), first CV, length.",
                 "A,B,start,length"});
  cli.addOption({"dump", "Write the decoder's CVs (N=V lines) to this file after every write and at the end.",
                 "path"});
  cli.addOption({"image", "At the end, write what the station kept (firmware image) to this file.", "path"});
  cli.addOption({"outputs", "Accessory outputs at the start: address=four digits 1 (on) or 0 (off) for "
                 "outputs 1 to 4, e.g. 12=1010; may be given several times.", "address=bits"});
  cli.addOption({"option", "A setting of the station's replies, name=value; may be given several times "
                 "(mx1text: cvfield=cv puts the CV's low byte at characters 5 and 6 of a \"QN\" reply, "
                 "cvfield=XY any two characters XY there, such as ?? or --).", "name=value"});
  cli.addOption({"trace", "Print every read and write on the terminal: rx|tx <ms> <hex>."});
  cli.process(app);
  const bool trace = cli.isSet("trace");
  QElapsedTimer traceClock;
  traceClock.start();
  auto traceLine = [&](const char* way, const QByteArray& bytes) {
    if (trace) say(way + (' ' + QByteArray::number(traceClock.elapsed())) + ' ' + bytes.toHex(' '));
  };

  std::unique_ptr<sim::Station> station = sim::makeStation(cli.value("station"));
  if (!station) {
    std::fprintf(stderr, "unknown station '%s'\n", qPrintable(cli.value("station")));
    return 2;
  }
  if (!station->setMode(cli.value("mode"))) {
    std::fprintf(stderr, "unknown mode '%s'\n", qPrintable(cli.value("mode")));
    return 2;
  }
  auto setOption = [&](const QString& item) {
    const qsizetype eq = item.indexOf('=');
    return eq > 0 && station->setOption(item.left(eq), item.mid(eq + 1));
  };
  for (const QString& item : cli.values("option")) {
    if (!setOption(item)) {
      std::fprintf(stderr, "unknown option '%s'\n", qPrintable(item));
      return 2;
    }
  }
  const std::pair<int, int> ownTimes{station->replyDelayMs, station->progDelayMs};  // "delay default"
  if (cli.isSet("reply-ms")) {
    bool ok = false;
    const int ms = cli.value("reply-ms").toInt(&ok);
    if (!ok || ms < 0) {
      std::fprintf(stderr, "bad answer time '%s'\n", qPrintable(cli.value("reply-ms")));
      return 2;
    }
    station->replyDelayMs = station->progDelayMs = ms;
  }
  sim::Decoder* decoder = station->decoderModel();
  if (!decoder && (cli.isSet("cv") || cli.isSet("decoder") || cli.isSet("bank") || cli.isSet("dump"))) {
    std::fprintf(stderr, "this station has no decoder\n");
    return 2;
  }
  for (const QString& item : cli.values("cv")) {
    const QStringList nv = item.split('=');
    bool okN = false, okV = false;
    const int n = nv.size() == 2 ? nv[0].toInt(&okN) : 0;
    const int v = nv.size() == 2 ? nv[1].toInt(&okV) : 0;
    if (!okN || !okV || n < 1 || n > 1024 || v < 0 || v > 255) {
      std::fprintf(stderr, "bad CV '%s' (N=V, 1..1024, 0..255)\n", qPrintable(item));
      return 2;
    }
    decoder->setCv(n, uint8_t(v));
  }
  if (decoder && !decoder->setBehaviour(cli.value("decoder"))) {
    std::fprintf(stderr, "unknown decoder behaviour '%s'\n", qPrintable(cli.value("decoder")));
    return 2;
  }
  if (cli.isSet("bank")) {
    const QStringList f = cli.value("bank").split(',');
    int v[4] = {};
    bool ok = f.size() == 4;
    for (int i = 0; ok && i < 4; ++i) v[i] = f[i].toInt(&ok);
    if (!ok || v[2] < 1 || v[3] < 1 || v[2] + v[3] > 1025) {
      std::fprintf(stderr, "bad bank window '%s'\n", qPrintable(cli.value("bank")));
      return 2;
    }
    decoder->setBankWindow(v[0], v[1], v[2], v[3]);
  }
  const QString dumpPath = cli.value("dump");
  qsizetype dumpedWrites = -1;
  auto writeDump = [&] {
    if (dumpPath.isEmpty() || decoder->writes().size() == dumpedWrites) return;
    dumpedWrites = decoder->writes().size();
    QFile out(dumpPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(decoder->dump()) < 0)
      std::fprintf(stderr, "cannot write %s\n", qPrintable(dumpPath));
  };
  writeDump();

  ::sim::AccessoryOutputs* accessories = station->accessories();
  for (const QString& spec : cli.values("outputs")) {
    const QStringList parts = spec.split('=');
    bool ok = false;
    const int address = parts.value(0).toInt(&ok);
    const QString bits = parts.value(1);
    if (!accessories || parts.size() != 2 || !ok || address < 1 || bits.size() != 4 ||
        bits.contains(QRegularExpression("[^01]"))) {
      std::fprintf(stderr, "bad outputs '%s'\n", qPrintable(spec));
      return 2;
    }
    for (int i = 0; i < 4; ++i) accessories->set(address, i, bits[i] == '1');
  }
  if (accessories)
    accessories->onChange = [](int address, int output, bool on) {
      say("accessory " + QByteArray::number(address) + " output " + QByteArray::number(output + 1) +
          (on ? " on" : " off"));
    };

  // The device: a pseudo-terminal that can go away and come back.
  Terminal terminal;
  if (!terminal.open()) return 1;
  const QString link = cli.value("link");
  auto pointLink = [&] {
    if (link.isEmpty()) return;
    QFile::remove(link);
    QFile::link(QString::fromLocal8Bit(terminal.slavePath), link);
  };
  pointLink();

  // Answers still due when the device goes away are lost with it (the generation tells).
  bool holding = false;
  std::vector<std::function<void()>> held;  // answers kept back by "hold"
  station->setSink([&terminal, &holding, &held, &traceLine](const QByteArray& bytes, int delayMs) {
    auto send = [&terminal, generation = terminal.generation, bytes, &traceLine] {
      if (terminal.master < 0 || terminal.generation != generation) return;
      traceLine("tx", bytes);
      if (::write(terminal.master, bytes.constData(), bytes.size()) < 0) std::perror("write");
    };
    if (holding)
      held.push_back(send);
    else if (delayMs <= 0)
      send();  // answering at once: straight back, not through the event loop
    else
      QTimer::singleShot(delayMs, send);
  });

  std::unique_ptr<velkor::sim::FrameChecker> checker = velkor::sim::FrameChecker::forStation(cli.value("station"));
  QElapsedTimer clock;
  clock.start();
  QTimer expiry;  // a frame begun and not ended is reported once it has taken too long
  expiry.setSingleShot(true);
  auto rearm = [&] {
    const std::optional<qint64> due = checker ? checker->expiresAt() : std::nullopt;
    if (due)
      expiry.start(int(std::max<qint64>(0, *due - clock.elapsed())));
    else
      expiry.stop();
  };
  auto tellBad = [&](const QList<velkor::sim::BadFrame>& bad) {
    for (const velkor::sim::BadFrame& b : bad) say(b.line());
    rearm();
  };
  QObject::connect(&expiry, &QTimer::timeout, [&] { tellBad(checker->expire(clock.elapsed())); });

  // Takes what the program has written, if anything is there (false: nothing was).
  auto takeInput = [&] {
    pollfd ready{terminal.master, POLLIN, 0};
    if (terminal.master < 0 || ::poll(&ready, 1, 0) <= 0 || !(ready.revents & POLLIN)) return false;
    char buf[512];
    const ssize_t n = ::read(terminal.master, buf, sizeof buf);
    if (n <= 0) return false;
    const QByteArray bytes(buf, static_cast<int>(n));
    traceLine("rx", bytes);
    if (checker) tellBad(checker->feed(bytes, clock.elapsed()));
    station->receive(bytes);
    writeDump();
    return true;
  };
  auto listen = [&] {
    terminal.input = std::make_unique<QSocketNotifier>(terminal.master, QSocketNotifier::Read);
    QObject::connect(terminal.input.get(), &QSocketNotifier::activated, [&] { takeInput(); });
  };
  listen();

  const int ownReplyMs = ownTimes.first, ownProgMs = ownTimes.second;
  auto command = [&](const QByteArray& line) -> QByteArray {  // empty: done, else the error
    const QList<QByteArray> words = line.simplified().split(' ');
    const QByteArray& verb = words[0];
    const QByteArray arg = words.value(1);
    if (words.size() > 2) return "too many words";
    if (verb == "mode") {
      if (!station->setMode(QString::fromLatin1(arg)))
        return "unknown mode '" + arg + "' (" + station->modes().join(", ").toLatin1() + ")";
    } else if (verb == "option") {
      if (!setOption(QString::fromLatin1(arg))) return "unknown option '" + arg + "'";
    } else if (verb == "delay") {
      bool ok = false;
      const int ms = arg.toInt(&ok);
      if (arg == "default") {
        station->replyDelayMs = ownReplyMs;
        station->progDelayMs = ownProgMs;
      } else if (ok && ms >= 0) {
        station->replyDelayMs = station->progDelayMs = ms;
      } else {
        return "delay takes milliseconds or default";
      }
    } else if (verb == "split") {
      const QList<QByteArray> parts = arg.split('/');
      bool okBytes = false, okMs = false;
      const int bytes = parts.value(0).toInt(&okBytes), ms = parts.value(1).toInt(&okMs);
      if (arg == "off") {
        station->splitAfter = station->splitGapMs = 0;
      } else if (parts.size() == 2 && okBytes && okMs && bytes > 0 && ms >= 0) {
        station->splitAfter = bytes;
        station->splitGapMs = ms;
      } else {
        return "split takes <bytes>/<ms> or off";
      }
    } else if (verb == "hold" && arg.isEmpty()) {
      holding = true;
    } else if (verb == "release" && arg.isEmpty()) {
      holding = false;
      auto due = std::move(held);
      held.clear();
      for (const auto& send : due) send();
    } else if (verb == "vanish" && arg.isEmpty()) {
      if (terminal.master < 0) return "already gone";
      terminal.close();
      if (!link.isEmpty()) QFile::remove(link);
      if (checker) checker->dropPartial();
      station->dropInput();
      rearm();
    } else if (verb == "return" && arg.isEmpty()) {
      if (terminal.master >= 0) return "not gone";
      if (!terminal.open()) return "no pseudo-terminal";
      pointLink();
      listen();
      say("tty " + terminal.slavePath);
    } else if (verb == "send") {
      const QByteArray bytes = QByteArray::fromHex(arg);
      if (arg.isEmpty() || bytes.toHex() != arg.toLower()) return "send takes hex bytes";
      if (terminal.master < 0) return "gone";
      traceLine("tx", bytes);
      if (::write(terminal.master, bytes.constData(), bytes.size()) < 0) return "write failed";
    } else if (verb == "stats" && arg.isEmpty()) {
      // What the program wrote before it asked is taken first: both may wait at once, and the
      // loop might serve the command line first on a busy machine.
      while (takeInput()) {
      }
      if (checker) tellBad(checker->expire(clock.elapsed()));
      say("frames " + QByteArray::number(checker ? checker->good() : 0) + ' ' +
          QByteArray::number(checker ? checker->bad() : 0));
    } else {
      return "unknown command '" + line.simplified() + "'";
    }
    return {};
  };
  QByteArray typed;
  QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&commands, &QSocketNotifier::activated, [&] {
    char buf[256];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) typed.append(buf, static_cast<int>(n));
    for (qsizetype nl; (nl = typed.indexOf('\n')) >= 0 || (n <= 0 && !typed.isEmpty());) {
      const QByteArray line = (nl >= 0 ? typed.left(nl) : typed).trimmed();
      typed.remove(0, nl >= 0 ? nl + 1 : typed.size());
      if (line.isEmpty()) continue;
      const QByteArray error = command(line);
      say(error.isEmpty() ? "ok " + line.simplified() : "error " + error);
    }
    if (n <= 0) {
      commands.setEnabled(false);
      app.quit();
    }
  });

  // A termination signal ends the program like a closed input, so --image is still written.
  static int signalPipe[2] = {-1, -1};
  if (::pipe2(signalPipe, O_CLOEXEC) == 0) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
      std::signal(sig, [](int) { (void)!::write(signalPipe[1], "x", 1); });
  }
  QSocketNotifier terminated(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&terminated, &QSocketNotifier::activated, [&] { app.quit(); });

  say(terminal.slavePath);
  // Every change of a locomotive (and every main-track write) as a line of its own.
  if (::sim::Locos* locos = station->drivenLocos())
    locos->onChange = [](const QString& line) { say(line.toUtf8()); };
  const int rc = app.exec();
  if (const QString image = cli.value("image"); !image.isEmpty()) {
    QFile out(image);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(station->report()) < 0)
      std::fprintf(stderr, "cannot write %s\n", qPrintable(image));
  }
  dumpedWrites = -1;
  writeDump();
  if (!link.isEmpty()) QFile::remove(link);
  terminal.close();
  return rc;
}
