#pragma once
// A cab's or switch panel's question to the station as its family frames it: the request, how it
// goes on the line and how its answer is read. Each family's *_proto file makes its questions;
// station/Ask.h asks them (the answers still owed, the waits, the station left behind). Pure: no
// port, no waits.
#include <QByteArray>
#include <functional>

namespace velkor {

// How a request goes on the line.
enum class Carrier {
  Text,        // written as it is (MX1 text)
  XpressNet,   // lnzSend; what came during the interface's pause before it is dropped
  P50X,        // ibxSend: "x", then each byte after a pause
  ZimoBinary,  // zbinSend of the message; the answer is one frame (zbinReceive)
};

struct Question {
  Carrier carrier = Carrier::Text;
  QByteArray request;
  // The bytes the whole answer has, given those of it that came so far (none: what the first wait
  // awaits). Zimo binary reads one frame instead.
  std::function<int(const QByteArray& got)> length;
  // `answer` is this question's answer come to its end, in the family's exact form (a P50X refusal
  // ends with its first byte); one that is not leaves the answer owed.
  std::function<bool(const QByteArray& answer)> whole;
  // Acknowledgements of earlier commands that may come ahead of the answer: how many bytes of them
  // `got` begins with. Empty: the family's answers have none in front.
  std::function<int(const QByteArray& got)> acknowledgements;
  // A pause after the first wait: the interface may still be sending when its count is in.
  int pauseMs = 0;
};

}  // namespace velkor
