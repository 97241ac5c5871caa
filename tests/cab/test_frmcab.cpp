// The cab window on the record form with a simulated station behind Comm1, on the virtual clock:
// opening per family, silent and busy stations, one exchange at a time, stop in every cab, the
// keys, and CVs on the main with "Schließen".
#include "../app/test_recordform_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "app/Launcher.h"
#include "widgets/ToolTip.h"
#include "cab/frmCab.h"
#include "platform/resize.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "platform/vb.h"
#include "station/Exchange.h"
#include "station/Link.h"
#include "station/StationOps.h"
#include "comm/dlg_comm.h"
#include "tests/sim/FakePort.h"
#include "tests/sim/loco_state.h"
#include "tests/sim/mx1text_sim.h"
#include "tests/sim/p50x_sim.h"
#include "tests/sim/xpressnet_sim.h"
#include "tests/sim/zimobin_sim.h"
#include "tests/support/UserInput.h"

using velkor::state;
using ::sim::LocoState;

namespace {

QString picture(ImageButton* b) { return QFileInfo(b->pictureFile()).fileName(); }

class CabWindow : public RecordForm {
 protected:
  void SetUp() override {
    RecordForm::SetUp();
    velkor::exchange::reset();
    velkor::setWindowFactory(velkor::WindowKind::Cab,
                             {[] { return new frmCab; }, [](QWidget* w) { static_cast<frmCab*>(w)->Form_Load(); },
                              frmCab::kDesignTwips});
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<frmCab*>(w)) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    link.reset();
    RecordForm::TearDown();
    velkor::setWindowFactory(velkor::WindowKind::Cab, {});
    velkor::exchange::reset();
  }
  // The record form with vehicles at these addresses (type 1), then the station behind COM2.
  main_win& startOn(const QString& station, int16_t comType, QList<QVariantMap> vehicles = {}) {
    if (vehicles.isEmpty()) vehicles = {{{"DC_ADR", 3}, {"ST_SNAME", "Ellok"}}};
    main_win& w = startWith(vehicles);
    auto& s = state();
    s.comType = comType;
    s.comPort = 2;
    s.comTimeout = 2;
    s.comDelay = false;
    s.comFcts = 12;
    modInclude::bmpDir = QString::fromLocal8Bit(qgetenv("VELKOR_PROG_DIR"));  // the shipped bitmaps
    sim = ::sim::makeStation(station);
    link = std::make_unique<::sim::SimLink>(sim, 2);
    return w;
  }
  ::sim::Locos& locos() { return *sim->drivenLocos(); }
  // The Drive button as the user clicks it; the cab of the address shown.
  frmCab* drive(main_win& w) {
    QTest::mouseClick(w.butDrive, Qt::LeftButton);
    settle();
    return cabOf(int(vb::Val(w.dc_adr->text())));
  }
  frmCab* cabOf(int address) {
    for (int i = 1; i <= modInclude::cabCount; ++i)
      if (auto* c = qobject_cast<frmCab*>(modInclude::cabForms[size_t(i)].data()); c && c->dc_adr->text().toInt() == address)
        return c;
    return nullptr;
  }
  // Lets the station answer and the posted messages show.
  void settle(pump::Ms ms = 200) { pump::delay(ms); }
  // State requests the station received so far.
  int stateRequests() {
    int n = 0;
    if (auto* m = dynamic_cast<::sim::Mx1TextStation*>(sim.get()))
      for (const QByteArray& l : m->commands) n += l.startsWith("AFN");
    if (auto* z = dynamic_cast<::sim::Mx1BinStation*>(sim.get()))
      for (const auto& r : z->logic.requests()) n += r.body.startsWith('\x08');
    if (auto* p = dynamic_cast<::sim::P50xSimStation*>(sim.get()))
      for (const QByteArray& r : p->logic.requests()) n += r.startsWith('\x84');
    if (auto* x = dynamic_cast<::sim::XpressNetSimStation*>(sim.get()))
      for (const QByteArray& r : x->logic.requests()) n += r.startsWith('\xE3') || r.startsWith('\xA2');
    return n;
  }
  void key(frmCab* c, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    c->vsbSpeed->setFocus();
    QTest::keyClick(c->vsbSpeed, Qt::Key(key), mods);
  }

