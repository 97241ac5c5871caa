#pragma once
// The link layer: opens the one device CAN_Init chose, runs its receive thread, owns the
// transmit path (every outgoing byte goes through SendBytes/WriteBytes under txMutex) and the
// keep-alive timer of the UDP link.
#include <atomic>
#include <chrono>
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

class Link {
 public:
  Link();
  ~Link();  // stops the threads of a link still open (without sending anything)

  // Opens and configures the device, starts the receive thread: LinkState::Open. False when
  // the device cannot be opened (LinkState::Opening).
  bool OpenLink(const OpenParams& params);
  void SetLinkRunning();
  void StopLink();   // stops the keep-alive; LinkState::Closing
  bool CloseLink();  // ends the receive thread, then frees the device: LinkState::Closed
  LinkState GetLinkState() const { return state_.load(); }
  bool CheckLinkRunning() const { return state_.load() == LinkState::Running; }

  // One write under txMutex; pauses the keep-alive timer around it and restarts it on UDP.
  bool SendBytes(const uint8_t* bytes, size_t n, int timeoutMs);
  bool SendBytes(const std::vector<uint8_t>& b, int timeoutMs) { return SendBytes(b.data(), b.size(), timeoutMs); }

  void SetKeepAliveFrame(std::vector<uint8_t> frame, int timeoutMs);
  bool IsKeepAliveRunning();

  uint16_t firstFrameWord() const { return firstWord_.get(); }
  Queues& queues() { return queues_; }

  // Blocking reads of the exports: fail at once unless the link runs.
  bool ReadReplyBytes(std::vector<uint8_t>& d, size_t n, int ms);
  bool ReadMessageBytes(std::vector<uint8_t>& d, size_t n, int ms);
  bool PeekMessageWait(std::vector<uint8_t>& d, size_t n, int ms);
  bool HasMessageBytes() const { return queues_.hasMessageBytes(); }
  void FlushReplies() { queues_.clearReplies(); }

  // Seams for tests: another transport factory (null: the real devices) and a shorter
  // keep-alive interval.
  void setTransportFactory(TransportFactory factory);
  void setKeepAliveInterval(std::chrono::milliseconds interval);
  uint64_t droppedFrames() const { return dropped_.load(); }

 private:
  class Sink;
  bool WriteBytes(const uint8_t* bytes, size_t n, int timeoutMs);  // caller holds txMutex
  void receiveLoop(Parser& parser, Sink& sink);
  void keepAliveShot();
  void resendBitrate();
  std::unique_ptr<Transport> makeTransport(const OpenParams& p);

  std::atomic<LinkState> state_{LinkState::Closed};
  std::unique_ptr<Transport> transport_;
  bool udp_ = false;
  bool mx10_ = false;
  Queues queues_;
  FirstFrameWord firstWord_;
  std::mutex txMutex_;
  std::vector<uint8_t> keepAliveFrame_;  // under txMutex
  int keepAliveTimeoutMs_ = 250;
  std::unique_ptr<KeepAliveTimer> keepAlive_;
  std::thread receiver_;
  std::atomic<uint64_t> dropped_{0};
  TransportFactory factory_;
  std::chrono::milliseconds keepAliveInterval_{50000};
};

Link& link();  // the process-wide link

}  // namespace tarvox
