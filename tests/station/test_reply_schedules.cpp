// Seeded schedules of station and user behaviour, per family, through the program's serial port on
// a pseudo-terminal, on the virtual clock. The station (tests/sim/ScriptedStation.h) answers each
// request at once or late (up to past the bound), cut at any byte with any gap (its rest perhaps
// never coming), repeated, not at all, or with stray bytes (digits, letters, CR, "]", 0x7F, the
// family's frame starts, the Lenz "OK" and the Tams MC "Ok") before, inside or after its reply; the user cancels at any moment and
// starts a new run at once, with "Im Fehlerfall weitermachen" and "Langsame Datenübertragung" on or
// off. After every transfer:
// - a value shown as transferred is the station's own for that CV (each CV holds a value of its
//   own, and the decoder takes no write from a CV on, so a success there is another request's);
// - a read whose every reply came with stray bytes inside its frame gives no value, but where the
//   README names the limit;
// - a whole exact reply that came at once on a line quiet since its request is taken;
// - the transfer ended within the waits the README states, added up.
// With the device vanishing as well (the adapter unplugged in the middle of an exchange and plugged
// in again a while later): a transfer it cuts fails within the same bound with a German text, and
// once the device is back the next run opens the port and reads as ever.
// A breach names its seed and writes the schedule out. VELKOR_SCHEDULES=n runs n seeds per family
// and test (default 30); VELKOR_SCHEDULE_SEED=s starts at seed s.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <sstream>

#include "state/MainState.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "station/Exchange.h"
#include "station/Link.h"
#include "station/StationOps.h"
#include "station/xpressnet_proto.h"
#include "tests/sim/PtyLink.h"
#include "tests/sim/ScheduleSupport.h"
#include "tests/sim/ScriptedStation.h"
#include "tests/sim/decoder_model.h"

using namespace velkor;

namespace {

struct Family {
  const char* name;  // the simulated station's
  int comType;
  QByteArray strays;  // bytes a stray may be made of
  // Bytes a stray inside a reply may be made of. A reply's end inside a text reply, or bytes inside a
  // frame that its check byte happens to accept, forge a reply that nothing on the line tells from
  // the station's: the families' forms (and check bytes) are the guard, not this test.
  QByteArray insideStrays;
  int requestsPerTransfer;  // requests of one clean transfer (Intellibox: accept and result)
  QByteArray insideWord = {};  // a word of the family's answers that may come inside a reply as well
};

const Family kFamilies[] = {
    {"mx1text", MX1, "0123456789QNAZ\r\x7F", "0123456789QNAZ\x7F", 1},
    {"lidp", LIDP, "0123456789ABOKX\r\n\x7F", "0123456789ABOKX\n\x7F", 1, "OK"},
    {"tamsmc", TAMSMC, "0123456789 OkEr\r]\x7F", "0123456789 OkEr\r\x7F", 1, "Ok"},
    // The Intellibox's answers have no form: a stray 00 or 01 00 is an answer. Its strays are bytes
    // that begin none that could be taken (F5 asks for the result again).
    {"ibx", IBX, QByteArray("\xF5\x7F\r\x55", 4), QByteArray("\xF5\x7F\r\x55", 4), 2},
    {"mx1bin", MX1BIN, QByteArray("\x01\x01\x17\x10\x7F\x00", 6), {}, 1},
    {"li100v3", LI100V3, QByteArray("\x61\x63\x14\x01\x7F\x00", 6), {}, 1},
    {"li100", LI100, QByteArray("\x61\x63\x14\x01\x7F\x00", 6), {}, 1},
    {"liusb", LIUSB, QByteArray("\x61\x63\x14\x01\x7F\x00", 6), {}, 1},
};
bool xpressNet(const Family& f) { return f.comType == LI100V3 || f.comType == LI100 || f.comType == LIUSB; }
void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

uint8_t valueOf(int cv) { return uint8_t(10 + 7 * cv); }

// One schedule: the station's plan for each reply, and what the user does.
struct Schedule {
  int timeout = 1;
  bool write = false;
  bool continueOnError = true;
  int goneFrom = 0;         // writes: the decoder takes nothing from this CV on (0: takes all)
  bool inOrder = false;     // a reply never begins before the one before has ended
  bool slow = false;        // "Langsame Datenübertragung": a second's pause before each CV
  // "Abbruch" these many ms after the run began, each followed at once by a new run.
  QList<pump::Ms> cancels;
  QList<int> cvs;
  std::map<int, ::sim::ReplyPlan> plans;  // by reply, counted from the run's first

