// One station link, many windows, tried as people use them: the whole program against the
// simulator program on a pseudo-terminal, real time, clicks and keys given to the windows as the
// window system gives them, real message boxes answered through their window, sibling requests
// from the command-line client. A cab closed while it still opens; the decoder window's read and the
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
#include <QMessageBox>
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
#include "station/LinkUsers.h"
#include "comm/dlg_comm.h"
#include "station/firmware.h"
#include "tests/station/IntelHexRecord.h"
#include "tests/app/ProgramWithStation.h"
#include "tests/support/UserInput.h"

using velkor::state;
namespace exchange = velkor::exchange;

namespace {

template <class W>
W* shown() {
  return shownWindows<W>().value(0);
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

// Calls `shown` for each window as it is shown.
class ShowWatch : public QObject {
 public:
  explicit ShowWatch(std::function<void(QWidget*)> shown) : shown_(std::move(shown)) { qApp->installEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow()) shown_(static_cast<QWidget*>(o));
    return false;
  }

 private:
  std::function<void(QWidget*)> shown_;
};

qsizetype openDescriptors() {
  return QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}

}  // namespace

class ConcurrentWindows : public ProgramWithStation {
 protected:
  void SetUp() override {
    ProgramWithStation::SetUp();
    since.start();
    // Real boxes, each read for a moment by the user before its first button is pressed.
    msgbox::setResponder({});
    boxes = std::make_unique<user::BoxReader>(readMs);
  }
  void TearDown() override {
    watchdog.stop();
    // A request that came late still brings its box: answered while the reader is there.
    requests.finish(15000);
    boxes.reset();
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
      velkor::exchange::requestCancel();
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->hide();
    });
    watchdog.start(ms);
  }
  // A menu command chosen with the mouse, as a user does: the menu bar's title, then the item.
  void choose(main_win& w, QMenu* menu, QAction* item) { user::choose(w.menuBar(), menu, item); }
  bool cleanLink() {
    return exchange::breaches().isEmpty() && exchange::unguardedWaits() == 0;
  }

  QObject alive;  // the script's timers end with the test
  QElapsedTimer since;
  int readMs = 300;
  std::unique_ptr<user::BoxReader> boxes;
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
  QTimer::singleShot(500, &alive, [&] { user::click(w.butDrive); });  // brings it forward
  QTimer::singleShot(1000, &alive, [&] {
    cab = cabOf(3);
    waitingWhenClosed = exchange::busy();
    cabsWhenClosed = openCabs();
    sinceClose.start();
    if (cab) user::closeWindow(cab);
    closed = true;
  });
  user::click(w.butDrive);
  EXPECT_TRUE(pump::waitFor([&] { return closed && !exchange::busy() && exchange::queued() == 0; }, 20'000));
  EXPECT_TRUE(waitingWhenClosed);
  EXPECT_EQ(cabsWhenClosed, 1);
  EXPECT_LT(sinceClose.elapsed(), 10'000);  // within the station's time-out, not after all its 30 s receives
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(cab.isNull());
  EXPECT_EQ(state().commCnt, 0);
  EXPECT_FALSE(serial::Comm1().PortOpen());
  EXPECT_TRUE(boxes->texts().isEmpty()) << boxes->texts().join('|').toStdString();
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
}

// The decoder window opened and its read started while a cab's drive command waits for an
// Intellibox that has stopped answering: the read runs once the command's wait is over.
TEST_F(ConcurrentWindows, TheDecoderWindowsReadAskedForDuringACabsWaitRunsAfterIt) {
  ASSERT_NO_FATAL_FAILURE(station("ibx", "IBX", 3, {"--cv", "1=3", "--cv", "29=6", "--cv", "3=9", "--cv", "8=0"}));
  main_win& w = startWith({{{"DC_ADR", 3}, {"ST_SNAME", "Lok"}}});
  user::click(w.butDrive);
  ASSERT_TRUE(pump::waitFor([] { return cabOf(3) && cabOf(3)->queried() && !exchange::busy(); }, 5000));
  frmCab* cab = cabOf(3);
  ASSERT_TRUE(command("mode silent"));
  hangsAfter(40'000);
  QString readValue;
  bool decoderClosed = false;
  // Meanwhile: the station answers again, the user clicks Prog, then reads in the decoder window.
  QTimer::singleShot(200, &alive, [&] {
    sim.write("mode normal\n");
    user::click(w.butProg);
  });
  when([] { return shown<frmDecoder>() != nullptr; }, [&] {
    frmDecoder* d = shown<frmDecoder>();
    user::click(d->chkRd_3, QPoint(6, d->chkRd_3->height() / 2));  // on its box
    user::click(d->cmdDcRead);
    // Once the read has run (the clicks may wait behind the cab's command first).
    when([] { return !velkor::dlgComm().isVisible() && exchange::queued() == 0 && !exchange::busy(); }, [&] {
      frmDecoder* d = shown<frmDecoder>();
      readValue = d->txtDcComAccTime->text();
      user::click(d->cmdCancel);
      decoderClosed = true;
    });
  });
  user::keyTo(cab->vsbSpeed, Qt::Key_Plus, Qt::KeypadModifier);  // the direction: a drive command
  EXPECT_TRUE(pump::waitFor([&] { return decoderClosed; }, 30'000));
  EXPECT_FALSE(hung);
  EXPECT_EQ(readValue, "9");
  EXPECT_FALSE(velkor::dlgComm().isVisible());
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
  EXPECT_TRUE(badFrames().isEmpty()) << badFrames().join('\n').toStdString();
}

// The options dialog is open; a sibling request opens a cab whose opening waits for a silent
// station; "Kommunikation testen" clicked meanwhile is refused once the cab is open, naming it:
// no test runs under a window that holds the link.
TEST_F(ConcurrentWindows, TheOptionsTestAskedForWhileACabStillOpensIsRefusedOnceItHasOpened) {
  ASSERT_NO_FATAL_FAILURE(station("ibx", "IBX", 1, {"--mode", "silent"}));
  main_win& w = startWith({{{"DC_ADR", 3}, {"ST_SNAME", "Lok"}}});
  hangsAfter(40'000);
  QString cabTitle;
  bool optionsClosed = false, testShown = false;
  QTimer looks;
  QObject::connect(&looks, &QTimer::timeout, [&] { testShown = testShown || velkor::dlgComm().isVisible(); });
  looks.start(10);
  const auto refusals = [this] {
    QStringList r;
    for (const QString& t : boxes->texts())
      if (t.startsWith("Die Schnittstelle")) r << t;
    return r;
  };
  choose(w, w.mnuPara, w.mnuParaOptions);
  when([] { return shown<dlgOptions>() != nullptr; }, [&] {
    siblingRequest(7);
    when([] { return cabOf(7) && exchange::busy(); }, [&] {
      dlgOptions* o = shown<dlgOptions>();
      user::click(o->Command1);
      when([&] { return !refusals().isEmpty() && !qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }, [&] {
        if (frmCab* c = cabOf(7)) cabTitle = c->windowTitle();
        user::click(shown<dlgOptions>()->cmdCancel);
        optionsClosed = true;
      });
    });
  });
  EXPECT_TRUE(pump::waitFor([&] { return optionsClosed; }, 30'000));
  EXPECT_FALSE(hung);
  EXPECT_FALSE(testShown);
  EXPECT_FALSE(cabTitle.isEmpty());
  EXPECT_EQ(refusals(), QStringList{msgbox::displayText(velkor::linkHeldText("\r", {cabTitle}))});
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
}

// Cab 3 open on the MX1: the options dialog tries and chooses the Intellibox. Both are refused,
// naming the cab; nothing goes to the station, the settings stay, the cab's next key goes out as
// the MX1's command.
TEST_F(ConcurrentWindows, AnotherStationIsNeitherTriedNorChosenUnderAnOpenCab) {
  ASSERT_NO_FATAL_FAILURE(station("mx1text", "MX1", 2));
  main_win& w = startWith({{{"DC_ADR", 3}, {"ST_SNAME", "Lok"}}});
  user::click(w.butDrive);
  ASSERT_TRUE(pump::waitFor([] { return cabOf(3) && cabOf(3)->queried() && !exchange::busy(); }, 10'000));
  const int framesBefore = goodFrames();
  ASSERT_GT(framesBefore, 0);
  hangsAfter(40'000);
  QStringList testShown;
  QTimer closer;  // a progress dialog with a result is closed
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (velkor::dlgComm().isVisible() && velkor::dlgComm().cmdCancel->text() == "OK") {
      testShown << velkor::dlgComm().lblCommStatus->text();
      user::click(velkor::dlgComm().cmdCancel);
    }
  });
  closer.start(50);
  int framesAfterTest = -1;
  bool optionsStayed = false, done = false;
  choose(w, w.mnuPara, w.mnuParaOptions);
  when([] { return shown<dlgOptions>() != nullptr; }, [&] {
    dlgOptions* o = shown<dlgOptions>();
    user::click(o->optComTypeIBX);
    user::click(o->Command1);  // its refusal is read and answered meanwhile
    framesAfterTest = goodFrames();
    user::click(o->cmdOK);
    optionsStayed = o->isVisible();
    if (optionsStayed) user::click(o->cmdCancel);
    done = true;
  });
  ASSERT_TRUE(pump::waitFor([&] { return done && !shown<dlgOptions>(); }, 30'000));
  EXPECT_FALSE(hung);
  const QString refusal = msgbox::displayText(velkor::linkHeldText("\r", {"Lok (3)"}));
  EXPECT_EQ(boxes->texts(), QStringList({refusal, refusal}));
  EXPECT_TRUE(testShown.isEmpty()) << testShown.join('|').toStdString();
  EXPECT_TRUE(optionsStayed);
  EXPECT_EQ(framesAfterTest, framesBefore);
  EXPECT_EQ(state().comType, velkor::MX1);
  EXPECT_EQ(ini::getString(folder.iniFile(), "VELKOR", "BaseUnit", ""), "MX1");

  frmCab* cab = cabOf(3);
  ASSERT_NE(cab, nullptr);
  user::keyTo(cab->vsbSpeed, Qt::Key_1);  // F1
  EXPECT_TRUE(pump::waitFor([&] { return !exchange::busy() && exchange::queued() == 0 && goodFrames() > framesBefore; }, 10'000));
  EXPECT_TRUE(badFrames().isEmpty()) << badFrames().join('\n').toStdString();
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
}

// No window open: the test of the Lenz decoder programmer on COM4 while the MX1 on COM3 is the
// program's station. The test asks the programmer; a sibling request during its wait is judged,
// and its cab asks, for the MX1; the program's settings never show the tried ones.
TEST_F(ConcurrentWindows, TheTestTriesItsStationOnItsPortAndNobodyElseSeesIt) {
  QProcess programmer;
  QTemporaryDir programmerDir;
  ASSERT_NO_FATAL_FAILURE(stationtest::startSimStation(programmer, programmerDir, "lidp", 4, {"--reply-ms", "1500"}));
  const QString com4 = ini::getString(modInclude::iniFile, "Ports", "COM4", "");
  ASSERT_NO_FATAL_FAILURE(station("mx1text", "MX1", 3));
  ASSERT_TRUE(ini::writeString(folder.iniFile(), "Ports", "COM4", com4));
  main_win& w = startWith({{{"DC_ADR", 3}, {"ST_SNAME", "Lok"}}});
  hangsAfter(40'000);
  QList<int> typesSeen, portsSeen;
  QString testStatus;
  bool siblingSent = false, done = false;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto& d = velkor::dlgComm();
    if (!d.isVisible()) return;
    typesSeen << state().comType;
    portsSeen << state().comPort;
    if (!siblingSent && d.lblCommStatus->text() == "Warten auf Anwort ...") {
      siblingSent = true;
      siblingRequest(5);
    }
    if (d.cmdCancel->text() == "OK" && d.cmdCancel->isEnabled() && testStatus.isEmpty()) {
      testStatus = d.lblCommStatus->text();
      user::click(d.cmdCancel);
    }
  });
  look.start(20);
  choose(w, w.mnuPara, w.mnuParaOptions);
  when([] { return shown<dlgOptions>() != nullptr; }, [&] {
    dlgOptions* o = shown<dlgOptions>();
    user::click(o->optComTypeLenzDecProg);
    user::click(o->optComPort4);
    user::click(o->Command1);  // returns once the test's dialog has been closed
    user::click(o->cmdCancel);
    done = true;
  });
  EXPECT_TRUE(pump::waitFor([&] { return done && cabOf(5) && cabOf(5)->queried() && !exchange::busy(); }, 30'000));
  look.stop();
  EXPECT_FALSE(hung);
  EXPECT_EQ(testStatus, "Lenz Decoderprogrammer\rStatus OK, Gleisausgang aus");
  EXPECT_TRUE(siblingSent);
  EXPECT_FALSE(typesSeen.isEmpty());
  EXPECT_EQ(typesSeen, QList<int>(typesSeen.size(), velkor::MX1));
  EXPECT_EQ(portsSeen, QList<int>(portsSeen.size(), 3));
  EXPECT_FALSE(boxes->texts().contains(velkor::kTextNoCabForStation)) << boxes->texts().join('|').toStdString();
  EXPECT_EQ(state().comType, velkor::MX1);
  ASSERT_TRUE(command("stats"));
  EXPECT_TRUE(badFrames().isEmpty()) << badFrames().join('\n').toStdString();
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
  programmer.closeWriteChannel();
  if (!programmer.waitForFinished(3000)) programmer.kill();
}

// Four sibling requests to a silent Intellibox: the cabs' "no data" message waits until no
// command is going out, so every query reaches the station whole. (The second cab's message is
// a box of its own, or the first one's when it came while that one still waited or showed.)
TEST_F(ConcurrentWindows, ACabsMessageNeverCutsIntoAnotherCabsCommand) {
  ASSERT_NO_FATAL_FAILURE(station("ibx", "IBX", 1, {"--mode", "silent"}));
  startWith({{{"DC_ADR", 50}, {"ST_SNAME", "A"}}, {{"DC_ADR", 51}, {"ST_SNAME", "B"}}});
  boxes->setDelay(2500);  // longer than a pause inside any frame may be
  for (int a : {50, 50, 51, 50}) {
    siblingRequest(a);
    pump::delay(150);
  }
  auto bothAsked = [] { return cabOf(50) && cabOf(50)->queried() && cabOf(51) && cabOf(51)->queried(); };
  // Each cab waits its time-out and the bound for the answer the one before left owed, and each
  // box stands 2.5 s: some forty seconds, far more on a busy machine.
  EXPECT_TRUE(pump::waitFor([&] {
    return requests.answered() && bothAsked() && !boxes->seen.isEmpty() && !QApplication::activeModalWidget() &&
           !exchange::busy() && exchange::queued() == 0;
  }, 480'000));
  EXPECT_EQ(boxes->count("Keine Daten von Digitalzentrale erhalten"), boxes->seen.size());
  EXPECT_LE(boxes->seen.size(), 2);
  EXPECT_EQ(boxes->mostUp, 1);
  EXPECT_EQ(openCabs(), 2);
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
  ASSERT_TRUE(command("stats"));
  EXPECT_TRUE(badFrames().isEmpty()) << badFrames().join('\n').toStdString();
}

// Sibling requests while cabs talk to an Intellibox, whose frames go out a byte at a time with
// pauses between: no cab window is made inside a wait (between a frame's bytes); each opens once
// the link is free, and every frame reaches the station whole.
TEST_F(ConcurrentWindows, NoCabIsMadeBetweenTheBytesOfAFrame) {
  ASSERT_NO_FATAL_FAILURE(station("ibx", "IBX", 2, {"--reply-ms", "5"}));
  startWith({{{"DC_ADR", 9000}, {"ST_SNAME", "Lok"}}});
  QList<int> madeInsideAWait;
  ShowWatch watch([&](QWidget* w) {
    if (auto* cab = qobject_cast<frmCab*>(w); cab && exchange::insideWait()) madeInsideAWait << cab->dc_adr->text().toInt();
  });
  for (int a = 10; a < 22; ++a) {
    siblingRequest(a);
    pump::delay(15);
  }
  EXPECT_TRUE(pump::waitFor([&] {
    for (int a = 10; a < 22; ++a)
      if (!cabOf(a) || !cabOf(a)->queried()) return false;
    return requests.answered() && !exchange::busy() && exchange::queued() == 0;
  }, 40'000));
  EXPECT_TRUE(madeInsideAWait.isEmpty()) << madeInsideAWait.size() << " cabs made inside a wait";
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
  boxes->setDelay(2500);
  hangsAfter(60'000);
  qint64 downloadEnded = -1;
  choose(w, w.mnuPara, w.mnuParaFirmware);
  when([] { return velkor::dlgComm().isVisible() && velkor::dlgComm().panProgress->isVisible(); }, [&] {
    siblingRequest(3);
    when([] { return velkor::dlgComm().cmdCancel->text() == "OK"; }, [&] {
      downloadEnded = since.elapsed();
      user::click(velkor::dlgComm().cmdCancel);
    });
  });
  EXPECT_TRUE(pump::waitFor([&] { return downloadEnded >= 0 && cabOf(3) && cabOf(3)->queried() && !exchange::busy(); }, 50'000));
  EXPECT_FALSE(hung);
  EXPECT_EQ(velkor::dlgComm().lblCommStatus->text(), "Übertragung der Firmware abgeschlossen!");
  // No message held the download up: none came before its end but the question that started it.
  for (int i = 0; i < boxes->texts().size(); ++i) {
    if (!boxes->texts()[i].startsWith("Firmware-Datei")) {
      EXPECT_GT(boxes->seen[i].at, downloadEnded) << boxes->texts()[i].toStdString();
    }
  }
  EXPECT_TRUE(cleanLink()) << exchange::breaches().join('|').toStdString();
}

// With four cabs open, thirty sibling requests: twenty-eight cabs open, and while the refusal is
// shown each of them has asked the station for its locomotive.
TEST_F(ConcurrentWindows, NewCabsAskTheStationWhileTheRefusalIsShown) {
  ASSERT_NO_FATAL_FAILURE(station("ibx", "IBX", 2, {"--reply-ms", "5"}));
  main_win& w = startWithNumbered(4);
  for (int a = 1; a <= 4; ++a) {
    user::click(w.butDrive);
    ASSERT_TRUE(pump::waitFor([&] { return openCabs() == a && !exchange::busy() && exchange::queued() == 0; }, 10'000));
    user::click(w.Data1->btnNext());
  }
  QList<int> queriedWhileShown;
  auto queried = [] {
    int n = 0;
    for (int a = 10; a < 40; ++a) n += cabOf(a) && cabOf(a)->queried();
    return n;
  };
  boxes->whileShown = [&](QMessageBox* box) {
    if (box->text() != velkor::kTextNoMoreCabs) return;
    // The user reads; the new cabs' queries go out beneath the box meanwhile.
    pump::waitFor([&] { return queried() == 28; }, 10'000);
    queriedWhileShown << queried();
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
// user reading it until the burst is over (the cabs finish opening beneath it); the refusals
// meanwhile are counted. No box opens above another, and the program's descriptors stay below the
// cap of the channel's connections.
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
  bool cabsQueriedWhileShown = false;
  QList<int> answeredWhileShown;
  bool readInBurst = false;
  boxes->whileShown = [&](QMessageBox* box) {
    if (box->text() != velkor::kTextNoMoreCabs || readInBurst) return;
    readInBurst = true;
    boxes->setDelay(0);  // a box more in this burst (a fault) is counted below, not read for long
    if (answeredWhileShown.isEmpty())
      cabsQueriedWhileShown = pump::waitFor([] { return allCabsQueried() && !exchange::busy() && exchange::queued() == 0; }, 30'000);
    // Read until every request of the burst has its answer: none waits for the OK.
    pump::waitFor([&] { return answers(current, seen).size() >= expected; }, 60'000);
    answeredWhileShown << int(seen.size());
  };

  for (const auto& [first, n] : {std::pair{1, kFirst}, std::pair{kFirst + 1, kSecond}}) {
    SCOPED_TRACE(first);
    seen.clear();
    expected = n;
    readInBurst = false;
    boxes->setDelay(300);
    const int boxesBefore = int(boxes->texts().count(velkor::kTextNoMoreCabs));
    const int unshownBefore = w.cabRefusalsUnshown();
    current = burst(first, first + n - 1);
    EXPECT_TRUE(current->waitForStarted(10'000));
    EXPECT_TRUE(pump::waitFor([&] { return current->state() == QProcess::NotRunning; }, 90'000));
    answers(current, seen);
    EXPECT_EQ(current->exitCode(), 0);
    EXPECT_EQ(seen.size(), n);
    EXPECT_EQ(seen.keys(QStringLiteral("-1")).size(), n) << "every request answered -1";
    // Requests that came during a cab's query are carried out in their turn, after it.
    EXPECT_TRUE(pump::waitFor([] { return exchange::heldInputCount() == 0 && exchange::queued() == 0; }, 60'000));
    EXPECT_TRUE(pump::waitFor([] { return !QApplication::activeModalWidget(); }, 10'000));
    EXPECT_EQ(boxes->texts().count(velkor::kTextNoMoreCabs), boxesBefore + 1);
    const int newCabs = first == 1 ? velkor::kCabSlots : 0;
    EXPECT_EQ(w.cabRefusalsUnshown() - unshownBefore, n - newCabs - 1);
  }
  sampler.stop();
  EXPECT_EQ(openCabs(), velkor::kCabSlots);
  EXPECT_EQ(answeredWhileShown, QList<int>({kFirst, kSecond}));
  EXPECT_TRUE(cabsQueriedWhileShown);
  EXPECT_EQ(boxes->mostUp, 1);
  EXPECT_LE(peak, qsizetype(winmsg::Channel::kMaxConnections));
  EXPECT_EQ(boxes->texts().size(), 2) << boxes->texts().join('|').toStdString();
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
      if (frmCab* c = cabOf(3)) user::closeWindow(c);
    });
  });
  sample.start(500);
  when([] { return shown<dlgOptions>() != nullptr; }, [&] {
    dlgOptions* o = shown<dlgOptions>();
    EXPECT_EQ(o->txtComTimeout->text(), "2");
    user::click(o->txtComTimeout);
    user::key(Qt::Key_A, Qt::ControlModifier);
    user::type("7");
    user::click(o->cmdOK);
    saved = true;
  });
  user::click(w.butDrive);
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
  user::BoxReader boxes(0);
  boxes.doneReading = over;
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
