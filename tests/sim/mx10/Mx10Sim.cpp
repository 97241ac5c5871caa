#include "tests/sim/mx10/Mx10Sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

namespace {
constexpr uint16_t kStationPort = 14520;
constexpr uint16_t kHostPort = 14521;
uint16_t upper(uint32_t id) { return static_cast<uint16_t>(id >> 16); }
}  // namespace

Mx10Sim::Mx10Sim(Link link) : link_(link) {}

Mx10Sim::~Mx10Sim() { stop(); }

bool Mx10Sim::start(bool takeLock) {
  stop();
  startError_.clear();
  if (link_ == Link::Serial) {
    pty_ = std::make_unique<Pty>();
    if (!pty_->ok()) {
      startError_ = "no pseudo-terminal";
      return false;
    }
    reader_.start(pty_->master(), false, [this](const std::vector<uint8_t>& b, uint32_t from) { onData(b, from); });
    return true;
  }
  if (takeLock) {
    portLock_ = std::make_unique<PortLock>();
    if (!portLock_->held()) {
      startError_ = "the UDP port lock (" + std::string(PortLock::kPath) + ") stayed taken by another simulated MX10";
      portLock_.reset();
      return false;
    }
  }
  if (!openSocket()) {
    portLock_.reset();
    return false;
  }
  bound_ = true;
  return true;
}

bool Mx10Sim::openSocket() {
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kStationPort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    startError_ = "UDP port " + std::to_string(kStationPort) + " on 127.0.0.1 cannot be bound (" +
                  std::strerror(errno) + "): another program holds it";
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    return false;
  }
  reader_.start(socket_, true, [this](const std::vector<uint8_t>& b, uint32_t from) { onData(b, from); });
  return true;
}

