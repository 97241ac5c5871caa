#include "tests/sim/xpressnet_station.h"

#include "tests/sim/wire.h"

namespace velkor::sim {

using namespace xnetwire;

namespace {

constexpr ModeName<XpressNetStation::Mode> kModeNames[] = {
    {XpressNetStation::Mode::Normal, "normal"},
    {XpressNetStation::Mode::Silent, "silent"},
    {XpressNetStation::Mode::SilentOnce, "silentonce"},
    {XpressNetStation::Mode::BusyForever, "busy"},
    {XpressNetStation::Mode::WrongCrc, "wrongcrc"},
    {XpressNetStation::Mode::ShortAnswer, "short"},
    {XpressNetStation::Mode::Garbage, "garbage"},
    {XpressNetStation::Mode::NoDecoder, "nodecoder"},
    {XpressNetStation::Mode::ShortCircuit, "shortcircuit"},
    {XpressNetStation::Mode::StatusReply, "statusreply"},
    {XpressNetStation::Mode::FlagBits, "flagbits"},
    {XpressNetStation::Mode::Split, "split"},
};

QByteArray bytes(std::initializer_list<int> list) {
  QByteArray b;
  for (int v : list) b.append(char(v & 0xFF));
  return b;
}

uint8_t at(const QByteArray& a, int i) { return uint8_t(a.at(i)); }

// Requests the station knows by all their bytes.
const QByteArray kVersionRequest = withXor(bytes({0x21, 0x21}));
const QByteArray kStatusRequest = withXor(bytes({0x21, 0x24}));
const QByteArray kResultRequest = withXor(bytes({0x21, 0x10}));
const QByteArray kResumeRequest = withXor(bytes({0x21, 0x81}));

}  // namespace

std::optional<XpressNetStation::Mode> XpressNetStation::modeFromName(QStringView name) {
  return velkor::sim::modeFromName(kModeNames, name);
}

const char* XpressNetStation::modeName(Mode mode) { return velkor::sim::modeName(kModeNames, mode); }

XpressNetStation::XpressNetStation(int interfaceType)
    : version(interfaceType == 2 ? 0x30 : 0x36), type_(interfaceType) {
  if (interfaceType == 6) kind = 3;
}

QByteArray XpressNetStation::message(const QByteArray& frameWithoutCheck) const {
  const QByteArray frame = withXor(frameWithoutCheck);
  return type_ == 6 ? usb(frame) : frame;
}

// A programming request was passed on: the interface reports it ("01 04 05") and the command
// station broadcasts that it entered service mode ("61 02 63"). An LI100 is awaited for 15
// bytes; which bytes those are is not told, so it gets the same two messages with the broadcast
// repeated, the simplest stream that fills them.
QByteArray XpressNetStation::programmingTaken() {
  if (mode_ == Mode::BusyForever) return message(bytes({0x61, 0x81}));
  QByteArray out = message(bytes({0x01, 0x04}));
  const int broadcasts = type_ == 2 ? 4 : 1;
  for (int i = 0; i < broadcasts; ++i) out += message(bytes({0x61, 0x02}));
  return out;
}

QByteArray XpressNetStation::result(uint8_t header, int cvField, int value) const {
  QByteArray frame = withXor(bytes({0x63, header, cvField, value}));
  if (mode_ == Mode::WrongCrc) frame[4] = char(at(frame, 4) ^ 0xFF);
  return type_ == 6 ? usb(frame) : frame;
}

QByteArray XpressNetStation::receive(const QByteArray& in) { return joinParts(receiveParts(in)); }

QList<XpressNetStation::Part> XpressNetStation::receiveParts(const QByteArray& in) {
  input_.append(in);
  QList<Part> out;
  for (;;) {
    if (input_.startsWith(kUsbPrefix)) input_.remove(0, kUsbPrefix.size());
    if (input_.isEmpty()) break;
    const int len = frameLength(at(input_, 0));
    if (input_.size() < len) break;
    const QByteArray frame = input_.left(len);
    input_.remove(0, len);
    requests_.append(frame);
    if (mode_ == Mode::Silent) continue;
    if (mode_ == Mode::SilentOnce && !dropped_) {
      dropped_ = true;
      continue;
    }
    const uint8_t h = at(frame, 0);
    const bool programming = h == 0x22 || h == 0x23;
    QByteArray answer = xorOk(frame) ? handle(frame) : message(bytes({0x01, 0x01}));  // transfer error
    if (mode_ == Mode::ShortAnswer) answer = answer.left(3);
    if (mode_ == Mode::Garbage) answer = QByteArray(answer.size(), char(0x55));
    if (mode_ == Mode::Split && answer.size() > 2) {
      out.append({answer.left(answer.size() - 2), programming});
      out.append({answer.right(2), programming, splitDelayMs});
    } else {
      out.append({answer, programming});
    }
  }
  return out;
}

QByteArray XpressNetStation::loco(const QByteArray& f) {
  const uint8_t h = at(f, 0);
  if (h == 0x80) {
    locos.setStopped(true);
    return message(bytes({0x81, 0x00}));  // "emergency stop" broadcast
  }
  auto addrOf = [](uint8_t ah, uint8_t al) { return (ah & 0xC0) == 0xC0 ? (ah & 0x3F) * 256 + al : int(al); };
  auto stepsOf = [](int id) { return id == 0 ? 14 : id == 1 ? 27 : id == 2 ? 28 : 128; };
  auto idOf = [](int steps) { return steps == 14 ? 0 : steps == 27 ? 1 : steps == 28 ? 2 : 4; };
  if (h == 0xA2 || h == 0xB3) {
    const int addr = at(f, 1);
    ::sim::LocoState st = locos.at(addr);
    if (h == 0xA2) {
      const int d1 = (st.reverse ? 0 : 0x40) | (st.functions & 1 ? 0x20 : 0) | (st.speed & 0x1F);
      const int mode = st.steps == 14 ? 0 : st.steps == 27 ? 1 : 2;
      return message(bytes({0xA4, addr, d1, (st.functions >> 1) & 0x0F, mode}));
    }
    st.reverse = !(at(f, 2) & 0x40);
    st.speed = at(f, 2) & 0x1F;
    st.functions = uint16_t((st.functions & ~0x1Fu) | (at(f, 2) & 0x20 ? 1 : 0) | ((at(f, 3) & 0x0F) << 1));
    locos.set(addr, st);
    return message(bytes({0x01, 0x04}));
  }
  const int addr = addrOf(at(f, 2), at(f, 3));
  ::sim::LocoState st = locos.at(addr);
  if (h == 0xE3) {
    if (mode_ == Mode::BusyForever) return message(bytes({0x61, 0x81}));
    const int b3 = (st.reverse ? 0 : 0x80) | st.speed;
    const int b4 = (st.functions & 1 ? 0x10 : 0) | ((st.functions >> 1) & 0x0F);
    return message(bytes({0xE4, idOf(st.steps), b3, b4, (st.functions >> 5) & 0x0F}));
  }
  const uint8_t id = at(f, 1);
  if (id >= 0x10 && id <= 0x13) {
    st.steps = stepsOf(id - 0x10);
    st.reverse = !(at(f, 4) & 0x80);
    st.speed = at(f, 4) & 0x7F;
  } else if (id == 0x20) {
    st.functions = uint16_t((st.functions & ~0x1Fu) | (at(f, 4) & 0x10 ? 1 : 0) | ((at(f, 4) & 0x0F) << 1));
  } else if (id == 0x21) {
    st.functions = uint16_t((st.functions & ~0x1E0u) | ((at(f, 4) & 0x0F) << 5));
  } else {
    return message(bytes({0x61, 0x82}));
  }
  locos.set(addr, st);
  return message(bytes({0x01, 0x04}));
}

QByteArray XpressNetStation::handle(const QByteArray& f) {
  const uint8_t h = at(f, 0);
  const uint8_t b1 = f.size() > 1 ? at(f, 1) : 0;  // "80 80": the stop is header and check byte
  if (f == kVersionRequest) {
    if (type_ == 2) return message(bytes({0x62, 0x21, version}));
    return message(bytes({0x63, 0x21, version, kind}));
  }
  if (f == kStatusRequest) return message(bytes({0x62, 0x22, status}));
  if (f == kResultRequest) {
    switch (mode_) {
      case Mode::BusyForever: return message(bytes({0x61, 0x81}));
      case Mode::NoDecoder: return message(bytes({0x61, 0x13}));
      case Mode::ShortCircuit: return message(bytes({0x61, 0x12}));
      case Mode::StatusReply: return message(bytes({0x61, 0x02}));
      default: break;
    }
    // Nothing programmed since the last resume: "data byte not found" is the station's answer.
    return pendingResult_.isEmpty() ? message(bytes({0x61, 0x13})) : pendingResult_;
  }
  if (h == 0xE3 || h == 0xA2 || h == 0xE4 || h == 0xB3 || (h == 0x80 && b1 == 0x80)) return loco(f);
  if (f == kResumeRequest) {
    if (locos.stopped()) locos.setStopped(false);
    pendingResult_.clear();
    QByteArray out = message(bytes({0x01, 0x04}));
    const int broadcasts = type_ == 2 ? 4 : 1;
    for (int i = 0; i < broadcasts; ++i) out += message(bytes({0x61, 0x01}));
    return out;
  }
  if (h == 0x22 || h == 0x23) {
    // Service mode requests: 14/15 paged/direct read, 17/16 paged/direct write, 18..1B read
    // and 1C..1F write in the 3.6 form.
    const bool write = h == 0x23;
    const uint8_t field = at(f, 2);
    int cvNo = 0;
    uint8_t header = 0x14;
    if ((!write && b1 == 0x14) || (write && b1 == 0x17)) {
      cvNo = field == 0 ? 256 : field;
      header = 0x10;
    } else if ((!write && b1 == 0x15) || (write && b1 == 0x16)) {
      cvNo = field == 0 ? 256 : field;
    } else if ((!write && b1 >= 0x18 && b1 <= 0x1B) || (write && b1 >= 0x1C && b1 <= 0x1F)) {
      const int hi = b1 - (write ? 0x1C : 0x18);
      cvNo = hi * 256 + field;
      if (cvNo == 0) cvNo = 1024;
      header = uint8_t(0x14 + hi);
    } else {
      return message(bytes({0x61, 0x82}));  // instruction not supported
    }
    const std::optional<uint8_t> r = write ? decoder.write(cvNo, at(f, 3)) : decoder.read(cvNo);
    // No decoder: "data byte not found", as the station answers its result request.
    pendingResult_ = r ? result(header, field, *r) : message(bytes({0x61, 0x13}));
    return programmingTaken();
  }
  if (h == 0x42 && (at(f, 2) & 0xFE) == 0x80) {
    const bool upper = at(f, 2) & 1;
    const int nibble = (accessories.pairBits(b1 + 1) >> (upper ? 4 : 0)) & 0x0F;
    const int flags = (mode_ == Mode::FlagBits ? 0xA0 : 0x00) | (upper ? 0x10 : 0x00);
    return message(bytes({0x42, b1, flags | nibble}));
  }
  if (h == 0x52 && (at(f, 2) & 0xF0) == 0x80) {
    const uint8_t code = at(f, 2);
    if (code & 0x08) accessories.set(b1 + 1, (code >> 1) & 3, code & 1);
    return message(bytes({0x01, 0x04}));
  }
  if (h == 0xE6 && b1 == 0x30 && f.size() == 8 && at(f, 4) >= 0xEC && at(f, 4) <= 0xEF) {
    const bool longAddr = (at(f, 2) & 0xC0) == 0xC0;
    const int addr = (at(f, 2) & 0x3F) * 256 + at(f, 3);
    const int cvNo = (at(f, 4) - 0xEC) * 256 + at(f, 5) + 1;
    mainWrites_.append({addr, longAddr, cvNo, at(f, 6)});
    return message(bytes({0x01, 0x04}));
  }
  return message(bytes({0x61, 0x82}));
}

}  // namespace velkor::sim
