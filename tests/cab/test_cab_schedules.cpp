// Seeded schedules of station faults under several cab windows and a switch panel that share the
// port, per family with cabs, through the program's serial port on a pseudo-terminal, on the
// virtual clock. Cabs open at any moment; the user moves their sliders (dragged and by keys),
// turns the direction, switches the light and functions (clicks and digit keys), closes a cab and
// opens it again, and clicks the panel's buttons, also while another window waits. The station
// (tests/sim/ScriptedStation.h) answers each request at once or late, cut with a gap (and stray
// bytes at the cut), repeated, not at all, with stray bytes before or after it, or its device goes
// away and comes back. Once all is quiet:
// - every speed, direction, light and function a cab shows is what the station holds for its
//   locomotive, unless its opening told that it got no state (the cab shows no "unknown" of its
//   own); speed commands may be merged, so the station's end state is what counts;
// - every panel lamp shows what the station holds, or is dark (not known);
// - after a schedule without a fault, every cab and lamp is known;
// - a function switched in every open cab then reaches the station (also after the device was
//   away) and the cab shows it.
// Then, on a quiet line, every cab and the panel closed and opened again know the station's state,
// and every way of driving a cab, the space bar's collective stop (in one cab, and its release in
// another) and each panel button reach the station.
// A breach names its seed and writes the schedule out.
// VELKOR_SCHEDULES=n runs n seeds per family (default 30); VELKOR_SCHEDULE_SEED=s starts at seed s.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <sstream>

#include "cab/CabCommands.h"
#include "cab/frmCab.h"
#include "cab/frmPanel.h"
#include "platform/msgbox.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "state/MainState.h"
#include "state/RecordShown.h"
#include "station/Exchange.h"
#include "station/Link.h"
#include "station/StationOps.h"
#include "tests/cab/PanelHelpers.h"
#include "tests/sim/PtyLink.h"
#include "tests/sim/ScheduleSupport.h"
#include "tests/sim/ScriptedStation.h"
#include "tests/sim/loco_state.h"

using namespace velkor;

namespace {

struct Family {
  const char* name;
  int comType;
  QByteArray strays;  // bytes a stray may be made of
  QByteArray inside;  // bytes a stray at a reply's cut may be made of (none: the frame's check is the guard)
  QList<int> steps;   // step modes the station's locomotives may drive in
  // The functions the family's state answer tells (bit i: Fi). Others a cab cannot know, and shows
  // as off (the LI100's answer carries F0..F4 only): not checked.
  uint16_t told;
};
const QByteArray kXnStrays("\x61\x63\x14\x01\x7F\x00\x42", 7);
const Family kFamilies[] = {
    {"mx1text", MX1V25, "0123456789AWMNQ\r\x7F", "0123456789AWMNQ\x7F", {14, 28, 128}, 0x1FFF},
    {"ibx", IBX, QByteArray("\x00\x01\x7F\r\x55", 5), {}, {128}, 0xFF},
    {"mx1bin", MX1BIN, QByteArray("\x01\x01\x17\x10\x7F\x00", 6), {}, {14, 28, 128}, 0x1FFF},
    {"li100v3", LI100V3, kXnStrays, {}, {14, 28, 128}, 0xFF},
    {"liusb", LIUSB, kXnStrays, {}, {14, 28, 128}, 0xFF},
    {"li100", LI100, kXnStrays, {}, {14}, 0x1F},
};
void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

constexpr int kCabs = 3;
int addressOf(int cab) { return 3 + cab; }
constexpr int kPanelAddress = 12;

// What the user does, and to which window.
enum class Act { Slider, SliderKey, Direction, DirectionKey, Function, FunctionKey, Close, Reopen, PanelButton };
const char* const kActNames[] = {"drags the slider to", "presses slider key", "clicks the direction",
                                  "presses the direction key", "clicks function", "presses the digit key of function",
                                  "closes it", "opens it again", "clicks panel button"};

struct Action {
  pump::Ms at;
  Act act;
  int cab;    // 0 .. kCabs-1 (PanelButton: none)
  int value;  // slider position, key, reverse, function, panel output
};

struct Schedule {
  std::map<int, ::sim::LocoState> start;  // by address
  int panelBits = 0;
  QList<pump::Ms> openAt;  // per cab
  pump::Ms panelAt = 0;
  QList<Action> actions;
  std::map<int, ::sim::ReplyPlan> plans;  // none: the station answers every request at once, whole

