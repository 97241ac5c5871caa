#include "tests/sim/p50x_station.h"

#include <QList>

namespace velkor::sim {

namespace {

constexpr ModeName<P50xStation::Mode> kModeNames[] = {
    {P50xStation::Mode::Normal, "normal"},
    {P50xStation::Mode::Silent, "silent"},
    {P50xStation::Mode::SilentOnce, "silentonce"},
    {P50xStation::Mode::BusyForever, "busy"},
    {P50xStation::Mode::NotReady, "notready"},
    {P50xStation::Mode::ShortAnswer, "short"},
    {P50xStation::Mode::Garbage, "garbage"},
    {P50xStation::Mode::NoAck, "noack"},
    {P50xStation::Mode::ShortCircuit, "shortcircuit"},
    {P50xStation::Mode::NoDecoder, "nodecoder"},
    {P50xStation::Mode::Error, "error"},
    {P50xStation::Mode::NoDigits, "nodigits"},
    {P50xStation::Mode::RefuseSwitch, "refuseswitch"},
};

// Bytes that follow each binary command code.
int argCount(uint8_t code) {
  switch (code) {
    case 0x95: return 1;
    case 0xEE: case 0xEC: case 0xF2: case 0x90: return 2;
    case 0xEF: case 0xED: case 0xF1: return 3;
    case 0xDE: return 5;
    case 0x80: return 4;
    case 0x84: case 0x8C: return 2;
    case 0x88: return 3;
    default: return 0;  // A0, A2, CE, E2 and codes this station does not know
  }
}

uint8_t at(const QByteArray& a, int i) { return uint8_t(a.at(i)); }

const QByteArray kPrompt = "\r]";  // every Tams MC answer ends with CR and the prompt

}  // namespace

std::optional<P50xStation::Mode> P50xStation::modeFromName(QStringView name) {
  return velkor::sim::modeFromName(kModeNames, name);
}

const char* P50xStation::modeName(Mode mode) { return velkor::sim::modeName(kModeNames, mode); }

QByteArray P50xStation::receive(const QByteArray& in) { return joinParts(receiveParts(in)); }

QList<P50xStation::Part> P50xStation::receiveParts(const QByteArray& in) {
  input_.append(in);
  QList<Part> out;
  for (;;) {
    const int x = input_.indexOf('x');
    if (x < 0) {
      input_.clear();  // a lone CR between commands, or noise
      break;
    }
    input_.remove(0, x);
    if (input_.size() < 2) break;
    QByteArray answer;
    bool programming = false;
    const uint8_t code = at(input_, 1);
    if (code >= 0x80) {
      const int len = 2 + argCount(code);
      if (input_.size() < len) break;
      const QByteArray cmd = input_.mid(1, len - 1);
      input_.remove(0, len);
      requests_.append(cmd);
      answer = binary(cmd);
    } else {
      const int cr = input_.indexOf('\r');
      if (cr < 0) break;
      const QByteArray line = input_.left(cr + 1);
      input_.remove(0, cr + 1);
      requests_.append(line);
      answer = text(line);
      programming = true;
    }
    if (mode_ == Mode::Silent) continue;
    if (mode_ == Mode::SilentOnce && !dropped_) {
      dropped_ = true;
      continue;
    }
    if (mode_ == Mode::ShortAnswer && answer.size() > 1) answer = answer.left(answer.size() / 2);
    if (mode_ == Mode::Garbage) answer = QByteArray(answer.size(), char(0x55));
    out.append({answer, programming});
  }
  return out;
}

// The answer to A0: version strings, each led by its length, closed by a zero byte.
QByteArray P50xStation::versionAnswer() const {
  QByteArray a;
  if (type_ == 7) {
    a.append(char(tamsLetter ? 4 : 3));
    for (uint8_t v : tamsVersion) a.append(char(v));
    if (tamsLetter) a.append(char(tamsLetter));
    a.append(char(tamsSerial.size()));
    for (uint8_t b : tamsSerial) a.append(char(b));
  } else {
    a.append('\x02').append(char(spu[0])).append(char(spu[1]));
    a.append('\x02').append(char(kpu[0])).append(char(kpu[1]));
    a.append('\x01').append(char(ppu));
    a.append('\x01').append(char(lipu));
    a.append('\x01').append(char(dng));
    a.append(char(ibxSerial.size()));
    for (uint8_t b : ibxSerial) a.append(char(b));
  }
  a.append('\0');
  return a;
}

QByteArray P50xStation::programmed(bool read, int cvNo, int value, bool reg) {
  if (mode_ == Mode::NotReady) return QByteArray(1, char(notReadyByte));
  if ((!reg && (cvNo < 1 || cvNo > 1024)) || mode_ == Mode::NoAck) {
    result_ = QByteArray("\x01\xFE", 2);
  } else if (mode_ == Mode::ShortCircuit) {
    result_ = QByteArray("\x01\xFD", 2);
  } else if (mode_ == Mode::NoDecoder) {
    result_ = QByteArray("\x01\xFC", 2);
  } else {
    std::optional<uint8_t> r;
    if (reg)
      r = read ? decoder.readRegister(cvNo) : decoder.writeRegister(cvNo, uint8_t(value));
    else
      r = read ? decoder.read(cvNo) : decoder.write(cvNo, uint8_t(value));
    if (!r)
      result_ = decoder.present() ? QByteArray("\x01\xFE", 2) : QByteArray("\x01\xFC", 2);
    else if (read)
      result_ = QByteArray("\x02\x00", 2) + char(*r);
    else
      result_ = QByteArray("\x01\x00", 2);
  }
  return QByteArray(1, '\0');
}

// The result of the last programming command; F5 while there is none (not done yet).
QByteArray P50xStation::resultAnswer() const {
  if (mode_ == Mode::BusyForever || result_.isEmpty()) return QByteArray(1, char(0xF5));
  return result_;
}

QByteArray P50xStation::binary(const QByteArray& c) {
  const uint8_t code = at(c, 0);
  switch (code) {
    case 0x80: case 0x84: case 0x88: case 0x8C: return loco(c);
    case 0xA5: case 0xA7:
      locos.setStopped(code == 0xA5);
      return QByteArray(1, '\0');
    case 0xA0: return versionAnswer();
    case 0xA2: return QByteArray(1, char(state));
    case 0xCE: return resultAnswer();
    case 0xE2: return QByteArray(1, '\0');
    case 0xEE: case 0xF2: return programmed(true, at(c, 1) + 256 * at(c, 2), 0);
    case 0xEC: return programmed(true, at(c, 1), 0, true);  // register mode
    case 0xEF: case 0xF1: return programmed(false, at(c, 1) + 256 * at(c, 2), at(c, 3));
    case 0xED: return programmed(false, at(c, 1), at(c, 3), true);
    case 0x95: {
      const int group = at(c, 1);
      int colours = 0;
      for (int j = 0; j < 8; ++j) {
        const int t = 8 * (group - 1) + j;  // turnout number - 1
        if (group >= 1 && accessories.on(t / 4 + 1, t % 4)) colours |= 1 << j;
      }
      return QByteArray(1, '\0') + char(colours) + '\0';
    }
    case 0x90: {
      if (mode_ == Mode::RefuseSwitch) return QByteArray(1, '\x01');
      const int t = at(c, 1) + 256 * (at(c, 2) & 0x3F);
      if (t >= 1 && (at(c, 2) & 0x40)) accessories.set((t - 1) / 4 + 1, (t - 1) % 4, at(c, 2) & 0x80);
      return QByteArray(1, '\0');
    }
    case 0xDE:
      if (mode_ == Mode::NotReady) return QByteArray(1, char(notReadyByte));
      mainWrites_.append({at(c, 1) + 256 * at(c, 2), at(c, 3) + 256 * at(c, 4), at(c, 5)});
      return QByteArray(1, '\0');
    default: return QByteArray(1, '\x01');  // unknown command
  }
}

QByteArray P50xStation::loco(const QByteArray& c) {
  const uint8_t code = at(c, 0);
  const int addr = at(c, 1) + 256 * at(c, 2);
  ::sim::LocoState st = locos.at(addr);
  st.steps = 128;
  if (code == 0x84) {
    if (mode_ == Mode::BusyForever || mode_ == Mode::NotReady) return QByteArray(1, char(notReadyByte));
    const int flags = (st.reverse ? 0 : 0x20) | (st.functions & 1 ? 0x10 : 0) | ((st.functions >> 1) & 0x0F);
    return QByteArray(1, '\0') + char(st.speed) + char(flags) + '\0';
  }
  if (code == 0x8C) return QByteArray(1, '\0') + char((st.functions >> 1) & 0xFF);
  if (code == 0x80) {
    st.speed = at(c, 3) & 0x7F;
    st.reverse = !(at(c, 4) & 0x20);
    st.functions = uint16_t((st.functions & ~1u) | (at(c, 4) & 0x10 ? 1 : 0));
  } else {  // 88: F1..F8
    st.functions = uint16_t((st.functions & ~0x1FEu) | (at(c, 3) << 1));
  }
  locos.set(addr, st);
  return QByteArray(1, '\0');
}

QByteArray P50xStation::text(const QByteArray& line) {
  // "xPTRB 29", "xPTWD 29, 6", "xPD 3, 1, 3": command letters, then numbers split by commas.
  const QByteArray body = line.mid(1).trimmed();
  int i = 0;
  while (i < body.size() && body.at(i) >= 'A' && body.at(i) <= 'Z') ++i;
  const QByteArray cmd = body.left(i);
  QList<int> args;
  bool ok = true;
  for (const QByteArray& part : body.mid(i).split(',')) {
    bool partOk = false;
    args.append(part.trimmed().toInt(&partOk));
    ok = ok && partOk;
  }
  const bool read = cmd == "PTRB" || cmd == "PTRP" || cmd == "PTRR";
  const bool write = cmd == "PTWD" || cmd == "PTWP" || cmd == "PTWR";
  const bool main = cmd == "PD";
  if (!ok || (read && args.size() != 1) || (write && args.size() != 2) || (main && args.size() != 3) ||
      !(read || write || main))
    return "Error" + kPrompt;
  const int cvNo = main ? args[1] : args[0];
  if (cvNo < 1 || cvNo > 1024) return "Error" + kPrompt;
  if (mode_ == Mode::Error) return "Error" + kPrompt;
  if (mode_ == Mode::NoAck && !main) return "No ack" + kPrompt;
  if (read && mode_ == Mode::NoDigits) return "--" + kPrompt;
  if (main) {
    mainWrites_.append({args[0], args[1], args[2] & 0xFF});
    return "Ok" + kPrompt;
  }
  const bool reg = cmd.endsWith('R');
  std::optional<uint8_t> r;
  if (reg)
    r = read ? decoder.readRegister(cvNo) : decoder.writeRegister(cvNo, uint8_t(args[1]));
  else
    r = read ? decoder.read(cvNo) : decoder.write(cvNo, uint8_t(args[1]));
  if (!r) return "No ack" + kPrompt;
  return (read ? QByteArray::number(*r) : QByteArray("Ok")) + kPrompt;
}

}  // namespace velkor::sim
