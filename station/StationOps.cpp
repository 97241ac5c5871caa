#include "station/StationOps.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

#include "state/MainState.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "station/Exchange.h"
#include "station/Framing.h"
#include "station/Link.h"
#include "station/LinkSettings.h"
#include "station/Wait.h"
#include "station/Progress.h"
#include "station/lenzdp.h"
#include "station/mx10.h"
#include "station/mx1text.h"
#include "station/p50x.h"
#include "station/xpressnet.h"
#include "station/zimobin.h"

namespace velkor {

StationGroup stationGroup(int t) {
  switch (t) {
    case MX10: case MX10IP: return StationGroup::Mx10;
    case MX1: case MX1V25: return StationGroup::ZimoText;
    case MX1BIN: case MX1ULF: return StationGroup::ZimoBinary;
    case IBX: case TAMSMC: return StationGroup::P50X;
    case LI100: case LI100V3: case LIUSB: return StationGroup::XpressNet;
    case LIDP: return StationGroup::LenzDP;
    default: return StationGroup::Unknown;
  }
}

namespace {
std::function<int16_t()>& progModeSource() {
  static std::function<int16_t()> f;
  return f;
}
}  // namespace

int16_t decoderProgMode() { return progModeSource() ? progModeSource()() : int16_t(ProgDirect); }
void setDecoderProgModeSource(std::function<int16_t()> source) { progModeSource() = std::move(source); }

const FamilyBlocks* familyBlocks(StationGroup group) {
  // One entry per family file pair; any other station type has none.
  switch (group) {
    case StationGroup::Mx10: return &mx10::blocks();
    case StationGroup::ZimoText: return &mx1text::blocks();
    case StationGroup::ZimoBinary: return &zimobin::blocks();
    case StationGroup::XpressNet: return &xpressnet::blocks();
    case StationGroup::P50X: return &p50x::blocks();
    case StationGroup::LenzDP: return &lenzdp::blocks();
    default: return nullptr;
  }
}

QByteArray readAllInput() {
  auto& port = serial::Comm1();
  if (!port.PortOpen() || port.InBufferCount() == 0) return {};
  return port.Input();
}

void dropAllInput() { serial::Comm1().ClearInput(); }

pump::Ms owedBound(int timeoutSec) {
  return std::max<pump::Ms>(kOwedBoundMinMs, std::max(timeoutSec, 0) * 1000LL + kOwedBeyondTimeoutMs) + kOwedLineMs;
}

namespace {

// Sorts the bytes of one family that come, piece by piece, into whole replies, rests of replies
// begun before, and noise: it counts the replies, keeps the whole ones not taken yet (a repeat of
// one counts once), and forgets what the program drops. A reply is taken only from its first byte
// to its end: one begun in a read is completed by the next piece; bytes that end no reply (a stray
// byte, a burst of reply ends) count as nothing; and the rest of a reply whose beginning was
// dropped is counted but never taken.
struct ReplySorter {
  char end = 0;
  bool (*form)(QByteArrayView) = nullptr;
  bool (*head)(QByteArrayView) = nullptr;
  QByteArray since;  // what came since the last reply end: the start of the next reply, or noise
  // How the bytes up to the next reply end are taken: as a reply, as the rest of one whose
  // beginning was dropped (counted), or as the rest of one given up on (by an earlier exchange, or
  // for a reply after it).
  enum class Cut { None, Own, Foreign } cut = Cut::None;
  qsizetype cutAt = 0;  // Own, Foreign: where in `since` the bytes after the head begin
  // Foreign: until when the head's rest may still come, when it was a reply begun that was given up
  // for one after it (0: a byte that came when no reply was owed, or a head awaited to the bound).
  pump::Ms restDue = 0;
  // Foreign: when a head given up on by an earlier exchange is forgotten (0: it was given up here).
  // Kept again, it keeps that time: a head whose rest never comes does not live on from wait to wait.
  pump::Ms forgetAt = 0;
  // Foreign: how much of `since` came before the exchange went on after the head (the head and what
  // followed it then): none of it begins a reply to the exchange's request.
  qsizetype before = 0;
  // Foreign: replies given up on with the head (its request's resent copies, requests after it). A
  // station answers in order: once the head's rest has come, they come next.
  int behind = 0;
  // Whole replies still to come for requests given up on: counted for none of the requests owed now,
  // and never taken.
  int foreignReplies = 0;
  // The result of a segment that is a reply in the family's exact form (null: only the forms are
  // known, as in the wait for replies owed).
  std::function<std::optional<int16_t>(const QByteArray&)> exact;
  // Whether a segment is a reply of the family in its exact form, whatever the request (null: the
  // form will do); asked where `exact` is not known.
  bool (*anyExact)(QByteArrayView) = nullptr;
  QList<QByteArray> whole;   // replies that came whole and were not taken yet
  qsizetype phaseBytes = 0;  // bytes that came since the last drop
  bool noise = false;        // bytes that end no reply came since the last drop
  QByteArray lastInPiece;    // the last reply of the piece of input being added

