#include "canlib/Link.h"

#include "canlib/ComPorts.h"
#include "canlib/Driver.h"
#include "canlib/KeepAlive.h"
#include "canlib/Protocol.h"

namespace tarvox {

Link& link() {
  static Link instance;
  return instance;
}

// Puts the parsers' records into the queues (the caller holds the queue lock) and counts what
// one batch queued. A restart is only noted: the bit rate goes out after the batch, with no
// lock held.
class QueueSink final : public ParserSink {
 public:
  explicit QueueSink(Queues& q) : queues_(q) {}
  void pushReply(const uint8_t* b, size_t n) override {
    if (queues_.pushReply(b, n)) replies += n;
  }
  void pushMessage(const uint8_t* b, size_t n) override {
    if (queues_.pushMessage(b, n)) messages += n;
  }
  void resendBitrate() override { ++restarts; }
  size_t replies = 0;
  size_t messages = 0;
  size_t restarts = 0;

 private:
  Queues& queues_;
};

LinkSession::~LinkSession() {
  if (transport) transport->close();
}

Link::Link() = default;

Link::~Link() {
  if (receiver_.joinable() || session_) CloseLink();
}

void Link::setTransportFactory(TransportFactory factory) { factory_ = std::move(factory); }

void Link::setKeepAliveInterval(std::chrono::milliseconds interval) { keepAliveInterval_ = interval; }

std::unique_ptr<Transport> Link::makeTransport(const OpenParams& p) {
  if (factory_) return factory_(p);
  if (p.device == "USB") return openFtdiTransport(p);
  if (p.device == "eth0") return openUdpTransport(p);
  const int n = comNumberOf(p.device);
  if (n <= 0) return nullptr;
  return openSerialTransport(comPortDevicePath(n, kvtIniPath()), p);
}

bool Link::OpenLink(const OpenParams& p) {
  if (receiver_.joinable() || session_) CloseLink();
  state_ = LinkState::Opening;
  hostPolledAt_.store(0);
  queues_.clear();
  mx10_ = p.mx10;
  udp_ = false;
  {
    std::lock_guard g(txMutex_);
    keepAliveFrame_.clear();
  }
  try {
    auto s = std::make_shared<LinkSession>();
    s->transport = makeTransport(p);
    if (!s->transport) return false;
    udp_ = s->transport->isUdp();
    s->sink = std::make_unique<QueueSink>(queues_);
    if (!mx10_)
      s->parser = std::make_unique<AdapterParser>(*s->sink);
    else if (udp_)
      s->parser = std::make_unique<UdpRecordParser>(*s->sink, s->firstWord);
    else
      s->parser = std::make_unique<ZFrameParser>(*s->sink, s->firstWord);
    session_ = s;
    LinkSession* raw = s.get();
    if (udp_) keepAlive_ = std::make_unique<KeepAliveTimer>(keepAliveInterval_, [this, raw] { keepAliveShot(*raw); });
    receiver_ = std::thread([this, s] {
      receiveLoop(*s);
      {
        std::lock_guard g(s->doneLock);
        s->done = true;
      }
      s->doneChanged.notify_all();
    });
  } catch (...) {
    keepAlive_.reset();
    session_.reset();
    return false;
  }
  state_ = LinkState::Open;
  return true;
}

void Link::SetLinkRunning() { state_ = LinkState::Running; }

void Link::StopLink() {
  if (keepAlive_) keepAlive_->stop();
  state_ = LinkState::Closing;
}

bool Link::CloseLink() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseLinkMs);
  bool ok = true;
  try {
    keepAlive_.reset();  // stops the timer and waits for a shot in progress (one bounded write)
    std::shared_ptr<LinkSession> s = std::move(session_);
    if (s) {
      s->stop.store(true);
      s->transport->requestStop();  // wakes the thread's waits, its reads and its writes
    }
    if (receiver_.joinable()) {
      bool ended = true;
      if (s) {
        std::unique_lock lk(s->doneLock);
        ended = s->doneChanged.wait_until(lk, deadline, [&] { return s->done; });
      }
      if (ended) {
        receiver_.join();
      } else {
        // Never happens with the devices here (every wait of the thread wakes on the stop);
        // the thread keeps its own reference to the device and frees it when it ends.
        receiver_.detach();
        ok = false;
        s.reset();
      }
    }
    if (s) {
      s->transport->drainOutput(deadline);  // what was reported written reaches the device
      s->transport->close();
      s->transport.reset();
    }
  } catch (...) {
    ok = false;
  }
  session_.reset();
  queues_.clear();
  state_ = LinkState::Closed;
  return ok;
}

Link::Batch Link::takeBatch(LinkSession& s, const std::vector<uint8_t>& bytes) {
  QueueSink& sink = *s.sink;
  size_t replies, messages;
  Batch b;
  {
    std::lock_guard g(queues_.lock());
    sink.replies = sink.messages = sink.restarts = 0;
    s.parser->feed(bytes.data(), bytes.size());
    // Bytes that come before CAN_Init marks the link running, or after CAN_Close began,
    // never reach a reader.
    if (state_.load() != LinkState::Running) {
      queues_.clearLocked();
      sink.replies = sink.messages = 0;
    }
    replies = sink.replies;
    messages = sink.messages;
    b.restarts = sink.restarts;
  }
  dropped_.store(s.parser->dropped());
  if (replies) queues_.setReplyEvent();
  if (messages) queues_.setMessageEvent();
  b.messages = messages > 0;
  return b;
}

