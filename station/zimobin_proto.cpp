/*
 * Builds and reads Zimo binary messages with functions that keep nothing between calls. On the way
 * out, a body builder such as readCv gives the bare message, and encodeFrame adds number, type,
 * check byte, escapes and the start and end bytes. On the way in, takeFrames cuts the stream into
 * frames, decodeReply or decodeRequest removes the escapes, and the classify and interpret
 * functions turn the answer into a result. For locomotives, a decoded answer yields a drive
 * command that the patch functions change in place.
 */
#include "station/zimobin_proto.h"

#include <QStringList>

#include "station/bytes.h"

namespace velkor::zimobin {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The cast keeps bytes from 0x80 on positive where char is signed. Callers check the size first,
// since QByteArray::at needs a valid index.
uint8_t at(const QByteArray& a, int pos1) {  // 1-based position, as the answer tables count
  return static_cast<uint8_t>(a.at(pos1 - 1));
}

bool needsEscape(uint8_t b) { return b == kStart || b == kEscape || b == kEnd; }

// The CV number goes out high byte first and unshifted: CV 300 becomes 01 2C.
QByteArray cvBody(uint8_t adHi, uint8_t adLo, int cv) {
  QByteArray b;
  b.append(char(kCmdCv));
  b.append(char(adHi));
  b.append(char(adLo));
  b.append(char((cv >> 8) & 0xFF));
  b.append(char(cv & 0xFF));
  return b;
}

QString twoDigits(int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); }

}  // namespace

const Variant* variantFor(int type) {
  for (const Variant& v : kVariants)
    if (v.type == type) return &v;
  return nullptr;
}

// Bits are taken lowest first, with 0x8C as the reversed polynomial. The start value 0xFF makes
// leading zero bytes count; an empty input returns 0xFF, and the single byte FF returns 00.
uint8_t crc8(const QByteArray& bytes) {
  uint8_t crc = 0xFF;
  for (char c : bytes) {
    uint8_t b = static_cast<uint8_t>(c);
    for (int i = 0; i < 8; ++i) {
      const bool mix = (b ^ crc) & 0x01;
      crc >>= 1;
      b >>= 1;
      if (mix) crc ^= 0x8C;
    }
  }
  return crc;
}

// Lowest bit first again, but starting from 0, so an empty input gives 0. The single byte 01 gives
// 0x1189.
uint16_t crc16(const QByteArray& bytes) {
  uint16_t crc = 0;
  for (char c : bytes) {
    crc ^= static_cast<uint8_t>(c);
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
  }
  return crc;
}

// The reserve covers the worst case, in which every byte needs an escape and doubles.
QByteArray stuff(const QByteArray& content) {
  QByteArray out;
  out.reserve(content.size() * 2);
  for (char c : content) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (needsEscape(b)) {
      out.append(char(kEscape));
      out.append(char(b ^ 0x20));
    } else {
      out.append(c);
    }
  }
  return out;
}

QByteArray unstuff(const QByteArray& stuffed) {
  QByteArray out;
  out.reserve(stuffed.size());
  for (int i = 0; i < stuffed.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(stuffed.at(i));
    // The byte after an escape is restored by the same XOR that stuff applied. An escape with
    // nothing behind it is dropped.
    if (b == kEscape) {
      if (++i < stuffed.size()) out.append(char(static_cast<uint8_t>(stuffed.at(i)) ^ 0x20));
    } else {
      out.append(char(b));
    }
  }
  return out;
}

// The check byte is computed over the plain content and then escaped along with it, because it may
// itself equal a start, escape or end byte. Only the framing bytes stay unescaped.
QByteArray wrapContent(const QByteArray& content) {
  QByteArray withCrc = content;
  withCrc.append(char(crc8(content)));
  QByteArray frame;
  frame.append(char(kStart));
  frame.append(char(kStart));
  frame.append(stuff(withCrc));
  frame.append(char(kEnd));
  return frame;
}

QByteArray wrapLongContent(const QByteArray& content) {
  QByteArray withCrc = content;
  const uint16_t crc = crc16(content);
  // High byte first: content 01 is followed by 11 89.
  withCrc.append(char(crc >> 8));
  withCrc.append(char(crc & 0xFF));
  return QByteArray(2, char(kStart)) + stuff(withCrc) + char(kEnd);
}

