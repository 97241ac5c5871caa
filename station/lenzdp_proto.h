#pragma once
// Lenz decoder programmer (station type 10 "LIDP"): its ASCII commands and the reading of its
// answers. Pure functions: no port, no waits, no widgets.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace velkor::lenzdp {

// Results this device produces (StationResult codes).
enum Result : int {
  NoAnswer = -1001,
  // "X1", an answer of no known form, or a value that is not two hexadecimal digits: a transfer
  // error the runs report (never mistaken for a cancel).
  WrongAnswer = -1003,
  OverCurrent = -1018,  // "X3": over-current on the programming track
  NoAck = -1021,        // "X2"
};

constexpr int kAnswerLen = 4;  // bytes awaited after every command

QByteArray statusCommand();                   // "01" CR
QByteArray readCommand(int cv);               // "0B" aaaa CR, aaaa = CV - 1 in hex
QByteArray writeCommand(int cv, int value);   // "0A" aaaa vv CR

// `segment`: what came since the last CR, up to and including the next one. True when it ends
// in a whole answer: "OK", two characters and "OK", or "X" and a digit before the CR. A stray
// byte, a CR alone or the LF after an answer is none.
bool endsAnswer(QByteArrayView segment);
// `bytes`: what came since the last CR. True when they could be the beginning of an answer whose
// rest is still to come: a part of "OK", of two hexadecimal digits and "OK", or of "X" and a
// digit (after the LF that ended the answer before, if any).
bool beginsAnswer(QByteArrayView bytes);
// `answer`: a whole answer up to its CR (the LF before it taken off). True when it is one of the
// device's exact forms and nothing else: two hexadecimal digits and "OK" (read) or "OK" (write),
// or "X" and a digit, then CR. A stray byte before it makes it none.
bool exactAnswer(QByteArrayView answer, bool read);

int readResult(const QByteArray& answer);
int writeResult(const QByteArray& answer, int value);
QString statusText(const QByteArray& answer);

}  // namespace velkor::lenzdp