void Mx10Sim::unplug() {
  if (link_ != Link::Udp) return;
  reader_.stop();
  std::lock_guard g(sendLock_);
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

bool Mx10Sim::plugIn() {
  if (link_ != Link::Udp || !bound_ || socket_ >= 0) return false;
  std::lock_guard g(sendLock_);
  return openSocket();
}

void Mx10Sim::stop() {
  reader_.stop();
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  pty_.reset();
  portLock_.reset();
  bound_ = false;
  serialBuf_.clear();
}

std::string Mx10Sim::devicePath() const { return pty_ ? pty_->slavePath() : std::string(); }

void Mx10Sim::setMode(Mode m) {
  std::lock_guard g(lock_);
  mode_ = m;
}
void Mx10Sim::setNid(uint16_t nid) {
  std::lock_guard g(lock_);
  nid_ = nid;
}
void Mx10Sim::setSerialNumber(uint32_t serial) {
  std::lock_guard g(lock_);
  serial_ = serial;
}
void Mx10Sim::setVersion(uint8_t major, uint8_t minor, uint16_t build) {
  std::lock_guard g(lock_);
  major_ = major;
  minor_ = minor;
  build_ = build;
}
void Mx10Sim::setCv(uint16_t addr, uint16_t cv, uint8_t value) {
  std::lock_guard g(lock_);
  cvs_[(static_cast<uint32_t>(addr) << 16) | cv] = value;
}
int Mx10Sim::cv(uint16_t addr, uint16_t cv) const {
  std::lock_guard g(lock_);
  auto it = cvs_.find((static_cast<uint32_t>(addr) << 16) | cv);
  return it == cvs_.end() ? -1 : it->second;
}

std::vector<Mx10Event> Mx10Sim::events() const { return log_.events(); }

void Mx10Sim::clearEvents() { log_.clear(); }

size_t Mx10Sim::count(Mx10Event::Kind kind) const { return log_.count(kind); }

bool Mx10Sim::waitFor(const std::function<bool(const std::vector<Mx10Event>&)>& pred,
                      std::chrono::milliseconds within) {
  return log_.waitFor(pred, within);
}

void Mx10Sim::log(Mx10Event::Kind kind, const CanFrame& f, uint32_t from) { log_.add({kind, f, from}); }

std::vector<uint8_t> Mx10Sim::encodeZFrame(const CanFrame& f) {
  const uint8_t type = f.extended ? '2' : '1';
  std::vector<uint8_t> body{static_cast<uint8_t>(f.data.size())};
  if (f.extended) {
    body.push_back(static_cast<uint8_t>(f.id >> 24));
    body.push_back(static_cast<uint8_t>(f.id >> 16));
  }
  body.push_back(static_cast<uint8_t>(f.id >> 8));
  body.push_back(static_cast<uint8_t>(f.id));
  body.insert(body.end(), f.data.begin(), f.data.end());
  const uint16_t crc = crc16(body.data(), body.size());
  std::vector<uint8_t> out{'Z', type};
  out.insert(out.end(), body.begin(), body.end());
  out.push_back(static_cast<uint8_t>(crc >> 8));
  out.push_back(static_cast<uint8_t>(crc));
  out.push_back(type);
  out.push_back('Z');
  return out;
}

std::vector<uint8_t> Mx10Sim::encodeUdpRecord(const CanFrame& f) {
  const size_t n = f.data.size();
  std::vector<uint8_t> out{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0, 0,
                           static_cast<uint8_t>(f.id >> 24), static_cast<uint8_t>(f.id >> 16),
                           static_cast<uint8_t>(f.id >> 8), static_cast<uint8_t>(f.id)};
  out.insert(out.end(), f.data.begin(), f.data.end());
  return out;
}

void Mx10Sim::sendRaw(const std::vector<uint8_t>& bytes) {
  std::lock_guard g(sendLock_);
  if (link_ == Link::Serial) {
    if (pty_) pty_->write(bytes);
    return;
  }
  if (socket_ < 0) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kHostPort);
  to.sin_addr.s_addr = htonl(hostAddr_.load());
  (void)::sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

void Mx10Sim::send(const CanFrame& f) {
  sendRaw(link_ == Link::Serial ? encodeZFrame(f) : encodeUdpRecord(f));
}

void Mx10Sim::onData(const std::vector<uint8_t>& bytes, uint32_t from) {
  if (link_ == Link::Serial) {
    serialBuf_.insert(serialBuf_.end(), bytes.begin(), bytes.end());
    parseSerial();
    return;
  }
  // Answers go back to the host that spoke (always loopback in the tests), port 14521.
  hostAddr_ = from;
  size_t i = 0;
  while (i + 8 <= bytes.size()) {
    const size_t len = bytes[i] | (static_cast<size_t>(bytes[i + 1]) << 8);
    if (i + 8 + len > bytes.size()) break;
    CanFrame f;
    f.id = (static_cast<uint32_t>(bytes[i + 4]) << 24) | (static_cast<uint32_t>(bytes[i + 5]) << 16) |
           (static_cast<uint32_t>(bytes[i + 6]) << 8) | bytes[i + 7];
    f.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(i + 8), bytes.begin() + static_cast<std::ptrdiff_t>(i + 8 + len));
    handle(f, from);
    i += 8 + len;
  }
  if (i != bytes.size()) log(Mx10Event::BadFrame, CanFrame{}, from);
}

void Mx10Sim::parseSerial() {
  auto& b = serialBuf_;
  for (;;) {
    size_t z = 0;
    while (z < b.size() && b[z] != 'Z') ++z;
    b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(z));
    if (b.size() < 4) return;
    if (b[1] == '2' && b[2] == '2' && b[3] == 'Z') {  // the host's opening request "Z22Z"
      b.erase(b.begin(), b.begin() + 4);
      log(Mx10Event::Init, CanFrame{}, 0);
      answerInit();
      continue;
    }
    if ((b[1] != '1' && b[1] != '2') || b[2] > 9) {
      b.erase(b.begin());
      continue;
    }
    const bool ext = b[1] == '2';
    const size_t len = b[2];
    const size_t idLen = ext ? 4 : 2;
    const size_t total = 3 + idLen + len + 4;
    if (b.size() < total) return;
    const uint16_t crc = static_cast<uint16_t>((b[3 + idLen + len] << 8) | b[4 + idLen + len]);
    if (crc != crc16(b.data() + 2, 1 + idLen + len) || b[total - 2] != b[1] || b[total - 1] != 'Z') {
      log(Mx10Event::BadFrame, CanFrame{}, 0);
      b.erase(b.begin());
      continue;
    }
    CanFrame f;
    f.extended = ext;
    for (size_t k = 0; k < idLen; ++k) f.id = (f.id << 8) | b[3 + k];
    f.data.assign(b.begin() + static_cast<std::ptrdiff_t>(3 + idLen), b.begin() + static_cast<std::ptrdiff_t>(3 + idLen + len));
    b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(total));
    handle(f, 0);
  }
}

