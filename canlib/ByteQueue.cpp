#include "canlib/ByteQueue.h"

#include <chrono>

namespace tarvox {

bool ByteQueue::push(const uint8_t* bytes, size_t n) {
  const size_t unread = unread_.load(std::memory_order_relaxed);
  if (unread + n > capacity_) {
    ++refused_;
    return false;
  }
  // A reader that keeps up only partly never empties the storage; drop what it has read.
  if (readOffset_ > 4096 && readOffset_ > unread) {
    storage_.erase(storage_.begin(), storage_.begin() + static_cast<std::ptrdiff_t>(readOffset_));
    readOffset_ = 0;
  }
  storage_.insert(storage_.end(), bytes, bytes + n);
  unread_.store(unread + n, std::memory_order_release);
  return true;
}

size_t ByteQueue::pop(std::vector<uint8_t>& dest, size_t n) {
  const size_t unread = unread_.load(std::memory_order_relaxed);
  if (n > unread) n = unread;
  dest.insert(dest.end(), storage_.begin() + static_cast<std::ptrdiff_t>(readOffset_),
              storage_.begin() + static_cast<std::ptrdiff_t>(readOffset_ + n));
  readOffset_ += n;
  if (unread - n == 0) {
    storage_.clear();
    readOffset_ = 0;
  }
  unread_.store(unread - n, std::memory_order_release);
  return n;
}

size_t ByteQueue::peek(std::vector<uint8_t>& dest, size_t n) const {
  const size_t unread = unread_.load(std::memory_order_relaxed);
  if (n > unread) n = unread;
  dest.insert(dest.end(), storage_.begin() + static_cast<std::ptrdiff_t>(readOffset_),
              storage_.begin() + static_cast<std::ptrdiff_t>(readOffset_ + n));
  return n;
}

void ByteQueue::clear() {
  storage_.clear();
  readOffset_ = 0;
  unread_.store(0, std::memory_order_release);
}

void Queues::clearLocked() {
  reply_.clear();
  message_.clear();
  replyEvent_ = false;
  messageEvent_ = false;
}

void Queues::setReplyEvent() {
  {
    std::lock_guard g(lock_);
    replyEvent_ = true;
  }
  changed_.notify_all();
}

void Queues::setMessageEvent() {
  {
    std::lock_guard g(lock_);
    messageEvent_ = true;
  }
  changed_.notify_all();
}

void Queues::clear() {
  std::lock_guard g(lock_);
  clearLocked();
}

void Queues::clearReplies() {
  std::lock_guard g(lock_);
  reply_.clear();
  replyEvent_ = false;
}

size_t Queues::popMessage(std::vector<uint8_t>& dest, size_t n) {
  std::lock_guard g(lock_);
  size_t got = message_.pop(dest, n);
  if (message_.unread() == 0) messageEvent_ = false;
  return got;
}

bool Queues::messageEventSet() {
  std::lock_guard g(lock_);
  return messageEvent_;
}

bool Queues::readBytes(ByteQueue& q, bool& event, std::vector<uint8_t>& dest, size_t n, int timeoutMs) {
  std::vector<uint8_t> scratch;
  std::unique_lock lk(lock_);
  for (;;) {
    q.pop(scratch, n - scratch.size());
    if (q.unread() == 0) event = false;
    if (scratch.size() == n) break;
    // Each arrival of bytes gives the wait its full time-out again.
    if (!changed_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return event; })) {
      dest.clear();
      return false;
    }
    event = false;
  }
  dest.swap(scratch);
  return true;
}

bool Queues::readReplyBytes(std::vector<uint8_t>& dest, size_t n, int timeoutMs) {
  return readBytes(reply_, replyEvent_, dest, n, timeoutMs);
}

bool Queues::readMessageBytes(std::vector<uint8_t>& dest, size_t n, int timeoutMs) {
  return readBytes(message_, messageEvent_, dest, n, timeoutMs);
}

bool Queues::peekMessageWait(std::vector<uint8_t>& dest, size_t n, int timeoutMs) {
  std::unique_lock lk(lock_);
  while (message_.unread() < n) {
    if (!changed_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return messageEvent_; })) {
      dest.clear();
      return false;
    }
    messageEvent_ = false;
  }
  dest.clear();
  message_.peek(dest, n);
  return true;
}

}  // namespace tarvox
