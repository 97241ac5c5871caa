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

// Puts the parsers' records into the queues (the receive thread holds the queue lock) and
// counts what one batch queued.
class Link::Sink final : public ParserSink {
 public:
  explicit Sink(Link& l) : link_(l) {}
  void pushReply(const uint8_t* b, size_t n) override {
    if (link_.queues_.pushReply(b, n)) replies += n;
  }
  void pushMessage(const uint8_t* b, size_t n) override {
    if (link_.queues_.pushMessage(b, n)) messages += n;
  }
  void resendBitrate() override { link_.resendBitrate(); }
  size_t replies = 0;
  size_t messages = 0;

 private:
  Link& link_;
};

Link::Link() = default;

Link::~Link() {
  if (receiver_.joinable() || transport_) CloseLink();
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
  if (receiver_.joinable() || transport_) CloseLink();
  state_ = LinkState::Opening;
  queues_.clear();
  firstWord_.reset();
  mx10_ = p.mx10;
  udp_ = false;
  {
    std::lock_guard g(txMutex_);
    keepAliveFrame_.clear();
  }
  try {
    transport_ = makeTransport(p);
    if (!transport_) return false;
    udp_ = transport_->isUdp();
    if (udp_) keepAlive_ = std::make_unique<KeepAliveTimer>(keepAliveInterval_, [this] { keepAliveShot(); });
    receiver_ = std::thread([this] {
      Sink sink(*this);
      std::unique_ptr<Parser> parser;
      if (!mx10_)
        parser = std::make_unique<AdapterParser>(sink);
      else if (udp_)
        parser = std::make_unique<UdpRecordParser>(sink, firstWord_);
      else
        parser = std::make_unique<ZFrameParser>(sink, firstWord_);
      receiveLoop(*parser, sink);
    });
  } catch (...) {
    keepAlive_.reset();
    if (transport_) transport_->close();
    transport_.reset();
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
  bool ok = true;
  try {
    keepAlive_.reset();  // stops the timer and waits for a shot in progress
    if (transport_) transport_->requestStop();
    if (receiver_.joinable()) receiver_.join();  // before anything it uses is freed
    if (transport_) transport_->close();
  } catch (...) {
    ok = false;
  }
  transport_.reset();
  queues_.clear();
  state_ = LinkState::Closed;
  firstWord_.reset();
  return ok;
}

void Link::receiveLoop(Parser& parser, Sink& sink) {
  std::vector<uint8_t> buf;
  buf.reserve(2048);
  for (;;) {
    buf.clear();
    const Transport::Input in = transport_->read(buf);
    if (in == Transport::Input::Stopped || in == Transport::Input::Ended) return;
    size_t replies, messages;
    {
      std::lock_guard g(queues_.lock());
      sink.replies = sink.messages = 0;
      parser.feed(buf.data(), buf.size());
      // Bytes that come before CAN_Init marks the link running, or after CAN_Close began,
      // never reach a reader.
      if (state_.load() != LinkState::Running) {
        queues_.clearLocked();
        sink.replies = sink.messages = 0;
      }
      replies = sink.replies;
      messages = sink.messages;
    }
    dropped_.store(parser.dropped());
    if (replies) queues_.setReplyEvent();
    if (messages) queues_.setMessageEvent();
  }
}

void Link::resendBitrate() {
  std::lock_guard g(txMutex_);
  const std::vector<uint8_t> frame = adapterBitrateFrame(driver().bitrateCode.load());
  for (int i = 0; i < 10; ++i)
    if (WriteBytes(frame.data(), frame.size(), 100)) break;
}

bool Link::WriteBytes(const uint8_t* bytes, size_t n, int timeoutMs) {
  if (state_.load() != LinkState::Running || !transport_) return false;
  return transport_->write(bytes, n, timeoutMs);
}

bool Link::SendBytes(const uint8_t* bytes, size_t n, int timeoutMs) {
  if (keepAlive_) keepAlive_->stop();
  bool ok;
  {
    std::lock_guard g(txMutex_);
    ok = WriteBytes(bytes, n, timeoutMs);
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

void Link::keepAliveShot() {
  std::lock_guard g(txMutex_);
  if (!keepAliveFrame_.empty()) (void)WriteBytes(keepAliveFrame_.data(), keepAliveFrame_.size(), keepAliveTimeoutMs_);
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
