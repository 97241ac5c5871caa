#pragma once
// The senders of the serial station families on Comm1: Zimo binary frames (built and read by
// station/zimobin_proto.h), XpressNet and P50X messages; and the word/byte helpers of the CAN
// messages and the hex fields of the text stations.
#include <QByteArray>
#include <cstdint>

#include "station/bytes.h"  // hexField, hexText

namespace velkor {

// A reply frame as read after its start pair (`kept` ends with the 0x17 end marker).
struct ZbinReply {
  bool valid = false;   // start and end found, long enough, check byte right
  bool hasSeq = false;  // the frame was unstuffed, so its sequence number counts
  uint8_t seq = 0;
  QByteArray data;      // reply code followed by the reply data
};
ZbinReply zbinParse(const QByteArray& kept);

// Frames and sends one message (flag: type 0x50 instead of 0x10); advances comSeq 255 -> 0.
// Nothing is sent, and comSeq stays, when the port is closed. True when the whole frame left.
bool zbinSend(const QByteArray& body, bool flag);
// Receives one reply frame: reply code and data, or empty when no valid frame arrived (a frame
// with a wrong check byte included). `seq` and `kind` are the caller's and not matched; sets
// comMX1Seq. The rest of a frame gets one time-out in all; a cancel ends the wait.
QByteArray zbinReceive(int16_t seq, int16_t kind);
// Sends a message and repeats it while the station reports busy (at most five frames, then a beep).
// True when one of its frames left whole.
bool zbinSendMsg(const QByteArray& body);

// Sends one XpressNet message (check byte included by the caller); for LI100 and LI100 V3 after
// the RTS pulse and the wait for the interface's CTS ready report. With `dropFirst`, what came
// before the message leaves (during that pause, say) is dropped just before it: the answer may
// follow the message at once. True when it left whole.
bool lnzSend(const QByteArray& message, bool dropFirst = false);

// P50X binary command: "x", then each byte, each after a 10 ms pause. True when all of them left.
bool ibxSend(const QByteArray& command);

// Bits 0..15 / 16..31 as signed 16-bit; bits 0..7 / 8..15 as a byte.
int16_t LoWord(int32_t v);
int16_t HiWord(int32_t v);
uint8_t LoByte(int32_t v);
uint8_t HiByte(int32_t v);

}  // namespace velkor