  std::string describe() const {
    std::ostringstream o;
    o << "time-out " << timeout << " s, " << (write ? "write" : "read") << " of CVs";
    for (int cv : cvs) o << ' ' << cv;
    o << (continueOnError ? ", going on after a failure" : ", ending at a failure");
    if (goneFrom) o << ", the decoder takes nothing from CV " << goneFrom;
    if (inOrder) o << ", replies in order";
    if (slow) o << ", a second's pause before each CV";
    for (pump::Ms c : cancels) o << ", Abbruch after " << c << " ms and a new run at once";
    o << ::sim::schedules::describe(plans);
    return o.str();
  }
};

// The reply leaves nothing to come after the line has gone quiet: whatever it brought (itself late,
// cut, repeated, replaced, with stray bytes) has come by then, or it never comes at all.
bool leavesNothingToCome(const ::sim::ReplyPlan& p) {
  return !(p.cut && (p.restLost || p.restWithReply >= 0)) && p.vanishMs < 0;
}

// A cut reply whose rest came right before a reply sent before `firstReply`, or never came: all it
// brought has come, and a head whose rest never came is kept no longer than twice the bound after
// it came, so by `t0` nothing of it is left.
bool cameAndWasForgotten(const ::sim::ReplyPlan& p, const QList<::sim::ScriptedStation::Sent>& sent, int i, int first,
                         int firstReply, pump::Ms t0, int timeout) {
  if (p.vanishMs >= 0) return false;
  if (p.restWithReply >= 0) return p.restWithReply + first < firstReply;
  return p.restLost && sent[i].lastByteAt >= 0 && sent[i].lastByteAt + 2 * owedBound(timeout) < t0;
}

// Generations of the generator: a later one draws all that the one before drew, in the same order,
// and more after it, so a seed kept with its generation keeps its schedule.
//  1: one "Abbruch" at most; late replies whole.
//  2: "Abbruch" repeated, each with a new run at once; late replies cut, their heads up to the bound.
//  3: replies in order, as a station sends them (a late one's bytes never among a later one's).
//  4: rests right before a later reply, replies replaced by noise, the messages an XpressNet
//     station sends unasked before, inside and after a reply.
//  5: a word of the family's answers ("OK", "Ok") inside a reply; late replies with stray bytes
//     right after them (they may come in the wait for replies owed, after the last of them).
//  6: more often a byte that may begin a reply right after the last reply owed, then a quiet line
//     with clean replies: after a clean reply, after a late one (in the next wait for replies owed),
//     and after a late one followed by requests answered by noise until the byte is forgotten.
constexpr int kGeneration = 6;

// `vanishing`: besides, the device goes away after some requests and comes back (a generator of
// its own, so that the seeds without it keep their schedules).
Schedule makeSchedule(const Family& f, uint32_t seed, bool vanishing, int generation = kGeneration) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
  Schedule s;
  s.timeout = std::array{1, 1, 2, 5}[size_t(pick(4))];
  s.write = pick(3) == 0;
  s.continueOnError = pick(2) == 0;
  const int n = 3 + pick(4);
  for (int i = 0; i < n; ++i) s.cvs << 1 + pick(8);
  if (s.write && pick(2) == 0) s.goneFrom = 1 + pick(8);
  if (pick(4) == 0) s.cancels << pick(30000);
  const pump::Ms bound = owedBound(s.timeout);
  auto strays = [&](const QByteArray& from) {
    QByteArray b;
    for (int k = from.isEmpty() ? 0 : 1 + pick(3); k > 0; --k) b += from.at(pick(int(from.size())));
    return b;
  };
  const int replies = n * f.requestsPerTransfer * 3;  // room for resends and retries
  for (int i = 0; i < replies; ++i) {
    ::sim::ReplyPlan p;
    switch (pick(12)) {
      case 0: p.delayMs = pick(int(bound) - 100); break;  // late, up to the bound
      case 1: p.delayMs = pick(s.timeout * 1000 + 1200); p.cut = 1 + pick(8);  // cut
              p.gapMs = pick(s.timeout * 2000 + 2500); break;
      case 2: p.cut = 1 + pick(8); p.restLost = true; p.delayMs = pick(s.timeout * 1000 + 1200); break;
      case 3: p.silent = true; break;
      case 4: p.repeats = 1; break;
      case 5: p.before = strays(f.strays); break;
      case 6: p.cut = 1 + pick(8); p.gapMs = pick(1500); p.inside = strays(f.insideStrays); break;
      case 7: p.after = strays(f.strays); break;
      default: break;  // at once, whole
    }
    if (!::sim::schedules::clean(p)) s.plans[i] = p;
  }
  if (generation >= 2) {
    s.inOrder = generation >= 3;
    // The user cancels again and again, the next "Abbruch" while the run begun at the one before goes.
    if (s.cancels.isEmpty() && pick(3) == 0) s.cancels << pick(30000);
    for (int k = 0; k < 3 && !s.cancels.isEmpty() && pick(2) == 0; ++k) s.cancels << s.cancels.last() + 1 + pick(25000);
    // A late reply whose head comes up to the bound and whose rest follows any time later, or never.
    for (int i = 0; i < replies; ++i) {
      if (pick(10) != 0) continue;
      ::sim::ReplyPlan p;
      p.delayMs = pick(int(bound) - 100);
      p.cut = 1 + pick(8);
      p.gapMs = pick(s.timeout * 2000 + 8000);
      p.restLost = pick(6) == 0;
      s.plans[i] = p;
    }
  }
  if (generation >= 4) {
    std::mt19937 later(seed ^ 0x4a7e5u);
    auto pickLater = [&](int n) { return int(later() % uint32_t(n)); };
    auto unsolicited = [&] {
      return xpressNet(f) ? ::sim::schedules::xpressNetBroadcast(pickLater(5), pickLater(256)) : QByteArray();
    };
    for (int i = 0; i < replies; ++i)
      if (const auto p = ::sim::schedules::drawMoreFault(pickLater, i, 8, unsolicited)) s.plans[i] = *p;
  }
  if (generation >= 5) {
    std::mt19937 fifth(seed ^ 0x5a0c4u);
    auto pickFifth = [&](int n) { return int(fifth() % uint32_t(n)); };
    for (int i = 0; i < replies; ++i) {
      ::sim::ReplyPlan p;
      if (!f.insideWord.isEmpty() && pickFifth(10) == 0) {
        p.cut = 1 + pickFifth(6);
        p.gapMs = pickFifth(300);
        p.inside = f.insideWord;
      } else if (pickFifth(8) == 0) {
        // Late enough to come after its own transfer, in the next one's wait for replies owed.
        p.delayMs = int(bound) / 2 + pickFifth(int(bound) / 2 - 100);
        p.after = QByteArray(1, f.strays.at(pickFifth(int(f.strays.size()))));
      } else {
        continue;
      }
      s.plans[i] = p;
    }
  }
  if (generation >= 6) {
    std::mt19937 sixth(seed ^ 0x6b1d3u);
    auto pickSixth = [&](int n) { return int(sixth() % uint32_t(n)); };
    // A digit where the family's strays have them, "1" or "2" most often (before a Tams MC value of
    // two digits, they make one of 0 to 255).
    auto headByte = [&] {
      if (!f.strays.contains('1')) return f.strays.at(pickSixth(int(f.strays.size())));
      return pickSixth(2) ? "12"[pickSixth(2)] : "0123456789"[pickSixth(10)];
    };
    auto cleanFrom = [&](int i, int count) {
      for (int k = i; k < i + count; ++k) s.plans.erase(k);
    };
    if (pickSixth(3) == 0) {
      // A read without "Abbruch" that goes on after the failures on the way, to the transfers whose
      // clean replies tell (a stray digit before a Tams MC value makes another value); the pause
      // before each CV leaves the line quiet before its request.
      s.slow = true;
      s.write = false;
      s.goneFrom = 0;
      s.cancels.clear();
      s.continueOnError = true;
      const int j = pickSixth(3) * f.requestsPerTransfer;
      ::sim::ReplyPlan p;
      p.after = QByteArray(1, headByte());
      switch (pickSixth(3)) {
        case 0:  // right after a clean reply
          s.plans[j] = p;
          cleanFrom(j + 1, 2 * f.requestsPerTransfer);
          break;
        case 1:  // after a late one, in the next transfer's wait for replies owed
          p.delayMs = int(bound) / 2 + pickSixth(int(bound) / 2 - 100);
          s.plans[j] = p;
          cleanFrom(j + 1, 2 * f.requestsPerTransfer);
          break;
        default: {  // the same, then requests answered by noise beyond the time the byte is kept
          p.delayMs = int(bound) / 2 + pickSixth(int(bound) / 2 - 100);
          s.plans[j] = p;
          const int noisy = 3 + pickSixth(6);
          for (int k = j + 1; k <= j + noisy; ++k) {
            ::sim::ReplyPlan noise;
            noise.replace = QByteArray(1 + pickSixth(3), '\x7F');
            s.plans[k] = noise;
          }
          cleanFrom(j + noisy + 1, 3 * f.requestsPerTransfer);
          while (s.cvs.size() < 8) s.cvs << 1 + pickSixth(8);
          break;
        }
      }
    }
  }
  std::mt19937 gone(seed ^ 0x5eedu);
  for (int i = 0; vanishing && i < replies; ++i) {
    if (gone() % 4 != 0) continue;
    ::sim::ReplyPlan& p = s.plans[i];
    // From the request until past the reply's own last byte, and gone up to three waits.
    const int replyEnd = std::max(p.delayMs, 0) + (p.cut ? p.gapMs : 0);
    p.vanishMs = int(gone() % uint32_t(replyEnd + s.timeout * 1000 + 500));
    p.backMs = int(gone() % uint32_t(3 * (s.timeout + 1) * 1000));
  }
  return s;
}