  std::string describe() const {
    std::ostringstream o;
    if (plans.empty()) o << "no fault; ";
    for (const auto& [a, st] : start) o << ::sim::Locos::describe(a, st).toStdString() << "; ";
    o << "panel " << kPanelAddress << " outputs " << panelBits << " opens at " << panelAt << " ms; ";
    for (int c = 0; c < openAt.size(); ++c) o << "cab " << addressOf(c) << " opens at " << openAt[c] << " ms; ";
    for (const Action& a : actions) {
      o << "\n  at " << a.at << " ms: ";
      if (a.act != Act::PanelButton) o << "cab " << addressOf(a.cab) << " ";
      o << kActNames[int(a.act)] << " " << a.value;
    }
    o << ::sim::schedules::describe(plans);
    return o.str();
  }
};

// The speed a station holds for a slider position, in the family's own units (as the cab sends it).
int stationSpeed(int comType, int steps, int pos) {
  switch (cab::familyOf(comType)) {
    case cab::Family::Mx1Text:
    case cab::Family::ZimoBinary: return cab::zimoSpeed(steps, pos);
    case cab::Family::XpressNet: return cab::xnSpeedCode(steps, pos);
    default: return pos;
  }
}

Schedule makeSchedule(const Family& f, uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
  Schedule s;
  for (int c = 0; c < kCabs; ++c) {
    ::sim::LocoState st;
    st.steps = f.steps[pick(int(f.steps.size()))];
    st.speed = stationSpeed(f.comType, st.steps, pick(128));
    st.reverse = pick(2);
    st.functions = uint16_t(pick(1 << 13));
    s.start[addressOf(c)] = st;
    s.openAt << pick(4000);
  }
  s.panelBits = pick(16);
  s.panelAt = pick(6000);
  static const int kSliderKeys[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End};
  for (int n = pick(14); n > 0; --n) {
    Action a{pick(12000), Act(pick(9)), pick(kCabs), 0};
    switch (a.act) {
      case Act::Slider: a.value = pick(128); break;
      case Act::SliderKey: a.value = kSliderKeys[pick(6)]; break;
      case Act::Direction:
      case Act::DirectionKey: a.value = pick(2); break;
      case Act::Function: a.value = pick(13); break;
      case Act::FunctionKey: a.value = pick(8); break;
      case Act::PanelButton: a.value = pick(4); break;
      default: break;
    }
    s.actions << a;
  }
  std::stable_sort(s.actions.begin(), s.actions.end(), [](const Action& x, const Action& y) { return x.at < y.at; });
  auto strays = [&](const QByteArray& from) {
    QByteArray b;
    for (int k = from.isEmpty() ? 0 : 1 + pick(3); k > 0; --k) b += from.at(pick(int(from.size())));
    return b;
  };
  auto before = [&] { return strays(f.strays); };
  auto inside = [&] { return strays(f.inside); };
  const bool faults = pick(5) > 0;
  for (int i = 0; faults && i < 80; ++i)
    if (const auto p = ::sim::schedules::drawFault(pick, before, inside, true)) s.plans[i] = *p;
  return s;
}

QString picture(const ImageButton* b) { return QFileInfo(b->pictureFile()).fileName(); }

// The cab of `address` as the drive button opens it: the open one, or a new one in the first free
// slot, made and loaded as the launcher does, then shown; its opening exchange runs once the event
// loop gets to it.
frmCab* openCab(int address) {
  using namespace modInclude;
  int slot = 0;
  for (int i = 1; i <= cabCount; ++i) {
    if (auto* open = qobject_cast<frmCab*>(cabForms[size_t(i)].data()); open && open->dc_adr->text().toInt() == address)
      return open;
    if (!cabForms[size_t(i)] && !slot) slot = i;
  }
  if (!slot) slot = ++cabCount;
  auto* w = new frmCab;
  curCab = int16_t(slot);
  cabReady[size_t(slot)] = 0;
  cabForms[size_t(slot)] = w;
  w->setProperty("Tag", QString::number(slot));
  state().cab_dc_adr = int16_t(address);
  state().cab_fromKVT = false;
  w->Form_Load();
  curCab = -1;
  w->show();
  pump::doEvents();
  return w;
}

// Where a cab's window differs from what the station holds for its locomotive: one line each.
QStringList cabAgainst(const frmCab* w, const Family& f, int address, const ::sim::LocoState& held) {
  const int comType = f.comType;
  QStringList wrong;
  const int pos = w->vsbSpeed->value();
  const int steps = w->loco().speedSteps;
  if (w->labSpeed->text() != QString::number(pos)) wrong << "the speed label says " + w->labSpeed->text();
  if (stationSpeed(comType, steps, pos) != held.speed)
    wrong << QStringLiteral("the slider stands at %1 (%2 in %3 steps), the station drives %4 in %5 steps")
                 .arg(pos)
                 .arg(stationSpeed(comType, steps, pos))
                 .arg(steps)
                 .arg(held.speed)
                 .arg(held.steps);
  const QString fwd = picture(w->imgDirForward), back = picture(w->imgDirBackward);
  const bool reverse = fwd == "arrupr_n.bmp" && back == "arrdng_n.bmp";
  const bool forward = fwd == "arrupg_n.bmp" && back == "arrdnr_n.bmp";
  if (!(held.reverse ? reverse : forward))
    wrong << QStringLiteral("the direction shows %1/%2, the station drives %3")
                 .arg(fwd, back, held.reverse ? "backwards" : "forwards");
  for (int i = 0; i < w->loco().firstDisabledLamp; ++i) {
    if (!((f.told >> i) & 1)) continue;
    const bool on = picture(w->cmdFunc[size_t(i)]) == "lmpon_n.bmp";
    if (on != bool((held.functions >> i) & 1))
      wrong << QStringLiteral("F%1 shows %2, the station has it %3").arg(i).arg(on ? "on" : "off", on ? "off" : "on");
  }
  for (QString& l : wrong) l = QStringLiteral("cab %1: ").arg(address) + l;
  return wrong;
}

class CabSchedules : public ::testing::TestWithParam<Family> {
 protected:
  void TearDown() override { closeAll(); }

