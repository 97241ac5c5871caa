#pragma once
// The ReplyQueue and the MessageQueue between the receive thread (producer) and the host's
// thread (consumer), with the blocking reads the exports use.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tarvox {

// A byte string read from the front. Taking bytes only moves the read offset; the storage is
// emptied when the last unread byte is taken. Bounded: a record that does not fit is refused
// whole, so a host that stops reading cannot make the queue grow without end.
class ByteQueue {
 public:
  static constexpr size_t kDefaultCapacity = 64 * 1024;
  explicit ByteQueue(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  // All of these need the queue lock except unread(), which is an atomic word.
  bool push(const uint8_t* bytes, size_t n);               // false: refused (full)
  size_t pop(std::vector<uint8_t>& dest, size_t n);        // appends, returns the count
  size_t peek(std::vector<uint8_t>& dest, size_t n) const; // appends without taking
  void clear();
  size_t unread() const { return unread_.load(std::memory_order_acquire); }
  size_t storageSize() const { return storage_.size(); }
  size_t readOffset() const { return readOffset_; }
  uint64_t refused() const { return refused_; }

 private:
  std::vector<uint8_t> storage_;
  size_t readOffset_ = 0;
  std::atomic<size_t> unread_{0};
  size_t capacity_;
  uint64_t refused_ = 0;
};

// Both queues under one lock, with an auto-reset "event" for each (a flag and a condition).
class Queues {
 public:
  std::mutex& lock() { return lock_; }

  // Producer side, with the lock held.
  bool pushReply(const uint8_t* b, size_t n) { return reply_.push(b, n); }
  bool pushMessage(const uint8_t* b, size_t n) { return message_.push(b, n); }
  void clearLocked();
  // After unlocking: wake a reader.
  void setReplyEvent();
  void setMessageEvent();

  void clear();                // takes the lock
  void clearReplies();         // takes the lock; drops stale reply bytes
  bool hasMessageBytes() const { return message_.unread() != 0; }  // never waits for a batch

  // Take (or look at) exactly n bytes, waiting at most timeoutMs for each arrival of bytes.
  // On failure dest is empty and bytes already taken are lost.
  bool readReplyBytes(std::vector<uint8_t>& dest, size_t n, int timeoutMs);
  bool readMessageBytes(std::vector<uint8_t>& dest, size_t n, int timeoutMs);
  bool peekMessageWait(std::vector<uint8_t>& dest, size_t n, int timeoutMs);

  // Tests.
  ByteQueue& replyQueue() { return reply_; }
  ByteQueue& messageQueue() { return message_; }
  size_t popMessage(std::vector<uint8_t>& dest, size_t n);  // takes the lock, resets the event
  bool messageEventSet();

 private:
  bool readBytes(ByteQueue& q, bool& event, std::vector<uint8_t>& dest, size_t n, int timeoutMs);
  std::mutex lock_;
  std::condition_variable changed_;
  ByteQueue reply_;
  ByteQueue message_;
  bool replyEvent_ = false;
  bool messageEvent_ = false;
};

}  // namespace tarvox