QByteArray encodeFrame(uint8_t seq, bool ackType, const QByteArray& body) {
  QByteArray content;
  content.append(char(seq));
  content.append(char(ackType ? kTypeAck : kTypePlain));
  content.append(body);
  return wrapContent(content);
}

QByteArray openBody() { return QByteArray(1, '\0'); }
QByteArray openModeBody() { return QByteArray::fromHex("110401"); }
QByteArray endBody() { return QByteArray::fromHex("110400"); }
QByteArray stopBody() { return QByteArray::fromHex("0200"); }
QByteArray goBody() { return QByteArray::fromHex("0202"); }
QByteArray statusQuery() { return QByteArray::fromHex("0d00"); }
QByteArray stationStatusQuery() { return QByteArray::fromHex("0203"); }

// Same layout as a write but without the value byte; the address field is the fixed 80 00.
QByteArray readCv(int cv) { return cvBody(0x80, 0x00, cv); }

QByteArray writeCvProg(int cv, int value) {
  QByteArray b = cvBody(0x80, 0x00, cv);
  b.append(char(value & 0xFF));
  return b;
}

// The top bit of the address field is always set and the address fills the 15 bits below: 1000
// (0x03E8) goes out as 83 E8. Address 0 would give the same bytes as writeCvProg.
QByteArray writeCvMain(int addr, int cv, int value) {
  QByteArray b = cvBody(uint8_t(0x80 + ((addr >> 8) & 0x7F)), uint8_t(addr & 0xFF), cv);
  b.append(char(value & 0xFF));
  return b;
}

// The number being acknowledged travels in the body; the frame's own number is a separate argument
// of encodeFrame.
QByteArray ack(uint8_t seq) {
  QByteArray b;
  b.append(char(kCmdCv));
  b.append(char(seq));
  b.append('\0');
  return b;
}

// A single start byte at the end is no pair yet and gives -1; takeFrames keeps it for the next
// call.
int startPairIndex(const QByteArray& firstBytes) {
  for (int i = 0; i + 1 < firstBytes.size(); ++i)
    if (firstBytes.at(i) == char(kStart) && firstBytes.at(i + 1) == char(kStart)) return i;
  return -1;
}

namespace {

// Unstuffs up to the first end byte and keeps the end byte as the last byte.
bool unstuffFrame(const QByteArray& afterStart, QByteArray& kept, QByteArray& content) {
  // The search runs on the still escaped bytes, where an end byte belonging to the content has
  // been replaced by stuff. Unescaping first would make the two indistinguishable.
  const int end = afterStart.indexOf(char(kEnd));
  if (end < 0) return false;
  kept = afterStart.left(end + 1);
  content = unstuff(kept.left(end));
  content.append(char(kEnd));
  return true;
}

}  // namespace

Reply decodeReply(const QByteArray& afterStart) {
  Reply r;
  QByteArray kept, u;
  if (!unstuffFrame(afterStart, kept, u)) return r;  // NoEnd
  // The end byte is always present here, so this only ensures that the type byte can be read.
  if (u.size() < 2) {
    r.error = FrameError::TooShort;
    return r;
  }
  const bool longHeader = (static_cast<uint8_t>(u.at(1)) & kLongHeader) != 0;
  const int hdr = longHeader ? 5 : 4;
  // The minimum is 6 bytes for the short header and 8 for the long one. It also keeps the length
  // given to mid below from going negative, which Qt would take as "up to the end".
  const int minLen = 2 * hdr - 2;
  if (kept.size() < minLen || u.size() < minLen) {
    r.error = FrameError::TooShort;
    return r;
  }
  const int len = u.size();
  // A short frame's check byte stands just before the end byte and covers everything before it.
  if (!longHeader && crc8(u.left(len - 2)) != static_cast<uint8_t>(u.at(len - 2))) {
    r.error = FrameError::BadCrc;
    return r;
  }
  r.error = FrameError::None;
  r.seq = static_cast<uint8_t>(u.at(0));
  r.type = static_cast<uint8_t>(u.at(1));
  // The answer is the byte after the type, then the data behind the header; the header bytes in
  // between are left out. A short frame of 8 unescaped bytes thus gives byte 3 and bytes 5 and 6,
  // leaving out the check and end bytes.
  r.answer.append(u.at(2));
  r.answer.append(u.mid(hdr, len - (hdr - 2) - hdr));
  return r;
}