  void closeAll() {
    for (auto& c : modInclude::cabForms)
      if (c) delete c.data();
    for (auto& p : modInclude::panelForms)
      if (p) delete p.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    while (state().commCnt > 0) FinishComm();
    link.reset();
    setRecordShownSource({});
  }

  QList<frmCab*> openCabs() const {
    QList<frmCab*> l;
    for (int i = 1; i <= modInclude::cabCount; ++i)
      if (auto* c = qobject_cast<frmCab*>(modInclude::cabForms[size_t(i)].data()); c && c->isVisible()) l << c;
    return l;
  }
  frmCab* cabOf(int cab) const {
    for (frmCab* c : openCabs())
      if (c->dc_adr->text().toInt() == addressOf(cab)) return c;
    return nullptr;
  }
  bool quiet() const {
    return pump::waitFor([] { return !exchange::busy() && exchange::queued() == 0 && !QApplication::activeModalWidget(); },
                         120000);
  }

  void act(const Action& a) {
    if (QApplication::activeModalWidget()) return;
    if (a.act == Act::PanelButton) {
      if (panel) QTest::mouseClick(panel->cmdSwitch[size_t(a.value)], Qt::LeftButton);
      return;
    }
    frmCab* c = cabOf(a.cab);
    if (a.act == Act::Reopen) {
      openCab(addressOf(a.cab));
      return;
    }
    if (!c) return;
    switch (a.act) {
      case Act::Slider: c->vsbSpeed->setValue(a.value); break;
      case Act::SliderKey: QTest::keyClick(c->vsbSpeed, Qt::Key(a.value)); break;
      case Act::Direction: {
        ImageButton* b = a.value ? c->imgDirBackward : c->imgDirForward;
        QTest::mousePress(b, Qt::LeftButton);
        QTest::mouseRelease(b, Qt::LeftButton);
        break;
      }
      case Act::DirectionKey:
        QTest::keyClick(c->vsbSpeed, a.value ? Qt::Key_Minus : Qt::Key_Plus, Qt::KeypadModifier);
        break;
      case Act::Function:
        if (c->cmdFunc[size_t(a.value)]->isEnabled()) QTest::mouseClick(c->cmdFunc[size_t(a.value)], Qt::LeftButton);
        break;
      case Act::FunctionKey: QTest::keyClick(c->vsbSpeed, Qt::Key(Qt::Key_0 + a.value)); break;
      case Act::Close:
        // A cab's own input takes effect at once, also while it opens or another window waits.
        QTest::mouseClick(c->cmdOK, Qt::LeftButton);
        EXPECT_FALSE(cabOf(a.cab)) << "cab " << addressOf(a.cab) << " still open after \"Schließen\" at " << a.at << " ms";
        break;
      default: break;
    }
  }

