// The byte queues and their blocking reads.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "canlib/ByteQueue.h"

using namespace tarvox;
using namespace std::chrono_literals;

namespace {
using Bytes = std::vector<uint8_t>;

// Exercises the byte queues from both ends: pushes and pops, blocking reads and peeks with a
// timeout in milliseconds, the size limit and the reuse of storage. `produce` plays the receiving
// side: it pushes under the queue's lock and sets the matching event only after letting the lock
// go, so a reader woken by the event does not find it still held here. The reading calls are made
// without that lock. Tests that need a late or parallel producer run `produce` on a second thread
// and join it before the queue goes away.
void produce(Queues& q, const Bytes& b, bool message = true) {
  {
    std::lock_guard g(q.lock());
    if (message)
      q.pushMessage(b.data(), b.size());
    else
      q.pushReply(b.data(), b.size());
  }
  if (message)
    q.setMessageEvent();
  else
    q.setReplyEvent();
}
}  // namespace

TEST(ByteQueue, PopMoreThanHeldEmptiesAndResetsEvent) {
  Queues q;
  produce(q, {1, 2, 3});
  EXPECT_TRUE(q.messageEventSet());
  Bytes d;
  // Asking for more than is held is no error; the return value says how many bytes came.
  EXPECT_EQ(q.popMessage(d, 5), 3u);
  EXPECT_EQ(d, (Bytes{1, 2, 3}));
  EXPECT_EQ(q.messageQueue().unread(), 0u);
  EXPECT_EQ(q.messageQueue().storageSize(), 0u);
  EXPECT_FALSE(q.messageEventSet());
}

TEST(ByteQueue, PartialPopKeepsStorageUntilLastByte) {
  Queues q;
  produce(q, {1, 2, 3});
  Bytes d;
  EXPECT_EQ(q.popMessage(d, 2), 2u);
  EXPECT_EQ(q.messageQueue().unread(), 1u);
  EXPECT_EQ(q.messageQueue().storageSize(), 3u);
  EXPECT_EQ(q.messageQueue().readOffset(), 2u);
  // Popped bytes stay in storage and only the read offset moves: 3 stored less 2 read leaves 1
  // unread.
  EXPECT_EQ(q.messageQueue().storageSize() - q.messageQueue().readOffset(), q.messageQueue().unread());
  d.clear();
  EXPECT_EQ(q.popMessage(d, 1), 1u);
  EXPECT_EQ(d, (Bytes{3}));
  EXPECT_EQ(q.messageQueue().storageSize(), 0u);
}

TEST(ByteQueue, ReplyReadTimesOutEmpty) {
  Queues q;
  // Filled beforehand, so the check below shows that a failed read clears the buffer.
  Bytes d{9, 9};
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(q.readReplyBytes(d, 1, 250));
  EXPECT_TRUE(d.empty());
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 240ms);  // it did wait, not give up at once
}

TEST(ByteQueue, ReadWaitsForTheRestInOrder) {
  Queues q;
  produce(q, {1, 2, 3, 4, 5, 6, 7, 8});
  std::thread later([&] {
    std::this_thread::sleep_for(150ms);
    produce(q, {9, 10, 11, 12, 13});
  });
  Bytes d;
  // Eight bytes are there and five follow after 150 ms. The ten seconds are only an upper bound
  // for a slow machine.
  EXPECT_TRUE(q.readMessageBytes(d, 13, 10'000));
  later.join();
  EXPECT_EQ(d, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
}

TEST(ByteQueue, TimedOutReadLosesWhatItTook) {
  Queues q;
  produce(q, {1, 2, 3});
  Bytes d;
  // The three bytes are taken while waiting for the other two and are gone after the timeout, so a
  // caller cannot repeat the read to get them.
  EXPECT_FALSE(q.readMessageBytes(d, 5, 50));
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(q.messageQueue().unread(), 0u);
}

TEST(ByteQueue, PeekLeavesTheRecord) {
  Queues q;
  produce(q, {0x88, 0x0A, 1, 2, 3});
  Bytes d;
  EXPECT_TRUE(q.peekMessageWait(d, 2, 250));
  EXPECT_EQ(d, (Bytes{0x88, 0x0A}));
  EXPECT_EQ(q.messageQueue().unread(), 5u);
  EXPECT_TRUE(q.hasMessageBytes());
}

TEST(ByteQueue, PeekWaitsForEnoughBytes) {
  Queues q;
  produce(q, {0x88});
  std::thread later([&] {
    std::this_thread::sleep_for(50ms);
    produce(q, {0x0A});
  });
  Bytes d;
  EXPECT_TRUE(q.peekMessageWait(d, 2, 10'000));
  later.join();
  EXPECT_EQ(d, (Bytes{0x88, 0x0A}));
}

TEST(ByteQueue, BoundedRefusesWholeRecords) {
  // Two records make 8 of 10 bytes; a third would make 12, so none of it is stored and the refusal
  // is counted once.
  ByteQueue small(10);
  const Bytes rec{1, 2, 3, 4};
  EXPECT_TRUE(small.push(rec.data(), 4));
  EXPECT_TRUE(small.push(rec.data(), 4));
  EXPECT_FALSE(small.push(rec.data(), 4));  // would exceed: refused whole, queue stays in step
  EXPECT_EQ(small.unread(), 8u);
  EXPECT_EQ(small.refused(), 1u);
  Bytes d;
  small.pop(d, 8);
  EXPECT_TRUE(small.push(rec.data(), 4));
}

TEST(ByteQueue, StorageDoesNotGrowWhenReaderNeverEmptiesIt) {
  // A reader that always leaves one record behind must not make the storage grow without end.
  ByteQueue q(1 << 16);
  const Bytes rec(13, 0x55);
  q.push(rec.data(), rec.size());
  // Each round goes from 13 to 26 unread bytes and back. Some 260,000 bytes pass through without
  // the queue ever being empty, so the space already read must be reclaimed along the way.
  for (int i = 0; i < 20000; ++i) {
    q.push(rec.data(), rec.size());
    Bytes d;
    q.pop(d, rec.size());
  }
  EXPECT_EQ(q.unread(), 13u);
  EXPECT_LT(q.storageSize(), 16384u);
}

TEST(ByteQueue, ProducerAndConsumerThreads) {
  // One producer, one consumer, records of 5 bytes: every record arrives whole and in order.
  Queues q;
  constexpr int kRecords = 5000;
  std::thread producer([&] {
    for (int i = 0; i < kRecords; ++i) {
      // The record carries its number, low byte first, before three fixed bytes; 300 travels as 2C
      // 01. A read out of step would show up in the number or in the 0xA5.
      const Bytes rec{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0xA5, 0x5A, 0xFF};
      produce(q, rec);
    }
  });
  for (int i = 0; i < kRecords; ++i) {
    Bytes d;
    ASSERT_TRUE(q.readMessageBytes(d, 5, 2000)) << i;
    ASSERT_EQ(d[0] | (d[1] << 8), i & 0xFFFF);
    ASSERT_EQ(d[2], 0xA5);
  }
  producer.join();
}