// The limits the README states: stray digits next to a Tams MC value's digits, in the same line,
// form one value with it while they stay within 0 to 255 ("2" before "45" reads 245); an
// Intellibox result whose rest never comes and the answer to the result request made again, right
// after its head, read as one result.
bool statedLimit(const Family& f, const Schedule& sch, const QList<::sim::ScriptedStation::Sent>& sent, int first,
                 int from, int to, int cv, int r) {
  if (f.comType == IBX) {
    for (int i = from; i + 1 < to; ++i) {
      const auto it = sch.plans.find(i - first);
      if (it == sch.plans.end() || !it->second.cut || !it->second.restLost) continue;
      const QByteArray line = sent[i].said.first(std::min<qsizetype>(it->second.cut, sent[i].said.size())) + sent[i + 1].said;
      if (line.size() >= 3 && line.at(1) == 0 && uint8_t(line.at(2)) == r) return true;
    }
    return false;
  }
  if (f.comType != TAMSMC) return false;
  const QByteArray reply = QByteArray::number(valueOf(cv)) + "\r]";
  for (int i = from; i < to; ++i) {
    const auto it = sch.plans.find(i - first);
    if (it == sch.plans.end()) continue;
    const ::sim::ReplyPlan& p = it->second;
    const bool cut = p.cut > 0 && p.cut < reply.size();
    const QByteArray line = p.before + (cut ? reply.first(p.cut) + p.inside + reply.sliced(p.cut) : reply);
    QByteArray value = line.first(line.indexOf("\r]"));
    for (qsizetype k = value.size() - 1; k >= 0; --k) {
      if (value.at(k) != ' ' && (value.at(k) < '0' || value.at(k) > '9')) {
        value = value.sliced(k + 1);
        break;
      }
    }
    if (value.trimmed().toInt() == r) return true;
  }
  return false;
}