  // Every open cab and the panel against the station; `allKnown`: none may be unknown.
  void expectShownHeld(const Family& f, bool allKnown, const char* when) {
    SCOPED_TRACE(when);
    ::sim::Locos& locos = *station->drivenLocos();
    for (frmCab* c : openCabs()) {
      const int a = c->dc_adr->text().toInt();
      if (allKnown) {
        EXPECT_TRUE(c->queried() && !c->stateUnknown()) << "cab " << a << " without the station's state";
      }
      if (!c->queried() || c->stateUnknown()) continue;
      for (const QString& wrong : cabAgainst(c, f, a, locos.at(a))) ADD_FAILURE() << wrong.toStdString();
    }
    if (!panel) return;
    for (const QString& wrong : paneltest::lampsAgainst(panel, *station->accessories(), kPanelAddress, !allKnown))
      ADD_FAILURE() << wrong.toStdString();
  }

  // Each way the user drives cab `c` once, on a quiet line: the station then holds what the cab
  // shows, and what was acted on changed there.
  void everyActionReaches(const Family& f, frmCab* c, std::mt19937& rng) {
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    const int a = c->dc_adr->text().toInt();
    SCOPED_TRACE(testing::Message() << "cab " << a << " driven on a quiet line");
    ::sim::LocoState& held = station->drivenLocos()->at(a);
    const int lamps = std::min<int>(c->loco().firstDisabledLamp, 13);
    auto lampOn = [&](int i) { return picture(c->cmdFunc[size_t(i)]) == "lmpon_n.bmp"; };
    auto function = [&](int i, bool byKey) {
      if (i >= lamps) return;
      const bool was = lampOn(i);
      if (byKey) QTest::keyClick(c->vsbSpeed, Qt::Key(Qt::Key_0 + i));
      else QTest::mouseClick(c->cmdFunc[size_t(i)], Qt::LeftButton);
      EXPECT_TRUE(quiet());
      EXPECT_NE(lampOn(i), was) << (byKey ? "the digit key of F" : "a click on F") << i << " changed no lamp";
      // The functions the family's commands carry (the LI100's F0..F4).
      if ((f.told >> i) & 1)
        EXPECT_EQ(bool((held.functions >> i) & 1), lampOn(i)) << (byKey ? "the digit key of F" : "a click on F") << i
                                                             << " did not reach the station";
    };
    function(pick(13), false);
    function(pick(8), true);
    const int pos = (c->vsbSpeed->value() + 1 + pick(126)) % 128;
    c->vsbSpeed->setValue(pos);
    EXPECT_TRUE(quiet());
    EXPECT_EQ(held.speed, stationSpeed(f.comType, c->loco().speedSteps, pos)) << "the slider dragged to " << pos;
    static const int kSliderKeys[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End};
    const int key = kSliderKeys[pick(6)];
    QTest::keyClick(c->vsbSpeed, Qt::Key(key));
    EXPECT_TRUE(quiet());
    EXPECT_EQ(held.speed, stationSpeed(f.comType, c->loco().speedSteps, c->vsbSpeed->value())) << "slider key " << key;
    for (bool byKey : {false, true}) {
      const bool reverse = !held.reverse;
      if (byKey) {
        QTest::keyClick(c->vsbSpeed, reverse ? Qt::Key_Minus : Qt::Key_Plus, Qt::KeypadModifier);
      } else {
        ImageButton* b = reverse ? c->imgDirBackward : c->imgDirForward;
        QTest::mousePress(b, Qt::LeftButton);
        QTest::mouseRelease(b, Qt::LeftButton);
      }
      EXPECT_TRUE(quiet());
      EXPECT_EQ(held.reverse, reverse) << (byKey ? "the direction key" : "the direction click") << " did not reach the station";
    }
    if (cab::familyOf(f.comType) == cab::Family::Mx1Text || cab::familyOf(f.comType) == cab::Family::ZimoBinary) {
      const bool manual = !held.manual;
      QTest::keyClick(c->vsbSpeed, Qt::Key_M);
      EXPECT_TRUE(quiet());
      EXPECT_EQ(held.manual, manual) << "the key M did not reach the station";
    }
    for (const QString& wrong : cabAgainst(c, f, a, held)) ADD_FAILURE() << wrong.toStdString();
  }

