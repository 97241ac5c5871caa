#include "tests/canlib/CanlibTestSupport.h"

#include <cstdio>
#include <fstream>

#include "canlib/KvtIni.h"

namespace canlibtest {

void writeKvtIni(const std::string& content) {
  std::ofstream out(tarvox::kvtIniPath(), std::ios::binary | std::ios::trunc);
  out << content;
}

void removeKvtIni() { std::remove(tarvox::kvtIniPath().c_str()); }

void writeLoopbackKvtIni(const std::string& portsSection) {
  writeKvtIni("[KVT]\nCANIPMask=255.255.255.255\n" + (portsSection.empty() ? std::string() : "[Ports]\n" + portsSection));
}

void FakeDevice::feed(const Bytes& bytes) {
  {
    std::lock_guard g(lock);
    incoming.push_back(bytes);
  }
  changed.notify_all();
}

std::vector<Bytes> FakeDevice::writes() {
  std::lock_guard g(lock);
  return written;
}

Bytes FakeDevice::writtenAt(size_t i) {
  std::lock_guard g(lock);
  return i < written.size() ? written[i] : Bytes{};
}

size_t FakeDevice::writeCount() {
  std::lock_guard g(lock);
  return written.size();
}

void FakeDevice::clearWrites() {
  std::lock_guard g(lock);
  written.clear();
}

bool FakeDevice::waitWrites(size_t n, std::chrono::milliseconds within) {
  std::unique_lock lk(lock);
  return changed.wait_for(lk, within, [&] { return written.size() >= n; });
}

namespace {

class FakeTransport final : public tarvox::Transport {
 public:
  explicit FakeTransport(std::shared_ptr<FakeDevice> d) : dev_(std::move(d)) {}
  bool isUdp() const override { return dev_->udp; }

  bool write(const uint8_t* bytes, size_t n, int) override {
    Bytes b(bytes, bytes + n);
    std::function<void(FakeDevice&, const Bytes&)> responder;
    {
      std::lock_guard g(dev_->lock);
      if (dev_->failWrites) return false;
      dev_->written.push_back(b);
      responder = dev_->responder;
    }
    dev_->changed.notify_all();
    if (responder) responder(*dev_, b);
    return true;
  }

  Input read(std::vector<uint8_t>& out) override {
    std::unique_lock lk(dev_->lock);
    auto stopped = [&] { return stop_ && (!dev_->ignoreStop || dev_->release); };
    dev_->changed.wait(lk, [&] { return stopped() || !dev_->incoming.empty(); });
    if (stopped()) return Input::Stopped;
    out = std::move(dev_->incoming.front());
    dev_->incoming.pop_front();
    return dev_->udp ? Input::Datagram : Input::Bytes;
  }

  void requestStop() override {
    {
      std::lock_guard g(dev_->lock);
      stop_ = true;
    }
    dev_->changed.notify_all();
  }

  void close() override {
    {
      std::lock_guard g(dev_->lock);
      ++dev_->closes;
    }
    dev_->changed.notify_all();
  }

 private:
  std::shared_ptr<FakeDevice> dev_;
  bool stop_ = false;  // under dev_->lock
};

}  // namespace

std::shared_ptr<FakeDevice> installFake(bool udp) {
  auto dev = std::make_shared<FakeDevice>();
  dev->udp = udp;
  tarvox::link().setTransportFactory([dev](const tarvox::OpenParams& p) -> std::unique_ptr<tarvox::Transport> {
    std::lock_guard g(dev->lock);
    dev->opened = p;
    if (dev->failOpen) return nullptr;
    ++dev->opens;
    dev->incoming.clear();
    if (!dev->preload.empty()) dev->incoming.push_back(dev->preload);
    return std::make_unique<FakeTransport>(dev);
  });
  return dev;
}

void uninstallFake() { tarvox::link().setTransportFactory(nullptr); }

void answerAsAdapter(FakeDevice& dev, const Bytes& w, uint8_t firmware) {
  if (w.size() == 6 && w[0] == '.' && w[4] == '*') dev.feed({'*'});
  else if (w == Bytes{'*', 0xFF}) dev.feed({'*'});
  else if (w == Bytes{'*', 0x00}) dev.feed({')'});
  else if (!w.empty() && w[0] >= 0x20 && w[0] <= 0x28) dev.feed({')'});
  else if (!w.empty() && w[0] == '+') dev.feed({'+', 1, 2, 3, 4, 5, 6, 7, 8, firmware});
  else if (!w.empty() && w[0] == '-') dev.feed({'-', 0x78, 0x56, 0x34, 0x12});
}

CanMsg makeMsg(uint32_t id, uint8_t type, std::initializer_list<uint8_t> data) {
  CanMsg m{};
  m.ID = id;
  m.MSGTYPE = type;
  m.LEN = static_cast<uint8_t>(data.size());
  size_t i = 0;
  for (uint8_t b : data) m.DATA[i++] = b;
  return m;
}

}  // namespace canlibtest