  pump::VirtualClock clock;
  std::shared_ptr<::sim::Station> sim;
  std::unique_ptr<::sim::SimLink> link;
};

// ---- opening ---------------------------------------------------------------------------------------

struct FamilyCase {
  const char* station;
  int16_t type;
  bool man;
  int firstDisabled;
};
class CabOpening : public CabWindow, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(CabOpening, OpensWithTheLocomotivesState) {
  const FamilyCase& c = GetParam();
  main_win& w = startOn(c.station, c.type);
  LocoState st;
  st.steps = c.type == velkor::IBX ? 128 : 28;
  st.speed = c.type == velkor::IBX ? 64 : c.type == velkor::MX1V25 || c.type == velkor::MX1BIN ? 14 : 0x18;
  st.reverse = true;
  st.functions = 0b11;  // light and F1
  locos().at(3) = st;
  frmCab* cab = drive(w);
  ASSERT_NE(cab, nullptr);
  EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join("|").toStdString();
  EXPECT_EQ(cab->vsbSpeed->value(), 64);
  EXPECT_EQ(cab->labSpeed->text(), "64");
  EXPECT_EQ(picture(cab->imgDirBackward), "arrdng_n.bmp");
  EXPECT_EQ(picture(cab->imgDirForward), "arrupr_n.bmp");
  EXPECT_EQ(picture(cab->cmdFunc[0]), "lmpon_n.bmp");
  EXPECT_EQ(picture(cab->cmdFunc[1]), "lmpon_n.bmp");
  EXPECT_EQ(picture(cab->cmdFunc[2]), "lmpoff_n.bmp");
  EXPECT_EQ(cab->imgMan->isVisibleTo(cab), c.man);
  for (int i = 0; i <= 12; ++i) EXPECT_EQ(cab->cmdFunc[size_t(i)]->isEnabled(), i < c.firstDisabled) << i;
  EXPECT_EQ(cab->windowTitle(), "Ellok (3)");
  // Opening sends no drive command: the station's locomotive is as it was.
  EXPECT_EQ(locos().at(3), st);
}

INSTANTIATE_TEST_SUITE_P(Families, CabOpening,
                         ::testing::Values(FamilyCase{"mx1text", velkor::MX1V25, true, 13},
                                           FamilyCase{"mx1bin", velkor::MX1BIN, true, 13},
                                           FamilyCase{"ibx", velkor::IBX, false, 8},
                                           FamilyCase{"li100v3", velkor::LI100V3, false, 8},
                                           FamilyCase{"liusb", velkor::LIUSB, false, 8},
                                           FamilyCase{"li100", velkor::LI100, false, 8}));

struct SilentCase {
  const char* station;
  int16_t type;
  const char* mode;
  int requests;  // state requests the station received
};
class CabNoData : public CabWindow, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(CabNoData, TwoAttemptsOneMessageAndAUsableWindow) {
  const SilentCase& c = GetParam();
  main_win& w = startOn(c.station, c.type);
  sim->setMode(c.mode);
  frmCab* cab = drive(w);
  settle(30000);
  ASSERT_NE(cab, nullptr);
  EXPECT_EQ(answers.texts(), QStringList{"Keine Daten von Digitalzentrale erhalten"});
  EXPECT_EQ(answers.messages().value(0).icon, msgbox::Icon::Exclamation);
  EXPECT_EQ(cab->vsbSpeed->value(), 0);
  EXPECT_FALSE(cab->loco().dirReverse);
  for (bool f : cab->loco().funcState) EXPECT_FALSE(f);
  EXPECT_EQ(stateRequests(), c.requests);
  // The window drives with its template, in the step mode the template names.
  sim->setMode("normal");
  cab->vsbSpeed->setValue(127);
  settle();
  EXPECT_GT(locos().at(3).speed, 0);
}

INSTANTIATE_TEST_SUITE_P(Stations, CabNoData,
                         ::testing::Values(SilentCase{"mx1text", velkor::MX1, "silent", 2},
                                           SilentCase{"mx1bin", velkor::MX1BIN, "busy", 10},  // five per attempt
                                           SilentCase{"li100v3", velkor::LI100V3, "short", 2},
                                           SilentCase{"ibx", velkor::IBX, "silent", 2}));