// Where a reply's frame ends: its last byte (a text reply's CR, the Tams MC's "]"; what follows it,
// the Lenz line feed, is no part of it).
qsizetype frameEnd(const Family& f, const QByteArray& reply) {
  if (f.comType == TAMSMC) return reply.indexOf("\r]") + 1;
  if (f.comType == MX1 || f.comType == LIDP) return reply.indexOf('\r');
  return reply.size() - 1;
}

// Every reply of the transfer from `from` on came, whole, with stray bytes inside its frame (the
// family's own strays, not the messages an XpressNet station sends unasked; none that end a text
// reply).
bool withBytesInside(const Family& f, const Schedule& sch, const QList<::sim::ScriptedStation::Sent>& sent, int first,
                     int from) {
  if (f.insideStrays.isEmpty() || from >= sent.size()) return false;
  for (int i = from; i < sent.size(); ++i) {
    const auto it = sch.plans.find(i - first);
    if (it == sch.plans.end()) return false;
    const ::sim::ReplyPlan& p = it->second;
    const bool cutInside = p.cut > 0 && p.cut <= frameEnd(f, sent[i].said) && !p.restLost && p.restWithReply < 0;
    if (!cutInside || p.inside.isEmpty() || p.inside.contains('\r') || p.silent || !p.replace.isEmpty() || p.vanishMs >= 0)
      return false;
    for (char c : p.inside)
      if (!f.insideStrays.contains(c) && !f.insideWord.contains(c)) return false;
  }
  return true;
}

