// The options dialog offscreen: loading, station options, ports, OK with the settings file in
// its text forms, refusals, and the communication test against the simulated MX1.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "state/MainState.h"
#include "app/dlgOptions.h"
#include "platform/ini.h"
#include "platform/msgbox.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "comm/dlg_comm.h"
#include "tests/comm/CommDialogUser.h"
#include "tests/sim/FakePort.h"
#include "tests/sim/mx1text_sim.h"

using namespace velkor;

// Drives the options dialog through its own widgets and checks the result in the shared state, in
// the raw lines of the settings file, and in the message boxes and beeps. Every test works in its
// own temporary folder with a database file made for it. State and pinned ports have to be set
// before the dialog is constructed, because that is when it loads them; OK then validates, applies
// to the state and writes the file. The communication test runs over a simulated line.
class Options : public ::testing::Test {
 protected:
  void SetUp() override {
    resetState();
    ASSERT_TRUE(dir.isValid());
    modInclude::iniFile = dir.filePath("VELKOR.INI");
    serial::setSysClassTty(dir.filePath("sys"));  // no system ports: only pinned ones
    dbFile = dir.filePath("VELKORV3.MDB");
    QFile db(dbFile);
    // Opening for writing creates the empty file. OK refuses a database path that does not exist,
    // so without it the tests that press OK would stop there.
    ASSERT_TRUE(db.open(QIODevice::WriteOnly));
    state().dbFilename = dbFile;
    msgbox::setBeepHook([this] { ++beeps; });
  }
  void TearDown() override {
    serial::setSysClassTty({});
    // The hook captured this fixture's pointer, so it has to go before the fixture is destroyed.
    // The settings path below is global as well and would otherwise name a deleted folder.
    msgbox::setBeepHook({});
    modInclude::iniFile.clear();
  }
  // Pinning writes to the settings file and so creates it. Tests that expect no file at all
  // afterwards must not pin a port.
  void pin(int n, const QString& path = "/dev/null") {
    ASSERT_TRUE(ini::writeString(modInclude::iniFile, "Ports", QString("COM%1").arg(n), path));
  }
  // The raw line of a key in the settings file (the value as written, blanks included).
  QString rawLine(const QString& key) {
    QFile f(modInclude::iniFile);
    if (!f.open(QIODevice::ReadOnly)) return {};
    for (QString line : QString::fromUtf8(f.readAll()).split('\n')) {
      if (line.endsWith('\r')) line.chop(1);
      // The "=" belongs to the comparison, so a key does not match a longer one that begins the
      // same way. The first hit in any section wins, and a missing key gives a null string.
      if (line.startsWith(key + "=")) return line;
    }
    return {};
  }
  // Names come out in the order of the dialog's button array, which the list comparisons below
  // rely on.
  QStringList enabledPorts(dlgOptions& d) {
    QStringList on;
    for (QRadioButton* p : d.optComPort)
      if (p->isEnabled()) on << p->objectName();
    return on;
  }

  QTemporaryDir dir;
  QString dbFile;
  msgbox::Recorder boxes;
  int beeps = 0;
};

TEST_F(Options, LoadsTheSettings) {
  auto& s = state();
  s.comType = IBX;
  // 19200 is not the IBX preset of 2400, so the list shows which of the two the dialog took.
  s.comBaudrate = 19200;
  s.comPort = 3;
  s.comTimeout = 20;
  s.comDelay = false;
  dlgOptions d;
  EXPECT_EQ(d.windowTitle(), "Optionen");
  EXPECT_TRUE(d.optComTypeIBX->isChecked());
  EXPECT_EQ(d.lstBaudrate->currentText(), "19200");  // the configured rate, not the preset
  EXPECT_TRUE(d.optComPort3->isChecked());
  EXPECT_EQ(d.txtComTimeout->text(), "20");
  EXPECT_TRUE(d.optComDelayNo->isChecked());
  EXPECT_TRUE(d.optComAdrChkYes->isChecked());
  EXPECT_EQ(d.txtDbPath->text(), dbFile);
  EXPECT_EQ(d.txtIP1->text(), "192");
  EXPECT_EQ(d.txtIP4->text(), "010");
  // The address boxes are filled from the state even for a serial station; they are just disabled.
  EXPECT_FALSE(d.txtIP1->isEnabled());
  EXPECT_EQ(d.lstBaudrate->count(), 9);

  d.optComTypeIBX->click();  // choosing the station again selects its preset
  EXPECT_EQ(d.lstBaudrate->currentText(), "2400");
}