  int add(const QByteArray& bytes) {
    lastInPiece.clear();
    since += bytes;
    phaseBytes += bytes.size();
    int replies = 0;
    for (qsizetype e; (e = since.indexOf(end)) >= 0;) {
      const QByteArray segment = since.first(e + 1);
      since.remove(0, e + 1);
      switch (std::exchange(cut, Cut::None)) {
        case Cut::None: replies += wholeReply(segment); break;
        case Cut::Own: replies += afterOwnHead(segment); break;
        case Cut::Foreign: replies += afterForeignHead(segment); break;
      }
    }
    // The forms look at the end of a segment only: noise before a reply need not be kept.
    constexpr qsizetype kLongestReply = 64;
    if (since.size() > kLongestReply) {
      const qsizetype n = since.size() - kLongestReply;
      since.remove(0, n);
      cutAt = std::max<qsizetype>(cutAt - n, 0);
      before = std::max<qsizetype>(before - n, 0);
    }
    return replies;
  }
  // A segment from a reply end on: a reply, or noise. A reply after noise in the same piece of
  // input is counted but not taken: the noise may have forged it from another reply's tail.
  int wholeReply(const QByteArray& segment) {
    if (!form(segment)) {
      noise = true;
      return 0;
    }
    return reply(segment);
  }
  // A reply from its first byte to its end. The same reply twice in one piece is the station
  // repeating itself, not a second answer: also when the first had bytes before it (the head of a
  // reply cut off by it), or the line feed that ended the one before leads the second.
  int reply(const QByteArray& segment) {
    QByteArrayView bare(segment);
    while (bare.startsWith('\n')) bare = bare.sliced(1);
    if (!lastInPiece.isEmpty() && QByteArrayView(lastInPiece).endsWith(bare)) return 0;
    lastInPiece = bare.toByteArray();
    if (foreignReplies > 0) {
      --foreignReplies;
      return 0;
    }
    if (!noise) whole.append(segment);
    return 1;
  }
  // A segment after a head whose beginning a drop took: the head's rest, counted as its reply and
  // never taken; but when what came after the head is a reply of its own that the two together are
  // not, the head was given up for it. Its rest may still come, until the bound: it is foreign to
  // what follows, and its reply is still owed.
  int afterOwnHead(const QByteArray& segment) {
    const QByteArray headBytes = segment.first(cutAt), after = segment.sliced(cutAt);
    if (!replyAlone(after) || exact(segment)) {
      // What is not the head's exact rest holds bytes of something else: another reply's head, or
      // noise, which may forge a reply from what follows.
      if (!exact || !exact(segment)) noise = true;
      return form(segment) ? 1 : 0;
    }
    keepHead(headBytes, pump::now() + owedBound(state().comTimeout), 0, 0);
    return reply(after);
  }
  // A segment after a head given up on: its rest, should it be in it, belongs to none of this
  // exchange's requests and counts as nothing. It is the rest when the two together are a reply in
  // the exact form, unless what came after the head is one from its first byte that reads the same
  // (then the rest makes no other value); without the request's reading, when they are a reply of
  // the family's exact form ("31" and "24" CR "]" are none: the late reply is one of its own).
  // Anything else came after the head and is taken as it is. A reply begun keeps waiting for its
  // rest behind it as long as the rest may come: the rest may be a reply's form.
  int afterForeignHead(const QByteArray& segment) {
    const QByteArray headBytes = segment.first(cutAt), after = segment.sliced(cutAt);
    const qsizetype requestAt = std::exchange(before, 0);
    const bool leftoverAfterHead = requestAt > cutAt && requestAt < segment.size();
    const std::optional<int16_t> together = exact ? exact(segment) : std::nullopt;
    const bool rest = exact ? together && replyAlone(after) != together : anyExact ? anyExact(segment) : form(segment);
    if (rest) {
      restDue = 0;
      foreignReplies += std::exchange(behind, 0);
      return 0;
    }
    if (restDue > pump::now())
      keepHead(headBytes, restDue, forgetAt, behind);
    else
      restDue = 0, behind = 0;
    // What followed the head before the request and is no part of its rest: where it may begin a
    // reply (another head whose rest never came), it is taken for one owed then, and what ends here
    // is no answer; bytes that begin none went with the input before the request, and what came
    // since is taken as it is.
    if (leftoverAfterHead) {
      if (!mayBeginReply(QByteArrayView(segment).sliced(cutAt, requestAt - cutAt)))
        return wholeReply(segment.sliced(requestAt));
      noise = true;
    }
    return wholeReply(after);
  }
  // Some tail of `bytes` could be the beginning of a reply.
  bool mayBeginReply(QByteArrayView bytes) const {
    for (qsizetype i = 0; i < bytes.size(); ++i)
      if (head(bytes.sliced(i))) return true;
    return false;
  }
  // The head of a segment given up for the reply after it goes on before what came since: its rest
  // may still come until `restDueUntil`.
  void keepHead(const QByteArray& headBytes, pump::Ms restDueUntil, pump::Ms forgetHeadAt, int repliesBehind) {
    since.prepend(headBytes);
    cut = Cut::Foreign;
    cutAt = headBytes.size();
    restDue = restDueUntil;
    forgetAt = forgetHeadAt;
    behind = repliesBehind;
  }
  // The result of `after` as a reply in the family's exact form from its first byte (none when only
  // the forms are known).
  std::optional<int16_t> replyAlone(const QByteArray& after) const {
    if (!exact || after.isEmpty() || !form(after) || !head(QByteArrayView(after).chopped(1))) return std::nullopt;
    return exact(after);
  }
  // Where in `since` the longest tail that may begin a reply starts (-1: none).
  qsizetype headStart() const {
    for (qsizetype i = 0; i < since.size(); ++i)
      if (head(QByteArrayView(since).sliced(i))) return i;
    return -1;
  }
  // A reply has begun from its first byte and its end is still to come.
  bool begun() const { return cut == Cut::None && !since.isEmpty() && head(since); }
  // What came since the last reply end may hold the beginning of a reply.
  bool midReply() const {
    if (since.isEmpty()) return false;
    return cut != Cut::None || headStart() >= 0;
  }
  // The head a reply end is still owed for (empty: none), and what came after it.
  std::pair<QByteArray, QByteArray> pendingHead() const {
    if (cut != Cut::None) return {since.first(cutAt), since.sliced(cutAt)};
    const qsizetype i = headStart();
    return {i < 0 ? QByteArray() : since.sliced(i), {}};
  }
  // The reply of this phase; none when replies that differ came (one of them is not this
  // request's, and nothing tells which).
  QByteArray take() {
    if (whole.isEmpty()) return {};
    const QByteArray first = whole.takeFirst();
    if (std::any_of(whole.cbegin(), whole.cend(), [&](const QByteArray& r) { return r != first; })) {
      whole.clear();
      return {};
    }
    return first;
  }
  // The program drops what came: the replies not taken, and noise; a reply begun stays to be
  // counted when it ends, but it is never taken. Noise before its head is no part of it.
  void drop() {
    whole.clear();
    phaseBytes = 0;
    noise = false;
    if (cut != Cut::None) return;
    const qsizetype i = headStart();
    if (i < 0) {
      since.clear();
      return;
    }
    since = since.sliced(i);
    cut = Cut::Own;
    cutAt = since.size();
  }
  // Goes on after a head given up on earlier, and what came after it: its rest belongs to none of
  // the coming requests.
  void followForeignHead(const QByteArray& head, const QByteArray& after, pump::Ms restDueUntil, pump::Ms forgetHeadAt,
                         int repliesBehind) {
    since = after;
    keepHead(head, restDueUntil, forgetHeadAt, repliesBehind);
    before = since.size();
  }
};

// Waits until the reply begun in `sorter` has ended (or turned out to be none), at most until
// `deadline`, taking what comes into it; returns the whole replies that came meanwhile.
int awaitReplyEnd(ReplySorter& sorter, pump::Ms deadline, const std::function<bool()>& midReply) {
  auto& port = serial::Comm1();
  int replies = 0;
  exchange::noteStationWait("wait for the rest of a reply");
  while (midReply() && pump::now() < deadline) {
    pump::clock().runUntil(deadline, [&] { return exchange::comBreak() || !port.PortOpen() || port.BufferedCount() > 0; }, 0);
    if (exchange::comBreak() || !port.PortOpen() || linkLost()) break;
    if (port.InBufferCount() > 0) replies += sorter.add(port.Input());
  }
  return replies;
}

// The head of a reply that an exchange or the wait for replies owed gave up on before its end: the
// rest, should it come, belongs to none of the next exchange's requests. Kept for the station that
// sent it, across a closed port too, until the rest could no longer come.
struct CutHead {
  QByteArray bytes;
  QByteArray after;  // what came after it
  char end = 0;      // the family's reply end and forms, as ReplySorter's
  bool (*form)(QByteArrayView) = nullptr;
  bool (*head)(QByteArrayView) = nullptr;
  int comType = 0;
  QString device;
  pump::Ms until = 0;
  pump::Ms restDue = 0;  // as ReplySorter::restDue
  int behind = 0;        // as ReplySorter::behind
};
std::optional<CutHead> g_cutHead;

// Replies a station still owes to earlier requests: how many (or, for a family that cannot
// count them, that some are), how they are told, and until when they are awaited.
struct OwedReplies {
  int count = 0;
  bool uncounted = false;
  ReplySorter sorter;
  int comType = 0;
  QString device;
  pump::Ms last = 0;  // the last request they may answer (uncounted: or the last byte that came)
  bool any() const { return count > 0 || uncounted; }
  pump::Ms deadline() const { return last + owedBound(state().comTimeout); }
  // A reply begun by the bound is awaited to its end until one "Max. Wartezeit" more, in whole
  // seconds from the bound (also when a cancel or a closed port held the wait up meanwhile).
  pump::Ms replyEndDeadline() const {
    return (deadline() / 1000 + std::max<int>(state().comTimeout, 0) + 1) * 1000;
  }
  // Until when they are awaited: the bound, or the end of the wait for a reply begun by then.
  pump::Ms awaitedUntil() const { return !uncounted && sorter.midReply() ? replyEndDeadline() : deadline(); }
};
OwedReplies g_owed;
bool g_heard = true;

bool stationHere(int comType, const QString& device) {
  return comType == linkType() && device == serial::Comm1().DeviceId();
}

// Owed by the station on the port now: the same station type on the same device.
bool owedHere() { return g_owed.any() && stationHere(g_owed.comType, g_owed.device); }

// Notes the head a sorter still waits the end of (or that none waits), given up on at `givenUpAt`
// with `owed` replies still owed (the head's among them).
void keepCutHead(const ReplySorter& sorter, pump::Ms givenUpAt, int owed = 0) {
  const auto [head, after] = sorter.pendingHead();
  if (head.isEmpty()) {
    g_cutHead.reset();
    return;
  }
  const bool followed = sorter.cut == ReplySorter::Cut::Foreign;
  const pump::Ms restDue = followed ? sorter.restDue : 0;
  pump::Ms until = givenUpAt + owedBound(state().comTimeout);
  if (followed && sorter.forgetAt > 0) until = std::min(until, sorter.forgetAt);
  // The replies given up on with it come after its rest; those of a head followed before as well.
  const int behind = followed ? sorter.behind + std::max(owed, 0) : std::max(owed - 1, 0);
  g_cutHead = CutHead{head, after, sorter.end, sorter.form, sorter.head, linkType(),
                      serial::Comm1().DeviceId(), until, restDue, behind};
}
// The same, but only while replies are owed (`owed`): once all have come, what follows them is
// a stray byte, not a reply's head, and goes with the input; kept, it would make the next clean
// reply its rest ("1" after "44" CR "]", then "57" CR "]" read as 157). A head given up for a reply
// after it still waits for its rest.
void keepHeadIfOwed(const ReplySorter& sorter, int owed) {
  if (owed > 0 || sorter.cut == ReplySorter::Cut::Foreign)
    keepCutHead(sorter, pump::now(), owed);
  else
    g_cutHead.reset();
}

// The head given up on before, when its rest may still come from the station on the port now.
bool cutHeadHere() {
  return g_cutHead && stationHere(g_cutHead->comType, g_cutHead->device) && pump::now() < g_cutHead->until;
}

// A sorter goes on after the head given up on before, if any; it is no longer kept apart.
void followCutHead(ReplySorter& sorter) {
  if (cutHeadHere())
    sorter.followForeignHead(g_cutHead->bytes, g_cutHead->after, g_cutHead->restDue, g_cutHead->until, g_cutHead->behind);
  g_cutHead.reset();
}

// Replies the station on the port now begins to owe, to requests up to `lastRequest`.
OwedReplies owedSince(pump::Ms lastRequest) {
  OwedReplies o;
  o.comType = linkType();
  o.device = serial::Comm1().DeviceId();
  o.last = lastRequest;
  return o;
}

}  // namespace

OwedWait awaitOwedReplies() {
  auto& port = serial::Comm1();
  if (!owedHere() || !port.PortOpen() || linkLost()) {
    g_owed = {};
    return OwedWait::None;
  }
  exchange::noteStationWait("wait for replies still owed");
  const QString before = commStatus();
  setCommStatus(kTextAwaitingOwed);
  bool came = false;
  for (;;) {
    const pump::Ms until = g_owed.deadline();
    pump::clock().runUntil(until, [&] { return exchange::comBreak() || !port.PortOpen() || port.BufferedCount() > 0; }, 0);
    if (exchange::comBreak() || !port.PortOpen() || linkLost()) break;
    const QByteArray bytes = port.InBufferCount() > 0 ? port.Input() : QByteArray();
    if (!bytes.isEmpty()) {
      came = true;
      if (g_owed.uncounted) {
        // Nothing tells when they are all in: each byte may be followed by more, as late.
        g_owed.last = pump::now();
        continue;
      }
      g_owed.count -= g_owed.sorter.add(bytes);
      if (g_owed.count <= 0) break;
    }
    if (pump::now() >= until) break;
  }
  // A reply begun by the bound is awaited to its end, at most one time-out more: its rest must
  // not reach the next request.
  if (!g_owed.uncounted && g_owed.count > 0 && !exchange::comBreak() && port.PortOpen() && !linkLost()) {
    ReplySorter& c = g_owed.sorter;
    awaitReplyEnd(c, g_owed.replyEndDeadline(), [&] { return c.midReply(); });
  }
  if (commStatus() == kTextAwaitingOwed) setCommStatus(before);
  // A cancelled wait leaves them owed, with the head of one begun: whatever waits next waits for
  // them in turn, and what comes meanwhile is counted against them (consumeLateInput).
  if (exchange::comBreak() && port.PortOpen() && !linkLost()) return OwedWait::Cancelled;
  // A head that came is never the beginning of a later request's reply.
  if (!g_owed.uncounted) keepHeadIfOwed(g_owed.sorter, std::max(g_owed.count, 0));
  if (port.PortOpen()) dropAllInput();
  g_owed = {};
  return came ? OwedWait::Heard : OwedWait::Silent;
}

bool stationHeard() { return g_heard; }
void noteStationHeard(bool heard) { g_heard = heard; }

bool awaitStationHeard() {
  if (g_heard || !owedHere()) return true;
  return awaitOwedReplies() != OwedWait::Silent;
}

void forgetOwedReplies() {
  g_owed = {};
  g_heard = true;
  g_cutHead.reset();
}

void portOpened() {
  const pump::Ms now = pump::now();
  if (owedHere() && now >= g_owed.last && now < g_owed.awaitedUntil()) return;
  // What came while the port was closed is gone; the rest of a head that came before may not be,
  // for as long as it could have come had the wait for it gone on to its bound.
  if (owedHere() && !g_owed.uncounted && !g_owed.sorter.pendingHead().first.isEmpty())
    keepCutHead(g_owed.sorter, g_owed.deadline(), g_owed.count);
  g_owed = {};
  if (!cutHeadHere()) g_cutHead.reset();
}

void requestWithoutReply(char end, bool (*form)(QByteArrayView), bool (*head)(QByteArrayView)) {
  if (!owedHere()) {
    // Owed alone: its reply may come after the port opened again, and would answer the next request.
    g_owed = owedSince(pump::now());
    g_owed.sorter.end = end;
    g_owed.sorter.form = form;
    g_owed.sorter.head = head;
    // A head given up on before goes on in the wait: its rest is no reply to this request.
    followCutHead(g_owed.sorter);
  }
  if (!g_owed.uncounted) ++g_owed.count;
  g_owed.last = pump::now();
}

void stationBehind(pump::Ms lastRequest) {
  g_owed = owedSince(lastRequest);
  g_owed.uncounted = true;
}

void consumeLateInput() {
  const bool owedCounted = owedHere() && !g_owed.uncounted;
  if (!owedCounted && !cutHeadHere()) return;
  const QByteArray bytes = readAllInput();
  if (bytes.isEmpty()) return;
  if (owedCounted) {
    // Only the end of a reply begun before is one of them: a whole reply among what was dropped
    // may be a rest whose head went unseen, and the replies owed are awaited on as they were. What
    // follows the last reply end may be the head of one of them ("3" of a late "38" CR "]"): it
    // waits for its rest, which must not answer the next request.
    ReplySorter& sorter = g_owed.sorter;
    const qsizetype first = bytes.indexOf(sorter.end), last = bytes.lastIndexOf(sorter.end);
    if (sorter.midReply()) g_owed.count -= sorter.add(first < 0 ? bytes : bytes.first(first + 1));
    else if (first >= 0) sorter.since.clear();  // noise before a reply end heads nothing
    if (g_owed.count <= 0) {
      keepHeadIfOwed(sorter, 0);
      g_owed = {};
    } else if (first >= 0 || !sorter.midReply()) {
      sorter.add(bytes.sliced(last + 1));
    }
  } else {
    // The head goes on as long as no reply end came after it; one that came ended it, its rest or not.
    ReplySorter c;
    c.end = g_cutHead->end;
    c.form = g_cutHead->form;
    c.head = g_cutHead->head;
    c.followForeignHead(g_cutHead->bytes, g_cutHead->after, g_cutHead->restDue, g_cutHead->until, g_cutHead->behind);
    c.add(bytes);
    if (c.cut == ReplySorter::Cut::Foreign) {
      std::tie(g_cutHead->bytes, g_cutHead->after) = c.pendingHead();
      g_cutHead->restDue = c.restDue;
      g_cutHead->behind = c.behind;
    } else {
      g_cutHead.reset();
    }
  }
}

namespace {

// One run of the generic exchange, phase by phase: the bytes it saw, the requests it sent and the
// replies that came for them, and its result.
class CvExchangeRun {
 public:
  explicit CvExchangeRun(const CvExchange& x)
      : x_(x),
        serialLink_(isSerialType(linkType())),
        counted_(serialLink_ && x.replyEnd && x.replyForm && x.replyHead),
        retry_(x.retryAllowance) {
    sorter_.end = x.replyEnd;
    sorter_.form = x.replyForm;
    sorter_.head = x.replyHead;
    sorter_.anyExact = x.replyExact;
    sorter_.exact = [&x](const QByteArray& segment) -> std::optional<int16_t> {
      const Verdict v = x.interpret(segment);
      if (v.kind == Verdict::Result && v.result >= 0) return v.result;
      return std::nullopt;
    };
  }