// MX1 text: the cab takes the station's state answer and drives from it in the form of its own
// template, "FN" hh speed flags F1..F8 (and F9..F12 in the twelve-function form), hh the address or
// the station's object index: the slider's top carries the station's step mode and functions.
struct Mx1DriveCase {
  int16_t type;
  int address;
  const char* top;  // the command the slider's top sends
};
void PrintTo(const Mx1DriveCase& c, std::ostream* os) { *os << c.type << " address " << c.address; }
class Mx1TextDrive : public CabWindow, public ::testing::WithParamInterface<Mx1DriveCase> {};

TEST_P(Mx1TextDrive, DrivesInItsTemplatesFormAfterTheQuery) {
  const Mx1DriveCase& c = GetParam();
  main_win& w = startOn("mx1text", c.type, {{{"DC_ADR", c.address}, {"ST_SNAME", "Ellok"}}});
  LocoState st;
  st.steps = 28;
  st.functions = 0b1000000011;  // light, F1 and F9
  locos().at(c.address) = st;
  frmCab* cab = drive(w);
  ASSERT_NE(cab, nullptr);
  EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join('|').toStdString();
  auto* mx1 = static_cast<::sim::Mx1TextStation*>(sim.get());
  mx1->commands.clear();
  cab->vsbSpeed->setValue(127);
  settle();
  EXPECT_EQ(mx1->commands, QList<QByteArray>{c.top});
  EXPECT_EQ(locos().at(c.address).speed, 27);
  EXPECT_EQ(locos().at(c.address).steps, 28);
  EXPECT_EQ(locos().at(c.address).functions, st.functions);
}

// 28 steps, light, F1 and F9 on: at the top speed 27 (1B), flags 18, F1..F8 01, F9..F12 01.
INSTANTIATE_TEST_SUITE_P(Forms, Mx1TextDrive,
                         ::testing::Values(Mx1DriveCase{velkor::MX1V25, 3, "FN031B180101"},
                                           Mx1DriveCase{velkor::MX1, 3, "FN031B1801"},  // nine characters
                                           Mx1DriveCase{velkor::MX1V25, 1000, "FN851B180101"}));  // object index

// ---- one exchange at a time ------------------------------------------------------------------------

TEST_F(CabWindow, ADragAndAClickDuringASlowP50XAnswerGoOutWholeAfterIt) {
  main_win& w = startOn("ibx", velkor::IBX);
  frmCab* cab = drive(w);
  ASSERT_NE(cab, nullptr);
  auto* ibx = static_cast<::sim::P50xSimStation*>(sim.get());
  ibx->replyDelayMs = 400;
  const int before = int(ibx->logic.requests().size());
  // While the first drive command waits for its answer: a drag over several positions and F1.
  clock.scheduleIn(60, [cab] {
    for (int p = 20; p <= 90; p += 10) cab->vsbSpeed->setValue(p);
    cab->cmdFunc_Click(1);
  });
  cab->vsbSpeed->setValue(10);
  settle(3000);
  const QList<QByteArray> got = ibx->logic.requests().mid(before);
  ASSERT_EQ(got.size(), 3) << got.size() << " " << got.value(0).toHex().toStdString() << " " << got.value(1).toHex().toStdString() << " queued " << velkor::exchange::queued() << " busy " << velkor::exchange::busy();
  EXPECT_EQ(got[0].toHex(), QByteArray::fromHex("8003000a60").toHex());
  EXPECT_EQ(got[1].toHex(), QByteArray::fromHex("8003005a60").toHex());  // the last position, 90
  EXPECT_EQ(got[2].toHex(), QByteArray::fromHex("88030001").toHex());
  EXPECT_EQ(locos().at(3).speed, 90);
  EXPECT_EQ(beeps, 0);  // every command got its own 00
}

