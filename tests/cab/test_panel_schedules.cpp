// Seeded schedules of station faults under several switch panels that share the port, per family,
// through the program's serial port on a pseudo-terminal, on the virtual clock. Panels open one
// after the other, their numbered buttons are clicked, and they are closed by "Schließen" and
// opened again by the switch button, at any moment, also while they still open or another panel
// waits ("Schließen" closes at once); the station
// (tests/sim/ScriptedStation.h) answers each request at once or late, cut at any byte with a gap
// (its rest perhaps only right before a later answer), repeated, replaced by noise, not at all,
// with stray bytes before or after it, or (XpressNet) with the messages it sends unasked before,
// inside or after it, or (where answers name their address) past the bound. Once all is quiet,
// every lamp shows what the station holds for its output, or is dark (not known); after a schedule
// without a fault, every lamp is known. An answer past the bound may be taken for a later query of
// the same address and half (an older state), never for another address's or half's: where it
// came, every lamp known shows a state its output has had. Then, on a quiet
// line, every panel closed and opened again shows every lamp as the station holds it, and a click
// on each of its buttons switches that output at the station (a dead button fails).
// A breach names its seed and writes the schedule out.
// VELKOR_SCHEDULES=n runs n seeds per family (default 30);
// VELKOR_SCHEDULE_SEED=s starts at seed s.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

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

using namespace velkor;

namespace {

struct Family {
  const char* name;
  int comType;
  QByteArray strays;  // bytes a stray may be made of
  int longest;        // bytes of the family's longest answer
  bool xpressNet;     // sends messages unasked
  bool namesObject;   // an answer names its address (and half): one past the bound is still told apart
};
const Family kFamilies[] = {
    {"mx1text", MX1, "0123456789AWMNQ\r\x7F", 12, false, false},
    {"ibx", IBX, QByteArray("\x00\x01\x7F\r\x55", 5), 3, false, false},
    {"mx1bin", MX1BIN, QByteArray("\x01\x01\x17\x10\x7F\x00", 6), 12, false, true},
    {"li100v3", LI100V3, QByteArray("\x61\x63\x14\x01\x7F\x00\x42", 7), 6, true, true},
    {"liusb", LIUSB, QByteArray("\x61\x63\x14\x01\x7F\x00\x42", 7), 6, true, true},
};
void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

constexpr int kPanels = 3;
int addressOf(int panel) { return 10 + panel; }

struct Click {
  pump::Ms at;
  int panel, output;  // output kReopen: "Schließen", then the switch button for its address
};
constexpr int kReopen = -1;

struct Schedule {
  std::map<int, int> startBits;  // by address
  QList<pump::Ms> openAt;        // per panel
  QList<Click> clicks;
  std::map<int, ::sim::ReplyPlan> plans;  // none: the station answers every request at once, whole
  QList<int> lastClicks;                  // per panel, the button clicked on the quiet line at the end

  std::string describe() const {
    std::ostringstream o;
    if (plans.empty()) o << "no fault; ";
    for (const auto& [a, b] : startBits) o << "address " << a << " outputs " << b << "; ";
    for (int p = 0; p < openAt.size(); ++p) o << "panel " << addressOf(p) << " opens at " << openAt[p] << " ms; ";
    for (const Click& c : clicks) {
      o << "\n  at " << c.at << " ms: panel " << addressOf(c.panel);
      if (c.output == kReopen) o << " closed and opened again";
      else o << " button " << c.output + 1;
    }
    o << ::sim::schedules::describe(plans);
    return o.str();
  }
};

// Generations of the generator: a later one draws all that the one before drew, and more from a
// generator of its own, so that a seed kept with its generation keeps its schedule.
//  1: clicks; late, cut (up to byte 6), silent, repeated answers, stray bytes.
//  2: cuts at any byte, rests right before a later answer, answers replaced by noise, the messages
//     an XpressNet station sends unasked.
//  3: panels closed and opened again; where answers name their address, answers past the bound.
constexpr int kGeneration = 3;

Schedule makeSchedule(const Family& f, uint32_t seed, int generation = kGeneration) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
  Schedule s;
  for (int p = 0; p < kPanels; ++p) {
    s.startBits[addressOf(p)] = pick(16);
    s.openAt << pick(4000);
  }
  for (int n = pick(8); n > 0; --n) s.clicks << Click{pick(12000), pick(kPanels), pick(4)};
  auto strays = [&] {
    QByteArray b;
    for (int k = 1 + pick(3); k > 0; --k) b += f.strays.at(pick(int(f.strays.size())));
    return b;
  };
  auto noInside = [] { return QByteArray(); };
  const bool faults = pick(5) > 0;
  for (int i = 0; faults && i < 40; ++i)
    if (const auto p = ::sim::schedules::drawFault(pick, strays, noInside, false)) s.plans[i] = *p;
  std::mt19937 later(seed ^ 0x9a5e1u);
  auto pickLater = [&](int n) { return int(later() % uint32_t(n)); };
  for (int p = 0; p < kPanels; ++p) s.lastClicks << pickLater(4);
  if (generation < 2) return s;
  auto unsolicited = [&] {
    return f.xpressNet ? ::sim::schedules::xpressNetBroadcast(pickLater(5), pickLater(256)) : QByteArray();
  };
  for (int i = 0; faults && i < 40; ++i)
    if (const auto p = ::sim::schedules::drawMoreFault(pickLater, i, f.longest, unsolicited)) s.plans[i] = *p;
  if (generation < 3) return s;
  std::mt19937 third(seed ^ 0x3e0b7u);
  auto pickThird = [&](int n) { return int(third() % uint32_t(n)); };
  for (int n = 1 + pickThird(4); n > 0; --n) s.clicks << Click{pickThird(12000), pickThird(kPanels), kReopen};
  std::stable_sort(s.clicks.begin(), s.clicks.end(), [](const Click& x, const Click& y) { return x.at < y.at; });
  // Just past the bound, so that it comes while the queries held back by it read their answers.
  const int bound = int(owedBound(1));
  for (int i = 0; faults && f.namesObject && i < 40; ++i)
    if (pickThird(4) == 0) {
      ::sim::ReplyPlan late;
      late.delayMs = bound + pickThird(1500);
      s.plans[i] = late;
    }
  return s;
}

