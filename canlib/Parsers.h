#pragma once
// Byte parsers of the receive thread: they turn what the device sends into whole records for
// the ReplyQueue and the MessageQueue. No I/O; the receive thread feeds them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tarvox {

// Where completed records go. The receive thread implements it over the queues.
class ParserSink {
 public:
  virtual ~ParserSink() = default;
  virtual void pushReply(const uint8_t* bytes, size_t n) = 0;
  virtual void pushMessage(const uint8_t* bytes, size_t n) = 0;
  // The adapter sent four full stops: it started afresh and wants its bit rate again.
  virtual void resendBitrate() {}
};

class Parser {
 public:
  virtual ~Parser() = default;
  // Feeds one read's bytes. Stream parsers keep their state across calls (a frame may span
  // reads); the UDP parser takes each call as one whole datagram.
  virtual void feed(const uint8_t* bytes, size_t n) = 0;
  // Frames thrown away so far (bad escape, CRC, trailer, length, partial record).
  uint64_t dropped() const { return dropped_; }

 protected:
  uint64_t dropped_ = 0;
};

// AdapterFrames ("0x20+LEN", two identifier bytes, data; escaped), the one-byte replies ")" "*"
// "/", the status record ",", the "+" and "-" replies, and the four full stops of a restart.
class AdapterParser final : public Parser {
 public:
  explicit AdapterParser(ParserSink& sink) : sink_(sink) {}
  void feed(const uint8_t* bytes, size_t n) override;
  int state() const { return state_; }

 private:
  void byte(uint8_t b);
  ParserSink& sink_;
  int state_ = 0;
  uint8_t buf_[16] = {};
  size_t count_ = 0;
  size_t remaining_ = 0;
};

// Takes the 16-bit word CAN_Close sends in the MX10 Ethernet close record: the fifth and sixth
// byte of the first records accepted while the word is 0.
class FirstFrameWord {
 public:
  void record(const uint8_t* rec, size_t n);
  uint16_t get() const { return word_.load(); }
  void reset() {
    word_.store(0);
    pending_ = false;
  }

 private:
  std::atomic<uint16_t> word_{0};
  bool pending_ = false;
};

// ZFrames from the MX10's USB port: "Z", type "1"/"2", LEN, identifier (2/4 bytes), data,
// CRC-16 (high, low), type, "Z". Only a frame with LEN <= 9, the right CRC and the right
// trailer becomes a MessageRecord (LEN, +0x80 when extended; identifier; data); a longer frame
// is passed over whole, by its length.
class ZFrameParser final : public Parser {
 public:
  ZFrameParser(ParserSink& sink, FirstFrameWord& word) : sink_(sink), word_(word) {}
  void feed(const uint8_t* bytes, size_t n) override;
  int state() const { return state_; }

 private:
  void byte(uint8_t b);
  void drop(uint8_t b);
  ParserSink& sink_;
  FirstFrameWord& word_;
  int state_ = 0;
  bool extended_ = false;
  bool oversize_ = false;  // LEN above what a CAN frame carries: counted, not stored
  uint8_t buf_[16] = {};
  size_t count_ = 0;
  size_t remaining_ = 0;
  uint16_t crc_ = 0;
};

// UdpRecords from the MX10 over Ethernet: length (2 bytes, LSB first), 2 reserved bytes,
// 4 identifier bytes, data. Each datagram is parsed afresh; a record cut off at its end and a
// record longer than 9 data bytes are dropped.
class UdpRecordParser final : public Parser {
 public:
  UdpRecordParser(ParserSink& sink, FirstFrameWord& word) : sink_(sink), word_(word) {}
  void feed(const uint8_t* bytes, size_t n) override;

 private:
  ParserSink& sink_;
  FirstFrameWord& word_;
};

}  // namespace tarvox