  void run(uint32_t seed) {
    const Family& f = GetParam();
    const Schedule sch = makeSchedule(f, seed);
    SCOPED_TRACE(testing::Message() << f.name << " seed " << seed << ": " << sch.describe());
    closeAll();
    paneltest::freshStart([] { return RecordShown{QString::number(kPanelAddress), "Lok", "1", "2"}; });
    auto& s = state();
    s.comType = int16_t(f.comType);
    s.comPort = 2;
    s.comTimeout = 1;
    s.comFcts = 12;
    auto inner = std::shared_ptr<::sim::Station>(::sim::makeStation(f.name));
    ASSERT_TRUE(inner);
    station = std::make_shared<::sim::ScriptedStation>(inner);
    for (const auto& [a, st] : sch.start) station->drivenLocos()->at(a) = st;
    for (int i = 0; i < 4; ++i) station->accessories()->set(kPanelAddress, i, (sch.panelBits >> i) & 1);
    bool scripted = true;
    station->script = [&sch, &scripted](int i) {
      const auto it = sch.plans.find(i);
      return !scripted || it == sch.plans.end() ? ::sim::ReplyPlan{} : it->second;
    };
    bool vanished = false;
    pump::Ms back = 0;  // when the device is back from its last time away
    station->vanish = [&](int inMs, int forMs) {
      vanished = true;
      back = std::max(back, clock.now() + inMs + forMs);
      link->vanish(inMs, forMs);
    };
    link = std::make_unique<::sim::PtyLink>(station, 2);
    ASSERT_TRUE(link->ok());

    const pump::Ms start = clock.now();
    auto live = std::make_shared<bool>(true);
    panel = nullptr;
    for (int c = 0; c < kCabs; ++c)
      clock.schedule(start + sch.openAt[c], [this, c, live] {
        if (*live) openCab(addressOf(c));
      });
    clock.schedule(start + sch.panelAt, [this, live] {
      if (*live) panel = paneltest::open(1);
    });
    for (const Action& a : sch.actions)
      clock.schedule(start + a.at, [this, a, live] {
        if (*live) act(a);
      });
    pump::delay(13000);
    EXPECT_TRUE(quiet()) << "still busy";
    *live = false;
    pump::delay(15000);  // late replies let pass
    // A rest held for a later answer may come past the bound: it may then be taken for that
    // answer, as the README says.
    if (!::sim::schedules::cameBeyondBound(*station, owedBound(1), 2000)) expectShownHeld(f, sch.plans.empty(), "once quiet");

    // The device back, a function switched in every open cab reaches the station and shows.
    scripted = false;
    pump::waitFor([&] { return clock.now() >= back && link->present() && !station->pendingAt(clock.now()); }, 120000);
    for (frmCab* c : openCabs())
      if (c->queried()) QTest::mouseClick(c->cmdFunc[1], Qt::LeftButton);
    EXPECT_TRUE(quiet()) << "still busy after the last clicks";
    pump::delay(3000);
    for (frmCab* c : openCabs()) {
      if (!c->queried()) continue;
      const int a = c->dc_adr->text().toInt();
      const bool on = picture(c->cmdFunc[1]) == "lmpon_n.bmp";
      EXPECT_EQ(on, bool(station->drivenLocos()->at(a).functions & 2))
          << "cab " << a << " F1 after the last click" << (vanished ? " (the device was away)" : "");
    }

    // On a quiet line every cab and the panel, closed and opened again, know the station's state,
    // and every click and key that drives reaches the station (a dead button fails).
    station->dropHeldRests();
    const QList<frmCab*> before = openCabs();
    for (frmCab* c : before) QTest::mouseClick(c->cmdOK, Qt::LeftButton);
    if (panel) QTest::mouseClick(panel->cmdOK, Qt::LeftButton);
    EXPECT_TRUE(quiet()) << "still busy closing";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int c = 0; c < kCabs; ++c) openCab(addressOf(c));
    panel = paneltest::open(1);
    EXPECT_TRUE(quiet()) << "still busy opening again";
    expectShownHeld(f, true, "opened again on a quiet line");
    std::mt19937 rng(seed ^ 0xcab5u);
    for (frmCab* c : openCabs()) everyActionReaches(f, c, rng);
    // The space bar in one cab stops every locomotive, in the next one it lets them go again, and
    // every open cab shows it.
    const QList<frmCab*> cabs = openCabs();
    for (int k = 0; k < 2 && !cabs.isEmpty(); ++k) {
      frmCab* c = cabs[k % cabs.size()];
      const bool was = station->drivenLocos()->stopped();
      QTest::keyClick(c->vsbSpeed, Qt::Key_Space);
      EXPECT_TRUE(quiet());
      const bool stopped = station->drivenLocos()->stopped();
      EXPECT_NE(stopped, was) << "the space bar in cab " << c->dc_adr->text().toStdString() << " did not reach the station";
      for (frmCab* o : cabs)
        EXPECT_EQ(picture(o->imgStop), stopped ? "go_n.bmp" : "stop_n.bmp")
            << "cab " << o->dc_adr->text().toStdString() << " after the space bar in cab " << c->dc_adr->text().toStdString();
    }
    for (int k = 0; panel && k < 4; ++k) {
      const bool was = station->accessories()->on(kPanelAddress, k);
      QTest::mouseClick(panel->cmdSwitch[size_t(k)], Qt::LeftButton);
      EXPECT_TRUE(quiet());
      EXPECT_NE(station->accessories()->on(kPanelAddress, k), was) << "panel button " << k + 1 << " switched nothing";
    }
    expectShownHeld(f, true, "after the last clicks and keys");
    if (HasFailure())
      ADD_FAILURE() << "seed " << seed << ", the station's replies:\n" << ::sim::schedules::stationLog(*station, start);
  }

