// The Drive and Switch buttons and OpenCab: slot tables, cascade, one window per address, the
// refusals, windows closed while they load, and the sibling program's requests.
#include "test_recordform_fixture.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>

#include "app/Launcher.h"
#include "platform/pump.h"
#include "platform/vb.h"
#include "platform/winmsg.h"
#include "state/RecordShown.h"

using velkor::state;
using velkor::WindowKind;

namespace {

// A stand-in window: its address box; closing deletes it, which empties its slot (the tables hold
// QPointers).
QWidget* makeWindow() {
  // The load callbacks below find the address box by the name dc_adr and use the result without a
  // null check, so the name must match in both places.
  auto* w = new QWidget;
  w->setAttribute(Qt::WA_DeleteOnClose);
  auto* adr = new QLineEdit(w);
  adr->setObjectName("dc_adr");
  return w;
}

std::function<void(QWidget*)> duringLoad;  // what happens while a cab waits for its station
// Counts cab loads only; the panel callback leaves it alone. A cab that is refused or merely
// brought forward must not raise it.
int loads = 0;

// Each factory pairs a create function with a load function and a design position in twips.
// Without panels the Panel kind gets an empty factory, which is how a test gets a main window
// whose Switch button is disabled.
void registerKinds(bool panels) {
  velkor::setWindowFactory(WindowKind::Cab,
                           {[] { return makeWindow(); },
                            [](QWidget* w) {
                              ++loads;
                              w->findChild<QLineEdit*>("dc_adr")->setText(QString::number(state().cab_dc_adr));
                              // The slot index comes from curCab, so it must name the loading slot
                              // while this runs; at its idle value of -1 the cast would give a
                              // huge index.
                              modInclude::cabReady[size_t(modInclude::curCab)] = 1;
                              // The hook comes last because it may close and delete w; nothing
                              // after it may touch the widget.
                              if (duringLoad) duringLoad(w);
                            },
                            QPoint(600, 900)});
  if (panels)
    velkor::setWindowFactory(WindowKind::Panel,
                             {[] { return makeWindow(); },
                              [](QWidget* w) {
                                // A panel takes its address from the record shown, whereas a cab
                                // takes it from the shared state.
                                w->findChild<QLineEdit*>("dc_adr")->setText(velkor::recordShown().dc_adr);
                                modInclude::panelReady[size_t(modInclude::curPanel)] = 1;
                              },
                              QPoint(300, 300)});
  else
    velkor::setWindowFactory(WindowKind::Panel, {});
}

class Launcher : public RecordForm {
 protected:
  void SetUp() override {
    // The kinds are registered here so that they are in place before a test body starts the main
    // window.
    RecordForm::SetUp();
    registerKinds(false);
    loads = 0;
    duringLoad = nullptr;
  }
  void TearDown() override {
    duringLoad = nullptr;
    RecordForm::TearDown();
    velkor::setWindowFactory(WindowKind::Cab, {});
    velkor::setWindowFactory(WindowKind::Panel, {});
  }
  // Slots count from 1. An emptied slot gives nullptr, which the tests use as the sign that no cab
  // is there.
  QWidget* cab(int slot) { return qobject_cast<QWidget*>(modInclude::cabForms[size_t(slot)].data()); }
  // The default design point has to equal the one registerKinds gives for cabs; panels pass their
  // own.
  QPoint cascade(int slot, QPoint design = QPoint(600, 900)) { return velkor::cascadePixels(design, slot, 1.0, 1.0); }
  void clickDrive(main_win& w) { QTest::mouseClick(w.butDrive, Qt::LeftButton); }
};

TEST_F(Launcher, ThirtyThreeCabsAreRefusedAndAFreedSlotIsReusedAtItsPlace) {
  main_win& w = startWithNumbered(1);
  for (int a = 1; a <= 32; ++a) w.OpenCab(a, false);
  EXPECT_EQ(modInclude::cabCount, 32);
  EXPECT_EQ(cab(32)->pos(), cascade(32));
  // From slot 1 to slot 32 the cascade moves 9300 twips both ways, 300 for each of the 31 steps.
  // Both ends are converted to pixels before subtracting, so rounding matches that of the real
  // positions.
  EXPECT_EQ(cascade(32) - cascade(1), QPoint(vb::TwipsToPixelsX(9300 + 600), vb::TwipsToPixelsY(9300 + 900)) -
                                          QPoint(vb::TwipsToPixelsX(600), vb::TwipsToPixelsY(900)));
  EXPECT_TRUE(answers.texts().isEmpty());
  w.OpenCab(33, false);
  EXPECT_EQ(answers.texts(), QStringList{"Keine weiteren Fahrfenster möglich!"});
  EXPECT_EQ(answers.messages().last().icon, msgbox::Icon::None);
  // Still 32: the 33rd request was turned down before any window was loaded.
  EXPECT_EQ(loads, 32);

  cab(5)->close();
  // With WA_DeleteOnClose, close() only schedules the deletion. No event loop runs here, so the
  // deferred delete is delivered by hand; otherwise slot 5 would still be occupied.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(cab(5), nullptr);
  w.OpenCab(4711, false);
  ASSERT_NE(cab(5), nullptr);
  EXPECT_EQ(velkor::windowAddress(cab(5)), 4711);
  EXPECT_EQ(cab(5)->property("Tag").toString(), "5");
  EXPECT_EQ(cab(5)->pos(), cascade(5));
  EXPECT_TRUE(cab(5)->isVisible());
  // Refilling slot 5 does not push the count to 33.
  EXPECT_EQ(modInclude::cabCount, 32);
  EXPECT_EQ(modInclude::curCab, -1);
}

TEST_F(Launcher, AnOpenCabComesForwardInsteadOfASecond) {
  main_win& w = startWithNumbered(3);
  w.OpenCab(7, false);
  w.OpenCab(8, false);
  // Moved away and minimized first, so the checks below can only pass if OpenCab restores and
  // places the window again.
  cab(1)->move(10, 10);
  cab(1)->showMinimized();
  w.OpenCab(7, true);
  EXPECT_EQ(loads, 2);
  EXPECT_FALSE(cab(1)->isMinimized());
  EXPECT_EQ(cab(1)->pos(), cascade(1));  // back at its cascade place
  EXPECT_EQ(modInclude::cabCount, 2);
}

TEST_F(Launcher, TheDriveButtonsRefusals) {
  struct Case {
    const char* type;
    const char* address;
    int16_t comType;
    const char* text;  // nullptr: a cab opens
  };
  // The accepted row must stay last: the refused rows expect slot 1 to be empty, and the cab it
  // opens stays open.
  const Case cases[] = {
      {"", "3", velkor::MX1, "Type nicht festgelegt!"},
      {"2", "3", velkor::MX1, "Fahrregler für Funktionsteile nicht verfügbar!"},
      {"1", "0", velkor::MX1, "Erlaubte Werte liegen zwischen 1 und 10239!"},
      {"1", "10240", velkor::MX1, "Erlaubte Werte liegen zwischen 1 und 10239!"},
      {"3", "3", velkor::LIDP, "Fahrregler für diese Digitalzentrale nicht verfügbar!"},
      {"3", "10239", velkor::MX1, nullptr},
  };
  main_win& w = startWithNumbered(1);
  ASSERT_TRUE(w.butDrive->isEnabled());
  for (const Case& c : cases) {
    answers.clear();
    state().comType = c.comType;
    w.dc_type->setText(c.type);
    w.dc_adr->setText(c.address);
    clickDrive(w);
    if (c.text) {
      EXPECT_EQ(answers.texts(), QStringList{c.text}) << c.type << " " << c.address;
      // value(0) yields a default message when the list is empty, so a missing refusal fails the
      // check instead of indexing out of range.
      EXPECT_EQ(answers.messages().value(0).icon, msgbox::Icon::Exclamation);
      EXPECT_EQ(cab(1), nullptr);
    } else {
      EXPECT_TRUE(answers.texts().isEmpty());
      ASSERT_NE(cab(1), nullptr);
      EXPECT_EQ(velkor::windowAddress(cab(1)), 10239);
    }
  }
}

TEST_F(Launcher, ACabClosedWhileItLoadsOrTheMainWindowClosingThenDoNotCrash) {
  main_win& w = startWithNumbered(1);
  // Closes the cab and delivers its deletion at once, so the widget is already gone when the load
  // callback returns to OpenCab.
  duringLoad = [](QWidget* c) {
    c->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  w.OpenCab(3, false);
  EXPECT_EQ(cab(1), nullptr);
  // The current slot must be reset even when the load ends without a window.
  EXPECT_EQ(modInclude::curCab, -1);

  duringLoad = [&w](QWidget*) {
    w.close();  // the shut-down closes every other window, the loading cab among them
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  w.OpenCab(4, false);
  EXPECT_EQ(cab(1), nullptr);
}

TEST_F(Launcher, WithoutItsWindowTheSwitchButtonIsNotOffered) {
  main_win& w = startWithNumbered(1);
  EXPECT_FALSE(w.butSwitch->isEnabled());
  EXPECT_FALSE(main_win::available(w.butSwitch));
}

class LauncherWithPanels : public Launcher {
 protected:
  void SetUp() override {
    // The base registers an empty Panel factory, so the real one has to be set after it.
    Launcher::SetUp();
    registerKinds(true);
  }
};

TEST_F(LauncherWithPanels, TheSwitchButtonOpensOnePanelPerAddress) {
  main_win& w = startWith({{{"DC_ADR", 44}, {"ST_SNAME", "Weiche"}, {"DC_TYPE", 2}}});
  ASSERT_TRUE(w.butSwitch->isEnabled());
  QTest::mouseClick(w.butSwitch, Qt::LeftButton);
  EXPECT_TRUE(answers.texts().isEmpty());
  auto* panel = qobject_cast<QWidget*>(modInclude::panelForms[1].data());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(velkor::windowAddress(panel), 44);
  EXPECT_EQ(panel->pos(), cascade(1, QPoint(300, 300)));
  QTest::mouseClick(w.butSwitch, Qt::LeftButton);  // the same address: no second panel
  EXPECT_EQ(modInclude::panelCount, 1);
  clickDrive(w);
  // The list was not cleared since the start, so a single text also shows that the second Switch
  // click raised no message.
  EXPECT_EQ(answers.texts(), QStringList{"Fahrregler für Funktionsteile nicht verfügbar!"});
  panel->close();
}

// A typed address is checked against the range before it becomes a number: a value far beyond
// any 32-bit integer is refused as 0 or 10240 are, for both buttons.
TEST_F(LauncherWithPanels, TheTypedAddressRangeComesFirst) {
  struct Case {
    const char* type;
    const char* address;
    const char* text;  // nullptr: a window opens
  };
  const Case cases[] = {
      {"2", "99999999999", "Erlaubte Werte liegen zwischen 1 und 10239!"},
      {"2", "-99999999999", "Erlaubte Werte liegen zwischen 1 und 10239!"},
      {"2", "0", "Erlaubte Werte liegen zwischen 1 und 10239!"},
      {"2", "10240", "Erlaubte Werte liegen zwischen 1 und 10239!"},
      {"1", "99999999999", "Erlaubte Werte liegen zwischen 1 und 10239!"},
      {"2", "10239", nullptr},
  };
  main_win& w = startWith({{{"DC_ADR", 44}, {"ST_SNAME", "Weiche"}, {"DC_TYPE", 2}}});
  state().comType = velkor::MX1BIN;
  for (const Case& c : cases) {
    answers.clear();
    w.dc_type->setText(c.type);
    w.dc_adr->setText(c.address);
    // The QStringLiteral makes this a comparison of text; two plain char pointers would be
    // compared by address.
    if (QStringLiteral("2") == c.type) QTest::mouseClick(w.butSwitch, Qt::LeftButton);
    else clickDrive(w);
    auto* panel = qobject_cast<QWidget*>(modInclude::panelForms[1].data());
    if (c.text) {
      EXPECT_EQ(answers.texts(), QStringList{c.text}) << c.type << " " << c.address;
      EXPECT_EQ(answers.messages().value(0).icon, msgbox::Icon::Exclamation);
      EXPECT_EQ(panel, nullptr);
      EXPECT_EQ(cab(1), nullptr);
    } else {
      EXPECT_TRUE(answers.texts().isEmpty());
      ASSERT_NE(panel, nullptr);
      EXPECT_EQ(velkor::windowAddress(panel), 10239);
      panel->close();
    }
  }
}

// The sibling program's requests through the socket, with the client program.
class SiblingRequest : public Launcher {
 protected:
  // Runs the client to its end and returns the number it prints. Unreadable output would also turn
  // into 0, so the exit code is checked separately.
  int32_t ask(int32_t address, const QString& message = QString()) {
    QProcess client;
    QStringList args{QString::number(address)};
    if (!message.isEmpty()) args << message;
    client.start(VELKOR_OPENCAB, args);
    EXPECT_TRUE(client.waitForStarted(5000));
    // The program serves the request in its event loop while the client waits.
    pump::waitFor([&] { return client.state() == QProcess::NotRunning; }, 20000);
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    return client.readAllStandardOutput().trimmed().toInt();
  }
};

TEST_F(SiblingRequest, AddressesInRangeOpenACabAndEveryAnswerIsAsFixed) {
  main_win& w = startWithNumbered(1);
  (void)w;
  const QString path = winmsg::socketPath();
  ASSERT_TRUE(QFileInfo::exists(path));
  const auto perms = QFileInfo(path).permissions();
  EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                        QFileDevice::WriteOther));

  struct Case {
    int32_t address;
    int32_t answer;
    int cabs;  // open cabs afterwards
  };
  // Addresses 3 and 10239 open cabs; 0 and 10240 open none yet are answered -1 too, and the second
  // 3 finds its cab already open. The answer cannot tell these apart, so the open slots are
  // counted.
  for (const Case& c : {Case{3, -1, 1}, Case{10239, -1, 2}, Case{0, -1, 2}, Case{10240, -1, 2}, Case{3, -1, 2}}) {
    EXPECT_EQ(ask(c.address), c.answer) << c.address;
    int open = 0;
    for (int i = 1; i <= modInclude::cabCount; ++i) open += cab(i) != nullptr;
    EXPECT_EQ(open, c.cabs) << c.address;
  }
  EXPECT_TRUE(state().cab_fromKVT);
  EXPECT_EQ(ask(5, "0x431"), 0);  // another message number
  EXPECT_EQ(modInclude::cabCount, 2);

  QWidget decoder;  // a decoder window shown: no cab, answer 0
  // The object name is all that marks this plain widget as a decoder window.
  decoder.setObjectName("frmDecoder");
  decoder.show();
  EXPECT_EQ(ask(5), 0);
  EXPECT_EQ(modInclude::cabCount, 2);
  decoder.hide();
}

TEST_F(SiblingRequest, MalformedRequestsAreClosedAndTheShutDownStopsTheChannel) {
  main_win& w = startWithNumbered(1);
  // Nine arbitrary bytes, then a well-formed request for address 3 with one byte too many. The
  // second must be rejected whole, not served with the extra byte ignored; the empty slot 1
  // checked after the loop shows that.
  for (const QByteArray& bad : {QByteArray(9, '\x01'), winmsg::encodeRequest({0x432, 3}) + "x"}) {
    QLocalSocket s;
    s.connectToServer(winmsg::socketPath());
    ASSERT_TRUE(s.waitForConnected(2000));
    s.write(bad);
    s.flush();
    // The server lives in this same process, so events must be pumped for it to read the bytes and
    // hang up.
    pump::waitFor([&] { return s.state() == QLocalSocket::UnconnectedState; }, 5000);
    EXPECT_EQ(s.state(), QLocalSocket::UnconnectedState);
    EXPECT_EQ(s.readAll(), QByteArray());
  }
  EXPECT_EQ(cab(1), nullptr);
  w.close();
  EXPECT_FALSE(QFileInfo::exists(winmsg::socketPath()));
}

}  // namespace
