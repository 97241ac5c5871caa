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

LinkSession::~LinkSession() {
  if (transport) transport->close();
}

// Puts the parsers' records into the queues (the receive thread holds the queue lock) and
// counts what one batch queued. A restart is only noted: the bit rate goes out after the batch,
// with no lock held.
class Link::Sink final : public ParserSink {
 public:
  explicit Sink(Link& l) : link_(l) {}
  void pushReply(const uint8_t* b, size_t n) override {
    if (link_.queues_.pushReply(b, n)) replies += n;
  }
  void pushMessage(const uint8_t* b, size_t n) override {
    if (link_.queues_.pushMessage(b, n)) messages += n;
  }
  void resendBitrate() override { ++restarts; }
  size_t replies = 0;
  size_t messages = 0;
  size_t restarts = 0;

 private:
  Link& link_;
};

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
    session_ = s;
    LinkSession* raw = s.get();
    if (udp_) keepAlive_ = std::make_unique<KeepAliveTimer>(keepAliveInterval_, [this, raw] { keepAliveShot(*raw); });
    receiver_ = std::thread([this, s] {
      Sink sink(*this);
      std::unique_ptr<Parser> parser;
      if (!mx10_)
        parser = std::make_unique<AdapterParser>(sink);
      else if (udp_)
        parser = std::make_unique<UdpRecordParser>(sink, s->firstWord);
      else
        parser = std::make_unique<ZFrameParser>(sink, s->firstWord);
      receiveLoop(*s, *parser, sink);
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

void Link::receiveLoop(LinkSession& s, Parser& parser, Sink& sink) {
  std::vector<uint8_t> buf;
  buf.reserve(2048);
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
    const Transport::Input in = s.transport->read(buf);
    if (in == Transport::Input::Stopped || in == Transport::Input::Ended || s.stop.load()) return;
    size_t replies, messages, restarts;
    {
      std::lock_guard g(queues_.lock());
      sink.replies = sink.messages = sink.restarts = 0;
      parser.feed(buf.data(), buf.size());
      // Bytes that come before CAN_Init marks the link running, or after CAN_Close began,
      // never reach a reader.
      if (state_.load() != LinkState::Running) {
        queues_.clearLocked();
        sink.replies = sink.messages = 0;
      }
      replies = sink.replies;
      messages = sink.messages;
      restarts = sink.restarts;
    }
    dropped_.store(parser.dropped());
    if (replies) queues_.setReplyEvent();
    if (messages) queues_.setMessageEvent();
    if (restarts) {
      resendTries = kResendTries;
      firstTry = true;
    }
  }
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
