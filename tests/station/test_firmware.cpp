// The MX1 firmware download: the Intel HEX reader, the boot-loader lines, and the download as job
// 5 of the progress dialog against the simulated MX1's boot loader (virtual clock), with its
// failures and cancels; once end to end over a pseudo-terminal. The files are generated patterns.
// (Loading the file, with its questions, is the window layer's: tests/comm.)
#include "FamilyFixture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <map>

#include "station/Exchange.h"
#include "station/firmware.h"
#include "station/firmware_proto.h"
#include "tests/sim/mx1text_sim.h"
#include "tests/station/IntelHexRecord.h"
#include "tests/station/SimStationProcess.h"

using namespace velkor;
using namespace velkor::firmware;
using Mx1 = ::sim::Mx1TextStation;

namespace {

using hextest::hexFile;
using hextest::pattern;
using hextest::record;
const QByteArray kEnd = hextest::endRecord();

// The image a file gives.
QByteArray imageOf(const QByteArray& file) {
  HexImage hex;
  QString error;
  EXPECT_TRUE(readIntelHex(file, hex, error)) << error.toStdString();
  return hex.image;
}

// The addresses of the boot-loader lines among the writes.
QList<int> lineAddresses(const QList<QByteArray>& writes) {
  QList<int> out;
  for (const QByteArray& w : writes)
    if (w.size() == 21 && w[0] == '!') out << (w[1] ? 0x8000 : 0) + uint8_t(w[2]) * 256 + uint8_t(w[3]);
  return out;
}

}  // namespace

TEST(IntelHex, ReadsDataAndAddressRecords) {
  const QByteArray file = record(0, 0x0000, QByteArray::fromHex("0102")) +  //
                          record(4, 0, QByteArray::fromHex("0000")) +       // upper 16 bits 0
                          record(0, 0x8010, pattern(0x8010)) +              //
                          record(2, 0, QByteArray::fromHex("1000")) +       // segment base 0x10000, no data after it
                          record(3, 0, QByteArray::fromHex("00000000")) +   // start addresses: ignored
                          record(5, 0, QByteArray::fromHex("00000000")) + "\r\n" + kEnd + "garbage after the end\n";
  HexImage hex;
  QString error;
  ASSERT_TRUE(readIntelHex(file, hex, error)) << error.toStdString();
  EXPECT_EQ(hex.image.size(), kImageSize);
  EXPECT_EQ(hex.image.left(3), QByteArray::fromHex("0102FF"));
  EXPECT_EQ(hex.image.mid(0x8010, 16), pattern(0x8010));
  EXPECT_EQ(hex.image.count(char(0xFF)), kImageSize - 18);
  EXPECT_EQ(hex.dataBytes, 18);

  // Lower-case digits, a segment base within the image, LF only.
  const QByteArray segmented = record(2, 0, QByteArray::fromHex("0800")).toLower().replace("\r", "") +
                               record(0, 0x0010, QByteArray::fromHex("AA")) + kEnd;
  ASSERT_TRUE(readIntelHex(segmented, hex, error)) << error.toStdString();
  EXPECT_EQ(uint8_t(hex.image[0x8010]), 0xAA);
}