Request decodeRequest(const QByteArray& afterStart) {
  Request r;
  QByteArray kept, u;
  if (!unstuffFrame(afterStart, kept, u)) return r;
  const int len = u.size();  // seq, type, body, check byte, end byte
  // Four bytes are a request with an empty body. Each early return leaves ok unset, so callers
  // must test it before using the other fields.
  if (len < 4) return r;
  if (crc8(u.left(len - 2)) != static_cast<uint8_t>(u.at(len - 2))) return r;
  r.ok = true;
  r.seq = static_cast<uint8_t>(u.at(0));
  r.type = static_cast<uint8_t>(u.at(1));
  r.body = u.mid(2, len - 4);
  return r;
}

// Complete frames are removed from the stream and the unfinished rest stays in it, so the caller
// appends new bytes to the same buffer. Bytes before a start pair are discarded.
QList<QByteArray> takeFrames(QByteArray& stream) {
  QList<QByteArray> frames;
  for (;;) {
    const int start = startPairIndex(stream);
    if (start < 0) {
      // Keep a last start byte: it may be the first half of a pair.
      if (!stream.isEmpty() && stream.back() == char(kStart))
        stream = stream.right(1);
      else
        stream.clear();
      return frames;
    }
    int from = start + 2;
    while (from < stream.size() && stream.at(from) == char(kStart)) ++from;  // extra start bytes
    const int end = stream.indexOf(char(kEnd), from);
    if (end < 0) {
      // Kept from the start pair on, so that the next call finds the same frame again once its end
      // has arrived.
      stream = stream.mid(start);
      return frames;
    }
    // The start bytes are gone but the end byte stays, which is the form decodeReply and
    // decodeRequest take.
    frames.append(stream.mid(from, end - from + 1));
    stream = stream.mid(end + 1);
  }
}

// Accepted needs the CV command byte as well, whereas busy is recognised by the second byte alone,
// whatever the command.
FirstAnswer classifyFirst(const QByteArray& answer) {
  if (answer.size() < 2) return FirstAnswer::TooShort;
  const uint8_t second = at(answer, 2);
  if (at(answer, 1) == kCmdCv && second == kAccepted) return FirstAnswer::Accepted;
  if (second == kBusy) return FirstAnswer::Busy;
  return FirstAnswer::Refused;
}

int refusedResult(const QByteArray& answer) {
  return answer.size() < 2 ? NoAnswer : RefusedBase - at(answer, 2);
}

// Bytes 4 and 5 hold the CV, so 01 2C means CV 300. Anything under 6 bytes returns false, which
// lets a bare acceptance or an error answer through to the normal reading.
bool isResultForOtherCv(const QByteArray& answer, int cv) {
  if (answer.size() < 6 || at(answer, 1) != kCmdCv) return false;
  return (at(answer, 4) << 8 | at(answer, 5)) != cv;
}

// The CV is not compared here; cvExchange sorts out results for other CVs beforehand. Six bytes or
// more carry the value in byte 6, four or five an error code in byte 4.
SecondAnswer interpretSecond(const QByteArray& answer) {
  if (answer.isEmpty() || at(answer, 1) != kCmdCv) return {WrongAnswer, false};
  if (answer.size() >= 6) return {at(answer, 6), true};
  if (answer.size() >= 4) return {SecondErrorBase - at(answer, 4), true};
  // A result answer too short to carry an error code: still a failure, still acknowledged.
  return {WrongAnswer, true};
}

QString modelLine(int code) {
  switch (code) {
    case 1: return QStringLiteral("MX1 2000 / HS");
    case 2: return QStringLiteral("MX1 2000 EC");
    case 3: return QStringLiteral("MX31ZL");
    case 4: return QStringLiteral("MXULF");
    case 10: return QStringLiteral("MX10");
    default: return QStringLiteral("MX1 (unbekannter Typ)");
  }
}

