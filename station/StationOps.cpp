#include "station/StationOps.h"

#include <algorithm>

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

namespace {

// Replies a station still owes to earlier requests: how many (or, for a family that cannot
// count them, that some are), how each ends, and how long they are awaited (the line quiet this
// long after `last`, a request they answer or the last of them that came, and they count as lost).
struct OwedReplies {
  int count = 0;
  bool uncounted = false;
  char end = 0;
  int comType = 0;
  pump::Ms last = 0;
  pump::Ms quiet = 0;
  bool lostAlready = false;  // an exchange ended out of step for them: awaited, never again an end
  bool any() const { return count > 0 || uncounted; }
};
OwedReplies g_owed;

pump::Ms quietBound() { return kOwedQuietTimeouts * std::max<int>(state().comTimeout, 0) * 1000LL + 1000; }

}  // namespace

// Takes the replies still owed off the line as they come, until all have come or the line has
// been quiet long enough; what came is dropped with the rest of the input. A cancel ends the wait
// early and keeps what is still owed. False when they did not all come: the answers are out of
// step.
bool awaitOwedReplies() {
  auto& port = serial::Comm1();
  if (!g_owed.any() || g_owed.comType != linkType()) {
    g_owed = {};
    return true;
  }
  exchange::noteStationWait("wait for replies still owed");
  QByteArray partial;
  bool came = false;
  while (!exchange::comBreak() && port.PortOpen() && !linkLost()) {
    const pump::Ms until = g_owed.last + g_owed.quiet;
    if (pump::now() >= until) break;
    pump::clock().runUntil(until, [&] { return exchange::comBreak() || !port.PortOpen() || port.BufferedCount() > 0; }, 0);
    if (port.InBufferCount() == 0) continue;
    partial += port.Input();
    came = true;
    g_owed.last = pump::now();
    // Nothing tells when they are all in: the line must stay quiet for the bound after the last.
    if (g_owed.uncounted) continue;
    const int ends = static_cast<int>(partial.count(g_owed.end));
    if (ends == 0) continue;
    partial.remove(0, partial.lastIndexOf(g_owed.end) + 1);
    g_owed.count -= ends;
    if (g_owed.count <= 0) break;
  }
  // A cancelled wait leaves them owed: the next job waits for them in turn.
  if (exchange::comBreak() && port.PortOpen() && !linkLost()) return true;
  // Replies that did not come by now may still come, and none would name what it answers.
  const bool lost =
      !g_owed.lostAlready && port.PortOpen() && !linkLost() && (g_owed.uncounted ? !came : g_owed.count > 0);
  if (port.PortOpen()) dropAllInput();
  g_owed = {};
  // The next exchange (of this job or the next) lets the line go quiet for the bound first.
  if (lost) g_owed = {0, true, 0, linkType(), pump::now(), quietBound(), true};
  return !lost;
}

void forgetOwedReplies() { g_owed = {}; }

void portOpened() {
  const pump::Ms now = pump::now();
  if (g_owed.any() && g_owed.comType == linkType() && now >= g_owed.last && now < g_owed.last + g_owed.quiet)
    return;
  g_owed = {};
}

void requestWithoutReply() {
  if (!g_owed.any()) return;
  if (!g_owed.uncounted) ++g_owed.count;
  g_owed.last = pump::now();
}

void stationBehind(pump::Ms lastRequest) {
  g_owed = {0, true, 0, linkType(), lastRequest, quietBound()};
}

int16_t runCvExchange(const CvExchange& x) {
  const int16_t type = linkType();
  const bool serialLink = isSerialType(type);
  if (x.replyEnd && !awaitOwedReplies()) return StationResult::OutOfStep;
  // What still waits is a late answer to an earlier request, never the answer to this one.
  if (serialLink) dropAllInput();
  // Replies that came within the exchange, taken or dropped: each batch of input read counts its
  // ends, and at least one (a reply cut short still answered a request).
  int sent = 1, replies = 0;
  auto seen = [&](const QByteArray& bytes) {
    if (!bytes.isEmpty()) replies += std::max<int>(1, static_cast<int>(bytes.count(x.replyEnd)));
  };
  auto drop = [&] {
    if (!serialLink) return;
    if (x.replyEnd) seen(readAllInput());
    dropAllInput();
  };
  int32_t waitLen = x.request();
  pump::Ms lastSent = pump::now();
  WaitForData(waitLen);
  auto resendPhase = [&] {
    waitLen = x.resend();
    if (x.resendSends) {
      ++sent;
      lastSent = pump::now();
    }
    WaitForData(waitLen);
    if (x.delayAfterResend) DelayUnlessCancelled(1);
  };
  int retry = x.retryAllowance;
  int16_t result = StationResult::WrongAnswer;
  auto noAnswer = [&] {
    result = StationResult::NoAnswer;
    if (x.noAnswerText) setCommStatus(kTextNoOrWrongAnswer);
  };
  if (!exchange::comBreak() && !linkLost() && getBufferCount() < waitLen) {
    drop();
    resendPhase();
  }
  for (;;) {
    if (linkLost()) break;  // the device went away: nothing more will come
    if (x.cancelEndsExchange && exchange::comBreak()) {
      result = StationResult::Cancelled;
      break;
    }
    const QByteArray answer = x.answer ? x.answer() : readAllInput();
    if (x.replyEnd) seen(answer);
    const int32_t need = x.answerLen >= 0 ? x.answerLen : waitLen;
    if (answer.size() < need) {
      if (exchange::comBreak()) {
        result = StationResult::Cancelled;
      } else {
        noAnswer();
      }
      break;
    }
    const Verdict v = x.interpret(answer);
    if (v.kind == Verdict::Result) {
      result = v.result;
      break;
    }
    if (v.kind == Verdict::UseRetry) {
      if (retry <= 0) {
        result = v.result;
        break;
      }
      --retry;
      DelayUnlessCancelled(1);
    }
    drop();
    resendPhase();
  }
  if (linkLost()) {
    // A failure on the way was the lost device's; a value that came before the loss stands.
    if (result < 0 && result != StationResult::Cancelled) noAnswer();
    return result;
  }
  if (x.closing) x.closing();
  if (x.replyEnd) {
    drop();  // what came meanwhile answered this exchange's requests
    // Awaited from the last request.
    if (sent > replies) g_owed = {sent - replies, false, x.replyEnd, type, lastSent, quietBound()};
  }
  return result;
}

namespace {
CvCall prologue(int16_t cv, int16_t value, int16_t addr, int16_t mode) {
  auto& s = state();
  if (s.comDelay) DelayUnlessCancelled(1);
  s.comErr = false;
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
    case StationResult::OutOfStep: return kTextNoAnswerTest;
    default: return QStringLiteral("Lesefehler  ") + QString::number(code < 0 ? -code : code);
  }
}

}  // namespace velkor