void Mx10Sim::answerInit() {
  Mode mode;
  uint16_t nid;
  uint32_t serial;
  {
    std::lock_guard g(lock_);
    mode = mode_;
    nid = nid_;
    serial = serial_;
  }
  if (mode == Mode::Silent) return;
  if (mode == Mode::Chatter) {
    // Other traffic of the bus, but never the identification.
    std::vector<uint8_t> burst;
    for (int i = 0; i < 120; ++i) {
      CanFrame other{0x05000000u | nid, true, {static_cast<uint8_t>(i)}};
      if (link_ == Link::Serial) {
        send(other);
      } else {
        auto rec = encodeUdpRecord(other);
        burst.insert(burst.end(), rec.begin(), rec.end());
      }
    }
    if (!burst.empty()) sendRaw(burst);
    return;
  }
  // The identification: serial number least significant byte first; the remaining four data
  // bytes are not specified, so they are zero.
  CanFrame ident{0x0A020000u | nid, true,
                 {static_cast<uint8_t>(serial), static_cast<uint8_t>(serial >> 8), static_cast<uint8_t>(serial >> 16),
                  static_cast<uint8_t>(serial >> 24), 0, 0, 0, 0}};
  if (mode == Mode::BadCrc && link_ == Link::Serial) {
    auto bytes = encodeZFrame(ident);
    bytes[bytes.size() - 3] ^= 0x01;
    sendRaw(bytes);
    return;
  }
  send(ident);
}

void Mx10Sim::handle(const CanFrame& f, uint32_t from) {
  const uint16_t up = upper(f.id);
  if (link_ == Link::Udp && up == 0x0A19 && f.data.empty()) {  // AnnounceRecord
    log(Mx10Event::Init, f, from);
    answerInit();
    return;
  }
  if (f.id == 0x0A0280C2 && f.data.size() == 8) {
    log(Mx10Event::KeepAlive, f, from);
    return;
  }
  if ((link_ == Link::Serial && f.id == 0x1A1D0000) || (link_ == Link::Udp && up == 0x0A1D)) {
    log(Mx10Event::Close, f, from);
    return;
  }
  const auto& d = f.data;
  // A CV write is stored before it is logged, so a test that sees the message sees the value.
  if (upper(f.id) == 0x062D && d.size() >= 9)
    setCv(static_cast<uint16_t>(d[2] | (d[3] << 8)), static_cast<uint16_t>(d[4] | (d[5] << 8)), d[8]);
  log(Mx10Event::Message, f, from);
  uint16_t nid;
  {
    std::lock_guard g(lock_);
    nid = nid_;
  }
  if (up == 0x0820 && d.size() >= 4) {  // status request
    uint8_t major, minor;
    uint16_t build;
    {
      std::lock_guard g(lock_);
      major = major_;
      minor = minor_;
      build = build_;
    }
    send({0x08220000u | nid, true,
          {d[0], d[1], minor, major, static_cast<uint8_t>(build), static_cast<uint8_t>(build >> 8), 0, 0}});
  } else if (up == 0x0629 && d.size() >= 7) {  // CV read: the request's bytes with the value
    {
      std::lock_guard g(lock_);
      if (mode_ == Mode::NoCvReplies) return;
    }
    const uint16_t addr = static_cast<uint16_t>(d[2] | (d[3] << 8));
    const uint16_t cvNo = static_cast<uint16_t>(d[4] | (d[5] << 8));
    const int v = cv(addr, cvNo);
    send({0x062B0000u | nid, true, {d[0], d[1], d[2], d[3], d[4], d[5], static_cast<uint8_t>(v < 0 ? 0 : v)}});
  }  // a CV write gets no answer
}

}  // namespace sim