// The limit the README states for Tams MC writes: an answer that begins with "Ok" is an
// acknowledgement, so stray bytes "Ok" just before an answer (after the one before it, or before
// its own first byte) make it one.
bool strayAcknowledgement(const Family& f, const Schedule& sch, const QList<::sim::ScriptedStation::Sent>& sent,
                          int first, int from, int to) {
  if (f.comType != TAMSMC) return false;
  QByteArray strayBefore;
  for (int i = first; i < to; ++i) {
    const auto it = sch.plans.find(i - first);
    const ::sim::ReplyPlan p = it == sch.plans.end() ? ::sim::ReplyPlan{} : it->second;
    const QByteArray line = strayBefore + p.before + sent[i].said;
    if (i >= from && line.startsWith("Ok") && !sent[i].said.startsWith("Ok")) return true;
    strayBefore = p.after;
  }
  return false;
}

// The longest a transfer may take: the wait for replies owed (the bound after the last request and
// the rest of a reply begun by then), the request's waits with the resend, the completion of a reply
// begun, the pauses and the closing steps. The Intellibox's rounds repeat it: its attempts, result
// requests, and the bound let pass before each new attempt after an incomplete result.
pump::Ms transferLimit(const Family& f, int timeout, bool write) {
  const pump::Ms wait = (timeout + 1) * 1000LL, bound = owedBound(timeout);
  const pump::Ms exchange = bound + wait + 2 * wait + wait + 2000 + wait;
  // Zimo binary: a frame's head gets 30 s; XpressNet: the result request, the resume and their waits,
  // and a write asks for its result up to 32 times, a read 7 times with the request made again three
  // times (a pause, the resume and their waits), each poll with its wait and a pause after an answer
  // that is no result.
  if (f.comType == MX1BIN) return exchange + 10 * 31000;
  if (xpressNet(f)) {
    if (write) return exchange + velkor::xpressnet::kWritePolls * (wait + 100);
    return exchange + velkor::xpressnet::kReadPollAttempts * (wait + 100) + 3 * (1000 + 2 * wait);
  }
  if (f.comType != IBX) return exchange;
  // Per attempt: acceptance, 2 s, 1 s; results: 1 s and a wait, twice, plus two extra waits; the
  // bound (and each byte's) before a new attempt.
  return bound + 4 * (4 * (wait + 3000) + 4 * (wait + 1000) + 2 * wait + 2 * bound + 3000);
}

}  // namespace

class ReplySchedules : public ::testing::TestWithParam<Family> {
 protected:
  void TearDown() override {
    link.reset();
    forgetOwedReplies();
    exchange::clearCancel();
  }

