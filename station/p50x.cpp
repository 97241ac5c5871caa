#include "station/p50x.h"

#include "state/MainState.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "station/Exchange.h"
#include "station/Framing.h"
#include "station/LinkSettings.h"
#include "station/Wait.h"
#include "station/Progress.h"

namespace velkor::p50x {

namespace {

const Variant& variant() {
  const Variant* v = variantFor(linkType());
  return v ? *v : kVariants[0];
}

// ---- Intellibox ------------------------------------------------------------------------

struct IbxRun {
  bool read;
  bool mainTrack;
  QByteArray request;
  int16_t value;
};

// What one Intellibox exchange learns of its station: when it sent its last request, and whether
// a reply it waited for did not come in time (the station is behind then: that reply may still
// come, and nothing in it tells which request it answers).
struct IbxLine {
  pump::Ms lastRequest = 0;
  bool behind = false;
  bool heard = false;  // the station sent anything at all
  void send(const QByteArray& request) {
    ibxSend(request);
    lastRequest = pump::now();
  }
  // After a wait for `n` bytes: short means a reply still owed.
  void waited(int32_t n) {
    const int32_t got = getBufferCount();
    if (got > 0) heard = true;
    if (got < n) behind = true;
  }
};

// The station is behind: the replies it may still owe are let pass before it is asked again.
OwedWait letOwedPass(IbxLine& line) {
  stationBehind(line.lastRequest);
  line.behind = false;
  return awaitOwedReplies();
}

// Closing steps of a programming-track read or write.
void closeProgramming(IbxLine& line) {
  line.send(closeRequest());
  WaitForData(kResultWait);
  line.waited(kResultWait);
  dropAllInput();
}

// Outcome of asking for the programming result.
enum class Fetch { Complete, Incomplete, Failed };

// Asks for the programming result (0xCE) until it is done. Silence gets one resend and then
// ends as unanswered, for the read as for the write (the read pauses one second before each
// request, the write only before the first); an answer "not done yet" is asked again as it
// comes, until a cancel or until a time-out has passed since the first such answer, which
// ends as unanswered too.
Fetch fetchResult(IbxLine& line, bool read, QByteArray& answer, int16_t& failure) {
  auto& s = state();
  // What is still on its way of an answer that came too late or short (an earlier attempt's, or
  // an incomplete result) must not join the result: it is let pass before the result is asked for.
  if (line.behind && letOwedPass(line) == OwedWait::Cancelled) {
    failure = Cancelled;
    return Fetch::Failed;
  }
  bool resent = false;
  pump::Ms notDoneDeadline = -1;
  auto ask = [&](bool pause) {
    line.send(resultRequest());
    if (pause) DelayUnlessCancelled(1);
    WaitForData(kResultWait);
    line.waited(kResultWait);
  };
  ask(true);
  for (;;) {
    if (exchange::comBreak()) {
      failure = Cancelled;
      return Fetch::Failed;
    }
    if (linkLost()) {
      failure = NoAnswer;
      return Fetch::Failed;
    }
    if (getBufferCount() < kResultWait) {
      if (resent) {
        failure = NoAnswer;
        return Fetch::Failed;
      }
      resent = true;
      ask(read);
      continue;
    }
    answer = readAllInput();
    if (!notDone(answer)) break;
    if (notDoneDeadline < 0) notDoneDeadline = wholeSecondDeadline(s.comTimeout);
    if (pump::now() >= notDoneDeadline) {
      failure = NoAnswer;
      return Fetch::Failed;
    }
    resent = false;
    ask(read);
  }
  // The first byte counts the bytes that follow: at most two further waits for the rest.
  int extraWaits = 0;
  while (resultBytesMissing(answer) > 0 && extraWaits < 2) {
    WaitForData(resultBytesMissing(answer));
    answer += readAllInput();
    ++extraWaits;
  }
  // Short, or more than one answer: the rest of one may still be on its way.
  if (resultBytesMissing(answer) > 0 || !oneResult(answer)) line.behind = true;
  if (answer.size() < 2 || extraWaits == 2 || !oneResult(answer)) return Fetch::Incomplete;
  return Fetch::Complete;
}

int16_t ibxExchange(IbxLine& line, const IbxRun& run) {
  const Variant& v = variant();
  const int attemptLimit = run.read ? v.readAttempts : v.writeAttempts;
  const int retryLimit = run.read ? v.readResultRetries : v.writeResultRetries;
  int attempt = 0, resultRetries = 0;
  int16_t result;
  for (;;) {
    if (exchange::comBreak()) {
      result = Cancelled;
      break;
    }
    dropAllInput();
    line.send(run.request);
    WaitForData(kAcceptWait);
    if (!run.mainTrack) DelayUnlessCancelled(2);
    line.waited(kAcceptWait);
    if (linkLost()) {  // the device went away: nothing more will come
      result = NoAnswer;
      if (run.read) setCommStatus(kTextNoOrWrongAnswer);
      return result;
    }
    const QByteArray reply = readAllInput();
    if (++attempt >= attemptLimit) {  // this attempt's reply is not examined
      result = NotReady;
      break;
    }
    if (!accepted(reply)) {
      DelayUnlessCancelled(1);
      continue;
    }
    if (run.mainTrack) return run.value;
    QByteArray answer;
    int16_t failure = NoAnswer;
    const Fetch f = fetchResult(line, run.read, answer, failure);
    if (f == Fetch::Failed) {
      result = failure;
      if (run.read && failure == NoAnswer) setCommStatus(kTextNoOrWrongAnswer);
      break;
    }
    if (f == Fetch::Incomplete) {
      if (++resultRetries >= retryLimit) {
        result = WrongAnswer;
        break;
      }
      attempt = 0;
      continue;
    }
    result = static_cast<int16_t>(interpretResult(answer, run.read, run.value));
    break;
  }
  if (!run.mainTrack) closeProgramming(line);
  return result;
}

// An Intellibox exchange: when the station was behind at the end of the one before, the replies
// it may still owe are let pass first.
int16_t ibxRun(const IbxRun& run) {
  if (awaitOwedReplies() == OwedWait::Cancelled) return StationResult::Cancelled;
  IbxLine line;
  const int16_t result = ibxExchange(line, run);
  noteStationHeard(line.heard);
  if (line.behind && !linkLost()) stationBehind(line.lastRequest);
  return result;
}

// ---- Tams MC ---------------------------------------------------------------------------

int16_t tamsRun(const QByteArray& command, int32_t waitLen, bool read, int16_t value) {
  QByteArray last;
  CvExchange x;
  x.request = [&] {
    serial::Comm1().Output(command);
    return waitLen;
  };
  x.resend = [&] { return waitLen; };  // nothing is sent again: the frame only waits once more
  x.resendSends = false;
  // Every answer ends with the prompt: one that comes late is the station's answer to an
  // earlier command and never this CV's.
  x.replyEnd = ']';
  x.replyForm = endsTamsAnswer;
  x.replyHead = beginsTamsAnswer;
  x.replyExact = exactTamsAnswer;
  x.retryAllowance = 0;
  x.noAnswerText = read;
  x.interpret = [&](const QByteArray& answer) {
    last = answer;
    return Verdict::done(static_cast<int16_t>(read ? tamsReadResult(answer) : tamsWriteResult(answer, value)));
  };
  // An answer that never came whole: what comes of it yet is dropped, and counted as this
  // exchange's.
  x.closing = [&] {
    if (!tamsComplete(last)) WaitForData(1);
  };
  return runCvExchange(x);
}

}  // namespace

QString statusReport(const QByteArray& answer) {
  QString text = versionStatusText(linkType(), answer);
  ibxSend(stateRequest());
  WaitForData(kStateWait);
  if (getBufferCount() >= kStateWait) {
    const QByteArray st = readAllInput();
    if (!st.isEmpty()) text += stateText(static_cast<uint8_t>(st.at(0)));
  }
  return text;
}

int16_t readCV(const CvCall& c) {
  const int16_t dProg = decoderProgMode();
  if (variant().binaryProgramming) return ibxRun({true, false, readRequest(c.cv, dProg), 0});
  return tamsRun(tamsReadCommand(c.cv, dProg), kTamsReadWait, true, 0);
}

int16_t writeCV(const CvCall& c) {
  auto& s = state();
  const bool mainTrack = s.comDo == JobWriteMain;
  if (variant().binaryProgramming) {
    if (mainTrack) return ibxRun({false, true, writeMainRequest(c.cv, c.value, c.addr, s.progAddr), c.value});
    const std::optional<QByteArray> request = writeRequest(c.cv, c.value, c.mode);
    // A register the one-byte field cannot name is not written: it would be another register.
    if (!request) return NotAddressable;
    return ibxRun({false, false, *request, c.value});
  }
  // The Tams MC takes the programming mode of the decoder description, not the argument.
  const QByteArray command = mainTrack ? tamsWriteMainCommand(c.addr, c.cv, c.value)
                                       : tamsWriteCommand(c.cv, c.value, decoderProgMode());
  return tamsRun(command, kTamsWriteWait, false, c.value);
}

const FamilyBlocks& blocks() {
  static const FamilyBlocks b{
      [] {
        ibxSend(versionRequest());
        return int32_t(variant().versionWait);
      },
      [] {
        if (!variant().statusResend) return;  // the frame only waits once more
        serial::Comm1().Output(resendLeadIn());
        dropAllInput();
        Delay(1);
        ibxSend(versionRequest());
      },
      nullptr,
      statusReport,
      readCV,
      writeCV,
  };
  return b;
}

QByteArray sendCommand(const QByteArray& request, bool& sent) {
  dropAllInput();
  sent = ibxSend(request);
  const pump::Ms asked = pump::now();
  WaitForData(1);
  const QByteArray answer = readAllInput();
  if (answer.isEmpty() && !linkLost()) stationBehind(asked);
  return answer;
}

}  // namespace velkor::p50x
