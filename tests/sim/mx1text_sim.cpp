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
  decoder.setCv(1, 3);    // short address
  decoder.setCv(7, 35);   // version
  decoder.setCv(8, 145);  // Zimo
  decoder.setCv(29, 6);
  addrIndex[1000] = 0x85;
}

QStringList Mx1TextStation::modes() const {
  return {mode::Normal, mode::Silent, mode::SilentOnce, mode::Busy, mode::BusyOnce, mode::Short, mode::Garbage, Locked,
          NoLoad, EOnce, BRestart, SilentLoader, GarbledLoader};
}

void Mx1TextStation::receive(const QByteArray& bytes) {
  pending_ += bytes;
  if (inLoader) {
    loaderReceive();
    return;
  }
  // The loader's end marks that come after the first one find the base unit restarting.
  while (pending_.startsWith('.')) pending_.remove(0, 1);
  for (int cr; (cr = pending_.indexOf('\r')) >= 0;) {
    const QByteArray line = pending_.left(cr);
    pending_.remove(0, cr + 1);
    commands << line;
    QByteArray out = answer(line);
    if (inLoader) {
      reply(out, replyDelayMs);
      loaderReceive();  // what followed "Download" belongs to the boot loader
      return;
    }
    if (out.isEmpty()) continue;
    const bool prog = line.startsWith("QN") || line.startsWith("RN");
    reply(out, prog ? progDelayMs : replyDelayMs);
  }
}

void Mx1TextStation::loaderReceive() {
  while (!pending_.isEmpty()) {
    if (pending_[0] == '.') {
      pending_.remove(0, 1);
      inLoader = false;
      ++loaderEnds;
      while (pending_.startsWith('.')) pending_.remove(0, 1);
      if (!pending_.isEmpty()) receive({});
      return;
    }
    if (pending_.startsWith("Download")) {
      const int cr = pending_.indexOf('\r');
      if (cr < 0) return;
      pending_.remove(0, cr + 1);
      if (mode_ != NoLoad && mode_ != mode::Silent) reply("MX1 load...", replyDelayMs);
      continue;
    }
    if (pending_[0] != '!') {
      pending_.remove(0, 1);  // a CR or noise between lines
      continue;
    }
    if (pending_.size() < 21) return;
    const QByteArray line = pending_.left(21);
    pending_.remove(0, 21);
    ++loaderLines;
    uint8_t sum = 0;
    for (int i = 1; i < 20; ++i) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(line[i]));
    const int bank = static_cast<uint8_t>(line[1]);
    const int address = (bank ? 0x8000 : 0) + static_cast<uint8_t>(line[2]) * 256 + static_cast<uint8_t>(line[3]);
    QByteArray out = "?";
    if (sum != static_cast<uint8_t>(line[20]) || bank > 1 || address > 0xFFF0) {
      out = "E";
    } else if (mode_ == EOnce && loaderLines == 1) {
      out = "E";
    } else if (mode_ == BRestart && !restarted_ && address >= restartAt) {
      restarted_ = true;
      out = "b";
    } else {
      image.replace(address, 16, line.mid(4, 16));
    }
    if (mode_ == SilentLoader || mode_ == mode::Silent) continue;
    if (mode_ == GarbledLoader) out = "x";
    reply(out, loaderDelayMs);
  }
}

QByteArray Mx1TextStation::answer(const QByteArray& line) {
  if (line.isEmpty() || line == "REN" || line == "RE") return {};
  if (line == "Download") {
    if (mode_ == NoLoad || mode_ == mode::Silent) return {};
    inLoader = true;
    return "MX1 load...";
  }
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
        const std::optional<uint8_t> r = write ? decoder.write(n, uint8_t(value)) : decoder.read(n);
        out = r ? "QN00" + hex2(n & 0xFF) + hex2(*r) + "\r" : "QN" + hex2(noDecoderStatus) + hex2(n & 0xFF) + "00\r";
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
