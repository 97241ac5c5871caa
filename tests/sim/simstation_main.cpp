// velkor_simstation: serves a simulated command station on a pseudo-terminal.
//   velkor_simstation --station mx1text [--mode silent] [--link /tmp/mx1] [--reply-ms 0]
//                     [--image /tmp/img] [--cv 29=6 ...] [--decoder nolong] [--dump /tmp/cvs]
//                     [--bank 31,32,257,256] [--outputs 12=1010 ...]
// Prints the device path of the terminal's slave side as its first line of output; a test (or a
// user) pins a COM number to it in VELKOR.INI ([Ports] COM2=<path>). Then one line for each
// change of a locomotive the station drives, for each main-track write and for each change of an
// accessory output ("accessory 12 output 2 on"). Runs until stdin closes
// or the process is ended; then --image writes what the station kept (the MX1's firmware
// image) to that file. --dump writes the decoder's CVs ("N=V" lines) after every write and at
// the end.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "tests/sim/SimStation.h"
#include "tests/sim/loco_state.h"
#include "tests/sim/decoder_model.h"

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
  cli.process(app);

  std::unique_ptr<sim::Station> station = sim::makeStation(cli.value("station"));
  if (!station) {
    std::fprintf(stderr, "unknown station '%s'\n", qPrintable(cli.value("station")));
    return 2;
  }
  if (!station->setMode(cli.value("mode"))) {
    std::fprintf(stderr, "unknown mode '%s'\n", qPrintable(cli.value("mode")));
    return 2;
  }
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
      std::printf("accessory %d output %d %s\n", address, output + 1, on ? "on" : "off");
      std::fflush(stdout);
    };

  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("posix_openpt");
    return 1;
  }
  const QByteArray slavePath = ptsname(master);
  // Keeping the slave side open ourselves spares the master the hang-ups between the
  // program's opens and closes.
  const int slave = ::open(slavePath.constData(), O_RDWR | O_NOCTTY);
  termios tio{};
  if (slave < 0 || tcgetattr(slave, &tio) != 0) {
    std::perror("slave");
    return 1;
  }
  cfmakeraw(&tio);
  tcsetattr(slave, TCSANOW, &tio);

  const QString link = cli.value("link");
  if (!link.isEmpty()) {
    QFile::remove(link);
    QFile::link(QString::fromLocal8Bit(slavePath), link);
  }

  station->setSink([master](const QByteArray& bytes, int delayMs) {
    auto send = [master, bytes] {
      if (::write(master, bytes.constData(), bytes.size()) < 0) std::perror("write");
    };
    if (delayMs <= 0)
      send();  // answering at once: straight back, not through the event loop
    else
      QTimer::singleShot(delayMs, send);
  });

  QSocketNotifier input(master, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buf[512];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) station->receive(QByteArray(buf, static_cast<int>(n)));
    writeDump();
  });
  QSocketNotifier quit(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&quit, &QSocketNotifier::activated, [&] {
    char c;
    if (::read(STDIN_FILENO, &c, 1) <= 0) app.quit();
  });

  // A termination signal ends the program like a closed input, so --image is still written.
  static int signalPipe[2] = {-1, -1};
  if (::pipe2(signalPipe, O_CLOEXEC) == 0) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
      std::signal(sig, [](int) { (void)!::write(signalPipe[1], "x", 1); });
  }
  QSocketNotifier terminated(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&terminated, &QSocketNotifier::activated, [&] { app.quit(); });

  std::printf("%s\n", slavePath.constData());
  std::fflush(stdout);
  // Every change of a locomotive (and every main-track write) as a line of its own.
  if (::sim::Locos* locos = station->drivenLocos())
    locos->onChange = [](const QString& line) {
      std::printf("%s\n", line.toUtf8().constData());
      std::fflush(stdout);
    };
  const int rc = app.exec();
  if (const QString image = cli.value("image"); !image.isEmpty()) {
    QFile out(image);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(station->report()) < 0)
      std::fprintf(stderr, "cannot write %s\n", qPrintable(image));
  }
  dumpedWrites = -1;
  writeDump();
  if (!link.isEmpty()) QFile::remove(link);
  ::close(slave);
  ::close(master);
  return rc;
}
