// One station link, many windows, tried as people use them: the whole program against the
// simulator program on a pseudo-terminal, real time, real clicks and keys, sibling requests from
// the command-line client. A cab closed while it still opens; the decoder window's read and the
// options dialog's test started while a cab waits; a cab's message while another cab's command
// goes out byte by byte; a sibling request during a firmware download; new cabs beneath the
// refusal message; a flood of requests; the Zimo binary receive's long wait and the settings.
#include "test_recordform_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/Launcher.h"
#include "app/ProgramWindows.h"
#include "app/dlgOptions.h"
#include "cab/frmCab.h"
#include "decoder/frmDecoder.h"
#include "platform/ini.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "platform/winmsg.h"
#include "state/MainState.h"
#include "station/Exchange.h"
#include "station/dlg_comm.h"
#include "station/firmware.h"
#include "tests/station/IntelHexRecord.h"
#include "tests/app/ProgramWithStation.h"
#include "tests/support/RealBoxes.h"

using velkor::state;
namespace exchange = velkor::exchange;

namespace {

template <class W>
W* shown() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = qobject_cast<W*>(w); t && t->isVisible()) return t;
  return nullptr;
}

frmCab* cabOf(int address) {
  for (int i = 1; i <= modInclude::cabCount; ++i)
    if (auto* c = qobject_cast<frmCab*>(modInclude::cabForms[size_t(i)].data()); c && c->dc_adr->text().toInt() == address)
      return c;
  return nullptr;
}

int openCabs() {
  int n = 0;
  for (int i = 1; i <= velkor::kCabSlots; ++i) n += modInclude::cabForms[size_t(i)] != nullptr;
  return n;
}

bool allCabsQueried() {
  for (int i = 1; i <= velkor::kCabSlots; ++i) {
    auto* c = qobject_cast<frmCab*>(modInclude::cabForms[size_t(i)].data());
    if (!c || !c->queried()) return false;
  }
  return true;
}

qsizetype openDescriptors() {
  return QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}

}  // namespace

class ConcurrentWindows : public ProgramWithStation {
 protected:
  void SetUp() override {
    ProgramWithStation::SetUp();
    since.start();
    // A user who reads each message for a moment before pressing its first button; the box's
    // own loop runs meanwhile, as a real box's does.
    msgbox::setResponder([this](const msgbox::Message& m) {
      shownTexts << m.text;
      shownAt << since.elapsed();
      mostBoxesUp = std::max(mostBoxesUp, ++boxesUp);
      QEventLoop reading;
      QTimer::singleShot(readMs, &reading, &QEventLoop::quit);
      reading.exec();
      if (afterReading) afterReading(m);
      --boxesUp;
      return msgbox::defaultAnswer(m.buttons);
    });
  }
  void TearDown() override {
    watchdog.stop();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<frmCab*>(w)) w->close();
    pump::waitFor([] { return !exchange::busy() && exchange::queued() == 0; }, 15000);
    ProgramWithStation::TearDown();
  }

  // The simulator for `station` behind COM3 and the program's settings for it, before start-up.
  void station(const char* simName, const char* baseUnit, int timeout, const QStringList& extra = {}) {
    ASSERT_NO_FATAL_FAILURE(stationtest::startSimStation(sim, simDir, simName, 3, extra));
    ASSERT_NO_FATAL_FAILURE(stationtest::settingsForProgram(folder.path, baseUnit, 3, timeout));
  }
  // A command to the simulator on its input; true once it confirmed it.
  bool command(const QString& line) {
    sim.write((line + "\n").toUtf8());
    return pump::waitFor([&] { return simLines().contains("ok " + line); }, 5000);
  }
  QStringList badFrames() {
    QStringList bad;
    for (const QString& l : simLines())
      if (l.startsWith("bad-frame")) bad << l;
    return bad;
  }
  // The sibling program's request for a cab, as it sends it (answered on its own time).
  void siblingRequest(int address) { requests.send(address); }
  // Sibling requests for each address first..last, several connections at a time, from the
  // command-line client; answers() collects what it has been told.
  QProcess* burst(int first, int last) { return requests.send(QStringLiteral("%1..%2").arg(first).arg(last)); }
  static QMap<int, QString>& answers(QProcess* p, QMap<int, QString>& seen) {
    while (p->canReadLine()) {
      const QList<QByteArray> f = p->readLine().trimmed().split(' ');
      if (f.size() == 2) seen[f[0].toInt()] = QString::fromLatin1(f[1]);
    }
    return seen;
  }
  // The frames the simulator has taken whole so far.
  int goodFrames() {
    auto reports = [&] {
      QStringList r;
      for (const QString& l : simLines())
        if (l.startsWith("frames ")) r << l;
      return r;
    };
    const qsizetype before = reports().size();
    sim.write("stats\n");
    if (!pump::waitFor([&] { return reports().size() > before; }, 5000)) return -1;
    return reports().last().split(' ').value(1).toInt();
  }
  // Runs `act` once `ready` holds (looked at every 20 ms), from the event loop.
  void when(std::function<bool()> ready, std::function<void()> act) {
    auto* t = new QTimer(win.get());
    QObject::connect(t, &QTimer::timeout, [t, ready, act] {
      if (!ready()) return;
      t->stop();
      t->deleteLater();
      act();
    });
    t->start(20);
  }
  // Ends every modal loop once `ms` have passed, so that a hang fails the test instead of holding it.
  void hangsAfter(int ms) {
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [this] {
      hung = true;
      state().comBreak = true;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->hide();
    });
    watchdog.start(ms);
  }
  // A menu command chosen with the mouse, as a user does: the menu bar's title, then the item.
  void choose(main_win& w, QMenu* menu, QAction* item) {
    QMenuBar* bar = w.menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    when([menu] { return menu->isVisible(); },
         [menu, item] { QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center()); });
  }
  bool cleanLink() {
    return exchange::breaches().isEmpty() && exchange::unguardedWaits() == 0;
  }

  QObject alive;  // the script's timers end with the test
  QElapsedTimer since;
  int readMs = 300;
  QStringList shownTexts;
  QList<qint64> shownAt;
  int boxesUp = 0, mostBoxesUp = 0;
  std::function<void(const msgbox::Message&)> afterReading;
  QTimer watchdog;
  bool hung = false;
};