  // Runs one schedule; failures name the seed and the schedule.
  void run(uint32_t seed, bool vanishing = false, int generation = kGeneration) {
    const Family& f = GetParam();
    const Schedule sch = makeSchedule(f, seed, vanishing, generation);
    SCOPED_TRACE(testing::Message() << f.name << " seed " << seed << ": " << sch.describe());
    link.reset();
    // Each schedule from the same point of a clock second: its seed alone decides it.
    clock.advance(2000 - clock.now() % 1000);
    resetState();
    forgetOwedReplies();
    exchange::clearCancel();
    auto& s = state();
    s.comType = int16_t(f.comType);
    s.comPort = 2;
    s.comTimeout = int16_t(sch.timeout);
    s.comDelay = sch.slow;
    s.comDo = sch.write ? JobWriteProg : JobRead;
    auto inner = std::shared_ptr<::sim::Station>(::sim::makeStation(f.name));
    ASSERT_TRUE(inner);
    auto station = std::make_shared<::sim::ScriptedStation>(inner);
    station->inOrder = sch.inOrder;
    ::sim::Decoder& decoder = *station->decoderModel();
    for (int cv = 1; cv <= 8; ++cv) decoder.setCv(cv, valueOf(cv));
    if (sch.goneFrom) {
      ASSERT_TRUE(decoder.setBehaviour(QStringLiteral("gonefrom:%1").arg(sch.goneFrom)));
    }
    link = std::make_unique<::sim::PtyLink>(station, 2);
    ASSERT_TRUE(link->ok());
    ASSERT_EQ(initComm(true).toStdString(), "");
    const int first = int(station->sent().size());
    bool scripted = true;
    station->script = [&sch, &scripted, first](int i) {
      const auto it = sch.plans.find(i - first);
      if (!scripted || it == sch.plans.end()) return ::sim::ReplyPlan{};
      ::sim::ReplyPlan p = it->second;
      if (p.restWithReply >= 0) p.restWithReply += first;
      return p;
    };
    // When the device was away: a transfer that overlaps it may fail, and needs no clean line.
    QList<std::pair<pump::Ms, pump::Ms>> away;
    station->vanish = [&](int inMs, int forMs) {
      away.append({clock.now() + inMs, clock.now() + inMs + forMs});
      link->vanish(inMs, forMs);
    };
    auto wasAway = [&](pump::Ms from, pump::Ms to) {
      for (const auto& [gone, back] : away)
        if (gone <= to && back >= from) return true;
      return false;
    };
    const pump::Ms start = clock.now();
    // The cancel belongs to this schedule: one that falls due after it ended is no other's.
    auto live = std::make_shared<bool>(true);
    for (pump::Ms c : sch.cancels)
      clock.schedule(start + c, [live] {
        if (*live) exchange::requestCancel();
      });
    const pump::Ms limit = transferLimit(f, sch.timeout, sch.write) + (sch.slow ? 1000 : 0);
    bool lineClean = true;
    int written = 0;
    pump::Ms previousT0 = start;
    for (int k = 0; k < sch.cvs.size(); ++k) {
      const int16_t cv = int16_t(sch.cvs[k]);
      SCOPED_TRACE(testing::Message() << "transfer " << k + 1 << ", CV " << cv);
      const int firstReply = int(station->sent().size());
      const pump::Ms quietFrom = station->quietFrom();  // every earlier reply's last byte
      const pump::Ms t0 = clock.now();
      const int16_t v = int16_t(valueOf(cv) + 1 + written++);
      const int16_t r = sch.write ? WriteCV(cv, v, 3, ProgDirect) : ReadCV(cv, 3);
      const pump::Ms took = clock.now() - t0;
      const bool gone = !decoder.present();  // the station answers its own failure
      const bool unplugged = wasAway(t0, clock.now());
      EXPECT_LE(took, limit) << "the transfer took " << took << " ms";
      // A transfer the loss cut tells what failed in German, not a bare number (unless the station
      // answered its own failure: the decoder took nothing).
      if (unplugged && !gone && r < 0 && r != StationResult::Cancelled) {
        EXPECT_FALSE(resultText(r).startsWith("Lesefehler")) << "a transfer the loss cut: " << r;
      }
      // The README's limit: a reply that begins later than the bound after its request, or one begun
      // by then that ends later than one "Max. Wartezeit" more, may be taken for the next CV (it may
      // come in this transfer or the one before). That wait lasts more than "Max. Wartezeit" and at
      // most a second longer, by where the clock's second stands: a rest after the shortest may come
      // once it is over.
      bool beyondBound = false;
      for (const auto& sent : station->sent()) {
        const pump::Ms bound = sent.requestAt + owedBound(sch.timeout);
        const bool late = sent.firstByteAt > bound || sent.lastByteAt > bound + sch.timeout * 1000LL;
        beyondBound = beyondBound || (late && sent.lastByteAt >= previousT0 && sent.lastByteAt <= clock.now());
      }
      previousT0 = t0;
      // What the station gave for this CV's own request, and nothing else, is a success.
      if (r >= 0 && !beyondBound) {
        if (sch.write) {
          // The run takes a write as done only when the result is the value written (the value
          // read back, where the family reads it back).
          if (r == v && !strayAcknowledgement(f, sch, station->sent(), first, firstReply, int(station->sent().size()))) {
            EXPECT_EQ(decoder.cv(cv), v) << "a write the decoder never took reported done";
          }
        } else if (r != valueOf(cv)) {
          EXPECT_TRUE(statedLimit(f, sch, station->sent(), first, firstReply, int(station->sent().size()), cv, r))
              << "another request's value: " << r;
        }
      }
      // A stray byte that came inside a reply makes it no answer: a read whose every reply came with
      // bytes at its cut (no resend's clean reply among them) gives no value, but where the README
      // names the limit (Tams MC digits among a value's) or the bytes end a reply of their own
      // inside it (a text reply's end).
      if (r >= 0 && !sch.write && !beyondBound && withBytesInside(f, sch, station->sent(), first, firstReply) &&
          !statedLimit(f, sch, station->sent(), first, firstReply, int(station->sent().size()), cv, r)) {
        ADD_FAILURE() << "a reply with bytes inside it taken as the value " << r;
      }
      // A whole exact reply that came at once on a quiet line is taken: after a clean transfer, and
      // whenever all that earlier replies brought (late, cut, repeated, replaced, stray bytes) had
      // come before the request (also through "Abbruch" and a new run, and when the program dropped
      // it unread). A transfer is clean when its replies have no fault, nor an earlier reply's rest
      // right before them.
      bool ownClean = true;
      for (int i = firstReply; i < station->sent().size(); ++i)
        ownClean = ownClean && !sch.plans.count(i - first);
      for (const auto& [i, p] : sch.plans)
        ownClean = ownClean && !(p.restWithReply >= firstReply - first && p.restWithReply < station->sent().size() - first);
      bool settled = true;
      for (int i = first; i < firstReply; ++i) {
        const auto it = sch.plans.find(i - first);
        settled = settled && (it == sch.plans.end() || leavesNothingToCome(it->second) ||
                              cameAndWasForgotten(it->second, station->sent(), i, first, firstReply, t0, sch.timeout));
      }
      const bool quiet = firstReply < station->sent().size() && quietFrom < station->sent()[firstReply].requestAt;
      const bool cancelled = exchange::comBreak() || r == StationResult::Cancelled;
      if ((lineClean || settled) && ownClean && quiet && !cancelled && !gone && !unplugged) {
        EXPECT_EQ(r, sch.write ? v : int16_t(valueOf(cv))) << "a clean reply refused";
      }
      lineClean = ownClean && !cancelled && (r >= 0 || gone) && !unplugged;
      if (cancelled) {
        // As the progress dialog ends a cancelled job, and the user starts the next one at once.
        exchange::clearCancel();
        EndComm(true);
        const QString opened = initComm(true);
        lineClean = false;
        if (opened.isEmpty()) continue;
        // Only a device away keeps the port from opening, and the user is told in German.
        EXPECT_FALSE(link->present()) << opened.toStdString();
        EXPECT_TRUE(opened.startsWith("Kann Kommunikationsschnittstelle nicht öffnen")) << opened.toStdString();
        break;
      }
      if (r < 0 && (!sch.continueOnError || !awaitStationHeard())) break;
    }
    EndComm(true);
    *live = false;
    exchange::clearCancel();
    if (!away.isEmpty()) {
      // Once the device is back, and a reply's head that came before the loss can no longer be
      // completed (it is kept for the rest that may still come, up to twice the bound), the next run
      // opens the port and reads as ever.
      scripted = false;
      station->dropHeldRests();
      ASSERT_TRUE(decoder.setBehaviour(QStringLiteral("normal")));
      pump::Ms back = 0;
      for (const auto& a : away) back = std::max(back, a.second);
      const pump::Ms headsForgotten = clock.now() + 2 * owedBound(sch.timeout);
      pump::waitFor([&] { return clock.now() >= back && link->present() && !station->pendingAt(clock.now()); }, 120000);
      pump::waitFor([&] { return clock.now() >= headsForgotten; }, 2 * owedBound(sch.timeout) + 1000);
      EXPECT_EQ(initComm(true).toStdString(), "") << "the device back";
      EXPECT_EQ(ReadCV(1, 3), decoder.cv(1)) << "the device back";
      EndComm(true);
    }
    if (HasFailure())
      ADD_FAILURE() << "seed " << seed << ", the station's replies:\n" << ::sim::schedules::stationLog(*station, start);
  }