TEST_F(CabWindow, TwoCabsAndAReadJobShareOneLinkWithoutTakingEachOthersReplies) {
  main_win& w = startOn("mx1text", velkor::MX1,
                        {{{"DC_ADR", 3}, {"ST_SNAME", "A"}}, {{"DC_ADR", 1000}, {"ST_SNAME", "B"}}});
  auto* mx1 = static_cast<::sim::Mx1TextStation*>(sim.get());
  mx1->decoder.setCv(5, 55);
  mx1->decoder.setCv(6, 66);
  mx1->decoder.setCv(7, 77);
  frmCab* a = drive(w);
  w.Data1->moveNext();
  frmCab* b = drive(w);
  ASSERT_TRUE(a && b);
  QList<int> values;
  velkor::setJob(velkor::JobRead, [&] {
    EXPECT_EQ(velkor::initComm(true), "");
    for (int cv : {5, 6, 7}) values << velkor::ReadCV(int16_t(cv), 0);
    velkor::FinishComm();
    velkor::dlgComm().hide();
  });
  // The user drives both cabs while the job reads.
  for (int t = 50; t <= 1500; t += 50)
    clock.scheduleIn(t, [a, b, t] {
      a->vsbSpeed->setValue(t / 20);
      b->vsbSpeed->setValue(t / 30);
      if (t % 250 == 0) b->cmdFunc_Click(0);
    });
  state().comDo = velkor::JobRead;
  velkor::dlgComm().exec();
  settle(2000);
  velkor::setJob(velkor::JobRead, {});
  EXPECT_EQ(values, (QList<int>{55, 66, 77}));
  int reads = 0;
  for (const QByteArray& line : mx1->commands) reads += line.startsWith("QN");
  EXPECT_EQ(reads, 3);  // no read had to be repeated
  // Every command line the station received is whole, and each cab ends on its last position.
  for (const QByteArray& line : mx1->commands)
    EXPECT_TRUE(line.isEmpty() || line.startsWith("E") || line.startsWith("AFN") || line.startsWith("F") || line.startsWith("QN") || line.startsWith("RN") ||
                line == "Z")
        << line.toStdString() << " of " << mx1->commands.join(' ').toStdString();
  EXPECT_EQ(locos().at(3).speed, velkor::cab::zimoSpeed(28, 75));
  // Address 1000 goes through the station's object index: each of its commands is answered, and
  // none of those answers became a CV value.
  EXPECT_TRUE(b->loco().mx1Indexed);
  EXPECT_EQ(locos().at(1000).speed, velkor::cab::zimoSpeed(28, 50));
  EXPECT_EQ(locos().at(1000).functions & 1, 0);  // six clicks on the light
}

// ---- stop, keys ----------------------------------------------------------------------------------------

TEST_F(CabWindow, StopInOneCabSendsOneCommandAndFlipsEveryOpenCab) {
  main_win& w = startOn("mx1text", velkor::MX1);
  w.OpenCab(3, false);
  w.OpenCab(4, false);
  w.OpenCab(5, false);
  settle();
  frmCab* c1 = cabOf(3);
  frmCab* c3 = cabOf(5);
  cabOf(4)->close();
  settle();
  link->clearWritten();
  QTest::mousePress(c3->imgStop, Qt::LeftButton);
  EXPECT_EQ(picture(c3->imgStop), "go_p.bmp");
  QTest::mouseRelease(c3->imgStop, Qt::LeftButton);
  settle();
  EXPECT_EQ(link->written(), "SS\r");
  EXPECT_TRUE(c1->genStop && c3->genStop);
  EXPECT_EQ(picture(c1->imgStop), "go_n.bmp");
  EXPECT_EQ(picture(c3->imgStop), "go_n.bmp");
  key(c1, Qt::Key_Space);  // the release, from the other cab's keyboard
  settle();
  EXPECT_EQ(link->written(), "SS\rSE\r");
  EXPECT_FALSE(c1->genStop || c3->genStop);
  EXPECT_EQ(picture(c3->imgStop), "stop_n.bmp");
}