void Link::receiveLoop(LinkSession& s) {
  std::vector<uint8_t> buf;
  buf.reserve(2048);
  const bool readsNow = s.transport->readsNow();
  // The bit rate owed to an adapter that restarted, and the writes left to try. However many
  // restarts came, it needs the bit rate once, after the last one: input that is already
  // waiting is read first.
  int resendTries = 0;
  bool firstTry = true;
  for (;;) {
    if (resendTries > 0 && !s.transport->waitInput(firstTry ? 0 : kResendGapMs)) {
      // Between tries the host's writes get their turn at txMutex.
      if (resendBitrate(s) || --resendTries == 0) resendTries = 0;
      firstTry = false;
      continue;
    }
    buf.clear();
    Batch b;
    if (readsNow) {
      if (hostPolling()) {
        s.transport->pause(kStandBackMs);
        if (s.stop.load()) return;
        continue;
      }
      // Woken by input, this thread and a polling host race for it; whoever takes it parses it.
      (void)s.transport->waitInput(-1);
      if (s.stop.load()) return;
      std::lock_guard r(s.receiving);
      const Transport::Input in = s.transport->readNow(buf);
      if (in == Transport::Input::Ended || in == Transport::Input::Stopped) return;
      if (in == Transport::Input::Nothing) continue;
      b = takeBatch(s, buf);
    } else {
      const Transport::Input in = s.transport->read(buf);
      if (in == Transport::Input::Stopped || in == Transport::Input::Ended || s.stop.load()) return;
      std::lock_guard r(s.receiving);
      b = takeBatch(s, buf);
    }
    if (b.restarts) {
      resendTries = kResendTries;
      firstTry = true;
    }
  }
}

namespace {
int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

bool Link::hostPolling() const {
  const int64_t at = hostPolledAt_.load(std::memory_order_relaxed);
  return at != 0 && nowNs() - at < int64_t{kStandBackMs} * 1000000;
}

bool Link::ReceiveNow() {
  LinkSession* s = session_.get();
  if (!s || !s->transport->readsNow() || !CheckLinkRunning()) return false;
  hostPolledAt_.store(nowNs(), std::memory_order_relaxed);
  std::unique_lock r(s->receiving, std::try_to_lock);
  if (!r.owns_lock()) return false;  // the receive thread has it in hand
  // Everything that waits is taken, so the device's buffer never fills while the receive
  // thread stands back (bounded, so a flood cannot hold the host here).
  bool messages = false;
  for (int i = 0; i < kReceiveNowMax; ++i) {
    s->hostBuffer.clear();
    if (s->transport->readNow(s->hostBuffer) != Transport::Input::Datagram) break;
    messages |= takeBatch(*s, s->hostBuffer).messages;
  }
  return messages;
}

// One try of the bit-rate re-send, on the receive thread with no queue lock held; txMutex is
// held for this one write only.
bool Link::resendBitrate(LinkSession& s) {
  if (s.stop.load()) return false;
  const std::vector<uint8_t> frame = adapterBitrateFrame(driver().bitrateCode.load());
  std::lock_guard g(txMutex_);
  return WriteBytes(*s.transport, frame.data(), frame.size(), kResendWriteMs);
}

bool Link::WriteBytes(Transport& t, const uint8_t* bytes, size_t n, int timeoutMs) {
  if (state_.load() != LinkState::Running) return false;
  return t.write(bytes, n, timeoutMs);
}

bool Link::SendBytes(const uint8_t* bytes, size_t n, int timeoutMs) {
  if (!session_) return false;
  if (keepAlive_) keepAlive_->stop();
  bool ok;
  {
    std::lock_guard g(txMutex_);
    ok = WriteBytes(*session_->transport, bytes, n, timeoutMs);
  }
  if (udp_ && keepAlive_) keepAlive_->start();
  return ok;
}

void Link::SetKeepAliveFrame(std::vector<uint8_t> frame, int timeoutMs) {
  std::lock_guard g(txMutex_);
  keepAliveFrame_ = std::move(frame);
  keepAliveTimeoutMs_ = timeoutMs;
}

bool Link::IsKeepAliveRunning() { return keepAlive_ && keepAlive_->isRunning(); }

void Link::keepAliveShot(LinkSession& s) {
  std::lock_guard g(txMutex_);
  if (!keepAliveFrame_.empty())
    (void)WriteBytes(*s.transport, keepAliveFrame_.data(), keepAliveFrame_.size(), keepAliveTimeoutMs_);
}

bool Link::ReadReplyBytes(std::vector<uint8_t>& d, size_t n, int ms) {
  if (!CheckLinkRunning()) return false;
  return queues_.readReplyBytes(d, n, ms);
}

bool Link::ReadMessageBytes(std::vector<uint8_t>& d, size_t n, int ms) {
  if (!CheckLinkRunning()) return false;
  return queues_.readMessageBytes(d, n, ms);
}

bool Link::PeekMessageWait(std::vector<uint8_t>& d, size_t n, int ms) {
  if (!CheckLinkRunning()) return false;
  return queues_.peekMessageWait(d, n, ms);
}

}  // namespace tarvox
