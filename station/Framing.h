#pragma once
// Message framing shared by the station families: Zimo binary frames with CRC-8, the P50X and
// XpressNet senders, and the word/byte helpers of the CAN messages. The byte building and the
// frame reading are pure functions; the senders put them on Comm1.
#include <QByteArray>
#include <cstdint>

namespace velkor {

// CRC-8, initial value 0xFF, reflected polynomial 0x8C (x^8+x^5+x^4+1), no final XOR.
// The frame codec is the Zimo binary protocol code's (station/zimobin_proto.h); these names are
// the ones the other windows call.
uint8_t calcCRC8(const QByteArray& data);

// Zimo binary frame: 0x01 0x01, stuffed (seq, type 0x50|0x10, body, CRC-8), 0x17.
QByteArray zbinFrame(uint8_t seq, bool flag, const QByteArray& body);
// 0x01, 0x10 and 0x17 become 0x10 followed by the byte XOR 0x20.
QByteArray zbinStuff(const QByteArray& content);
QByteArray zbinUnstuff(const QByteArray& stuffed);

// A reply frame as read after its start pair (`kept` ends with the 0x17 end marker).
struct ZbinReply {
  bool valid = false;   // start and end found, long enough, check byte right
  bool hasSeq = false;  // the frame was unstuffed, so its sequence number counts
  uint8_t seq = 0;
  QByteArray data;      // reply code followed by the reply data
};
ZbinReply zbinParse(const QByteArray& kept);

// Frames and sends one message (flag: type 0x50 instead of 0x10); advances comSeq 255 -> 0.
// Nothing is sent, and comSeq stays, when the port is closed.
void zbinSend(const QByteArray& body, bool flag);
// Receives one reply frame: reply code and data, or empty when no valid frame arrived (a frame
// with a wrong check byte included). `seq` and `kind` are the caller's and not matched; sets
// comMX1Seq. The rest of a frame gets one time-out in all; a cancel ends the wait.
QByteArray zbinReceive(int16_t seq, int16_t kind);
// Sends a message and repeats it while the station reports busy (at most five frames, then a beep).
void zbinSendMsg(const QByteArray& body);

// XpressNet: the bytes an interface of type `comType` needs around a message (LI-USB: 0xFF 0xFE).
QByteArray lnzFrame(int comType, const QByteArray& message);
// Sends one XpressNet message (check byte included by the caller); for LI100 and LI100 V3 after
// the RTS pulse and the wait for the interface's CTS ready report.
void lnzSend(const QByteArray& message);

// P50X binary command: "x", then each byte, each after a 10 ms pause.
void ibxSend(const QByteArray& command);

// Bits 0..15 / 16..31 as signed 16-bit; bits 0..7 / 8..15 as a byte.
int16_t LoWord(int32_t v);
int16_t HiWord(int32_t v);
uint8_t LoByte(int32_t v);
uint8_t HiByte(int32_t v);

}  // namespace velkor

namespace velkor {
// A hexadecimal field of a text reply: characters pos..pos+len-1 (1-based) read from the left up
// to the first character that is not a hex digit; a field that starts with such a character (or
// lies beyond the text) reads as 0.
int hexField(const QByteArray& text, int pos, int len);
// Upper-case hex with at least `digits` digits.
QByteArray hexText(int value, int digits = 2);
}  // namespace velkor