class PanelSchedules : public ::testing::TestWithParam<Family> {
 protected:
  void TearDown() override { closeAll(); }

  void closeAll() {
    for (auto& p : modInclude::panelForms)
      if (p) delete p.data();
    while (state().commCnt > 0) FinishComm();
    link.reset();
    setRecordShownSource({});
  }

  void run(uint32_t seed, int generation = kGeneration) {
    const Family& f = GetParam();
    const Schedule sch = makeSchedule(f, seed, generation);
    SCOPED_TRACE(testing::Message() << f.name << " seed " << seed << ": " << sch.describe());
    closeAll();
    int shownPanel = 0;
    paneltest::freshStart([&] { return RecordShown{QString::number(addressOf(shownPanel)), "Signale", "1", "2"}; });
    auto& s = state();
    s.comType = int16_t(f.comType);
    s.comPort = 2;
    s.comTimeout = 1;
    auto inner = std::shared_ptr<::sim::Station>(::sim::makeStation(f.name));
    ASSERT_TRUE(inner);
    station = std::make_shared<::sim::ScriptedStation>(inner);
    ::sim::AccessoryOutputs& outputs = *station->accessories();
    for (const auto& [a, bits] : sch.startBits)
      for (int i = 0; i < 4; ++i) outputs.set(a, i, (bits >> i) & 1);
    // Every state each output has had.
    std::set<std::tuple<int, int, bool>> held;
    for (const auto& [a, bits] : sch.startBits)
      for (int i = 0; i < 4; ++i) held.insert({a, i, outputs.on(a, i)});
    outputs.onChange = [&held](int a, int i, bool on) { held.insert({a, i, on}); };
    bool scripted = true;
    station->script = [&sch, &scripted](int i) {
      const auto it = sch.plans.find(i);
      return !scripted || it == sch.plans.end() ? ::sim::ReplyPlan{} : it->second;
    };
    link = std::make_unique<::sim::PtyLink>(station, 2);
    ASSERT_TRUE(link->ok());

    const pump::Ms start = clock.now();
    auto live = std::make_shared<bool>(true);
    for (int p = 0; p < kPanels; ++p)
      clock.schedule(start + sch.openAt[p], [&, p, live] {
        if (*live) switchButton(p, shownPanel);
      });
    for (const Click& c : sch.clicks)
      clock.schedule(start + c.at, [&, c, live] {
        frmPanel* w = panelOf(c.panel);
        if (!*live || !w || QApplication::activeModalWidget()) return;
        if (c.output != kReopen) {
          QTest::mouseClick(w->cmdSwitch[size_t(c.output)], Qt::LeftButton);
          return;
        }
        // A panel's own input takes effect at once, also while it opens or another panel waits.
        QTest::mouseClick(w->cmdOK, Qt::LeftButton);
        EXPECT_FALSE(panelOf(c.panel)) << "panel " << addressOf(c.panel) << " still open after \"Schließen\" at "
                                       << c.at << " ms";
        switchButton(c.panel, shownPanel);
      });
    pump::delay(13000);
    const bool quiet = pump::waitFor(
        [] { return !exchange::busy() && exchange::queued() == 0 && !QApplication::activeModalWidget(); }, 120000);
    EXPECT_TRUE(quiet) << "still busy";
    *live = false;
    pump::delay(15000);  // late replies let pass
    // A rest held for a later answer may come past the bound: it may then be taken for that
    // answer, as the README says.
    const bool beyond = ::sim::schedules::cameBeyondBound(*station, owedBound(1), 2000);
    for (int p = 0; p < kPanels; ++p) {
      frmPanel* w = panelOf(p);
      if (!w) continue;
      if (!beyond) {
        for (const QString& wrong : paneltest::lampsAgainst(w, outputs, addressOf(p), !sch.plans.empty()))
          ADD_FAILURE() << wrong.toStdString();
      } else if (f.namesObject) {
        const QStringList shown = paneltest::lamps(w);
        for (int i = 0; i < 4; ++i)
          if (shown[i] != "dark" && !held.count({addressOf(p), i, shown[i] == "on"}))
            ADD_FAILURE() << "panel " << addressOf(p) << " lamp " << i + 1 << " shows " << shown[i].toStdString()
                          << ", a state the station never had for it";
      }
    }

    // On a quiet line every panel, closed and opened again, knows every lamp, and each button
    // switches its output at the station.
    scripted = false;
    station->dropHeldRests();
    for (int p = 0; p < kPanels; ++p) {
      if (frmPanel* w = panelOf(p)) QTest::mouseClick(w->cmdOK, Qt::LeftButton);
      switchButton(p, shownPanel);
    }
    EXPECT_TRUE(quietNow()) << "still busy after opening again";
    QList<QPointer<frmPanel>> panels;
    for (int p = 0; p < kPanels; ++p) panels << panelOf(p);
    for (int p = 0; p < kPanels; ++p) {
      SCOPED_TRACE(testing::Message() << "panel " << addressOf(p) << " opened again on a quiet line");
      ASSERT_TRUE(panels[p]);
      for (const QString& wrong : paneltest::lampsAgainst(panels[p], outputs, addressOf(p), false))
        ADD_FAILURE() << wrong.toStdString();
      for (int k = 0; k < 4; ++k) {
        const int i = (sch.lastClicks[p] + k) % 4;
        const bool was = outputs.on(addressOf(p), i);
        // Buttons clicked and keys "1" to "4" pressed by turns.
        const char* how = k % 2 ? "key" : "click";
        if (k % 2) QTest::keyClick(panels[p]->cmdOK, Qt::Key(Qt::Key_1 + i));
        else QTest::mouseClick(panels[p]->cmdSwitch[size_t(i)], Qt::LeftButton);
        EXPECT_TRUE(quietNow()) << "still busy after a " << how;
        EXPECT_NE(outputs.on(addressOf(p), i), was) << "the " << how << " for output " << i + 1 << " switched nothing at the station";
        for (const QString& wrong : paneltest::lampsAgainst(panels[p], outputs, addressOf(p), false))
          ADD_FAILURE() << wrong.toStdString() << " after the " << how << " for output " << i + 1;
      }
    }
    if (HasFailure())
      ADD_FAILURE() << "seed " << seed << ", the station's replies:\n" << ::sim::schedules::stationLog(*station, start);
  }