// Closed while its opening still waits for a silent Zimo binary station: the opening ends at once,
// gives its share of the link back and never touches the closed window.
TEST_F(ConcurrentWindows, ACabClosedWhileItStillOpensLeavesAtOnceAndGivesTheLinkBack) {
  ASSERT_NO_FATAL_FAILURE(station("mx1bin", "MX1BIN", 10, {"--mode", "silent"}));
  main_win& w = startWith({{{"DC_ADR", 3}, {"ST_SNAME", "Lok"}}});
  // The opening runs from the event loop; what the user does meanwhile comes from timers.
  QPointer<frmCab> cab;
  bool closed = false, waitingWhenClosed = false;
  int cabsWhenClosed = 0;
  QElapsedTimer sinceClose;
  QTimer::singleShot(500, &alive, [&] { QTest::mouseClick(w.butDrive, Qt::LeftButton); });  // brings it forward
  QTimer::singleShot(1000, &alive, [&] {
    cab = cabOf(3);
    waitingWhenClosed = exchange::busy();
    cabsWhenClosed = openCabs();
    sinceClose.start();
    if (cab) cab->close();
    closed = true;
  });
  QTest::mouseClick(w.butDrive, Qt::LeftButton);
  EXPECT_TRUE(pump::waitFor([&] { return closed && !exchange::busy() && exchange::queued() == 0; }, 20'000));
  EXPECT_TRUE(waitingWhenClosed);
  EXPECT_EQ(cabsWhenClosed, 1);
  EXPECT_LT(sinceClose.elapsed(), 10'000);  // within the station's time-out, not after all its 30 s receives
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(cab.isNull());
  EXPECT_EQ(state().commCnt, 0);
  EXPECT_FALSE(serial::Comm1().PortOpen());
  EXPECT_TRUE(shownTexts.isEmpty()) << shownTexts.join('|').toStdString();
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
}

// The decoder window opened and its read started while a cab's drive command waits for an
// Intellibox that has stopped answering: the read runs once the command's wait is over.
TEST_F(ConcurrentWindows, TheDecoderWindowsReadAskedForDuringACabsWaitRunsAfterIt) {
  ASSERT_NO_FATAL_FAILURE(station("ibx", "IBX", 3, {"--cv", "1=3", "--cv", "29=6", "--cv", "3=9", "--cv", "8=0"}));
  main_win& w = startWith({{{"DC_ADR", 3}, {"ST_SNAME", "Lok"}}});
  QTest::mouseClick(w.butDrive, Qt::LeftButton);
  ASSERT_TRUE(pump::waitFor([] { return cabOf(3) && cabOf(3)->queried() && !exchange::busy(); }, 5000));
  frmCab* cab = cabOf(3);
  ASSERT_TRUE(command("mode silent"));
  hangsAfter(40'000);
  QString readValue;
  bool decoderClosed = false;
  // Meanwhile: the station answers again, the user clicks Prog, then reads in the decoder window.
  QTimer::singleShot(200, &alive, [&] {
    sim.write("mode normal\n");
    QTest::mouseClick(w.butProg, Qt::LeftButton);
  });
  when([] { return shown<frmDecoder>() != nullptr; }, [&] {
    frmDecoder* d = shown<frmDecoder>();
    d->chkRd_3->setChecked(true);
    QTest::mouseClick(d->cmdDcRead, Qt::LeftButton);
    readValue = d->txtDcComAccTime->text();
    QTest::mouseClick(d->cmdCancel, Qt::LeftButton);
    decoderClosed = true;
  });
  cab->vsbSpeed->setFocus();
  QTest::keyClick(cab->vsbSpeed, Qt::Key_Plus, Qt::KeypadModifier);  // the direction: a drive command
  EXPECT_TRUE(pump::waitFor([&] { return decoderClosed; }, 30'000));
  EXPECT_FALSE(hung);
  EXPECT_EQ(readValue, "9");
  EXPECT_FALSE(velkor::dlgComm().isVisible());
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
  EXPECT_TRUE(badFrames().isEmpty()) << badFrames().join('\n').toStdString();
}

// The options dialog is open; a sibling request opens a cab whose opening waits for a silent
// station; "Kommunikation testen" clicked meanwhile tests once the opening is over.
TEST_F(ConcurrentWindows, TheOptionsTestAskedForWhileACabStillOpensRunsAfterIt) {
  ASSERT_NO_FATAL_FAILURE(station("ibx", "IBX", 1, {"--mode", "silent"}));
  main_win& w = startWith({{{"DC_ADR", 3}, {"ST_SNAME", "Lok"}}});
  hangsAfter(40'000);
  QString testResult;
  bool optionsClosed = false;
  QTimer::singleShot(0, &alive, [&] { w.mnuParaOptions->trigger(); });
  when([] { return shown<dlgOptions>() != nullptr; }, [&] {
    siblingRequest(7);
    when([] { return cabOf(7) && exchange::busy(); }, [&] {
      dlgOptions* o = shown<dlgOptions>();
      QTest::mouseClick(o->Command1, Qt::LeftButton);
      when([] { return velkor::dlgComm().isVisible() && velkor::dlgComm().cmdCancel->text() == "OK"; }, [&] {
        testResult = velkor::dlgComm().lblCommStatus->text();
        QTest::mouseClick(velkor::dlgComm().cmdCancel, Qt::LeftButton);
        when([] { return !velkor::dlgComm().isVisible(); }, [&] {
          QTest::mouseClick(shown<dlgOptions>()->cmdCancel, Qt::LeftButton);
          optionsClosed = true;
        });
      });
    });
  });
  EXPECT_TRUE(pump::waitFor([&] { return optionsClosed; }, 30'000));
  EXPECT_FALSE(hung);
  EXPECT_EQ(testResult, "Keine Antwort vom Basisgerät!");
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
}

// Four sibling requests to a silent Intellibox: the cabs' "no data" message waits until no
// command is going out, so every query reaches the station whole. (The second cab's message is
// a box of its own, or the first one's when it came while that one still waited or showed.)
TEST_F(ConcurrentWindows, ACabsMessageNeverCutsIntoAnotherCabsCommand) {
  ASSERT_NO_FATAL_FAILURE(station("ibx", "IBX", 1, {"--mode", "silent"}));
  startWith({{{"DC_ADR", 50}, {"ST_SNAME", "A"}}, {{"DC_ADR", 51}, {"ST_SNAME", "B"}}});
  readMs = 2500;  // longer than a pause inside any frame may be
  for (int a : {50, 50, 51, 50}) {
    siblingRequest(a);
    pump::delay(150);
  }
  auto bothAsked = [] { return cabOf(50) && cabOf(50)->queried() && cabOf(51) && cabOf(51)->queried(); };
  EXPECT_TRUE(pump::waitFor([&] { return bothAsked() && !shownTexts.isEmpty() && boxesUp == 0 && !exchange::busy() && exchange::queued() == 0; }, 40'000));
  EXPECT_EQ(shownTexts.count("Keine Daten von Digitalzentrale erhalten"), shownTexts.size());
  EXPECT_LE(shownTexts.size(), 2);
  EXPECT_EQ(mostBoxesUp, 1);
  EXPECT_EQ(openCabs(), 2);
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
  ASSERT_TRUE(command("stats"));
  EXPECT_TRUE(badFrames().isEmpty()) << badFrames().join('\n').toStdString();
}

// A sibling request during an MX1 firmware download: the download goes on to its end; the cab
// opens afterwards.
TEST_F(ConcurrentWindows, ASiblingRequestDuringAFirmwareDownloadWaitsForItsEnd) {
  ASSERT_NO_FATAL_FAILURE(station("mx1text", "MX1", 2));
  QByteArray file;
  for (int a = 0x4000; a < 0x5000; a += 16) file += hextest::record(0, a, QByteArray(16, char(a >> 4)));
  file += hextest::record(1, 0, {});
  const QString hex = simDir.filePath("Mx1_2k.hex");
  ProgramFolder::write(hex, file);
  main_win::setFileDialog([hex](QWidget*, const main_win::FileDialogRequest&) { return hex; });
  main_win& w = startWith({{{"DC_ADR", 3}, {"ST_SNAME", "Lok"}}});
  readMs = 2500;
  hangsAfter(60'000);
  qint64 downloadEnded = -1;
  QTimer::singleShot(0, &alive, [&] { w.mnuParaFirmware->trigger(); });
  when([] { return velkor::dlgComm().isVisible() && velkor::dlgComm().panProgress->isVisible(); }, [&] {
    siblingRequest(3);
    when([] { return velkor::dlgComm().cmdCancel->text() == "OK"; }, [&] {
      downloadEnded = since.elapsed();
      QTest::mouseClick(velkor::dlgComm().cmdCancel, Qt::LeftButton);
    });
  });
  EXPECT_TRUE(pump::waitFor([&] { return downloadEnded >= 0 && cabOf(3) && cabOf(3)->queried() && !exchange::busy(); }, 50'000));
  EXPECT_FALSE(hung);
  EXPECT_EQ(velkor::dlgComm().lblCommStatus->text(), "Übertragung der Firmware abgeschlossen!");
  // No message held the download up: none came before its end but the question that started it.
  for (int i = 0; i < shownTexts.size(); ++i)
    if (!shownTexts[i].startsWith("Firmware-Datei")) EXPECT_GT(shownAt[i], downloadEnded) << shownTexts[i].toStdString();
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
}

// With four cabs open, thirty sibling requests: twenty-eight cabs open, and while the refusal is
// shown each of them has asked the station for its locomotive.
TEST_F(ConcurrentWindows, NewCabsAskTheStationWhileTheRefusalIsShown) {
  ASSERT_NO_FATAL_FAILURE(station("ibx", "IBX", 2, {"--reply-ms", "5"}));
  main_win& w = startWithNumbered(4);
  for (int a = 1; a <= 4; ++a) {
    QTest::mouseClick(w.butDrive, Qt::LeftButton);
    w.Data1->moveNext();
  }
  ASSERT_TRUE(pump::waitFor([] { return openCabs() == 4 && !exchange::busy() && exchange::queued() == 0; }, 10'000));
  readMs = 1500;
  QList<int> queriedWhileShown;
  afterReading = [&](const msgbox::Message& m) {
    if (m.text != velkor::kTextNoMoreCabs) return;
    int n = 0;
    for (int a = 10; a < 40; ++a) n += cabOf(a) && cabOf(a)->queried();
    queriedWhileShown << n;
  };
  for (int a = 10; a < 40; ++a) siblingRequest(a);
  EXPECT_TRUE(pump::waitFor([&] { return !queriedWhileShown.isEmpty() && !exchange::busy() && exchange::queued() == 0; }, 60'000));
  EXPECT_EQ(openCabs(), 32);
  ASSERT_FALSE(queriedWhileShown.isEmpty());
  EXPECT_EQ(queriedWhileShown.first(), 28);
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
}

// Sibling requests by the thousand, sixteen connections at a time, in two bursts: thirty-two cabs
// open and every request is answered (-1) as it comes. The refusal comes up once per burst, the
// user reading it until the burst is over; the refusals meanwhile are counted, and so is the
// Drive click on the main window's record. No box opens inside another, the program's
// descriptors stay below the cap of the channel's connections, and a cab's key reaches the
// station while the refusal is read.
TEST_F(ConcurrentWindows, AFloodOfRequestsIsAnsweredWithOneRefusalPerBurst) {
  ASSERT_NO_FATAL_FAILURE(station("ibx", "IBX", 2, {"--reply-ms", "5"}));
  main_win& w = startWith({{{"DC_ADR", 9000}, {"ST_SNAME", "Lok"}}});
  constexpr int kFirst = 3000, kSecond = 1000;
  const qsizetype baseline = openDescriptors();
  qsizetype peak = 0;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, openDescriptors() - baseline); });
  sampler.start(2);

  QMap<int, QString> seen;
  QProcess* current = nullptr;
  int expected = 0;
  int framesBefore = -1, framesAfter = -1, unshownBeforeClick = -1, unshownAfterClick = -1;
  QList<int> answeredWhileShown;
  bool readInBurst = false;
  afterReading = [&](const msgbox::Message& m) {
    if (m.text != velkor::kTextNoMoreCabs || readInBurst) return;
    readInBurst = true;
    readMs = 0;  // a box more in this burst (a fault) is counted below, not read for long
    if (framesBefore < 0) {
      // While the first refusal is read: the cabs finish opening, then a key in one of them.
      EXPECT_TRUE(pump::waitFor([] { return allCabsQueried() && !exchange::busy() && exchange::queued() == 0; }, 30'000));
      framesBefore = goodFrames();
      frmCab* cab = qobject_cast<frmCab*>(modInclude::cabForms[1].data());
      EXPECT_NE(cab, nullptr);
      if (cab) {
        cab->vsbSpeed->setFocus();
        QTest::keyClick(cab->vsbSpeed, Qt::Key_Plus, Qt::KeypadModifier);  // the direction: a drive command
      }
      pump::waitFor([&] { return (framesAfter = goodFrames()) > framesBefore || framesAfter < 0; }, 10'000);
      unshownBeforeClick = w.cabRefusalsUnshown();
      QTest::mouseClick(w.butDrive, Qt::LeftButton);
      unshownAfterClick = w.cabRefusalsUnshown();
    }
    // Read until every request of the burst has its answer: none waits for the OK.
    pump::waitFor([&] { return answers(current, seen).size() >= expected; }, 60'000);
    answeredWhileShown << int(seen.size());
  };

  for (const auto& [first, n] : {std::pair{1, kFirst}, std::pair{kFirst + 1, kSecond}}) {
    SCOPED_TRACE(first);
    seen.clear();
    expected = n;
    readInBurst = false;
    readMs = 300;
    const int boxesBefore = int(shownTexts.count(velkor::kTextNoMoreCabs));
    const int unshownBefore = w.cabRefusalsUnshown();
    current = burst(first, first + n - 1);
    EXPECT_TRUE(current->waitForStarted(10'000));
    EXPECT_TRUE(pump::waitFor([&] { return current->state() == QProcess::NotRunning; }, 90'000));
    answers(current, seen);
    EXPECT_EQ(current->exitCode(), 0);
    EXPECT_EQ(seen.size(), n);
    EXPECT_EQ(seen.keys(QStringLiteral("-1")).size(), n) << "every request answered -1";
    EXPECT_EQ(shownTexts.count(velkor::kTextNoMoreCabs), boxesBefore + 1);
    const int newCabs = first == 1 ? velkor::kCabSlots : 0;
    const int click = first == 1 ? 1 : 0;
    EXPECT_EQ(w.cabRefusalsUnshown() - unshownBefore, n - newCabs - 1 + click);
  }
  sampler.stop();
  EXPECT_EQ(openCabs(), velkor::kCabSlots);
  EXPECT_EQ(answeredWhileShown, QList<int>({kFirst, kSecond}));
  EXPECT_GT(framesAfter, framesBefore);
  EXPECT_GE(framesBefore, 0);
  EXPECT_EQ(unshownAfterClick, unshownBeforeClick + 1);
  EXPECT_EQ(mostBoxesUp, 1);
  EXPECT_LE(peak, qsizetype(winmsg::Channel::kMaxConnections));
  EXPECT_EQ(shownTexts.size(), 2) << shownTexts.join('|').toStdString();
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
}

// The Zimo binary receive waits 30 s for a frame's head, longer than the setting; the setting
// stays what the user chose, and the options dialog opened right after shows and keeps it.
TEST_F(ConcurrentWindows, TheLongZimoBinaryWaitLeavesTheTimeOutSettingAlone) {
  ASSERT_NO_FATAL_FAILURE(station("mx1bin", "MX1BIN", 2, {"--mode", "silent"}));
  main_win& w = startWith({{{"DC_ADR", 3}, {"ST_SNAME", "Lok"}}});
  // While the cab's opening waits: the setting looked at every half second for four seconds, then
  // the options chosen from the menu (they open once the wait is over), then the cab closed.
  QList<int> seen;
  bool waitingAfterFour = false, saved = false;
  QTimer sample;
  QObject::connect(&sample, &QTimer::timeout, [&] {
    seen << state().comTimeout;
    if (seen.size() < 8) return;
    sample.stop();
    waitingAfterFour = exchange::busy();  // past the setting's 2 (+1) s: the receive's own 30 s
    choose(w, w.mnuPara, w.mnuParaOptions);
    QTimer::singleShot(300, &alive, [] {
      if (frmCab* c = cabOf(3)) c->close();
    });
  });
  sample.start(500);
  when([] { return shown<dlgOptions>() != nullptr; }, [&] {
    dlgOptions* o = shown<dlgOptions>();
    EXPECT_EQ(o->txtComTimeout->text(), "2");
    o->txtComTimeout->selectAll();
    QTest::keyClicks(o->txtComTimeout, "7");
    QTest::mouseClick(o->cmdOK, Qt::LeftButton);
    saved = true;
  });
  QTest::mouseClick(w.butDrive, Qt::LeftButton);
  EXPECT_TRUE(pump::waitFor([&] { return saved && !exchange::busy(); }, 20'000));
  EXPECT_EQ(seen, QList<int>(8, 2));
  EXPECT_TRUE(waitingAfterFour);
  EXPECT_EQ(state().comTimeout, 7);
  EXPECT_EQ(ini::getString(folder.iniFile(), "VELKOR", "Timeout", ""), "7");
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
}

// Sibling requests while no usable answer comes from the station (an Intellibox that answers
// every request with noise): the cabs open, and the user, reading each real box until every
// cab has opened, meets one "Keine Daten von Digitalzentrale erhalten" (and, past thirty-two
// cabs, one refusal) however many cabs came with the burst.
struct Burst {
  const char* addresses;
  int cabs, refusals;
};
void PrintTo(const Burst& b, std::ostream* os) { *os << b.addresses; }

class OpeningMessages : public ProgramWithStation, public ::testing::WithParamInterface<Burst> {
 protected:
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<frmCab*>(w)) w->close();
    pump::waitFor([] { return !exchange::busy() && exchange::queued() == 0; }, 15000);
    ProgramWithStation::TearDown();
  }
};

TEST_P(OpeningMessages, ABurstOfCabsWithoutDataBringsOneBox) {
  const Burst& b = GetParam();
  ASSERT_NO_FATAL_FAILURE(stationtest::startSimStation(sim, simDir, "ibx", 3, {"--mode", "garbage"}));
  ASSERT_NO_FATAL_FAILURE(stationtest::settingsForProgram(folder.path, "IBX", 3, 1));
  startWith({{{"DC_ADR", 9000}, {"ST_SNAME", "Lok"}}});
  QProcess* client = requests.send(QString::fromLatin1(b.addresses));
  // The burst is over: every request answered, every cab it opened has asked the station.
  auto over = [&] {
    if (client->state() != QProcess::NotRunning || exchange::busy() || openCabs() != b.cabs) return false;
    for (int i = 1; i <= velkor::kCabSlots; ++i)
      if (auto* c = qobject_cast<frmCab*>(modInclude::cabForms[size_t(i)].data()); c && !c->queried()) return false;
    return true;
  };
  RealBoxes boxes(over);
  EXPECT_TRUE(pump::waitFor([&] { return over() && exchange::queued() == 0 && !QApplication::activeModalWidget(); }, 60'000));
  EXPECT_EQ(openCabs(), b.cabs);
  EXPECT_EQ(boxes.count("Keine Daten von Digitalzentrale erhalten"), 1) << boxes.texts().join('|').toStdString();
  EXPECT_EQ(boxes.count(velkor::kTextNoMoreCabs), b.refusals);
  EXPECT_EQ(boxes.seen.size(), 1 + b.refusals) << boxes.texts().join('|').toStdString();
  EXPECT_EQ(boxes.mostUp, 1);
  EXPECT_TRUE(exchange::breaches().isEmpty()) << exchange::breaches().join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Requests, OpeningMessages,
                         ::testing::Values(Burst{"10", 1, 0}, Burst{"10..69", velkor::kCabSlots, 1}),
                         [](const auto& info) { return std::to_string(info.param.cabs); });