QString statusText(const QByteArray& a) {
  if (a.size() < 5) return {};
  QString text = modelLine(at(a, 4));
  // Lines whose fields lie beyond the end of a short answer are left out.
  if (a.size() >= 14) {
    // Minor version and last year byte are padded to two digits: 5 and 7 show as 5.07, 20 and 9 as
    // 2009.
    text += kCrLf + QStringLiteral("Software ") + QString::number(at(a, 9)) + QLatin1Char('.') +
            twoDigits(at(a, 10)) + QStringLiteral(" vom ") + QString::number(at(a, 11)) +
            QLatin1Char('.') + QString::number(at(a, 12)) + QLatin1Char('.') +
            QString::number(at(a, 13)) + twoDigits(at(a, 14));
  }
  if (a.size() >= 18) {
    text += kCrLf + QStringLiteral("Boot ROM ") + QString::number(at(a, 17)) + QLatin1Char('.') +
            twoDigits(at(a, 18));
  }
  if (a.size() >= 24 && at(a, 4) == 4) {
    // Unsigned, so a first byte of 0x80 or more still shows a positive number.
    const quint32 serial = (quint32(at(a, 21)) << 24) | (quint32(at(a, 22)) << 16) |
                           (quint32(at(a, 23)) << 8) | quint32(at(a, 24));
    text += QStringLiteral("\rSer. Nr. ") + QString::number(serial);
  }
  return text;
}

// Only the last byte counts, and several bits may be set: 0x82 gives the DCC and the Fahrspannung
// lines. The text starts with a line break because statusReport appends it to the status lines.
QString stationStatusText(const QByteArray& answer) {
  if (answer.isEmpty()) return {};
  const uint8_t s = static_cast<uint8_t>(answer.back());
  QStringList lines;
  if (s & 0x80) lines << QStringLiteral("DCC Datenformat aktiv");
  if (s & 0x40) lines << QStringLiteral("Motorola Datenformat aktiv");
  if (s & 0x01) lines << QStringLiteral("Sammelstop ein");
  if (s & 0x02) lines << QStringLiteral("Fahrspannung eingeschaltet");
  if (s & 0x04) lines << QStringLiteral("Überstrom (UES) aktiv");
  return kCrLf + lines.join(kCrLf);
}


// ---- Locomotives -------------------------------------------------------------------------------

int16_t flagSteps(int flags) {
  // Both 0x00 and 0x0C fall to 128 steps, so the all-zero flags of locoTemplate also mean 128.
  switch (flags & 0x0C) {
    case 0x04: return 14;
    case 0x08: return 28;
    default: return 128;
  }
}

// Only bit 0 (F0) of the functions is replaced; the others keep their state.
void takeFlags(LocoAnswer& a, int flags) {
  a.reverse = flags & kFlagReverse;
  a.manual = flags & kFlagManual;
  a.steps = flagSteps(flags);
  a.carried |= 1;
  a.functions = uint16_t((a.functions & ~1u) | ((flags & kFlagLight) ? 1u : 0u));
}

QByteArray locoStateRequest(int a) { return bytes({0x08, a / 256, a % 256}); }
// Behind the address come speed (byte 4), flags (5), F1 to F8 (6) and F9 to F12 (7), the positions
// the patch functions write to.
QByteArray locoTemplate(int a) { return bytes({0x03, a / 256, a % 256, 0, 0, 0, 0}); }

LocoAnswerKind classifyLocoAnswer(const QByteArray& m) {
  if (byteAt(m, 1) == 0x08 && m.size() >= 2 && byteAt(m, 2) == 0x04) return LocoAnswerKind::Busy;
  if (byteAt(m, 1) == 0x08 && m.size() >= 7 && byteAt(m, 2) == 0x00) return LocoAnswerKind::Decodable;
  return LocoAnswerKind::Other;
}

// F1 sits in the lowest bit of byte 7, hence the shift: 0x05 there sets bits 1 and 3. F9 to F12
// are marked as carried only when byte 8 arrived.
std::optional<LocoAnswer> decodeLocoAnswer(const QByteArray& m, int comFcts) {
  if (classifyLocoAnswer(m) != LocoAnswerKind::Decodable) return std::nullopt;
  LocoAnswer a;
  takeFlags(a, byteAt(m, 6));
  a.speed = byteAt(m, 5);
  a.functions |= uint16_t(byteAt(m, 7) << 1);
  a.carried |= 0x1FE;
  if (m.size() >= 8) {
    a.functions |= uint16_t((byteAt(m, 8) & 0x0F) << 9);
    a.carried |= 0x1E00;
  }
  // Answer bytes 3 onward already have the order of the drive command. With comFcts 8 the F9 to
  // F12 byte is left off, and patchFunction then refuses those functions.
  a.driveCommand = char(0x03) + m.mid(2, comFcts != 8 ? 6 : 5);
  return a;
}

uint8_t driveFlags(const QByteArray& drive) { return byteAt(drive, 5); }

void patchSpeed(QByteArray& drive, int speed) { putByte(drive, 4, speed); }

void patchFlag(QByteArray& drive, uint8_t bit, bool on) {
  const uint8_t v = byteAt(drive, 5);
  putByte(drive, 5, on ? (v | bit) : (v & ~bit));
}

// False means the command was left unchanged: the index is outside 0 to 12, or the command is too
// short for F9 to F12.
bool patchFunction(QByteArray& drive, int index, bool on) {
  int pos = 0, bit = 0;
  if (index == 0) {
    patchFlag(drive, kFlagLight, on);
    return true;
  }
  if (index >= 1 && index <= 8) pos = 6, bit = 1 << (index - 1);
  else if (index >= 9 && index <= 12 && drive.size() >= 7) pos = 7, bit = 1 << (index - 9);
  else return false;
  const uint8_t v = byteAt(drive, pos);
  putByte(drive, pos, on ? (v | bit) : (v & ~bit));
  return true;
}

// ---- Accessory decoders ------------------------------------------------------------------------

QByteArray accQuery(int address) { return bytes({kAccQuery, address / 256, address % 256}); }

// Serves both locoStateRequest and accQuery, whose bodies share the layout command, address high,
// address low. The predicate copies these three bytes, so it does not depend on the body's
// lifetime.
Question question(const QByteArray& body) {
  Question q;
  q.carrier = Carrier::ZimoBinary;
  q.request = body;
  q.whole = [code = byteAt(body, 1), high = byteAt(body, 2), low = byteAt(body, 3)](const QByteArray& answer) {
    if (answer.size() < 2 || byteAt(answer, 1) != code) return false;
    // A busy answer is complete after two bytes and is accepted without an address check.
    if (byteAt(answer, 2) == 0x04) return true;
    return byteAt(answer, 2) == 0x00 && answer.size() >= 4 && byteAt(answer, 3) == high && byteAt(answer, 4) == low;
  };
  return q;
}

QByteArray accCmdBuf(int address) { return bytes({kAccSwitch, address / 256, address % 256}); }

AccAnswer classifyAccAnswer(const QByteArray& reply) {
  if (reply.size() >= 2 && byteAt(reply, 1) == kAccQuery && byteAt(reply, 2) == 0x04) return AccAnswer::Busy;
  if (reply.size() >= 6 && byteAt(reply, 1) == kAccQuery && byteAt(reply, 2) == 0x00) return AccAnswer::Good;
  return AccAnswer::Other;
}

// The switch command takes its address from the reply, not from the question; accAnswerNames is
// the test that they agree.
std::optional<AccState> accState(const QByteArray& reply) {
  if (classifyAccAnswer(reply) != AccAnswer::Good) return std::nullopt;
  return AccState{byteAt(reply, 6), bytes({kAccSwitch, byteAt(reply, 3), byteAt(reply, 4)})};
}

bool accAnswerNames(const QByteArray& reply, int address) {
  return reply.size() >= 4 && byteAt(reply, 3) == address / 256 && byteAt(reply, 4) == address % 256;
}

// Works on a copy, so the same three-byte cmdBuf can serve every output in turn.
QByteArray accSwitch(const QByteArray& cmdBuf, int i, bool on) { return cmdBuf + char(accSwitchCode(i, on)); }

}  // namespace velkor::zimobin
