#include "station/xpressnet.h"

#include "state/MainState.h"
#include "station/Exchange.h"
#include "station/Framing.h"
#include "station/LinkSettings.h"
#include "station/Progress.h"
#include "station/Wait.h"
#include "platform/serial.h"

namespace velkor::xpressnet {

namespace {

const Variant& variant() {
  const Variant* v = variantFor(linkType());
  return v ? *v : kVariants[0];
}

// All waiting input, without the LI-USB's two leading bytes.
QByteArray takeAnswer() { return stripPrefix(readAllInput(), linkType()); }

// An answer to the result request: a result whose bytes are not all there yet is completed,
// and one among other messages is cut out of them.
QByteArray takeResultAnswer() {
  QByteArray a = takeAnswer();
  if (const int missing = resultBytesMissing(a); missing > 0) {
    WaitForData(missing);
    a += readAllInput();
  }
  return cutToResult(a);
}

// A result of this request (a late result for another CV is none).
bool isOwnResult(const QByteArray& answer, const QByteArray& request) {
  return isResultHeader(answer) && !resultForOtherCv(answer, request);
}

// Asks for the service mode result of `request` once (the attempt number counts up unless its
// result came).
enum class Poll { Result, Silent, Other };
Poll pollOnce(const QByteArray& request, QByteArray& answer, int& attempt) {
  lnzSend(resultRequest());
  WaitForData(kPollWait);
  if (getBufferCount() < kPollWait) {
    ++attempt;
    return Poll::Silent;
  }
  answer = takeResultAnswer();
  if (isOwnResult(answer, request)) return Poll::Result;
  ++attempt;
  DelayMsec(100);
  if (getBufferCount() > 0) {
    answer = takeResultAnswer();
    if (isOwnResult(answer, request)) return Poll::Result;
  }
  return Poll::Other;
}

// The resend of a programming request: back to normal operation, then the request again.
int32_t resendProgramming(const QByteArray& request) {
  const int32_t waitLen = variant().progWait;
  DelayUnlessCancelled(1);
  lnzSend(resumeRequest());
  WaitForData(waitLen);
  dropAllInput();
  lnzSend(request);
  return waitLen;
}

// A programming-track exchange of `request` (which outlives it): sent, resent after a resume, and
// ended by a cancel.
CvExchange programmingExchange(const QByteArray& request) {
  CvExchange x;
  x.request = [&request] {
    lnzSend(request);
    return variant().progWait;
  };
  x.resend = [&request] { return resendProgramming(request); };
  x.cancelEndsExchange = true;
  return x;
}

// Closing steps of a job: resume normal operation, awaiting a programming answer's length.
void resumeOperations() { resumeUntilConfirmed(variant().progWait); }

int16_t writeMain(const CvCall& c) {
  auto& s = state();
  dropAllInput();
  lnzSend(writeMainRequest(c.cv, c.value, c.addr, s.progAddr));
  WaitForData(kMainWait);
  int16_t result;
  if (exchange::comBreak()) {
    result = Cancelled;
  } else if (getBufferCount() < kMainWait) {
    result = NoAnswer;
  } else {
    const QByteArray a = takeAnswer();
    // Every interface reports a main-track request it passed on with 01 04 ("command sent"),
    // the LI100 too; that is the write's success.
    if (isCommandSent(a)) return c.value;
    result = static_cast<int16_t>(interpretMain(a, c.value));
  }
  resumeOperations();
  return result;
}

}  // namespace

void resumeUntilConfirmed(int waitBytes, int passes) {
  auto& port = serial::Comm1();
  for (int pass = 0; pass < passes; ++pass) {
    for (int round = 0; round < kResumeRounds; ++round) {
      if (!port.PortOpen()) return;  // its device is gone: nobody left to resume
      dropAllInput();
      lnzSend(resumeRequest());
      if (exchange::comBreak()) return;  // after "Abbruch" said once, not waited for
      WaitForData(waitBytes);
      if (getBufferCount() >= 3 && hasResumed(takeAnswer())) return;
      Delay(1);
    }
  }
}

int endResumeWait(int type) { return type == LI100 ? 15 : 9; }

QString statusReport(const QByteArray& raw) {
  const VersionInfo info = readVersionAnswer(raw, linkType());
  if (!info.valid) return info.text;
  setLinkType(info.type);
  reportStationFound(info.type, info.v36);
  QString text = info.text;
  lnzSend(statusRequest());
  WaitForData(kStatusWait);
  if (getBufferCount() >= kStatusWait) text += stationStatusText(takeAnswer());
  return text;
}

int16_t readCV(const CvCall& c) {
  const LinkSettings link = linkSettings();
  const std::optional<QByteArray> request = readRequest(c.cv, decoderProgMode(), link.comV36);
  if (!request) return NotAddressable;  // sending it would read another CV

  int attempt = 1;
  CvExchange x = programmingExchange(*request);
  x.noAnswerText = true;
  x.interpret = [&](const QByteArray& taken) -> Verdict {
    QByteArray answer = stripPrefix(taken, link.comType);
    while (!exchange::comBreak() && attempt >= 1 && attempt <= kReadPollAttempts) {
      const Poll p = pollOnce(*request, answer, attempt);
      if (p == Poll::Result) break;
      // An answer that is no result: the request goes out again at attempts 3, 5 and 7, and the
      // poll goes on with the same attempt number.
      if (p == Poll::Other && attempt % 2 == 1) return Verdict::resend();
    }
    if (exchange::comBreak()) return Verdict::done(Cancelled);
    if (resultForOtherCv(answer, *request)) answer.clear();  // never another CV's value
    const ReadOutcome r = interpretRead(answer);
    if (r.usable) return Verdict::done(static_cast<int16_t>(r.result));
    // The retry resends the request and asks for its result again: the answer to the request
    // alone is an acknowledgement, never a result.
    attempt = 1;
    return Verdict::retry(WrongAnswer);
  };
  x.closing = resumeOperations;
  return runCvExchange(x);
}

int16_t writeCV(const CvCall& c) {
  auto& s = state();
  if (s.comDo == JobWriteMain) return writeMain(c);
  const LinkSettings link = linkSettings();
  const std::optional<QByteArray> request = writeRequest(c.cv, c.value, c.mode, link.comV36);
  // A CV this request cannot address is not sent, and the write fails with a result.
  if (!request) return NotAddressable;

  int refused = 0;
  bool givenUp = false;  // sent its own resume request: no closing steps
  CvExchange x = programmingExchange(*request);
  x.retryAllowance = 1;
  x.interpret = [&](const QByteArray& taken) -> Verdict {
    if (!isWriteAck(cutToAck(stripPrefix(taken, link.comType)))) {
      if (++refused > 1) {
        lnzSend(resumeRequest());
        givenUp = true;
        return Verdict::done(GivenUp);
      }
      return Verdict::retry(GivenUp);
    }
    QByteArray answer;
    for (int poll = 1; !exchange::comBreak() && poll >= 1 && poll <= kWritePolls;) {
      dropAllInput();
      if (pollOnce(*request, answer, poll) == Poll::Result) break;
    }
    if (exchange::comBreak()) return Verdict::done(Cancelled);
    if (resultForOtherCv(answer, *request)) return Verdict::done(WrongAnswer);
    // Not one answer to the result requests: the acknowledgement alone is no result.
    if (answer.isEmpty()) return Verdict::done(NoAnswer);
    return Verdict::done(static_cast<int16_t>(interpretWrite(answer)));
  };
  x.closing = [&] {
    if (!givenUp) resumeOperations();
  };
  return runCvExchange(x);
}

const FamilyBlocks& blocks() {
  static const FamilyBlocks b{
      [] {
        dropAllInput();
        lnzSend(versionRequest());
        return int32_t(kVersionWait);
      },
      [] { lnzSend(versionRequest()); },
      nullptr,
      statusReport,
      readCV,
      writeCV,
  };
  return b;
}

}  // namespace velkor::xpressnet
