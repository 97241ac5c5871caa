#include "station/zimobin.h"

#include "state/MainState.h"
#include "platform/pump.h"
#include "station/Exchange.h"
#include "station/Framing.h"
#include "station/Wait.h"

namespace velkor::zimobin {

namespace {

QByteArray receive() {
  auto& s = state();
  return zbinReceive(static_cast<int16_t>(s.comSeq - 1), 0);
}

int32_t send(const QByteArray& body, int32_t waitLen) {
  zbinSend(body, false);
  return waitLen;
}

// Late answers to an earlier message are passed over, a few at most: its result (acknowledged, as
// the station expects) and, before this message's result, its bare "accepted".
constexpr int kMaxLateFrames = 4;

void acknowledge() { zbinSend(ack(static_cast<uint8_t>(state().comMX1Seq & 0xFF)), true); }

// One CV message: the first answer decides; a read or a programming-track write then takes the
// second answer, which carries the value, and acknowledges it.
int16_t cvExchange(int cv, const QByteArray& body, bool read, bool secondAnswer, int16_t mainValue) {
  auto& s = state();
  int32_t awaited = kFirstWait;
  // A station that answers busy is asked again; once a time-out has passed since the first busy
  // answer without any other answer, the exchange ends as unanswered.
  pump::Ms busyDeadline = -1;

  CvExchange x;
  x.request = [&] { return awaited = send(body, kFirstWait); };
  x.resend = [&] { return awaited = send(body, kResendWait); };
  x.answerLen = 2;
  x.noAnswerText = read;
  x.answer = [&]() -> QByteArray {
    // The write gives up at once when too little arrived; the read leaves that to zbinReceive.
    if (!read && getBufferCount() < awaited) return {};
    return receive();
  };
  x.interpret = [&](const QByteArray& taken) -> Verdict {
    QByteArray first = taken;
    for (int late = 0; late < kMaxLateFrames && isResultForOtherCv(first, cv); ++late) {
      acknowledge();
      first = receive();
    }
    if (first.size() < 2) return Verdict::done(exchange::comBreak() ? Cancelled : NoAnswer);
    switch (classifyFirst(first)) {
      case FirstAnswer::Accepted: {
        if (!secondAnswer) return Verdict::done(mainValue);
        QByteArray second = receive();
        for (int late = 0; late < kMaxLateFrames; ++late) {
          if (isResultForOtherCv(second, cv)) {
            acknowledge();
          } else if (second.size() != 2 || classifyFirst(second) != FirstAnswer::Accepted) {
            break;
          }
          second = receive();
        }
        if (second.isEmpty() && exchange::comBreak()) return Verdict::done(Cancelled);
        // Late results went on past the few passed over (repeats among them): another CV's
        // value is never this one's.
        if (isResultForOtherCv(second, cv)) {
          acknowledge();
          return Verdict::done(WrongAnswer);
        }
        const SecondAnswer r = interpretSecond(second);
        if (r.acknowledge) acknowledge();
        return Verdict::done(static_cast<int16_t>(r.result));
      }
      case FirstAnswer::Busy:
        if (exchange::comBreak()) return Verdict::done(Cancelled);
        if (busyDeadline < 0) busyDeadline = wholeSecondDeadline(s.comTimeout);
        if (pump::now() >= busyDeadline) return Verdict::done(NoAnswer);
        return Verdict::resend();
      case FirstAnswer::Refused:
      case FirstAnswer::TooShort:
        break;
    }
    return Verdict::done(static_cast<int16_t>(refusedResult(first)));
  };
  return runCvExchange(x);
}

}  // namespace

QString statusReport(const QByteArray& answer) {
  if (answer.size() < 5) return {};
  QString text = statusText(answer);
  zbinSend(stationStatusQuery(), false);
  text += stationStatusText(receive());
  return text;
}

int16_t readCV(const CvCall& c) { return cvExchange(c.cv, readCv(c.cv), true, true, 0); }

int16_t writeCV(const CvCall& c) {
  if (state().comDo == JobWriteMain)
    return cvExchange(c.cv, writeCvMain(c.addr, c.cv, c.value), false, false, c.value);
  return cvExchange(c.cv, writeCvProg(c.cv, c.value), false, true, 0);
}

const FamilyBlocks& blocks() {
  static const FamilyBlocks b{
      [] { return send(statusQuery(), kFirstWait); },
      [] { send(statusQuery(), kFirstWait); },
      [] { return receive(); },
      statusReport,
      readCV,
      writeCV,
  };
  return b;
}

}  // namespace velkor::zimobin
