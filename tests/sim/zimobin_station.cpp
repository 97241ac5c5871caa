#include "tests/sim/zimobin_station.h"

#include "tests/sim/wire.h"

namespace velkor::sim {

using namespace zimowire;
using Request = ZimoBinRequest;

namespace {

constexpr ModeName<ZimoBinStation::Mode> kModeNames[] = {
    {ZimoBinStation::Mode::Normal, "normal"},
    {ZimoBinStation::Mode::Silent, "silent"},
    {ZimoBinStation::Mode::SilentOnce, "silentonce"},
    {ZimoBinStation::Mode::BusyForever, "busy"},
    {ZimoBinStation::Mode::BusyOnce, "busyonce"},
    {ZimoBinStation::Mode::WrongCrc, "wrongcrc"},
    {ZimoBinStation::Mode::ShortAnswer, "short"},
    {ZimoBinStation::Mode::Garbage, "garbage"},
    {ZimoBinStation::Mode::Refuse, "refuse"},
    {ZimoBinStation::Mode::SecondError, "seconderror"},
    {ZimoBinStation::Mode::LongFrames, "long"},
};

// Type byte of the station's answers. The program looks only at bit 7 (long header); the
// simplest answer a station sends is an ordinary one.
constexpr uint8_t kReplyType = 0x20;

}  // namespace

std::optional<ZimoBinStation::Mode> ZimoBinStation::modeFromName(QStringView name) {
  return velkor::sim::modeFromName(kModeNames, name);
}

const char* ZimoBinStation::modeName(Mode mode) { return velkor::sim::modeName(kModeNames, mode); }

QList<ZimoBinStation::Part> ZimoBinStation::receiveParts(const QByteArray& bytes) {
  input_.append(bytes);
  QList<Part> out;
  for (const QByteArray& frame : takeFrames(input_)) {
    const std::optional<QByteArray> content = checkedContent(frame);
    if (!content) continue;  // broken stuffing or a wrong check byte: dropped, as a station would
    const Request req{uint8_t(content->at(0)), uint8_t(content->at(1)), content->mid(2)};
    requests_.append(req);
    if (mode_ == Mode::Silent) continue;
    if (mode_ == Mode::SilentOnce && !dropped_) {
      dropped_ = true;
      continue;
    }
    out.append(handle(req));
  }
  return out;
}

QByteArray ZimoBinStation::receive(const QByteArray& bytes) { return joinParts(receiveParts(bytes)); }

// One answer frame: sequence, type, reply code, the sequence of the message answered as the
// further header byte (with the long header a second one, zero), data, and the check: CRC-8 in
// a short frame, the two-byte CRC-16 in a long one.
QByteArray ZimoBinStation::reply(uint8_t forSeq, const QByteArray& answer) {
  const bool longFrame = longHeader || mode_ == Mode::LongFrames;
  QByteArray content;
  content.append(char(seq_));
  content.append(char(longFrame ? (kReplyType | kLongHeader) : kReplyType));
  content.append(answer.left(1));
  content.append(char(forSeq));
  if (longFrame) content.append('\0');
  content.append(answer.mid(1));
  seq_ = uint8_t(seq_ + 1);

  QByteArray frame = longFrame ? zimowire::longFrame(content) : zimowire::frame(content);
  switch (mode_) {
    case Mode::WrongCrc: {
      // The right check with half its bits turned: wrong whatever the content.
      QByteArray withCrc = content;
      if (longFrame) {
        const uint16_t crc = crc16(content) ^ 0x5A5A;
        withCrc.append(char(crc >> 8));
        withCrc.append(char(crc & 0xFF));
      } else {
        withCrc.append(char(crc8(content) ^ 0x5A));
      }
      frame = frameAsIs(withCrc);
      break;
    }
    case Mode::ShortAnswer:
      frame = frame.left(4);
      break;
    case Mode::Garbage:
      frame = QByteArray(frame.size(), char(0x55));
      break;
    default:
      break;
  }
  return frame;
}

QList<ZimoBinStation::Part> ZimoBinStation::handle(const Request& req) {
  const QByteArray& b = req.body;
  if (b.isEmpty()) return {};
  const uint8_t code = uint8_t(b.at(0));
  if (code == kCodeCv && req.type == kTypeAck) return {};  // acknowledgement: nothing to answer
  if (code == kCodeCv) return cvMessage(req);
  if (code == 0x09 || code == 0x07) return accessoryMessage(req);
  if (code == 0x08 || code == 0x03 || (code == kCodeStationStatus && (b == QByteArray("\x02\x00", 2) || b == QByteArray("\x02\x02", 2))))
    return locoMessage(req);
  if (b == QByteArray("\x0D\x00", 2)) {
    QByteArray a(24, '\0');
    a[0] = char(kCodeStatus);
    a[3] = char(model);
    a[8] = char(software[0]);
    a[9] = char(software[1]);
    for (int i = 0; i < 4; ++i) a[10 + i] = char(date[size_t(i)]);
    a[16] = char(bootRom[0]);
    a[17] = char(bootRom[1]);
    for (int i = 0; i < 4; ++i) a[20 + i] = char((serial >> (24 - 8 * i)) & 0xFF);
    return {{reply(req.seq, a)}};
  }
  if (b == QByteArray("\x02\x03", 2)) {
    QByteArray a;
    a.append(char(kCodeStationStatus));
    a.append('\0');
    a.append(char(stationStatus));
    return {{reply(req.seq, a)}};
  }
  // The opening and closing messages (00, 11 04 xx) are simply taken; any other message is
  // answered with its code and the refusal 01 ("unknown"), the simplest a station would do.
  QByteArray a;
  a.append(char(code));
  a.append(code == 0x00 || code == kCodeMode ? '\0' : '\x01');
  return {{reply(req.seq, a)}};
}

QList<ZimoBinStation::Part> ZimoBinStation::accessoryMessage(const Request& req) {
  const QByteArray& b = req.body;
  const uint8_t code = uint8_t(b.at(0));
  auto answer = [&](QByteArray a) { return QList<Part>{{reply(req.seq, a.prepend(char(code)))}}; };
  if (b.size() != (code == 0x09 ? 3 : 4)) return answer(QByteArray(1, '\x01'));
  if (mode_ == Mode::BusyForever || accessoryBusy > 0) {
    if (accessoryBusy > 0) --accessoryBusy;
    return answer(QByteArray(1, char(kBusy)));
  }
  const int addr = uint8_t(b.at(1)) * 256 + uint8_t(b.at(2));
  if (code == 0x07) {
    const int cc = uint8_t(b.at(3));
    if (cc < 8 || cc > 15) return answer(QByteArray(1, '\x01'));
    accessories.set(addr, (cc - 8) / 2, cc & 1);
    return answer(QByteArray(1, char(kAccepted)));
  }
  QByteArray a(1, char(kAccepted));
  a.append(b.mid(1, 2)).append('\0').append(char(accessories.pairBits(addr)));
  return answer(a);
}

QList<ZimoBinStation::Part> ZimoBinStation::locoMessage(const Request& req) {
  const QByteArray& b = req.body;
  const uint8_t code = uint8_t(b.at(0));
  QByteArray a;
  a.append(char(code));
  if (code == kCodeStationStatus) {
    locos.setStopped(b.at(1) == 0);
    a.append('\0');
    return {{reply(req.seq, a)}};
  }
  if (b.size() < 3) {
    a.append(char(refuseCode));
    return {{reply(req.seq, a)}};
  }
  const int addr = uint8_t(b.at(1)) * 256 + uint8_t(b.at(2));
  ::sim::LocoState st = locos.at(addr);
  if (code == 0x08) {
    if (mode_ == Mode::BusyForever) {
      a.append(char(kBusy));
      return {{reply(req.seq, a)}};
    }
    const int flags = (st.manual ? 0x80 : 0) | (st.reverse ? 0x20 : 0) | (st.functions & 1 ? 0x10 : 0) |
                      (st.steps == 14 ? 0x04 : st.steps == 28 ? 0x08 : 0x0C);
    a.append('\0').append(b.mid(1, 2));
    a.append(char(st.speed)).append(char(flags));
    a.append(char((st.functions >> 1) & 0xFF)).append(char((st.functions >> 9) & 0x0F));
    return {{reply(req.seq, a)}};
  }
  if (b.size() < 6) {
    a.append(char(refuseCode));
    return {{reply(req.seq, a)}};
  }
  const int flags = uint8_t(b.at(4));
  st.speed = uint8_t(b.at(3));
  st.reverse = flags & 0x20;
  st.manual = flags & 0x80;
  st.steps = (flags & 0x0C) == 0x04 ? 14 : (flags & 0x0C) == 0x08 ? 28 : 128;
  uint16_t f = uint16_t((flags & 0x10 ? 1 : 0) | (uint8_t(b.at(5)) << 1));
  f |= uint16_t((b.size() >= 7 ? (uint8_t(b.at(6)) & 0x0F) : (st.functions >> 9) & 0x0F) << 9);
  st.functions = f;
  locos.set(addr, st);
  a.append('\0');
  return {{reply(req.seq, a)}};
}

QList<ZimoBinStation::Part> ZimoBinStation::cvMessage(const Request& req) {
  const QByteArray& b = req.body;
  auto first = [&](uint8_t second) {
    QByteArray a;
    a.append(char(kCodeCv));
    a.append(char(second));
    return QList<Part>{{reply(req.seq, a)}};
  };
  if (b.size() < 5 || b.size() > 6) return first(refuseCode);
  const int adHi = uint8_t(b.at(1)) & 0x7F, adLo = uint8_t(b.at(2));
  const int addr = adHi * 256 + adLo;
  const int cvNo = uint8_t(b.at(3)) * 256 + uint8_t(b.at(4));
  const bool write = b.size() == 6;
  if (cvNo < 1 || cvNo > 1024 || (!write && addr != 0)) return first(refuseCode);

  if (mode_ == Mode::BusyForever) return first(kBusy);
  if (mode_ == Mode::BusyOnce && !busyUsed_) {
    busyUsed_ = true;
    return first(kBusy);
  }
  if (mode_ == Mode::Refuse) return first(refuseCode);

  QList<Part> out = first(kAccepted);
  if (mode_ == Mode::ShortAnswer) return out;  // the cut first answer is all that comes
  if (write && addr != 0) {  // main track: accepted is all the answer there is
    mainWrites_.append({addr, cvNo, uint8_t(b.at(5))});
    return out;
  }
  // Programming track: the result answer echoes the message with the value, or carries an
  // error code in place of the CV number.
  QByteArray result;
  if (mode_ == Mode::SecondError) {
    result = b.left(3);
    result.append(char(secondErrorCode));
  } else if (const std::optional<uint8_t> r = write ? decoder.write(cvNo, uint8_t(b.at(5))) : decoder.read(cvNo)) {
    result = b.left(5);
    result.append(char(*r));
  } else {
    result = b.left(3);
    result.append(char(noDecoderCode));
  }
  lastResultSeq_ = seq_;
  out.append({reply(req.seq, result), true});
  return out;
}

}  // namespace velkor::sim