  pump::VirtualClock clock;
  msgbox::Recorder boxes;
  std::shared_ptr<::sim::ScriptedStation> station;
  std::unique_ptr<::sim::PtyLink> link;
  QPointer<frmPanel> panel;
};

}  // namespace

// Seeds that once found a breach, kept by name.
const ::sim::schedules::KeptSeed kKeptSeeds[] = {
    {"ibx", 1, "the function answer came twice and was not taken, and F5..F7 showed off as the station's"},
    {"ibx", 23, "the first command after the device came back was refused as if it were still away"},
    {"li100v3", 13, "stray bytes before a locomotive's answer: an answer of another kind counted as data, and the "
                    "cab showed its starting state as the station's"},
    {"liusb", 8, "a panel's late answer counted as the locomotive's, and the cab showed its starting state"},
    {"liusb", 13, "cab 5's late answer taken by cab 3's query"},
    {"li100", 42, "an answer still owed to an earlier query taken by the next cab's"},
    {"liusb", 27, "an answer cut before its last two bytes taken whole: F5..F7 read off"},
    {"liusb", 1116, "no fault: a cab command's acknowledgement came with the panel's answer, ahead of it, and the "
                    "panel stayed dark"},
    {"mx1bin", 242, "a late answer naming locomotive 3 taken by cab 4's query"},
    {"mx1text", 2217, "the head of cab 4's answer completed by the late rest of cab 3's"},
};

TEST_P(CabSchedules, KeptSeeds) {
  ::sim::schedules::runKept(kKeptSeeds, GetParam().name, [&](const ::sim::schedules::KeptSeed& k) { run(k.seed); });
}

TEST_P(CabSchedules, EveryCabShowsWhatTheStationHoldsOrTellsItDoesNotKnow) {
  ::sim::schedules::runSeeds(30, [&](uint32_t seed) { run(seed); });
}

INSTANTIATE_TEST_SUITE_P(Families, CabSchedules, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });
