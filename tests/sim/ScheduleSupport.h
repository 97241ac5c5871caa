#pragma once
// What the seeded schedule tests share: how many schedules from which seed (VELKOR_SCHEDULES,
// VELKOR_SCHEDULE_SEED), a reply's plan written out, and the station's side of a breach: each
// request with the reply the station gave, and what the program wrote.
#include <gtest/gtest.h>

#include <QByteArray>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pump.h"
#include "tests/sim/ScriptedStation.h"

namespace sim::schedules {

inline int envInt(const char* name, int fallback) {
  bool ok = false;
  const int n = qgetenv(name).toInt(&ok);
  return ok ? n : fallback;
}
// Schedules per family (CI's default `fallback`), and the first seed.
inline int count(int fallback) { return envInt("VELKOR_SCHEDULES", fallback); }
inline uint32_t firstSeed() { return uint32_t(envInt("VELKOR_SCHEDULE_SEED", 1)); }

// Runs `run(seed)` for this run's seeds, until one fails.
template <class Run>
void runSeeds(int fallback, Run run) {
  const int n = count(fallback);
  const uint32_t from = firstSeed();
  for (int i = 0; i < n && !::testing::Test::HasFailure(); ++i) run(from + uint32_t(i));
}

// A seed that once found a breach, kept by name: its family, and what it found.
struct KeptSeed {
  const char* family;
  uint32_t seed;
  const char* what;
  int generation = 1;  // of the cab and panel generators that found it
};

// Runs `run(k)` for each kept seed of `family`, traced with what it once found.
template <class Kept, class Run>
void runKept(const Kept& kept, const char* family, Run run) {
  for (const auto& k : kept) {
    if (std::string(k.family) != family) continue;
    SCOPED_TRACE(k.what);
    run(k);
  }
}

inline bool clean(const ReplyPlan& p) {
  return !p.silent && p.delayMs < 0 && !p.cut && !p.repeats && p.before.isEmpty() && p.inside.isEmpty() &&
         p.after.isEmpty() && p.replace.isEmpty() && p.vanishMs < 0;
}

inline std::string describe(const ReplyPlan& p) {
  std::vector<std::string> parts;
  if (p.silent) parts.push_back("never");
  if (p.delayMs >= 0) parts.push_back("after " + std::to_string(p.delayMs) + " ms");
  if (p.cut && p.restWithReply < 0)
    parts.push_back("cut after " + std::to_string(p.cut) + " bytes, rest " +
                    (p.restLost ? std::string("never") : std::to_string(p.gapMs) + " ms later"));
  if (p.cut && p.restWithReply >= 0) parts.push_back("cut after " + std::to_string(p.cut) + " bytes");
  if (p.restWithReply >= 0) parts.push_back("its rest right before reply " + std::to_string(p.restWithReply));
  if (p.repeats) parts.push_back("repeated");
  if (!p.replace.isEmpty()) parts.push_back("replaced by " + p.replace.toHex(' ').toStdString());
  if (!p.before.isEmpty()) parts.push_back("before it " + p.before.toHex(' ').toStdString());
  if (!p.inside.isEmpty()) parts.push_back("at its cut " + p.inside.toHex(' ').toStdString());
  if (!p.after.isEmpty()) parts.push_back("after it " + p.after.toHex(' ').toStdString());
  if (p.vanishMs >= 0)
    parts.push_back("the device gone " + std::to_string(p.vanishMs) + " ms after the request, back " +
                    std::to_string(p.backMs) + " ms later");
  std::string o;
  for (const std::string& part : parts) o += (o.empty() ? " " : ", ") + part;
  return o;
}

inline std::string describe(const std::map<int, ReplyPlan>& plans) {
  std::ostringstream o;
  for (const auto& [i, p] : plans) o << "\n  reply " << i << ":" << describe(p);
  return o.str();
}

// A reply of the station began later than `bound` after its request, ended later than `bound` and
// `more` after it, or its rest came more than `bound` after its head (the Intellibox's replies are
// awaited until the line has been quiet that long): the README's limit, such a reply may be taken
// for a later request.
inline bool cameBeyondBound(const ScriptedStation& station, pump::Ms bound, pump::Ms more) {
  for (const auto& s : station.sent())
    if (s.firstByteAt - s.requestAt > bound || s.lastByteAt - s.requestAt > bound + more ||
        (s.firstByteAt >= 0 && s.lastByteAt - s.firstByteAt > bound))
      return true;
  return false;
}

// The replies and the program's writes, timed from `start`.
inline std::string stationLog(const ScriptedStation& station, pump::Ms start) {
  std::ostringstream o;
  for (const auto& sent : station.sent())
    o << "  at " << sent.requestAt - start << " ms: " << sent.said.toHex(' ').toStdString() << " (last byte "
      << (sent.lastByteAt < 0 ? std::string("never") : std::to_string(sent.lastByteAt - start) + " ms") << ")\n";
  o << "the program wrote:\n";
  for (const auto& h : station.heard()) o << "  at " << h.at - start << " ms: " << h.bytes.toHex(' ').toStdString() << "\n";
  return o.str();
}

}  // namespace sim::schedules