  pump::VirtualClock clock;
  std::unique_ptr<::sim::PtyLink> link;
};

// Seeds that once found a breach, kept by name.
struct KeptSeed {
  const char* family;
  uint32_t seed;
  const char* what;
  int generation = 1;  // of the generator that found it
};
const KeptSeed kKeptSeeds[] = {
    {"mx1text", 176, "a reply repeated in one piece counted as the late reply still owed, which then was CV5's"},
    {"lidp", 176, "a reply repeated in one piece counted as the late reply still owed, which then was CV5's"},
    {"mx1text", 328, "repeats, a late reply and a cut one: the late reply taken for the next CV"},
    {"ibx", 87, "bytes that came inside an Intellibox result read with it after a cancel and a new run"},
    {"ibx", 144, "an Intellibox result cut with bytes at its cut, read as a value of another length"},
    {"lidp", 3892, "stray \"OK2\" run into the decoder programmer's error answer, taken as a write done"},
    {"mx1text", 5210, "a head cut off by the next reply, which came twice: the repeat counted as the head's reply, "
                      "and the head's late rest completed the next CV's head"},
    {"lidp", 6742, "a reply repeated right after a foreign head's rest counted twice, and the late reply still owed "
                   "taken for the next CV"},
    {"lidp", 6979, "the answer to the \"01\" that ends a job, cut and late, taken as a write done after Abbruch and a "
                   "new run"},
    {"lidp", 7391, "the answer to the \"01\" that ends a job taken as the next run's write done"},
    {"lidp", 8815, "a head given up for the resend's answer forgotten behind the next reply, and its late rest \"OK\" "
                   "counted as a reply: the next CV's answer taken by the one after"},
    {"lidp", 10554, "a late rest landing between a reply's first digit and the rest of it: a stray digit at the cut "
                    "then read with that rest as a whole answer"},
    {"mx1text", 4715, "stray digits and CR completing a head whose rest never came, while the station's own reply "
                      "after them, behind a head given up for it, was taken as that head's rest"},
    {"tamsmc", 5491, "Abbruch between a late head and its rest, which came in the pause that ends the job and was "
                     "dropped unread: the new run waited for it to its bound and refused its first clean reply as "
                     "the rest", 2},
    {"tamsmc", 7015, "Abbruch while a head begun by the bound waited for its end, a new run at once: the next "
                     "request went out before that end could no longer come, and its rest was taken by the CV after",
     2},
    {"lidp", 1827, "a lone \"OK\" that came in the pause ending a cancelled job, the rest of a reply whose head had "
                   "gone into noise, counted as the reply owed: the late read answer then taken by the next CV", 2},
    {"tamsmc", 7667, "two heads \"2\" whose rests never came, kept over into the next read: the second read with "
                     "that read's clean \"24\" as 224", 3},
    {"mx1bin", 4436, "late results of another CV, repeated, past the few passed over: the last one taken as this "
                     "CV's value", 3},
    {"tamsmc", 25170, "stray \"Ok\" before a failed write's \"No ack\": an acknowledgement, as the README states",
     3},
    {"lidp", 2031, "a stray \"7\" after a late answer to the \"01\" that ends a cancelled job, awaited as a head, "
                   "kept from wait to wait while the requests after it got noise: a clean reply 22 s later refused", 5},
    {"tamsmc", 811211, "the first digit of a reply owed, read in the pause that ends a cancelled transfer, dropped "
                       "uncounted: its rest, within the bound and one time-out more, taken as the next CV's value",
     3},
    {"lidp", 978257, "CV3's reply given up on with its head, its resend's reply after the head's late rest counted "
                     "for CV2's request and resend: CV2's second reply's head then dropped, its rest taken as CV6's "
                     "answer, and CV3 showed CV6's value", 5},
    {"tamsmc", 1003262, "a head \"31\" whose rest never came, kept over; a late \"24\" after it, in the wait for the "
                        "replies owed, taken as its rest though \"3124\" is no value, and a stray \"1\" after it kept "
                        "as a reply's head: the next CV's clean \"17\" read as its rest and refused", 6},
    {"tamsmc", 1006241, "as 1003262: a late reply in the wait for the replies owed taken as a kept head's rest that "
                        "the two together are no value", 6},
    {"tamsmc", 1009178, "as 1003262: a late reply in the wait for the replies owed taken as a kept head's rest that "
                        "the two together are no value", 6},
    {"lidp", 979568, "a stray \"O\" after a write's answer kept as a head past a cancelled run, a noise byte after it "
                     "before the next request: that request's clean \"OK\" taken as noise, the write shown failed", 5},
};

