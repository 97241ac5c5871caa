#pragma once
// The link layer: opens the one device CAN_Init chose, runs its receive thread, owns the
// transmit path (every outgoing byte goes through SendBytes/WriteBytes under txMutex) and the
// keep-alive timer of the UDP link.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "canlib/ByteQueue.h"
#include "canlib/Parsers.h"
#include "canlib/Transport.h"

namespace tarvox {

class KeepAliveTimer;

enum class LinkState { Closed = 0, Opening = 1, Open = 2, Running = 3, Closing = 4 };

// CloseLink's bound for stopping the receive thread and draining what was written.
constexpr int kCloseLinkMs = 3000;
// The bit-rate re-send to a restarted adapter: up to 10 writes of 100 ms each, a short gap
// between them.
constexpr int kResendTries = 10;
constexpr int kResendWriteMs = 100;
constexpr int kResendGapMs = 2;
// While the host polls for input (within this time), the receive thread of a transport the host
// can read itself stands back: its wake-ups would only cut in on the host.
constexpr int kStandBackMs = 5;
constexpr int kReceiveNowMax = 64;  // datagrams one ReceiveNow takes at most

class QueueSink;

// One open device with what its receive thread shares. The thread keeps its own reference, so
// a thread that did not end within CloseLink's bound can never free or touch a later link's
// device: the device closes when the last reference goes.
struct LinkSession {
  std::unique_ptr<Transport> transport;
  FirstFrameWord firstWord;
  std::unique_ptr<QueueSink> sink;
  std::unique_ptr<Parser> parser;
  // Taking input and parsing it, by the receive thread or (on transports that read without
  // waiting) by a polling host, one at a time and in the order it came.
  std::mutex receiving;
  std::vector<uint8_t> hostBuffer;  // the host's reads (under receiving)
  std::atomic<bool> stop{false};
  std::mutex doneLock;
  std::condition_variable doneChanged;
  bool done = false;  // the receive thread has ended (under doneLock)
  ~LinkSession();
};

class Link {
 public:
  Link();
  ~Link();  // stops the threads of a link still open (without sending anything)

  // Opens and configures the device, starts the receive thread: LinkState::Open. False when
  // the device cannot be opened (LinkState::Opening).
  bool OpenLink(const OpenParams& params);
  void SetLinkRunning();
  void StopLink();   // stops the keep-alive; LinkState::Closing
  // Ends the receive thread (waiting at most kCloseLinkMs in all, draining included), then
  // frees the device: LinkState::Closed. False when the thread did not end in time.
  bool CloseLink();
  LinkState GetLinkState() const { return state_.load(); }
  bool CheckLinkRunning() const { return state_.load() == LinkState::Running; }

  // One write under txMutex; pauses the keep-alive timer around it and restarts it on UDP.
  bool SendBytes(const uint8_t* bytes, size_t n, int timeoutMs);
  bool SendBytes(const std::vector<uint8_t>& b, int timeoutMs) { return SendBytes(b.data(), b.size(), timeoutMs); }

  void SetKeepAliveFrame(std::vector<uint8_t> frame, int timeoutMs);
  bool IsKeepAliveRunning();

  uint16_t firstFrameWord() const { return session_ ? session_->firstWord.get() : 0; }
  Queues& queues() { return queues_; }

  // Blocking reads of the exports: fail at once unless the link runs.
  bool ReadReplyBytes(std::vector<uint8_t>& d, size_t n, int ms);
  bool ReadMessageBytes(std::vector<uint8_t>& d, size_t n, int ms);
  bool PeekMessageWait(std::vector<uint8_t>& d, size_t n, int ms);
  bool HasMessageBytes() const { return queues_.hasMessageBytes(); }
  // For a host that polls: takes what the device has without waiting, if the transport can and
  // the receive thread is not at it just now. True when it queued message bytes.
  bool ReceiveNow();
  void FlushReplies() { queues_.clearReplies(); }

  // Seams for tests: another transport factory (null: the real devices) and a shorter
  // keep-alive interval.
  void setTransportFactory(TransportFactory factory);
  void setKeepAliveInterval(std::chrono::milliseconds interval);
  uint64_t droppedFrames() const { return dropped_.load(); }

 private:
  // The write itself; the caller holds txMutex.
  bool WriteBytes(Transport& t, const uint8_t* bytes, size_t n, int timeoutMs);
  void receiveLoop(LinkSession& s);
  // Parses what came into the queues (the caller holds s.receiving); restarts the adapter
  // announced and whether message bytes were queued.
  struct Batch {
    size_t restarts = 0;
    bool messages = false;
  };
  Batch takeBatch(LinkSession& s, const std::vector<uint8_t>& bytes);
  void keepAliveShot(LinkSession& s);
  bool hostPolling() const;
  bool resendBitrate(LinkSession& s);
  std::unique_ptr<Transport> makeTransport(const OpenParams& p);

  std::atomic<LinkState> state_{LinkState::Closed};
  std::shared_ptr<LinkSession> session_;  // host's thread only
  bool udp_ = false;
  bool mx10_ = false;
  Queues queues_;
  std::mutex txMutex_;
  std::vector<uint8_t> keepAliveFrame_;  // under txMutex
  int keepAliveTimeoutMs_ = 250;
  std::unique_ptr<KeepAliveTimer> keepAlive_;
  std::thread receiver_;
  std::atomic<uint64_t> dropped_{0};
  std::atomic<int64_t> hostPolledAt_{0};  // steady clock, ns; 0: not since the open
  TransportFactory factory_;
  std::chrono::milliseconds keepAliveInterval_{50000};
};

Link& link();  // the process-wide link

}  // namespace tarvox