namespace sim::schedules {

// One reply's fault as the cab and panel schedules draw it (`pick(n)` gives 0 .. n-1, `strays()`
// a few stray bytes): late, cut with a gap, silent, repeated, or with stray bytes before or after
// it; with `more` also cut with stray bytes at its cut (where `inside()` gives any), or the device
// going away and coming back. Nothing: the reply comes at once, whole.
template <class Pick, class Strays, class Inside>
std::optional<ReplyPlan> drawFault(Pick& pick, Strays& strays, Inside& inside, bool more) {
  ReplyPlan p;
  switch (pick(more ? 12 : 10)) {
    case 0: p.delayMs = pick(6000); break;
    case 1: p.delayMs = pick(3000); p.cut = 1 + pick(6); p.gapMs = pick(5000); break;
    case 2: p.silent = true; break;
    case 3: p.repeats = 1; break;
    case 4: p.before = strays(); break;
    case 5: p.after = strays(); break;
    case 10:
      p.cut = 1 + pick(6);
      p.gapMs = pick(1500);
      p.inside = inside();
      if (p.inside.isEmpty()) return std::nullopt;
      break;
    case 11: p.vanishMs = pick(3000); p.backMs = pick(6000); break;
    default: return std::nullopt;
  }
  return p;
}

}  // namespace sim::schedules

namespace sim::schedules {

// The XpressNet messages a station sends unasked, to every device on the bus, whole: track power
// off and on again, service mode, the emergency stop, and a feedback message of a module no window
// uses (address 0x50).
inline QByteArray xpressNetBroadcast(int which, int data) {
  switch (which % 5) {
    case 0: return QByteArray::fromHex("610061");
    case 1: return QByteArray::fromHex("610160");
    case 2: return QByteArray::fromHex("610263");
    case 3: return QByteArray::fromHex("810081");
    default: {
      QByteArray f = QByteArray::fromHex("4250");
      f += char(data & 0xFF);
      f += char(0x42 ^ 0x50 ^ (data & 0xFF));
      return f;
    }
  }
}

// The faults the later cab and panel generators add on top of drawFault's, for reply `i`, drawn
// from a generator of their own so that what the earlier ones drew stays as it was: a cut at any
// byte of the longest answer (its rest at once, late, or right before one of the next replies),
// the reply replaced by noise, and, where `unsolicited` gives any, messages the station sends
// unasked before, at the cut of, or after a reply. Nothing: no further fault.
template <class Pick, class Unsolicited>
std::optional<ReplyPlan> drawMoreFault(Pick& pick, int i, int longest, Unsolicited& unsolicited) {
  ReplyPlan p;
  const int kind = pick(14);
  switch (kind) {
    case 0: p.cut = 1 + pick(longest); p.gapMs = pick(3000); break;
    case 1: p.delayMs = pick(3000); p.cut = 1 + pick(longest); p.gapMs = pick(5000); break;
    case 2: p.cut = 1 + pick(longest); p.restWithReply = i + 1 + pick(3); break;
    case 3: p.replace = QByteArray(1 + pick(4), '\x7F'); break;
    case 4: p.before = unsolicited(); break;
    case 5: p.after = unsolicited(); break;
    case 6: p.cut = 1 + pick(longest); p.gapMs = pick(1500); p.inside = unsolicited(); break;
    default: return std::nullopt;
  }
  if (kind >= 4 && p.before.isEmpty() && p.after.isEmpty() && p.inside.isEmpty()) return std::nullopt;
  return p;
}

}  // namespace sim::schedules