TEST_F(Options, EthernetModeAndBack) {
  auto& s = state();
  s.comType = MX10IP;
  s.comBaudrate = 0;
  dlgOptions d;
  EXPECT_TRUE(d.optComTypeZimo6->isChecked());
  EXPECT_TRUE(d.txtIP1->isEnabled());
  EXPECT_FALSE(d.lstBaudrate->isEnabled());
  EXPECT_EQ(d.lstBaudrate->currentIndex(), -1);
  // No port is pinned here, which for a serial station would offer all ten; the Ethernet station
  // offers none.
  EXPECT_TRUE(enabledPorts(d).isEmpty());

  d.optComTypeTams->click();
  EXPECT_FALSE(d.txtIP1->isEnabled());
  EXPECT_TRUE(d.lstBaudrate->isEnabled());
  EXPECT_EQ(d.lstBaudrate->currentText(), "2400");
}

TEST_F(Options, OffersThePortsTheSystemReports) {
  pin(3);
  pin(10);
  dlgOptions d;
  // plain substring search: COM1 comes with COM10
  EXPECT_EQ(enabledPorts(d), (QStringList{"optComPort1", "optComPort3", "optComPort10"}));
}

TEST_F(Options, OffersThePortsPinnedForTheCanLibraryToo) {
  pin(2);
  modInclude::progDir = dir.path();
  // A second source of pins beside the settings file: ports from both are merged, here COM2 and
  // COM5.
  ASSERT_TRUE(ini::writeString(dir.filePath("KVT.INI"), "Ports", "COM5", "/dev/null"));
  dlgOptions d;
  EXPECT_EQ(enabledPorts(d), (QStringList{"optComPort2", "optComPort5"}));
  // TearDown does not clear this global, so the test does it itself.
  modInclude::progDir.clear();
}

TEST_F(Options, ShowsAPlainIpAddressInItsFourBoxes) {
  auto& s = state();
  s.comType = MX10IP;
  // Loading splits the address at the dots and leaves the digits as they are, with or without
  // leading zeros. Padding to three digits happens on OK.
  for (const char* ip : {"192.168.1.10", "192.168.001.010"}) {
    s.comIP = ip;
    dlgOptions d;
    EXPECT_EQ(QStringList({d.txtIP1->text(), d.txtIP2->text(), d.txtIP3->text(), d.txtIP4->text()}).join('.'), ip);
  }
}

TEST_F(Options, WithoutAnyPortAllTenAreOffered) {
  dlgOptions d;
  // With no pin and an empty system folder the list would be empty, and the dialog then falls back
  // to offering every port instead of none.
  EXPECT_EQ(enabledPorts(d).size(), 10);
}

TEST_F(Options, PortListReaderGivesNameEqualsComPairs) {
  pin(2, "/dev/pts/9");
  QString text;
  EXPECT_EQ(modRegistry::ReadKeyValues("hklm", "Hardware\\DeviceMap\\SerialComm", text), 0);
  // The pin COM2=/dev/pts/9 comes back turned round, as device=port. One NUL ends the entry and a
  // second ends the list.
  EXPECT_EQ(text, QString("/dev/pts/9=COM2") + QChar(0) + QChar(0));
  QString other = "unchanged";
  // A key that is not there gives 2 and an unknown root gives 99; in both cases the caller's text
  // stays as it was.
  EXPECT_EQ(modRegistry::ReadKeyValues("HKCU", "Software\\Nothing", other), 2);
  EXPECT_EQ(other, "unchanged");
  EXPECT_EQ(modRegistry::ReadKeyValues("NOROOT", "x", other), 99);
  EXPECT_EQ(modRegistry::GetRootKey(dir.path()), 0);  // a folder is no file
  // An existing file counts as a root of its own, which is why the next read can take the settings
  // file's path where a registry root would stand.
  EXPECT_EQ(modRegistry::GetRootKey(modInclude::iniFile), 1);
  QString section;
  EXPECT_EQ(modRegistry::ReadKeyValues(modInclude::iniFile, "ports", section), 0);
  // Reading a file section returns the full 8192 characters, padded with blanks after the closing
  // NULs, and keeps the key=value order. Callers have to stop at the double NUL and not go by the
  // size. The section name matches without case: "ports" finds "Ports".
  EXPECT_EQ(section.size(), 8192);
  EXPECT_TRUE(section.startsWith(QString("COM2=/dev/pts/9") + QChar(0) + QChar(0) + ' '));
}