// The windows follow what the station was told: a stop that cannot leave the computer (the port
// did not open) flips no window; on a station without stop commands (MX10) every window still flips.
TEST_F(CabWindow, TheStopImagesFlipOnlyAsTheStationWasTold) {
  main_win& w = startOn("mx1text", velkor::MX1);
  w.OpenCab(3, false);
  w.OpenCab(4, false);
  settle();
  frmCab* a = cabOf(3);
  frmCab* b = cabOf(4);
  ASSERT_TRUE(a && b);
  // The station's port goes away: nothing can be sent from now on.
  serial::Comm1().setPortOpen(false);
  state().comPort = 9;
  link->clearWritten();
  key(b, Qt::Key_Space);
  settle();
  EXPECT_TRUE(link->written().isEmpty());
  EXPECT_FALSE(a->genStop || b->genStop);
  EXPECT_EQ(picture(a->imgStop), "stop_n.bmp");
  EXPECT_EQ(picture(b->imgStop), "stop_n.bmp");

  state().comType = velkor::MX10;
  key(b, Qt::Key_Space);
  settle();
  EXPECT_TRUE(a->genStop && b->genStop);
  EXPECT_EQ(picture(a->imgStop), "go_n.bmp");
}

// While another exchange holds the link a press waits, and its window shows what the station was
// told so far. Presses queued together each decide stop or release when they go out, so the
// station and the windows end alike.
TEST_F(CabWindow, StopPressesQueuedBehindAnExchangeFlipWhenTheyGoOut) {
  main_win& w = startOn("mx1text", velkor::MX1);
  w.OpenCab(3, false);
  settle();
  frmCab* c = cabOf(3);
  ASSERT_NE(c, nullptr);
  link->clearWritten();
  {
    velkor::exchange::Hold held;
    key(c, Qt::Key_Space);
    EXPECT_FALSE(c->genStop);
    EXPECT_EQ(picture(c->imgStop), "stop_n.bmp");  // not told yet
  }
  settle();
  EXPECT_EQ(link->written(), "SS\r");
  EXPECT_TRUE(c->genStop);
  EXPECT_EQ(picture(c->imgStop), "go_n.bmp");
  {
    velkor::exchange::Hold held;
    key(c, Qt::Key_Space);
    key(c, Qt::Key_Space);
    key(c, Qt::Key_Space);
  }
  settle();
  EXPECT_EQ(link->written(), "SS\rSE\rSS\rSE\r");
  EXPECT_FALSE(c->genStop);
  EXPECT_EQ(picture(c->imgStop), "stop_n.bmp");
  EXPECT_FALSE(locos().stopped());
}

TEST_F(CabWindow, KeysOnTheSlider) {
  main_win& w = startOn("mx1text", velkor::MX1V25);
  frmCab* cab = drive(w);
  ASSERT_NE(cab, nullptr);
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    std::function<bool(const velkor::cab::Loco&)> check;
    bool sends;
  };
  const Case cases[] = {
      {Qt::Key_0, Qt::NoModifier, [](auto& l) { return l.funcState[0]; }, true},
      {Qt::Key_7, Qt::NoModifier, [](auto& l) { return l.funcState[7]; }, true},
      {Qt::Key_Minus, Qt::KeypadModifier, [](auto& l) { return l.dirReverse; }, true},
      {Qt::Key_Plus, Qt::KeypadModifier, [](auto& l) { return !l.dirReverse; }, true},
      {Qt::Key_M, Qt::NoModifier, [](auto& l) { return l.manMode; }, true},
      {Qt::Key_M, Qt::ShiftModifier, [](auto& l) { return !l.manMode; }, true},
      {Qt::Key_8, Qt::NoModifier, [](auto& l) { return !l.funcState[8]; }, false},
      {Qt::Key_9, Qt::NoModifier, [](auto& l) { return !l.funcState[9]; }, false},
      {Qt::Key_3, Qt::KeypadModifier, [](auto& l) { return !l.funcState[3]; }, false},
      {Qt::Key_Minus, Qt::NoModifier, [](auto& l) { return !l.dirReverse; }, false},
  };
  for (const Case& c : cases) {
    link->clearWritten();
    key(cab, c.key, c.mods);
    settle();
    EXPECT_TRUE(c.check(cab->loco())) << c.key;
    EXPECT_EQ(!link->written().isEmpty(), c.sends) << c.key;
  }
  EXPECT_EQ(locos().at(3).functions, 0x81);  // light and F7 reached the station
  // In a family without manual mode, M does nothing.
  state().comType = velkor::IBX;
  link->clearWritten();
  key(cab, Qt::Key_M);
  settle();
  EXPECT_TRUE(link->written().isEmpty());
}