  int16_t run() {
    if (counted_ && awaitOwedReplies() == OwedWait::Cancelled) return StationResult::Cancelled;
    // What still waits is a late answer to an earlier request, never the answer to this one.
    if (serialLink_) {
      consumeLateInput();
      dropAllInput();
    }
    if (counted_) followCutHead(sorter_);
    g_cutHead.reset();
    requestPhase();
    while (!answerPhase()) {
      drop();
      resendPhase();
    }
    return finish();
  }

 private:
  // The request and its wait; one resend when too little came.
  void requestPhase() {
    waitLen_ = x_.request();
    lastSent_ = pump::now();
    WaitForData(waitLen_);
    completeBegun();
    if (!exchange::comBreak() && !linkLost() && received() < waitLen_) {
      drop();
      resendPhase();
    }
  }

  void resendPhase() {
    waitLen_ = x_.resend();
    if (x_.resendSends) {
      ++sent_;
      lastSent_ = pump::now();
    }
    WaitForData(waitLen_);
    if (x_.delayAfterResend) DelayUnlessCancelled(1);
    completeBegun();
  }

  // Takes the answer and interprets it; false when the request is to go out again.
  bool answerPhase() {
    if (linkLost()) return true;  // the device went away: nothing more will come
    if (x_.cancelEndsExchange && exchange::comBreak()) {
      result_ = StationResult::Cancelled;
      return true;
    }
    QByteArray answer;
    if (counted_) {
      seen(readAllInput());
      answer = sorter_.take();
    } else {
      answer = x_.answer ? x_.answer() : readAllInput();
      if (serialLink_) seen(answer);
    }
    const int32_t need = x_.answerLen >= 0 ? x_.answerLen : waitLen_;
    if ((counted_ ? received() : answer.size()) < need) {
      if (exchange::comBreak()) {
        result_ = StationResult::Cancelled;
      } else {
        noAnswer();
      }
      return true;
    }
    // Bytes enough, but no reply whole from its first byte: garbage, or the rest of one cut.
    if (counted_ && answer.isEmpty()) {
      result_ = StationResult::WrongAnswer;
      return true;
    }
    const Verdict v = x_.interpret(answer);
    if (v.kind == Verdict::Result) {
      result_ = v.result;
      return true;
    }
    if (v.kind == Verdict::UseRetry) {
      if (retry_ <= 0) {
        result_ = v.result;
        return true;
      }
      --retry_;
      DelayUnlessCancelled(1);
    }
    return false;
  }

  // The closing steps, and what the station still owes when the exchange ends.
  int16_t finish() {
    if (counted_) g_heard = heard_;
    if (linkLost()) {
      // A failure on the way was the lost device's; a value that came before the loss stands.
      if (result_ < 0 && result_ != StationResult::Cancelled) noAnswer();
      return result_;
    }
    if (x_.closing) x_.closing();
    if (!counted_) return result_;
    drop();  // what came meanwhile answered this exchange's requests
    g_heard = heard_;
    if (sent_ > replies_) {
      g_owed = owedSince(lastSent_);
      g_owed.count = sent_ - replies_;
      g_owed.sorter = sorter_;  // a reply begun goes on in the wait for it
      g_owed.sorter.exact = nullptr;
      // A head given up for a reply after it is one still owed: its end, when it comes, is its reply.
      ReplySorter& c = g_owed.sorter;
      if (c.cut == ReplySorter::Cut::Foreign && c.restDue > pump::now()) c.cut = ReplySorter::Cut::Own;
    } else {
      keepHeadIfOwed(sorter_, 0);
    }
    return result_;
  }

  void seen(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    heard_ = true;
    if (counted_) replies_ += sorter_.add(bytes);
  }
  void drop() {
    if (!serialLink_) return;
    seen(readAllInput());
    dropAllInput();
    sorter_.drop();
  }
  // A reply begun in a wait is completed in the next, at most one time-out more, instead of being
  // dropped while its rest is still to come.
  void completeBegun() {
    if (!counted_ || exchange::comBreak() || linkLost()) return;
    seen(readAllInput());
    if (sorter_.begun())
      replies_ += awaitReplyEnd(sorter_, wholeSecondDeadline(state().comTimeout), [this] { return sorter_.begun(); });
  }
  // Bytes of this phase: counted families count what came since the last drop.
  int32_t received() { return counted_ ? int32_t(sorter_.phaseBytes) : getBufferCount(); }
  void noAnswer() {
    result_ = StationResult::NoAnswer;
    if (x_.noAnswerText) setCommStatus(kTextNoOrWrongAnswer);
  }