TEST_F(Options, OkAppliesAndWritesTheTextForms) {
  auto& s = state();
  pin(2);
  pin(4);
  s.comType = MX1;
  s.comBaudrate = 0;
  s.comPort = 2;
  dlgOptions d;
  EXPECT_EQ(d.lstBaudrate->currentText(), "9600");
  d.optComPort4->click();
  // The decimal comma is accepted and the value rounded, so 2,6 is applied and written as 3.
  d.txtComTimeout->setText("2,6");
  d.optComDelayNo->click();
  d.optComContNo->click();
  d.txtIP1->setText("10");  // ignored: not the Ethernet station
  d.cmdOK->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(s.comPort, 4);
  EXPECT_EQ(s.comTimeout, 3);
  EXPECT_EQ(s.comBaudrate, 9600);  // the preset, not 0
  EXPECT_FALSE(s.comDelay);
  EXPECT_FALSE(s.comCont);
  EXPECT_EQ(s.comIP, "192.168.001.010");
  // Numbers are written with a blank before the first digit, switches as a bare 0 or 1. The DBPath
  // row holds just the key, since its value is known only at run time and is filled in below.
  struct Key {
    const char* line;
  } keys[] = {{"DBPath="}, {"BaseUnit=MX1"}, {"LenzV36=0"}, {"ComPort= 4"}, {"Timeout= 3"},
              {"Baudrate= 9600"}, {"Delay=0"}, {"AddressCheck=1"}, {"ManufacturerCheck=1"}, {"ContinueOnError=0"}};
  for (const auto& k : keys) {
    const QString key = QString(k.line).section('=', 0, 0);
    EXPECT_EQ(rawLine(key), key == "DBPath" ? "DBPath=" + dbFile : QString(k.line)) << k.line;
  }
  // The address is written only when the Ethernet station is chosen.
  EXPECT_FALSE(ini::hasKey(modInclude::iniFile, "VELKOR", "IPAddr"));
  EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(Options, LenzUsb36AndEthernet) {
  auto& s = state();
  {
    dlgOptions d;
    // This choice shares the type LIUSB with the plain variant; the comV36 flag alone tells them
    // apart, so both keys must be written.
    d.optComTypeLenzV36->click();
    d.cmdOK->click();
    EXPECT_EQ(s.comType, LIUSB);
    EXPECT_TRUE(s.comV36);
    EXPECT_EQ(rawLine("BaseUnit"), "BaseUnit=LIUSB");
    EXPECT_EQ(rawLine("LenzV36"), "LenzV36=1");
    EXPECT_EQ(rawLine("Baudrate"), "Baudrate= 57600");
  }
  {
    dlgOptions d;
    d.optComTypeZimo6->click();
    d.txtIP1->setText("192");
    d.txtIP2->setText("168");
    // The boxes hold plain digits, and OK pads each part to three: 1 becomes 001 and 10 becomes
    // 010.
    d.txtIP3->setText("1");
    d.txtIP4->setText("10");
    d.cmdOK->click();
    EXPECT_EQ(s.comType, MX10IP);
    EXPECT_EQ(s.comIP, "192.168.001.010");
    EXPECT_EQ(rawLine("IPAddr"), "IPAddr=192.168.001.010");
    EXPECT_EQ(rawLine("BaseUnit"), "BaseUnit=MX10IP");
  }
}

TEST_F(Options, RefusesATimeoutOutsideWhatTheSettingsReaderTakes) {
  auto& s = state();
  s.comTimeout = 20;
  // The accepted range is 1 to 999 after rounding: 0,4 rounds to 0 and is refused like "0", while
  // 1000 is one too many.
  for (const char* bad : {"0", "", "abc", "1000", "-5", "0,4"}) {
    dlgOptions d;
    d.txtComTimeout->setText(bad);
    d.cmdOK->click();
    EXPECT_EQ(d.result(), 0) << bad;  // still open
    // The refused text is left selected, so typing replaces it.
    EXPECT_EQ(d.txtComTimeout->selectedText(), QString(bad)) << bad;
    EXPECT_EQ(s.comTimeout, 20) << bad;
  }
  // One beep for each of the six refused values.
  EXPECT_EQ(beeps, 6);
  EXPECT_FALSE(QFile::exists(modInclude::iniFile));
  dlgOptions d;
  d.txtComTimeout->setText("999");
  d.cmdOK->click();
  EXPECT_EQ(s.comTimeout, 999);
}

TEST_F(Options, RefusesADatabasePathThatDoesNotExist) {
  dlgOptions d;
  const QString missing = dir.filePath("nowhere/VELKORV3.MDB");
  d.txtDbPath->setText(missing);
  // A second change is made along with the bad path, to show that the path is checked before any
  // setting is applied.
  d.optComTypeLenzV2->click();
  d.cmdOK->click();
  EXPECT_EQ(d.result(), 0);
  EXPECT_EQ(boxes.texts(), QStringList{"Datenbankdatei " + missing + " nicht gefunden\roder Zugriff nicht möglich!"});
  EXPECT_EQ(state().comType, MX1);  // nothing applied
  EXPECT_FALSE(QFile::exists(modInclude::iniFile));
}

TEST_F(Options, TakesALongDatabasePath) {
  // Three folder levels of 45 characters make 135 before the file name is added, well over the 64
  // the check below asks for.
  const QString deep = dir.filePath(QString("a-rather-long-folder-name-for-the-collection/").repeated(3));
  ASSERT_TRUE(QDir().mkpath(deep));
  const QString path = deep + "VELKORV3.MDB";
  QFile db(path);
  ASSERT_TRUE(db.open(QIODevice::WriteOnly));
  ASSERT_GT(path.size(), 64);
  dlgOptions d;
  d.txtDbPath->setText(path);
  EXPECT_EQ(d.txtDbPath->text(), path);
  d.cmdOK->click();
  EXPECT_EQ(rawLine("DBPath"), "DBPath=" + path);
  EXPECT_EQ(state().dbFilename, dbFile);  // applies at the next start
}

TEST_F(Options, AFailedWriteIsReported) {
  // A directory of that name cannot be opened as a file, so every write fails without touching
  // permissions.
  QDir().mkpath(modInclude::iniFile);  // a folder where the file should be
  dlgOptions d;
  d.cmdOK->click();
  // The settings are applied for this session, so the dialog still closes; the failure is reported
  // once, not once per key.
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(boxes.texts(), QStringList{"Fehler beim Schreiben der INI-Datei (" + modInclude::iniFile + ")!"});
  EXPECT_EQ(beeps, 1);
}

TEST_F(Options, CancelAppliesNothing) {
  auto& s = state();
  dlgOptions d;
  d.optComTypeTams->click();
  d.optComPort5->click();
  d.cmdCancel->click();
  // MX1 and port 2 are what resetState leaves, so equality here means the two clicks had no
  // effect.
  EXPECT_EQ(s.comType, MX1);
  EXPECT_EQ(s.comPort, 2);
  EXPECT_FALSE(QFile::exists(modInclude::iniFile));
}

TEST_F(Options, TestRunsTheStatusTestWithTheDialogsValuesAndRestoresThem) {
  auto& s = state();
  pin(2);
  pin(5);
  // Type, port and rate all differ from what is chosen in the dialog below, so the restored values
  // cannot be mistaken for those used in the test.
  s.comType = LI100;
  s.comPort = 2;
  s.comBaudrate = 19200;
  s.comTimeout = 3;
  s.comDelay = false;
  pump::VirtualClock clock;
  auto station = std::make_shared<::sim::Mx1TextStation>();
  ::sim::SimLink link(station, 5);

  dlgOptions d;
  d.optComTypeZimo2->click();
  d.optComPort5->click();
  {
    // Must exist before the click: the click runs the whole test and comes back only after the
    // result window's OK was pressed.
    commdialog::PressOkWhenDone press;
    d.Command1->click();
  }

  EXPECT_EQ(dlgComm().lblCommStatus->text(),
            "MX1 neue Generation\r\nZimo Datenformat aktiv\r\nDCC Datenformat aktiv\r\nFahrspannung eingeschaltet");
  // The line saw 9600, not the 19200 in the state, so the test used the dialog's values.
  EXPECT_EQ(link.line().settings.baud, 9600);  // the preset of the chosen station
  EXPECT_EQ(link.line().handshaking, 2);       // type 5
  EXPECT_EQ(s.comType, LI100);
  EXPECT_EQ(s.comPort, 2);
  EXPECT_EQ(s.comBaudrate, 19200);
  // The count of link users is back to zero, so a later OK is not refused as if a run still held
  // the link.
  EXPECT_EQ(s.commCnt, 0);
  // The pins have already created the file, so the missing BaseUnit key shows that the test saved
  // nothing.
  EXPECT_FALSE(QFile::exists(modInclude::iniFile) && ini::hasKey(modInclude::iniFile, "VELKOR", "BaseUnit"));
}

TEST_F(Options, AnInvalidIpBoxKeepsTheFocusAndBlocksOk) {
  auto& s = state();
  s.comType = MX10IP;
  dlgOptions d;
  d.txtIP2->setText("300");
  // An address part goes up to 255, so 300 fails. OK makes the same check, and the dialog stays
  // open until the box is corrected.
  EXPECT_FALSE(d.txtIP_Validate(d.txtIP2));
  d.cmdOK->click();
  EXPECT_EQ(d.result(), 0);
  d.txtIP2->setText("30");
  EXPECT_TRUE(d.txtIP_Validate(d.txtIP2));
  d.cmdOK->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  // The three untouched boxes keep the default address, and 30 is padded to 030.
  EXPECT_EQ(s.comIP, "192.030.001.010");
}

TEST_F(Options, LenzUsb36LeavesTheEthernetModeLikeLenzUsb) {
  state().comType = MX10IP;
  dlgOptions d;
  d.optComTypeLenzV36->click();
  EXPECT_TRUE(d.lstBaudrate->isEnabled());
  EXPECT_EQ(d.lstBaudrate->currentText(), "57600");
  // Back on a serial station the ports return; none is pinned, so all ten are offered.
  EXPECT_EQ(enabledPorts(d).size(), 10);
}

TEST_F(Options, NumberBoxesKeepTheWidthOfTheirDigitsAsTheDialogGrows) {
  dlgOptions d;
  d.show();
  QCoreApplication::processEvents();
  // Both widths are fixed before the first resize, so the second round is twice the original
  // width.
  for (int width : {d.width(), d.width() * 2}) {
    d.resize(width, d.height());
    // The layout has to run before widths are read, or the checks would see the old geometry.
    QCoreApplication::processEvents();
    // Five digits fit; the box is not stretched across the row.
    const int digits = d.txtComTimeout->fontMetrics().horizontalAdvance("00000");
    EXPECT_GE(d.txtComTimeout->width(), digits);
    EXPECT_LT(d.txtComTimeout->width(), digits * 3) << width;
    for (QLineEdit* ip : {d.txtIP1, d.txtIP2, d.txtIP3, d.txtIP4}) EXPECT_LT(ip->width(), digits * 2) << width;
    // The path takes the room.
    EXPECT_GT(d.txtDbPath->width(), width / 2);
  }
  EXPECT_EQ(d.txtComTimeout->accessibleName(), "Max. Wartezeit");
}

// A cab window open on the configured station (or a run holding the link): OK that would switch
// the station under it (type, the LI-USB's variant, port, the MX10's address) is refused with a
// message naming the open windows, and nothing is applied or written; OK that changes only other
// settings goes through. The same address written plainly is no change.
TEST_F(Options, OkThatWouldSwitchTheStationUnderAnOpenWindowIsRefused) {
  const char* const kPadded = "192.168.001.010";
  struct Case {
    const char* what;
    int16_t comType;
    const char* ip;
    bool cabOpen;  // else a run holds the link
    std::function<void(dlgOptions&)> change;
    bool refused;
  };
  const Case cases[] = {
      {"station", MX1, kPadded, true, [](dlgOptions& d) { d.optComTypeIBX->click(); }, true},
      {"LI-USB variant", LIUSB, kPadded, true, [](dlgOptions& d) { d.optComTypeLenzV36->click(); }, true},
      {"port", MX1, kPadded, true, [](dlgOptions& d) { d.optComPort4->click(); }, true},
      {"port, a run holds the link", MX1, kPadded, false, [](dlgOptions& d) { d.optComPort4->click(); }, true},
      {"address", MX10IP, kPadded, true, [](dlgOptions& d) { d.txtIP4->setText("11"); }, true},
      {"address written plainly", MX10IP, "192.168.1.10", true, [](dlgOptions&) {}, false},
      {"baud rate", MX1, kPadded, true, [](dlgOptions& d) { d.lstBaudrate->setCurrentText("19200"); }, false},
      {"time-out and checks", MX1, kPadded, true,
       [](dlgOptions& d) {
         d.txtComTimeout->setText("7");
         d.optComContNo->click();
       },
       false},
  };
  QWidget cab;
  cab.setWindowTitle("Lok (3)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once per test, not per row, so state, settings file and recorded boxes are all
    // reset here. The file is removed before pinning, so a BaseUnit key can only come from this
    // row's OK.
    resetState();
    auto& s = state();
    s.dbFilename = dbFile;
    s.comType = c.comType;
    s.comPort = 2;
    s.comIP = c.ip;
    QFile::remove(modInclude::iniFile);
    pin(2);
    pin(4);
    // The two ways a link counts as in use: a window entered in cabForms, or a nonzero commCnt
    // with no window at all.
    if (c.cabOpen)
      modInclude::cabForms[1] = &cab;
    else
      s.commCnt = 1;
    boxes.clear();
    {
      dlgOptions d;
      c.change(d);
      d.cmdOK->click();
      if (c.refused) {
        // A run has no window to name, so the line with the titles drops out of the message.
        const QString names = c.cabOpen ? "Offene Fenster: Lok (3)\r" : "";
        EXPECT_EQ(boxes.texts(), QStringList{"Die Schnittstelle wird von einem anderen Fenster benutzt.\r" + names +
                                             "Bitte erst alle Fahr- und Schaltfenster schließen!"});
        EXPECT_NE(d.result(), QDialog::Accepted);  // still open: the user closes the windows or cancels
        EXPECT_EQ(s.comType, c.comType);
        EXPECT_EQ(s.comPort, 2);
        EXPECT_EQ(s.comIP, c.ip);
        EXPECT_EQ(s.comTimeout, 20);
        EXPECT_FALSE(ini::hasKey(modInclude::iniFile, "VELKOR", "BaseUnit"));
      } else {
        EXPECT_TRUE(boxes.texts().isEmpty());
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_TRUE(ini::hasKey(modInclude::iniFile, "VELKOR", "BaseUnit"));
      }
    }
    // The table keeps a plain pointer to the local widget. Clearing it also keeps the next row
    // from finding a window it did not ask for.
    modInclude::cabForms[1] = nullptr;
  }
}

// The test is not run on the port of an open cab, whatever it would try.
TEST_F(Options, TheTestIsRefusedWhileACabIsOpen) {
  pin(2);
  QWidget cab;
  cab.setWindowTitle("Lok (3)");
  modInclude::cabForms[1] = &cab;
  auto station = std::make_shared<::sim::Mx1TextStation>();
  ::sim::SimLink link(station, 2);
  QTimer giveUp;  // a test that ran anyway is not left waiting for its "OK"
  QObject::connect(&giveUp, &QTimer::timeout, [] {
    if (dlgComm().isVisible() && dlgComm().cmdCancel->text() == "OK") dlgComm().hide();
  });
  // Polls every 20 ms; if the result window does appear, it is hidden so that the click returns
  // and the checks below fail instead of hanging.
  giveUp.start(20);
  dlgOptions d;
  d.Command1->click();
  // Cleared before the checks, since the widget is local and the table outlives this test.
  modInclude::cabForms[1] = nullptr;
  EXPECT_EQ(boxes.texts(), QStringList{"Die Schnittstelle wird von einem anderen Fenster benutzt.\rOffene Fenster: "
                                       "Lok (3)\rBitte erst alle Fahr- und Schaltfenster schließen!"});
  EXPECT_FALSE(dlgComm().isVisible());
  EXPECT_EQ(link.line().opens, 0);
}