// Enlarged, the cab scales its controls with the window and its pictures with their controls.
// The station's device goes away under an open cab. The slider's step that finds it gone is told
// once, over the cab, and the slider goes back; a direction pressed while the device is still away
// stays as the station has it, without a word; once the device is back, the next press goes out.
TEST_F(CabWindow, CommandsThatDoNotGoOutShowWhatTheStationHas) {
  main_win& w = startOn("mx1text", velkor::MX1);
  frmCab* cab = drive(w);
  ASSERT_NE(cab, nullptr);
  user::BoxReader real(0);
  link->line().gone = true;
  link->line().openFails = true;
  key(cab, Qt::Key_Up);
  settle();
  EXPECT_EQ(cab->vsbSpeed->value(), 0);
  EXPECT_EQ(cab->labSpeed->text(), "0");
  key(cab, Qt::Key_Minus, Qt::KeypadModifier);
  settle();
  EXPECT_FALSE(cab->loco().dirReverse);
  EXPECT_EQ(picture(cab->imgDirForward), "arrupg_n.bmp");
  EXPECT_EQ(picture(cab->imgDirBackward), "arrdnr_n.bmp");
  ASSERT_EQ(real.seen.size(), 1) << real.texts().join('|').toStdString();
  EXPECT_EQ(real.seen[0].text, "Gerät an COM2 nicht mehr erreichbar");
  EXPECT_EQ(real.seen[0].over, cab);

  link->line().gone = false;
  link->line().openFails = false;
  key(cab, Qt::Key_Minus, Qt::KeypadModifier);
  settle();
  EXPECT_TRUE(locos().at(3).reverse);
  EXPECT_EQ(picture(cab->imgDirBackward), "arrdng_n.bmp");
  EXPECT_EQ(picture(cab->imgDirForward), "arrupr_n.bmp");
  EXPECT_TRUE(cab->holdsLink());
  EXPECT_EQ(real.seen.size(), 1);
}

TEST_F(CabWindow, ResizedItScalesItsControls) {
  main_win& w = startOn("mx1text", velkor::MX1);
  frmCab* cab = drive(w);
  ASSERT_NE(cab, nullptr);
  ASSERT_TRUE(cab->isVisible());
  const QSize design = cab->ActiveResize1->designSize();
  ASSERT_FALSE(design.isEmpty());
  struct At {
    QWidget* w;
    QRect rect;
  };
  std::vector<At> before;
  for (QWidget* c : std::initializer_list<QWidget*>{cab->cmdOK, cab->vsbSpeed, cab->cmdFunc[12], cab->imgStop, cab->cbCV})
    before.push_back({c, c->geometry()});
  const double points = cab->labName->font().pointSizeF();
  QImage stop = cab->imgStop->grab().toImage();

  cab->resize(design * 2);
  settle();
  for (const At& a : before) {
    const QRect now = a.w->geometry();
    EXPECT_NEAR(now.left(), 2 * a.rect.left(), 1) << a.w->objectName().toStdString();
    EXPECT_NEAR(now.top(), 2 * a.rect.top(), 1) << a.w->objectName().toStdString();
    EXPECT_NEAR(now.width(), 2 * a.rect.width(), 1) << a.w->objectName().toStdString();
    EXPECT_NEAR(now.height(), 2 * a.rect.height(), 1) << a.w->objectName().toStdString();
  }
  EXPECT_DOUBLE_EQ(cab->labName->font().pointSizeF(), 2 * points);
  // The stop picture fills its grown place: its scaled grab matches the one at the laid-out size.
  const QImage big = cab->imgStop->grab().toImage();
  EXPECT_EQ(big.size(), stop.size() * 2);
  const QColor centre = big.pixelColor(big.width() / 2, big.height() / 2);
  EXPECT_EQ(centre, stop.pixelColor(stop.width() / 2, stop.height() / 2));
  EXPECT_NE(big.pixelColor(big.width() * 3 / 4, big.height() / 2), cab->palette().color(QPalette::Window));
}

// ---- CVs on the main ---------------------------------------------------------------------------------