  const CvExchange& x_;
  const bool serialLink_, counted_;
  ReplySorter sorter_;
  int sent_ = 1, replies_ = 0;  // requests sent, and whole replies that came for them
  bool heard_ = false;          // the station sent anything at all
  int retry_;
  int32_t waitLen_ = 0;
  pump::Ms lastSent_ = 0;
  int16_t result_ = StationResult::WrongAnswer;
};

}  // namespace

int16_t runCvExchange(const CvExchange& x) { return CvExchangeRun(x).run(); }

namespace {
CvCall prologue(int16_t cv, int16_t value, int16_t addr, int16_t mode) {
  auto& s = state();
  if (s.comDelay) DelayUnlessCancelled(1);
  s.comErr = false;
  g_heard = true;  // until an exchange with replies owed says otherwise
  CvCall c;
  c.cv = cv;
  c.value = value;
  c.addr = addr;
  c.mode = mode;
  c.cvHex = hexText(static_cast<uint16_t>(cv));
  c.valueHex = hexText(static_cast<uint16_t>(value));
  return c;
}
}  // namespace

int16_t registerCv(int16_t reg) {
  switch (reg) {
    case 1: case 2: case 3: case 4: return reg;
    case 5: return 29;
    case 7: case 8: return reg;  // version and manufacturer
    default: return 0;           // 6 is the page register: no CV
  }
}

namespace {
// The families without a register request of their own send the direct request for the CV a
// register stands for; the P50X family has its register requests (the MX10 module sees to its
// own).
bool mapsRegisters(StationGroup g) {
  return g == StationGroup::ZimoText || g == StationGroup::ZimoBinary || g == StationGroup::XpressNet ||
         g == StationGroup::LenzDP;
}
}  // namespace

int16_t ReadCV(int16_t cv, int16_t addr) {
  const StationGroup group = stationGroup(linkType());
  const FamilyBlocks* b = familyBlocks(group);
  if (!b || !b->readCV) return StationResult::NotSupported;
  const int16_t mode = decoderProgMode();
  if (mode == ProgRegister && mapsRegisters(group)) {
    cv = registerCv(cv);
    if (cv == 0) return StationResult::WrongAnswer;  // nothing sent: no CV stands behind it
  }
  return b->readCV(prologue(cv, 0, addr, mode));
}

int16_t WriteCV(int16_t cv, int16_t value, int16_t addr, int16_t mode) {
  auto& s = state();
  const StationGroup group = stationGroup(linkType());
  const FamilyBlocks* b = familyBlocks(group);
  if (!b || !b->writeCV) return StationResult::NotSupported;
  // On the main track the caller names the CV itself.
  if (mode == ProgRegister && s.comDo != JobWriteMain && mapsRegisters(group)) {
    cv = registerCv(cv);
    if (cv == 0) return StationResult::WrongAnswer;
  }
  return b->writeCV(prologue(cv, value, addr, mode));
}

void TestComm() {
  setCommStatus("Beginne Kommunikation ...");
  setCommButtonCaption("Abbruch");
  pump::doEvents();

  const FamilyBlocks* b = familyBlocks(stationGroup(linkType()));
  if (!b || !b->statusRequest) {
    beepUser();
    setCommStatus(kTextNotSupported);
    setCommButtonCaption("OK");
    exchange::clearCancel();
    return;
  }
  const QString failure = initComm(false);
  if (!failure.isEmpty()) {
    beepUser();
    setCommStatus(failure);
    setCommButtonCaption("OK");
    return;
  }
  const int32_t waitLen = b->statusRequest();
  if (exchange::comBreak()) {
    setCommStatus("Beende Kommunikation ...");
  } else {
    setCommStatus("Warten auf Anwort ...");
    WaitForData(waitLen);
    if (getBufferCount() == 0 && !exchange::comBreak()) {  // a cancel skips the remaining requests
      b->statusResend();
      WaitForData(waitLen);
    }
    if (!exchange::comBreak()) {
      beepUser();
      if (getBufferCount() < waitLen) {
        setCommStatus(kTextNoAnswerTest);
      } else {
        const QByteArray answer = b->statusAnswer ? b->statusAnswer() : readAllInput();
        setCommStatus(b->statusText(answer));
      }
    }
  }
  EndComm(false);
  if (exchange::comBreak()) {
    exchange::clearCancel();
    hideComm();
  } else {
    exchange::clearCancel();
    setCommButtonCaption("OK");
  }
}

QString resultText(int code) {
  switch (code) {
    case StationResult::NoAnswer: return QStringLiteral("Keine Antwort vom Basisgerät");
    case StationResult::WrongAnswer: return QStringLiteral("Falsche Antwort vom Basisgerät");
    case StationResult::ShortCircuit: return QStringLiteral("Kurzschluß am Programmiergleis");
    case StationResult::NoDecoder: return QStringLiteral("Kein Decoder am Programmiergleis");
    case StationResult::NotReady: return QStringLiteral("Zentrale nicht bereit");
    case StationResult::NoAck: return QStringLiteral("Kein ACK vom Decoder");
    default: return QStringLiteral("Lesefehler  ") + QString::number(code < 0 ? -code : code);
  }
}

}  // namespace velkor