TEST(IntelHex, RefusesAFileThatIsNotWhole) {
  QByteArray badSum = record(0, 0x100, pattern(0x100));
  badSum[badSum.size() - 3] = badSum[badSum.size() - 3] == '0' ? '1' : '0';
  struct Case {
    const char* what;
    QByteArray file;
    QString error;
  } cases[] = {
      {"bad check sum", record(0, 0, pattern(0)) + badSum + kEnd,
       "Die Firmware-Datei ist fehlerhaft:\rZeile 2: Prüfsumme falsch"},
      {"upper 16 bits 1", record(4, 0, QByteArray::fromHex("0001")) + record(0, 0, pattern(0)) + kEnd,
       "Die Firmware-Datei ist fehlerhaft:\rZeile 2: Daten oberhalb der Adresse FFFF"},
      {"data across FFFF", record(0, 0xFFF8, pattern(0xFFF8)) + kEnd,
       "Die Firmware-Datei ist fehlerhaft:\rZeile 1: Daten oberhalb der Adresse FFFF"},
      {"no end record", record(0, 0, pattern(0)), "Die Firmware-Datei ist unvollständig:\rder Endesatz fehlt!"},
      {"empty file", "", "Die Firmware-Datei ist unvollständig:\rder Endesatz fehlt!"},
      {"no colon", "\n" + record(0, 0, pattern(0)).mid(1) + kEnd,
       "Die Firmware-Datei ist fehlerhaft:\rZeile 2: kein Datensatz (\":\" fehlt)"},
      {"not hex", ":10000000ZZ" + QByteArray(32, '0') + "00\n" + kEnd,
       "Die Firmware-Datei ist fehlerhaft:\rZeile 1: ungültiges Zeichen"},
      {"short record", record(0, 0, pattern(0)).left(20) + "\n" + kEnd,
       "Die Firmware-Datei ist fehlerhaft:\rZeile 1: Satzlänge stimmt nicht"},
      {"count too high", ":0500000001FA\n" + kEnd, "Die Firmware-Datei ist fehlerhaft:\rZeile 1: Satzlänge stimmt nicht"},
      {"unknown type", record(6, 0, {}) + kEnd, "Die Firmware-Datei ist fehlerhaft:\rZeile 1: unbekannter Satztyp 06"},
      {"address record of 3 bytes", record(4, 0, QByteArray::fromHex("000000")) + kEnd,
       "Die Firmware-Datei ist fehlerhaft:\rZeile 1: Adresssatz fehlerhaft"},
  };
  for (const auto& c : cases) {
    HexImage hex;
    hex.dataBytes = -7;
    QString error;
    EXPECT_FALSE(readIntelHex(c.file, hex, error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(hex.dataBytes, -7) << c.what;  // nothing taken from a refused file
  }
}

TEST(FirmwareLines, AsTheBootLoaderTakesThem) {
  QByteArray image(kImageSize, char(0xFF));
  image.replace(0x8010, 16, QByteArray(16, 0));
  EXPECT_EQ(firmwareLine(image, 0x8010).toHex(), "21010010" + QByteArray(32, '0') + "11");
  image.replace(0x0000, 16, QByteArray(16, 0));
  EXPECT_EQ(uint8_t(firmwareLine(image, 0x0000).at(20)), 0);
  image.replace(0x8010, 16, QByteArray::fromHex("000102030405060708090A0B0C0D0E0F"));
  EXPECT_TRUE(firmwareLine(image, 0x8010).toHex().endsWith("0f89"));
  EXPECT_EQ(firmwareLine(image, 0xFFF0).left(4).toHex(), "21017ff0");
  EXPECT_TRUE(lineIsBlank(image, 0xFFF0));
  EXPECT_FALSE(lineIsBlank(image, 0x8010));

  struct Blocks {
    int bytes, blocks;
  } blocks[] = {{0, 1}, {8, 1}, {16, 1}, {24, 2}, {40, 2}, {56, 4}, {65536, 4096}};
  for (const auto& b : blocks) EXPECT_EQ(romBlocksFor(b.bytes), b.blocks) << b.bytes;
}

// ---- The download as job 5 ---------------------------------------------------------------------

class Firmware : public FamilyFixture<Mx1> {
 protected:
  void SetUp() override { use(MX1, std::make_shared<Mx1>()); }
  void load(const QByteArray& file) {
    HexImage hex;
    QString error;
    ASSERT_TRUE(readIntelHex(file, hex, error)) << error.toStdString();
    romImage() = hex.image;
    romBlocks = romBlocksFor(hex.dataBytes);
  }
  // Runs the download as job 5. True when it ended waiting for the user's "OK", false when it hid
  // the dialog (a cancel).
  bool runDownload() { return runJob(JobFirmware, SendFirm); }
  // Runs `action` once the firmware port has opened (the second open of COM2).
  void whenFirmwarePortOpens(std::function<void()> action) {
    std::function<void()> watch = [this, action, &watch = watch_] {
      if (link->line().opens >= 2) {
        action();
        return;
      }
      at(5, watch);
    };
    watch_ = watch;
    at(0, watch_);
  }
  int downloads() const { return link->line().writes.count("Download\r\r"); }
  std::function<void()> watch_;
};

TEST_F(Firmware, SendsEveryLineAndTheLoaderHoldsTheImage) {
  const QByteArray file = hexFile({0x0000, 0x1000, 0x8010, 0xFFF0});
  load(file);
  EXPECT_TRUE(runDownload());
  EXPECT_EQ(label(), "Übertragung der Firmware abgeschlossen!");
  EXPECT_EQ(station->image, imageOf(file));
  EXPECT_EQ(lineAddresses(link->line().writes), (QList<int>{0x0000, 0x1000, 0x8010, 0xFFF0}));
  EXPECT_EQ(downloads(), 1);  // "load..." came at once: none on the firmware port
  EXPECT_EQ(station->loaderEnds, 1);
  EXPECT_EQ(link->line().writes.mid(link->line().writes.size() - 3), (QList<QByteArray>{".", ".", "."}));
  // The firmware port: the base unit's line settings, no handshake, modem lines down.
  EXPECT_EQ(link->line().opens, 2);
  EXPECT_EQ(link->line().settings.baud, 9600);
  EXPECT_EQ(link->line().handshaking, 0);
  EXPECT_FALSE(link->line().rts);
  EXPECT_FALSE(link->line().dtr);
  EXPECT_FALSE(link->line().open);
  EXPECT_EQ(shown.lastPercent, 100);
  EXPECT_EQ(state().commCnt, 0);
  EXPECT_FALSE(velkor::exchange::comBreak());
}

TEST_F(Firmware, AnEmptyImageSendsNothing) {
  load(kEnd);
  EXPECT_TRUE(runDownload());
  EXPECT_EQ(label(), "Übertragung der Firmware abgeschlossen!");
  EXPECT_TRUE(lineAddresses(link->line().writes).isEmpty());
  EXPECT_EQ(station->loaderLines, 0);
}

TEST_F(Firmware, TheLoaderCanBeReachedOnTheFirmwarePort) {
  load(hexFile({0x0100}));
  station->setMode(Mx1::NoLoad);
  whenFirmwarePortOpens([this] { station->setMode(::sim::mode::Normal); });
  EXPECT_TRUE(runDownload());
  EXPECT_EQ(label(), "Übertragung der Firmware abgeschlossen!");
  // Twice on the base unit's link; on the firmware port the first try finds the loader still
  // asleep, the second wakes it, the third reads its answer.
  EXPECT_EQ(downloads(), 2 + 3);
  EXPECT_EQ(station->image.mid(0x100, 16), pattern(0x100));
}

TEST_F(Firmware, LoaderAnswers) {
  struct Case {
    QString mode;
    int restartAt;
    std::initializer_list<int> lines;
    QList<int> sent;
    QString label;
    bool complete;
  } cases[] = {
      {Mx1::EOnce, 0, {0x0000, 0x0010}, {0x0000, 0x0000, 0x0010}, "Übertragung der Firmware abgeschlossen!", true},
      {Mx1::BRestart, 0x9000, {0x8000, 0x8010, 0x9000, 0x9010},
       {0x8000, 0x8010, 0x9000, 0x8000, 0x8010, 0x9000, 0x9010}, "Übertragung der Firmware abgeschlossen!", true},
      {Mx1::BRestart, 0x1000, {0x0000, 0x1000, 0x8000}, {0x0000, 0x1000, 0x0000, 0x1000, 0x8000},
       "Übertragung der Firmware abgeschlossen!", true},
      // Nothing recognisable: the same line again, and after 20 such answers the end.
      {Mx1::SilentLoader, 0, {0x0000, 0x0010}, QList<int>(20, 0x0000),
       "Übertragungsfehler, Einspielen der Firmware nicht möglich!", false},
      {Mx1::GarbledLoader, 0, {0x0000, 0x0010}, QList<int>(20, 0x0000),
       "Übertragungsfehler, Einspielen der Firmware nicht möglich!", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode.toStdString());
    use(MX1, std::make_shared<Mx1>());
    station->setMode(c.mode);
    station->restartAt = c.restartAt;
    const QByteArray file = hexFile(c.lines);
    load(file);
    const int beepsBefore = beeps;
    EXPECT_TRUE(runDownload());
    EXPECT_EQ(label(), c.label);
    EXPECT_EQ(lineAddresses(link->line().writes), c.sent);
    EXPECT_EQ(station->image == imageOf(file), c.complete);
    EXPECT_EQ(beeps, beepsBefore + 1);
    EXPECT_EQ(station->loaderEnds, 1);  // the loader is told the end on every way out
    EXPECT_FALSE(link->line().open);
  }
}

TEST_F(Firmware, NoLoaderMeansNoAnswer) {
  load(hexFile({0x0000}));
  station->setMode(Mx1::NoLoad);
  EXPECT_TRUE(runDownload());
  EXPECT_EQ(label(), "Keine Antwort vom Basisgerät!");
  EXPECT_EQ(downloads(), 2 + 3);
  EXPECT_TRUE(lineAddresses(link->line().writes).isEmpty());
  EXPECT_FALSE(link->line().open);
  EXPECT_EQ(state().commCnt, 0);
}

TEST_F(Firmware, CancelHidesTheDialog) {
  // During the transfer: a silent loader keeps it busy.
  load(hexFile({0x0000, 0x0010}));
  station->setMode(Mx1::SilentLoader);
  whenFirmwarePortOpens([this] { cancelAt(2000); });
  EXPECT_FALSE(runDownload());  // hidden
  EXPECT_FALSE(velkor::exchange::comBreak());
  EXPECT_EQ(label(), "Übertragung der Firmware abgebrochen!");
  EXPECT_EQ(link->line().writes.mid(link->line().writes.size() - 3), (QList<QByteArray>{".", ".", "."}));
  EXPECT_FALSE(link->line().open);

  // While waiting for the base unit: the status stays, the link is released.
  use(MX1, std::make_shared<Mx1>());
  station->setMode(Mx1::NoLoad);
  cancelAt(500);
  EXPECT_FALSE(runDownload());  // hidden
  EXPECT_FALSE(velkor::exchange::comBreak());
  EXPECT_EQ(label(), "Warten auf Basisgerät ...");
  EXPECT_EQ(link->line().opens, 1);
  EXPECT_EQ(state().commCnt, 0);
}

TEST_F(Firmware, PortsThatCannotBeHad) {
  load(hexFile({0x0000}));
  // Another window holds the link: nothing is asked of the base unit.
  state().commCnt = 1;
  EXPECT_TRUE(runDownload());
  EXPECT_EQ(label(), "Die Schnittstelle wird von einem anderen Fenster benutzt.\r\n"
                     "Bitte erst alle Fahr- und Schaltfenster schließen!");
  EXPECT_TRUE(link->line().writes.isEmpty());
  EXPECT_EQ(state().commCnt, 1);
  state().commCnt = 0;

  // The base unit's port does not open.
  link->line().openFails = true;
  EXPECT_TRUE(runDownload());
  EXPECT_EQ(label(), "Kann Kommunikationsschnittstelle nicht öffnen (0)!");

  // The firmware port does not open once the base unit's link is closed.
  link->line().openFails = false;
  std::function<void()> failSecondOpen = [this, &failSecondOpen] {
    if (link->line().closes >= 1) {
      link->line().openFails = true;
      return;
    }
    at(5, failSecondOpen);
  };
  at(0, failSecondOpen);
  EXPECT_TRUE(runDownload());
  EXPECT_EQ(label(), "Kann Kommunikationsschnittstelle nicht öffnen (0)!");
  EXPECT_EQ(state().commCnt, 0);
  EXPECT_TRUE(lineAddresses(link->line().writes).isEmpty());
}

// Over a real pseudo-terminal, with the simulator program and real time.
TEST(FirmwareEndToEnd, TheSimulatorHoldsTheFilesImage) {
  resetState();
  exchange::clearCancel();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QProcess sim;
  const QString imagePath = dir.filePath("image.bin");
  sim.start(VELKOR_SIMSTATION, {"--station", "mx1text", "--image", imagePath});
  ASSERT_TRUE(sim.waitForStarted(60'000));
  ASSERT_TRUE(sim.waitForReadyRead(60'000));
  const QString tty = QString::fromLocal8Bit(sim.readLine()).trimmed();
  modInclude::iniFile = dir.filePath("VELKOR.INI");
  ASSERT_TRUE(ini::writeString(modInclude::iniFile, "Ports", "COM2", tty));
  auto& s = state();
  s.comType = MX1;
  s.comPort = 2;
  s.comTimeout = 3;
  ShownLog shown;

  QByteArray file;
  for (int a = 0x4000; a < 0x4200; a += 16) file += record(0, a, pattern(a));
  for (int a = 0xC000; a < 0xC100; a += 16) file += record(0, a, pattern(a));
  file += kEnd;
  HexImage hex;
  QString error;
  ASSERT_TRUE(readIntelHex(file, hex, error));
  romImage() = hex.image;
  romBlocks = romBlocksFor(hex.dataBytes);

  QObject jobOwner;
  stationtest::runJob(jobOwner, JobFirmware, SendFirm);
  EXPECT_EQ(shown.statusText, "Übertragung der Firmware abgeschlossen!");
  EXPECT_EQ(shown.captionText, "OK");

  stationtest::stopSimStation(sim);
  QFile got(imagePath);
  ASSERT_TRUE(got.open(QIODevice::ReadOnly));
  EXPECT_TRUE(got.readAll() == hex.image);
}