class CabCvs : public CabWindow {
 protected:
  // A manufacturer folder with a description that allows programming on the main.
  main_win& startWithDecoder(const QString& station, int16_t type, const QByteArray& dec, const QList<int>& addresses = {3}) {
    auto db = dao::Database::open(folder.dbFile());
    db->Execute("INSERT INTO DCMANUFS (DC_MANUF, DC_MANUF_TEXT) VALUES (77, 'Testher')");
    db->Close();
    QDir().mkpath(folder.path + "/Testher");
    ProgramFolder::write(folder.path + "/Testher/Lok.dec", dec);
    QByteArray cvs(velkor::kCvSetSize, 0);
    cvs[2] = 255;  // CV 3
    cvs[4] = 0;    // CV 5
    cvs[5] = 40;   // CV 6
    QList<QVariantMap> vehicles;
    for (int a : addresses)
      vehicles << QVariantMap{{"DC_ADR", a}, {"ST_SNAME", "Ellok"}, {"DC_MANUF", 77}, {"DC_DECODER", "Lok"},
                              {"DC_CV", cvs}, {"DC_CV_NAME", "Satz1"}, {"DC_DEC_VER", "Satz1"}};
    vehicles << QVariantMap{{"DC_ADR", 4}, {"ST_SNAME", "Zweite"}};
    return startOn(station, type, vehicles);
  }
  QByteArray storedSet(int adr) {
    auto db = dao::Database::open(folder.dbFile());
    const QByteArray v = db->scalar("SELECT DC_CV FROM LOCO_DAT WHERE DC_ADR = ?", {adr}).toByteArray();
    db->Close();
    return v;
  }
  static constexpr const char* kDec =
      "PROGMAIN=Ja\r\nPROGMODE=1\r\nCV_3=Anfahren,0-255,2\r\nCV_5=Hoechst,0-255,0\r\nCV_6=Anfahren,0-255,0\r\n"
      "CV_29=Konfig,0-255,6\r\n";
};

TEST_F(CabCvs, TheListStepsAndOnlyStepsThatTookAreStoredOnSchliessen) {
  main_win& w = startWithDecoder("mx1bin", velkor::MX1BIN, kDec);
  frmCab* cab = drive(w);
  ASSERT_NE(cab, nullptr);
  EXPECT_EQ(cab->cbCV->count(), 3);  // CV 29 is never listed
  EXPECT_EQ(cab->txtCV->text(), "255");
  EXPECT_EQ(cab->dProg, 1);
  auto* bin = static_cast<::sim::Mx1BinStation*>(sim.get());
  QTest::mouseClick(cab->udCV->up(), Qt::LeftButton);  // 255: nothing happens
  settle();
  EXPECT_TRUE(bin->logic.mainWrites().isEmpty());
  QTest::mouseClick(cab->udCV->down(), Qt::LeftButton);
  settle();
  ASSERT_EQ(bin->logic.mainWrites().size(), 1);
  EXPECT_EQ(bin->logic.mainWrites()[0].cv, 3);
  EXPECT_EQ(bin->logic.mainWrites()[0].value, 254);

  // Two entries named "Anfahren": choosing either selects the first (CV 3).
  cab->cbCV->setCurrentIndex(2);
  cab->cbCV_Click();
  EXPECT_EQ(cab->cvListSel, 1);
  cab->cbCV->setCurrentIndex(1);
  cab->cbCV_Click();
  EXPECT_EQ(cab->txtCV->text(), "0");
  QTest::mouseClick(cab->udCV->down(), Qt::LeftButton);  // 0: nothing happens
  settle();
  EXPECT_EQ(bin->logic.mainWrites().size(), 1);

  // A step the station refuses is taken back and said with the runs' text.
  sim->setMode("refuse");
  QTest::mouseClick(cab->udCV->up(), Qt::LeftButton);
  settle(3000);
  EXPECT_EQ(cab->txtCV->text(), "0");
  EXPECT_EQ(answers.texts(), QStringList{"Lesefehler  1035"});
  EXPECT_FALSE(cab->cvListChanged[2]);

  QTest::mouseClick(cab->cmdOK, Qt::LeftButton);
  settle();
  const QByteArray stored = storedSet(3);
  EXPECT_EQ(uint8_t(stored[2]), 254);
  EXPECT_EQ(uint8_t(stored[4]), 0);
  EXPECT_EQ(uint8_t(state().cvval[2]), 254);  // the record shown gets it too
}

