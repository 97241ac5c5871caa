#include "tests/sim/mx1text_sim.h"

namespace sim {

namespace {
QByteArray hex2(int v) { return QByteArray::number(v, 16).toUpper().rightJustified(2, '0'); }
int hexOf(const QByteArray& s) {
  bool ok = false;
  const int v = s.toInt(&ok, 16);
  return ok ? v : -1;
}
}  // namespace

Mx1TextStation::Mx1TextStation() {
  progDelayMs = 400;  // programming-track commands; "Z" and "E" come after replyDelayMs
  cv[1] = 3;      // short address
  cv[7] = 35;     // version
  cv[8] = 145;    // Zimo
  cv[29] = 6;
  addrIndex[1000] = 0x85;
}

QStringList Mx1TextStation::modes() const {
  return {mode::Normal, mode::Silent, mode::SilentOnce, mode::Busy, mode::BusyOnce, mode::Short, mode::Garbage, Locked};
}

void Mx1TextStation::receive(const QByteArray& bytes) {
  pending_ += bytes;
  for (int cr; (cr = pending_.indexOf('\r')) >= 0;) {
    const QByteArray line = pending_.left(cr);
    pending_.remove(0, cr + 1);
    commands << line;
    QByteArray out = answer(line);
    if (out.isEmpty()) continue;
    const bool prog = line.startsWith("QN") || line.startsWith("RN");
    reply(out, prog ? progDelayMs : replyDelayMs);
  }
}

QByteArray Mx1TextStation::answer(const QByteArray& line) {
  if (line.isEmpty() || line == "REN" || line == "RE") return {};
  const bool mainTrack = line.startsWith('L');
  if (mainTrack) return mode_ == Locked ? QByteArray("??\r") : QByteArray();

  ++requestsSeen_;
  if (mode_ == mode::Silent || (mode_ == mode::SilentOnce && requestsSeen_ == 1)) return {};

  QByteArray out;
  if (line == "Z") {
    out = "Z" + hex2(status) + "\r";
  } else if (line.startsWith("QN") || line.startsWith("RN")) {
    const bool write = line.startsWith("RN");
    // CV digits: everything but the last two characters of a write (the value).
    const QByteArray cvText = write ? line.mid(2, line.size() - 4) : line.mid(2);
    const int n = hexOf(cvText);
    const int value = write ? hexOf(line.right(2)) : 0;
    if (n < 1 || n > 1024 || value < 0) {
      out = "QN03" + hex2(0) + "00\r";  // a command the base unit cannot carry out
    } else {
      const bool busy = mode_ == mode::Busy || (mode_ == mode::BusyOnce && requestsSeen_ == 1);
      if (busy) {
        out = "QN02" + hex2(n & 0xFF) + "00\r";
      } else {
        if (write) cv[n] = static_cast<uint8_t>(value);
        out = "QN00" + hex2(n & 0xFF) + hex2(cv[n]) + "\r";
      }
    }
  } else if (line.startsWith('E') && line.size() == 5) {
    const int address = hexOf(line.mid(1, 2)) * 256 + hexOf(line.mid(3, 2));
    out = "E" + hex2(addrIndex.value(address, 0)) + line.mid(1, 4) + "\r";
  } else {
    return {};
  }
  if (mode_ == mode::Short) return out.left(out.size() / 2);
  if (mode_ == mode::Garbage) return QByteArray(out.size(), '#');
  return out;
}

VELKOR_SIM_STATION("mx1text", Mx1TextStation);

}  // namespace sim
