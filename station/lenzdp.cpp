#include "station/lenzdp.h"

#include "platform/serial.h"

namespace velkor::lenzdp {

namespace {

int32_t send(const QByteArray& command) {
  serial::Comm1().Output(command);
  return kAnswerLen;
}

int16_t exchange(const QByteArray& command, bool read, int16_t value) {
  CvExchange x;
  x.request = [&] { return send(command); };
  x.resend = x.request;
  x.noAnswerText = read;
  x.replyEnd = '\r';
  x.replyForm = endsAnswer;
  x.replyHead = beginsAnswer;
  x.interpret = [&](const QByteArray& reply) {
    // The LF that ended the answer before may lead this one. The frame hands over a whole answer up
    // to its CR: one with a stray byte before it ("OK" run into an error answer) is none.
    const QByteArray answer = reply.startsWith('\n') ? reply.sliced(1) : reply;
    if (!exactAnswer(answer, read)) return Verdict::done(StationResult::WrongAnswer);
    return Verdict::done(static_cast<int16_t>(read ? readResult(answer) : writeResult(answer, value)));
  };
  return runCvExchange(x);
}

}  // namespace

int16_t readCV(const CvCall& c) { return exchange(readCommand(c.cv), true, 0); }

int16_t writeCV(const CvCall& c) { return exchange(writeCommand(c.cv, c.value), false, c.value); }

const FamilyBlocks& blocks() {
  static const FamilyBlocks b{
      [] { return send(statusCommand()); },
      [] { send(statusCommand()); },
      nullptr,
      statusText,
      readCV,
      writeCV,
  };
  return b;
}

}  // namespace velkor::lenzdp