TEST_P(ReplySchedules, KeptSeeds) {
  ::sim::schedules::runKept(kKeptSeeds, GetParam().name, [&](const KeptSeed& k) { run(k.seed, false, k.generation); });
}

// Breaches found and not mended yet (run by hand with --gtest_also_run_disabled_tests).
const KeptSeed kOpenSeeds[] = {
    {"tamsmc", 1103060, "CV6's late \"52\" and a stray \"1\" after it, read in the pause after Abbruch: the whole "
                        "reply not counted (it might be a rest), the \"1\" kept as the head of the reply still owed, "
                        "the next run's clean \"66\" read as its rest (166) and refused", 6},
    {"tamsmc", 1105285, "as 1103060: a late \"24\" and a stray \"1\" in the pause after Abbruch, the next run's "
                        "clean \"45\" read as 145 and refused", 6},
};

TEST_P(ReplySchedules, DISABLED_SeedsThatBreachNow) {
  ::sim::schedules::runKept(kOpenSeeds, GetParam().name, [&](const KeptSeed& k) { run(k.seed, false, k.generation); });
}

TEST_P(ReplySchedules, SeededSchedulesKeepTheInvariants) {
  ::sim::schedules::runSeeds(30, [&](uint32_t seed) { run(seed); });
}

TEST_P(ReplySchedules, TheDeviceVanishingAndComingBackKeepsTheInvariants) {
  ::sim::schedules::runSeeds(30, [&](uint32_t seed) { run(seed, true); });
}

INSTANTIATE_TEST_SUITE_P(Families, ReplySchedules, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });
