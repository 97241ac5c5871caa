#include "tests/sim/lenzdp_station.h"

namespace velkor::sim {

namespace {

constexpr ModeName<LenzDpStation::Mode> kModeNames[] = {
    {LenzDpStation::Mode::Normal, "normal"},
    {LenzDpStation::Mode::Silent, "silent"},
    {LenzDpStation::Mode::SilentOnce, "silentonce"},
    {LenzDpStation::Mode::ShortAnswer, "short"},
    {LenzDpStation::Mode::Garbage, "garbage"},
    {LenzDpStation::Mode::WrongAnswer, "wronganswer"},
    {LenzDpStation::Mode::NoAck, "noack"},
    {LenzDpStation::Mode::OverCurrent, "overcurrent"},
};

// Every answer ends with CR LF: "OK" alone is four bytes then, the least the program waits for.
const QByteArray kEol = "\r\n";

// A field of upper-case hex digits only (toInt alone would take a sign or blanks).
bool hexField(const QByteArray& text, int& value) {
  value = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') value = value * 16 + (c - '0');
    else if (c >= 'A' && c <= 'F') value = value * 16 + (c - 'A' + 10);
    else return false;
  }
  return !text.isEmpty();
}

}  // namespace

std::optional<LenzDpStation::Mode> LenzDpStation::modeFromName(QStringView name) {
  return velkor::sim::modeFromName(kModeNames, name);
}

const char* LenzDpStation::modeName(Mode mode) { return velkor::sim::modeName(kModeNames, mode); }

QByteArray LenzDpStation::receive(const QByteArray& in) { return joinParts(receiveParts(in)); }

QList<LenzDpStation::Part> LenzDpStation::receiveParts(const QByteArray& in) {
  input_.append(in);
  QList<Part> out;
  for (int cr = input_.indexOf('\r'); cr >= 0; cr = input_.indexOf('\r')) {
    const QByteArray line = input_.left(cr + 1);
    input_.remove(0, cr + 1);
    requests_.append(line);
    const bool programming = !line.startsWith("01");
    QByteArray answer;
    switch (mode_) {
      case Mode::Silent: continue;
      case Mode::SilentOnce:
        if (!dropped_) {
          dropped_ = true;
          continue;
        }
        answer = handle(line);
        break;
      case Mode::ShortAnswer: answer = "OK\r"; break;
      case Mode::Garbage: answer = "#?*%" + kEol; break;
      case Mode::WrongAnswer: answer = "X1" + kEol; break;
      case Mode::NoAck: answer = "X2" + kEol; break;
      case Mode::OverCurrent: answer = "X3" + kEol; break;
      case Mode::Normal: answer = handle(line); break;
    }
    out.append({answer, programming});
  }
  return out;
}

QByteArray LenzDpStation::handle(const QByteArray& line) {
  const QByteArray cmd = line.left(line.size() - 1);  // without CR
  int addr = 0, value = 0;
  if (cmd == "01") return "OK" + kEol;  // ready, track output off
  if (cmd.size() == 6 && cmd.startsWith("0B") && hexField(cmd.mid(2, 4), addr) && addr < 1024) {
    const std::optional<uint8_t> r = decoder.read(addr + 1);
    if (!r) return "X2" + kEol;  // no acknowledge: no decoder
    return QByteArray::number(*r, 16).toUpper().rightJustified(2, '0') + "OK" + kEol;
  }
  if (cmd.size() == 8 && cmd.startsWith("0A") && hexField(cmd.mid(2, 4), addr) && addr < 1024 &&
      hexField(cmd.mid(6, 2), value)) {
    if (!decoder.write(addr + 1, uint8_t(value))) return "X2" + kEol;
    return "OK" + kEol;
  }
  return "X1" + kEol;  // a command it does not understand
}

}  // namespace velkor::sim
