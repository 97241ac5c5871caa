#include "canlib/Parsers.h"

#include "canlib/Protocol.h"

namespace tarvox {

namespace {
bool isEscapedRange(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
}  // namespace

// ---- adapter ----

void AdapterParser::feed(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) byte(bytes[i]);
}

void AdapterParser::byte(uint8_t b) {
  switch (state_) {
    case 0:  // idle
      if (b >= 0x20 && b <= 0x28) {
        buf_[0] = b;
        count_ = 1;
        remaining_ = (b & 0x0F) + 2;
        state_ = 1;
      } else if (b == ')' || b == '*' || b == '/') {
        sink_.pushReply(&b, 1);
      } else if (b == ',') {
        sink_.pushMessage(&b, 1);
      } else if (b == '+' || b == '-') {
        buf_[0] = b;
        count_ = 1;
        remaining_ = b == '+' ? 9 : 4;
        state_ = 2;
      } else if (b == '.') {
        state_ = 5;
      }
      break;
    case 1:  // in a message frame
    case 3:  // after "." in a frame
      if (state_ == 1 && b == '.') {
        state_ = 3;
        break;
      }
      if (state_ == 3 && b == '.') {  // second full stop: maybe a restart
        state_ = 6;
        ++dropped_;
        break;
      }
      if (isEscapedRange(b)) {  // breaks the escape rule
        state_ = 0;
        ++dropped_;
        break;
      }
      buf_[count_++] = state_ == 3 ? static_cast<uint8_t>(b | 0x20) : b;
      state_ = 1;
      if (--remaining_ == 0) {
        sink_.pushMessage(buf_, count_);
        state_ = 0;
      }
      break;
    case 2:  // "+" or "-" reply, not escaped
      buf_[count_++] = b;
      if (--remaining_ == 0) {
        sink_.pushReply(buf_, count_);
        state_ = 0;
      }
      break;
    case 5:
    case 6:
    case 7:
      if (b != '.') {
        state_ = 0;
      } else if (state_ == 7) {
        sink_.resendBitrate();
        state_ = 0;
      } else {
        ++state_;
      }
      break;
    default:
      state_ = 0;
  }
}

// ---- first frame word ----

void FirstFrameWord::record(const uint8_t* rec, size_t n) {
  if (n >= 5 && word_.load() == 0) {
    word_.store(rec[4]);
    pending_ = true;
  }
  if (n >= 6 && pending_) {
    word_.store(static_cast<uint16_t>(word_.load() + rec[5] * 256));
    pending_ = false;
  }
}

// ---- ZFrames ----

void ZFrameParser::feed(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) byte(bytes[i]);
}

void ZFrameParser::drop(uint8_t b) {
  ++dropped_;
  state_ = b == 'Z' ? 6 : 0;  // a "Z" may start the next frame
}

void ZFrameParser::byte(uint8_t b) {
  switch (state_) {
    case 0:
      if (b == 'Z') state_ = 6;
      break;
    case 6:
      if (b == '1' || b == '2') {
        extended_ = b == '2';
        state_ = 7;
      } else if (b != 'Z') {
        state_ = 0;
      }
      break;
    case 7:  // LEN
      // A frame longer than a CAN frame is still taken in full, by its length, so that nothing
      // inside its data is taken for a frame of its own; it is dropped at its end.
      oversize_ = b > kMx10MaxLen;
      buf_[0] = b;
      count_ = 1;
      remaining_ = b + (extended_ ? 4u : 2u);
      state_ = 1;
      break;
    case 1:  // identifier and data
      if (!oversize_) buf_[count_++] = b;
      if (--remaining_ == 0) state_ = 8;
      break;
    case 8:
      crc_ = static_cast<uint16_t>(b << 8);
      state_ = 9;
      break;
    case 9:
      crc_ |= b;
      state_ = 10;
      break;
    case 10:  // closing type byte
      if (b != (extended_ ? '2' : '1')) {
        drop(b);
        break;
      }
      state_ = 11;
      break;
    case 11:  // closing "Z"
      if (b != 'Z' || oversize_ || Crc16(buf_, count_) != crc_) {
        ++dropped_;
        state_ = 0;
        break;
      }
      if (extended_) buf_[0] = static_cast<uint8_t>(buf_[0] + 0x80);
      word_.record(buf_, count_);
      sink_.pushMessage(buf_, count_);
      state_ = 0;
      break;
    default:
      state_ = 0;
  }
}

// ---- UDP records ----

void UdpRecordParser::feed(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    if (n - i < 8) {  // not even a whole record head: cut off
      ++dropped_;
      return;
    }
    const size_t len = p[i] | (static_cast<size_t>(p[i + 1]) << 8);
    const size_t total = 8 + len;
    if (n - i < total) {  // record cut off at the datagram's end
      ++dropped_;
      return;
    }
    if (len > static_cast<size_t>(kMx10MaxLen)) {
      ++dropped_;
    } else {
      uint8_t rec[1 + 4 + kMx10MaxLen];
      rec[0] = static_cast<uint8_t>(0x80 + len);
      for (size_t k = 0; k < 4 + len; ++k) rec[1 + k] = p[i + 4 + k];
      word_.record(rec, 5 + len);
      sink_.pushMessage(rec, 5 + len);
    }
    i += total;
  }
}

}  // namespace tarvox
