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
          RefuseOnce, Long, NoLoad, EOnce, BRestart, SilentLoader, GarbledLoader};
}

bool Mx1TextStation::setOption(const QString& name, const QString& value) {
  if (name != QLatin1String("cvfield")) return false;
  if (value == QLatin1String("cv")) {
    cvField.clear();
    return true;
  }
  const QByteArray v = value.toLatin1();
  if (v.size() != 2 || v.contains('\r') || QString::fromLatin1(v) != value) return false;
  cvField = v;
  return true;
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
  if (mainTrack) {
    locos.tell("Hauptgleis: " + QString::fromLatin1(line));
    return mode_ == Locked ? QByteArray("??\r") : QByteArray();
  }
  if (line == "SS" || line == "SE") {
    locos.setStopped(line == "SS");
    return {};
  }
  if (line.startsWith("AFN") || (line.startsWith('F') && line.size() >= 10)) {
    ++requestsSeen_;
    if (mode_ == mode::Silent || (mode_ == mode::SilentOnce && requestsSeen_ == 1)) return {};
    QByteArray out = locoAnswer(line);
    if (mode_ == mode::Short) return out.left(out.size() / 2);
    if (mode_ == mode::Garbage) return QByteArray(out.size(), '#');
    return out;
  }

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
    const QByteArray cl = !cvField.isEmpty() ? cvField : hex2(n >= 1 ? n & 0xFF : 0);
    if (n < 1 || n > 1024 || value < 0) {
      out = "QN03" + cl + "00\r";  // a command the base unit cannot carry out
    } else {
      const bool busy = mode_ == mode::Busy || (mode_ == mode::BusyOnce && requestsSeen_ == 1);
      if (busy) {
        out = "QN02" + cl + "00\r";
      } else {
        const std::optional<uint8_t> r = write ? decoder.write(n, uint8_t(value)) : decoder.read(n);
        out = r ? "QN00" + cl + hex2(*r) + "\r" : "QN" + hex2(noDecoderStatus) + cl + "00\r";
      }
    }
  } else if (line.startsWith("AWN") && line.size() == 5) {
    const int address = hexOf(line.mid(3, 2));
    if (address < 0) return {};
    out = "AW" + hex2(address) + "000" + hex2(accessoryOutputs.pairBits(address)) + (mode_ == Long ? "0\r" : "\r");
  } else if (line.startsWith("MN") && line.size() == 6) {
    const int address = hexOf(line.mid(2, 2)), code = hexOf(line.mid(4, 2));
    if (address < 0 || code < 8 || code > 15) return {};
    if (mode_ == RefuseOnce && !refused_) {
      refused_ = true;
      return "???\r";
    }
    accessoryOutputs.set(address, (code - 8) / 2, code & 1);
    return {};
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

// Flag byte bits: 0x80 MAN, 0x20 backward, 0x10 light, 0x0C step mode (4: 14, 8: 28, else 128).
QByteArray Mx1TextStation::locoAnswer(const QByteArray& line) {
  const bool query = line.startsWith("AFN");
  const int number = hexOf(query ? line.mid(3, 2) : (line.at(1) == 'N' ? line.mid(2, 2) : line.mid(1, 2)));
  if (number < 0) return {};
  int address = number;
  const bool indexed = number >= 0x80;
  if (indexed) address = addrIndex.key(number, -1);
  if (address < 0) return {};
  ::sim::LocoState st = locos.at(address);
  if (query) {
    const int flags = (st.manual ? 0x80 : 0) | (st.reverse ? 0x20 : 0) | (st.functions & 1 ? 0x10 : 0) |
                      (st.steps == 14 ? 0x04 : st.steps == 28 ? 0x08 : 0x0C);
    const QByteArray high = hex2((st.functions >> 9) & 0x0F);
    // From its third character on, the answer is the drive command's form ("FN" hh speed flags F1..F8
    // F9..F12), which the cab takes over.
    const QByteArray block = "AFN" + hex2(number) + hex2(st.speed) + hex2(flags) + hex2((st.functions >> 1) & 0xFF) +
                             high + "00" + high + "\r";
    return indexed ? "E" + hex2(number) + "0000000" + block : block;
  }
  const int flags = hexOf(line.mid(6, 2)), f18 = hexOf(line.mid(8, 2));
  const int f912 = line.size() >= 12 ? hexOf(line.mid(10, 2)) : -1;
  const int speed = hexOf(line.mid(4, 2));
  if (flags < 0 || f18 < 0 || speed < 0) return {};
  st.speed = speed;
  st.reverse = flags & 0x20;
  st.manual = flags & 0x80;
  st.steps = (flags & 0x0C) == 0x04 ? 14 : (flags & 0x0C) == 0x08 ? 28 : 128;
  uint16_t f = uint16_t((flags & 0x10 ? 1 : 0) | (f18 << 1));
  f |= uint16_t((f912 >= 0 ? (f912 & 0x0F) : (st.functions >> 9) & 0x0F) << 9);
  st.functions = f;
  locos.set(address, st);
  return indexed ? "F" + hex2(number) + "000000\r" : QByteArray();
}

VELKOR_SIM_STATION("mx1text", Mx1TextStation);

}  // namespace sim
