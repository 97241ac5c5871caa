#include "station/lenzdp_proto.h"

namespace velkor::lenzdp {

namespace {

QByteArray hex(int n, int width) { return QByteArray::number(n, 16).toUpper().rightJustified(width, '0'); }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The device's error answers, common to read and write.
int errorResult(const QByteArray& a) {
  if (a.startsWith("X1")) return WrongAnswer;
  if (a.startsWith("X2")) return NoAck;
  if (a.startsWith("X3")) return OverCurrent;
  return WrongAnswer;
}

}  // namespace

QByteArray statusCommand() { return QByteArray("01\r"); }

QByteArray readCommand(int cv) { return "0B" + hex(cv - 1, 4) + '\r'; }

QByteArray writeCommand(int cv, int value) { return "0A" + hex(cv - 1, 4) + hex(value & 0xFF, 2) + '\r'; }

bool endsAnswer(QByteArrayView segment) {
  if (!segment.endsWith('\r')) return false;
  const QByteArrayView a = segment.chopped(1);
  if (a.endsWith("OK")) return true;
  return a.size() >= 2 && a.at(a.size() - 2) == 'X' && a.back() >= '0' && a.back() <= '9';
}

bool beginsAnswer(QByteArrayView bytes) {
  if (bytes.startsWith('\n')) bytes = bytes.sliced(1);
  if (bytes.isEmpty()) return false;
  // Patterns: H a hexadecimal digit, D a decimal digit, any other character itself.
  auto fits = [&](QByteArrayView pattern) {
    if (bytes.size() > pattern.size()) return false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
      const char c = bytes.at(i), p = pattern.at(i);
      const bool ok = p == 'H' ? hexDigit(c) >= 0 : p == 'D' ? (c >= '0' && c <= '9') : c == p;
      if (!ok) return false;
    }
    return true;
  };
  return fits("HHOK") || fits("OK") || fits("XD");
}

bool exactAnswer(QByteArrayView answer, bool read) {
  if (!answer.endsWith('\r')) return false;
  const QByteArrayView a = answer.chopped(1);
  if (a.size() == 2 && a.at(0) == 'X' && a.at(1) >= '0' && a.at(1) <= '9') return true;
  if (!read) return a == "OK";
  return a.size() == 4 && a.endsWith("OK") && hexDigit(a.at(0)) >= 0 && hexDigit(a.at(1)) >= 0;
}

int readResult(const QByteArray& a) {
  if (a.size() >= 4 && a.mid(2, 2) == "OK") {
    const int hi = hexDigit(a.at(0)), lo = hexDigit(a.at(1));
    // A value that is not two hex digits is garbled: never store it as read.
    if (hi < 0 || lo < 0) return WrongAnswer;
    return hi * 16 + lo;
  }
  return errorResult(a);
}

int writeResult(const QByteArray& a, int value) {
  if (a.startsWith("OK")) return value;
  return errorResult(a);
}

QString statusText(const QByteArray& a) {
  const QString head = QStringLiteral("Lenz Decoderprogrammer\r");
  if (a.startsWith("OK")) return head + QStringLiteral("Status OK, Gleisausgang aus");
  if (a.startsWith("X3")) return head + QStringLiteral("Überstrom!");
  return QStringLiteral("Unbekannte Antwort!");
}

}  // namespace velkor::lenzdp
