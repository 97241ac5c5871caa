#include "tests/sim/xpressnet_station.h"

#include "station/xpressnet_proto.h"

namespace velkor::sim {

using namespace velkor::xpressnet;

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
};

QByteArray bytes(std::initializer_list<int> list) {
  QByteArray b;
  for (int v : list) b.append(char(v & 0xFF));
  return b;
}

uint8_t at(const QByteArray& a, int i) { return uint8_t(a.at(i)); }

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
  const QByteArray frame = withCheck(frameWithoutCheck);
  return type_ == 6 ? usbWire(frame) : frame;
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
  QByteArray frame = withCheck(bytes({0x63, header, cvField, value}));
  if (mode_ == Mode::WrongCrc) frame[4] = char(at(frame, 4) ^ 0xFF);
  return type_ == 6 ? usbWire(frame) : frame;
}

QByteArray XpressNetStation::receive(const QByteArray& in) { return joinParts(receiveParts(in)); }

QList<XpressNetStation::Part> XpressNetStation::receiveParts(const QByteArray& in) {
  input_.append(in);
  QList<Part> out;
  for (;;) {
    if (input_.startsWith("\xFF\xFE")) input_.remove(0, 2);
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
    QByteArray answer = checkOk(frame) ? handle(frame) : message(bytes({0x01, 0x01}));  // transfer error
    if (mode_ == Mode::ShortAnswer) answer = answer.left(3);
    if (mode_ == Mode::Garbage) answer = QByteArray(answer.size(), char(0x55));
    out.append({answer, programming});
  }
  return out;
}

QByteArray XpressNetStation::handle(const QByteArray& f) {
  const uint8_t h = at(f, 0);
  const uint8_t b1 = f.size() > 2 ? at(f, 1) : 0;
  if (f == versionRequest()) {
    if (type_ == 2) return message(bytes({0x62, 0x21, version}));
    return message(bytes({0x63, 0x21, version, kind}));
  }
  if (f == statusRequest()) return message(bytes({0x62, 0x22, status}));
  if (f == resultRequest()) {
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
  if (f == resumeRequest()) {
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