// MX1 text names the decoder in a main-track write by the address up to 127, above it by the
// object index the cab's opening looked up; without an index the step is refused and taken back.
TEST_F(CabCvs, Mx1TextMainTrackWritesNameTheAddressOrItsObjectIndex) {
  struct Case {
    int address;
    const char* line;  // the main-track command the station receives; nullptr: none
  };
  const Case cases[] = {
      {3, "L031403EC02FE"},       // short: the address itself
      {127, "L7F147FEC02FE"},
      {1000, "L8515C3E8EC02FE"},  // long: the station's index 0x85 in place of the address
      {10239, nullptr},           // long, and the station has no index for it
  };
  main_win& w = startWithDecoder("mx1text", velkor::MX1, kDec, {3, 127, 1000, 10239});
  auto* mx1 = static_cast<::sim::Mx1TextStation*>(sim.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    velkor::mainData().Data1.navigate(dao::ActionMoveFirst);
    for (int i = 0; i < 10 && w.dc_adr->text() != QString::number(c.address); ++i)
      velkor::mainData().Data1.navigate(dao::ActionMoveNext);
    frmCab* cab = drive(w);
    ASSERT_NE(cab, nullptr);
    ASSERT_EQ(cab->dc_adr->text(), QString::number(c.address));
    ASSERT_EQ(cab->txtCV->text(), "255");
    answers.clear();
    mx1->commands.clear();
    QTest::mouseClick(cab->udCV->down(), Qt::LeftButton);
    settle(3000);
    QList<QByteArray> main;
    for (const QByteArray& l : mx1->commands)
      if (l.startsWith('L')) main << l;
    if (c.line) {
      EXPECT_EQ(main, QList<QByteArray>{c.line});
      EXPECT_EQ(cab->txtCV->text(), "254");
      EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join('|').toStdString();
    } else {
      EXPECT_TRUE(main.isEmpty());
      EXPECT_EQ(cab->txtCV->text(), "255");
      EXPECT_FALSE(cab->cvListChanged[1]);
      EXPECT_EQ(answers.texts(), QStringList{"Adresse derzeit nicht verfügbar!"});
    }
    cab->close();
    settle();
  }
}

TEST_F(CabCvs, TheCloseBoxStoresNothingAndAnotherRecordShownKeepsItsArrays) {
  main_win& w = startWithDecoder("mx1bin", velkor::MX1BIN, kDec);
  frmCab* cab = drive(w);
  ASSERT_NE(cab, nullptr);
  QTest::mouseClick(cab->udCV->down(), Qt::LeftButton);
  settle();
  cab->close();
  settle();
  EXPECT_EQ(uint8_t(storedSet(3)[2]), 255);

  cab = drive(w);
  QTest::mouseClick(cab->udCV->down(), Qt::LeftButton);
  settle();
  w.Data1->moveNext();  // the main window shows the other vehicle now
  settle();
  const QByteArray shown = state().cvval;
  QTest::mouseClick(cab->cmdOK, Qt::LeftButton);
  settle();
  EXPECT_EQ(uint8_t(storedSet(3)[2]), 254);
  EXPECT_EQ(state().cvval, shown);
}

TEST_F(CabCvs, NoListForTheSiblingsCab) {
  main_win& w = startWithDecoder("mx1bin", velkor::MX1BIN, kDec);
  w.OpenCab(3, true);
  settle();
  frmCab* cab = cabOf(3);
  ASSERT_NE(cab, nullptr);
  EXPECT_EQ(cab->cbCV->count(), 0);
  EXPECT_FALSE(cab->cbCV->isEnabled());
  EXPECT_FALSE(cab->udCV->isEnabled());
  EXPECT_EQ(cab->windowTitle(), "Ellok (3)");  // the name from the database
  QTest::mouseClick(cab->cmdOK, Qt::LeftButton);
  settle();
  EXPECT_EQ(uint8_t(storedSet(3)[2]), 255);
}

TEST_F(CabCvs, NoListOnTheLi100) {
  main_win& w = startWithDecoder("li100", velkor::LI100, kDec);
  frmCab* cab = drive(w);
  ASSERT_NE(cab, nullptr);
  EXPECT_EQ(cab->cbCV->count(), 0);
  EXPECT_FALSE(cab->udCV->isEnabled());
}

}  // namespace
