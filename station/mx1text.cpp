#include "station/mx1text.h"

#include "state/MainState.h"
#include "platform/serial.h"
#include "station/Framing.h"
#include "station/Progress.h"
#include "station/Wait.h"

namespace velkor::mx1text {

QString statusText(const QByteArray& reply) {
  const int st = hexField(reply, 2, 2);
  QString text = (st & 0x80) ? "MX1 neue Generation" : "MX1 alte Generation";
  struct Line {
    int bit;
    const char* text;
  };
  static const Line lines[] = {{0x40, "Zimo Datenformat aktiv"},  {0x20, "DCC Datenformat aktiv"},
                               {0x10, "Motorola Datenformat aktiv"}, {0x01, "Sammelstop ein"},
                               {0x02, "Fahrspannung eingeschaltet"}, {0x04, "Überstrom (UES) aktiv"}};
  for (const Line& l : lines)
    if (st & l.bit) text += "\r\n" + QString::fromUtf8(l.text);
  return text;
}

namespace {
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
}  // namespace

Verdict interpretCvReply(const QByteArray& reply) {
  if (!reply.startsWith("QN")) return Verdict::done(StationResult::WrongAnswer);
  if (reply.mid(2, 2) == "00") {
    // A value that is not two hex digits is garbled on the line: never a read of 0.
    if (reply.size() < 8 || !isHexDigit(reply.at(6)) || !isHexDigit(reply.at(7)))
      return Verdict::done(StationResult::WrongAnswer);
    return Verdict::done(static_cast<int16_t>(hexField(reply, 7, 2)));
  }
  // An error status; a pair that reads as 0 ("0X") is still a failure.
  const int status = hexField(reply, 3, 2);
  return Verdict::retry(status > 0 ? static_cast<int16_t>(-status) : StationResult::WrongAnswer);
}

namespace {
int32_t send(const QByteArray& request, int32_t waitLen) {
  serial::Comm1().Output(request);
  return waitLen;
}

// The frame hands over a whole reply, up to its CR: one of another length is no reply of the form
// (two run together, or noise before one).
Verdict interpretWhole(const QByteArray& reply) {
  if (reply.size() != kCvReplyLen) return Verdict::done(StationResult::WrongAnswer);
  return interpretCvReply(reply);
}
}  // namespace

int16_t readCV(const CvCall& c) {
  CvExchange x;
  x.request = [&] { return send(readRequest(c.cv), kCvReplyLen); };
  x.resend = x.request;
  x.interpret = interpretWhole;
  x.retryAllowance = 1;
  x.noAnswerText = true;
  // Replies name no CV: a late one is told apart by counting whole replies.
  x.replyEnd = '\r';
  x.replyForm = endsCvReply;
  x.replyHead = beginsCvReply;
  return runCvExchange(x);
}

int16_t writeCV(const CvCall& c) {
  auto& s = state();
  if (s.comDo == JobWriteMain) {
    if (s.progAddr < 0) {
      // The base unit gave no index for this address: the command would go to a wrong decoder.
      tellUser("Adresse derzeit nicht verfügbar!");
      return StationResult::Cancelled;
    }
    // A command that never left the computer wrote nothing.
    if (!serial::Comm1().Output(mainWriteRequest(s.progAddr, c.addr, c.cv, c.value))) return StationResult::NoAnswer;
    return c.value;  // the reply (if any) is examined by EndComm
  }
  CvExchange x;
  x.request = [&] { return send(writeRequest(c.cv, c.value), kCvReplyLen); };
  x.resend = x.request;
  x.interpret = [](const QByteArray& reply) {
    Verdict v = interpretWhole(reply);
    if (v.kind == Verdict::UseRetry) v.kind = Verdict::Result;  // a write is not retried
    return v;
  };
  x.retryAllowance = 0;
  x.replyEnd = '\r';
  x.replyForm = endsCvReply;
  x.replyHead = beginsCvReply;
  return runCvExchange(x);
}

const FamilyBlocks& blocks() {
  static const FamilyBlocks b{
      [] { return send(statusRequest(), kStatusReplyLen); },
      [] { send(statusRequest(), kStatusReplyLen); },
      nullptr,
      statusText,
      readCV,
      writeCV,
  };
  return b;
}

}  // namespace velkor::mx1text