  static bool quietNow() {
    return pump::waitFor([] { return !exchange::busy() && exchange::queued() == 0 && !QApplication::activeModalWidget(); },
                         120000);
  }

  // The open panel of panel `p`'s address (in its slot), also while it still opens: the switch
  // button finds it there.
  static frmPanel* panelOf(int p) { return qobject_cast<frmPanel*>(modInclude::panelForms[size_t(p + 1)].data()); }

  // The switch button for panel `p`'s address: its open panel stays, else one opens in its slot.
  static void switchButton(int p, int& shownPanel) {
    if (panelOf(p)) return;
    shownPanel = p;
    paneltest::open(p + 1);
  }

  pump::VirtualClock clock;
  msgbox::Recorder boxes;
  std::shared_ptr<::sim::ScriptedStation> station;
  std::unique_ptr<::sim::PtyLink> link;
};

}  // namespace

// Seeds that once found a breach, kept by name.
const ::sim::schedules::KeptSeed kKeptSeeds[] = {
    {"mx1bin", 1, "a repeated answer naming address 10 taken by the query of address 12, whose switches then went to 10"},
    {"li100v3", 3, "an answer naming another address taken as this panel's half"},
    {"mx1text", 43, "a late answer's head left waiting, completed by its rest into the next panel's answer"},
    {"mx1text", 277, "the dropped head of a late answer whose rest completed the next panel's own head"},
    {"mx1text", 9418, "two answers' heads, ten bytes together without a CR, read as one answer"},
    {"li100v3", 25, "no fault: the acknowledgement of a switch command, come during the pause before the next "
                    "panel's query, read with its answer, and the panel left dark"},
    {"li100v3", 494, "a cut answer's first bytes and another panel's whole answer read as one"},
    {"ibx", 770042, "an Intellibox answer's rest held until 13 s after its head, past the quiet line the next query "
                    "waits for, read with that query's answer: the README's limit, and the lamps then not checked",
     2},
    {"mx1bin", 973680, "a Zimo binary answer of a panel's first opening, late, taken by its query after it was closed "
                       "and opened again: a lamp off that the panel had switched on", 3},
};

TEST_P(PanelSchedules, KeptSeeds) {
  ::sim::schedules::runKept(kKeptSeeds, GetParam().name,
                           [&](const ::sim::schedules::KeptSeed& k) { run(k.seed, k.generation); });
}

TEST_P(PanelSchedules, EveryLampShowsWhatTheStationHoldsOrNothing) {
  ::sim::schedules::runSeeds(30, [&](uint32_t seed) { run(seed); });
}

INSTANTIATE_TEST_SUITE_P(Families, PanelSchedules, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });
