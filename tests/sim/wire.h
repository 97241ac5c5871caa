#pragma once
// The frames of the Zimo binary and XpressNet protocols as their public descriptions lay them
// out, for the simulated stations, their frame check and the station benchmark. Written apart
// from the program's station code on purpose: a fault in the program's framing (a CRC, the
// stuffing, a check byte) must meet a peer that frames correctly, not the same fault mirrored.
#include <QByteArray>
#include <QList>
#include <cstdint>
#include <optional>

namespace velkor::sim::zimowire {

// Zimo MX1 binary protocol:
//   01 01 | content, stuffed | 17
//   content: sequence number, type, message, check
// Inside the frame 01, 10 and 17 go as 10 followed by the byte XOR 20. The check is a CRC-8
// (x^8 + x^5 + x^4 + 1, bit-reflected: 8C; start FF) over the content before it; a frame whose
// type has bit 80 (the long header) carries a CRC-16 instead (bit-reflected 8408, start 0, high
// byte first).
constexpr uint8_t kStart = 0x01;
constexpr uint8_t kEscape = 0x10;
constexpr uint8_t kEnd = 0x17;
constexpr uint8_t kEscapeXor = 0x20;

// Type byte: a message, the acknowledgement of a result answer, the long-header bit.
constexpr uint8_t kTypeMessage = 0x10;
constexpr uint8_t kTypeAck = 0x50;
constexpr uint8_t kLongHeader = 0x80;

// Message codes and answer codes the simulators read.
constexpr uint8_t kCodeStationStatus = 0x02;  // 02 03 query, 02 00 stop, 02 02 release
constexpr uint8_t kCodeStatus = 0x0D;         // 0D 00
constexpr uint8_t kCodeMode = 0x11;           // 11 04 01 / 11 04 00
constexpr uint8_t kCodeCv = 0x13;
constexpr uint8_t kAccepted = 0x00;
constexpr uint8_t kBusy = 0x04;

uint8_t crc8(const QByteArray& bytes);
uint16_t crc16(const QByteArray& bytes);

QByteArray stuff(const QByteArray& bytes);
// Nothing when an escape ends the bytes or stands before a byte that needs none.
std::optional<QByteArray> unstuff(const QByteArray& stuffed);

// The whole frame around `contentWithCheck` as given (a check byte made wrong on purpose too).
QByteArray frameAsIs(const QByteArray& contentWithCheck);
// The whole frame with the CRC-8 after the content, and with the long header's CRC-16.
QByteArray frame(const QByteArray& content);
QByteArray longFrame(const QByteArray& content);
// A message frame: sequence number, type, message.
QByteArray message(uint8_t seq, uint8_t type, const QByteArray& body);

// Cuts every whole frame from the front of a stream and returns the stuffed bytes between its
// start pair and its end byte. Bytes before a start pair are dropped, and so is a frame that a
// start byte cuts short (01 never stands inside a frame); an unfinished frame stays.
QList<QByteArray> takeFrames(QByteArray& stream);
// The content of a short frame (its stuffed bytes) without the check byte; nothing when the
// stuffing is broken, the CRC-8 does not match, or no sequence number and type precede it.
std::optional<QByteArray> checkedContent(const QByteArray& stuffed);

}  // namespace velkor::sim::zimowire

namespace velkor::sim::xnetwire {

// XpressNet: header (high half-byte the kind, low half-byte the count of data bytes), the data
// bytes, and the XOR of header and data bytes as the check byte. Between the computer and an
// LI-USB every frame has FF FE in front.
uint8_t xorOf(const QByteArray& bytes);
QByteArray withXor(QByteArray bytes);
bool xorOk(const QByteArray& frame);  // the last byte is the XOR of those before it
int frameLength(uint8_t header);      // check byte included
inline const QByteArray kUsbPrefix = QByteArrayLiteral("\xFF\xFE");
inline QByteArray usb(const QByteArray& frame) { return kUsbPrefix + frame; }

}  // namespace velkor::sim::xnetwire
