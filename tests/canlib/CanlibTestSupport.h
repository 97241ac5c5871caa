#pragma once
// Helpers of the CAN library tests: KVT.INI beside the test program, and a fake transport the
// link can be pointed at.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "canlib/Link.h"
#include "canlib/TarvoxX.h"
#include "canlib/Transport.h"

namespace canlibtest {

using Bytes = std::vector<uint8_t>;

// Writes KVT.INI into the directory of the running test program (where the library looks).
void writeKvtIni(const std::string& content);
void removeKvtIni();
// The usual one: broadcast address = the MX10's address, plus optional [Ports] lines.
void writeLoopbackKvtIni(const std::string& portsSection = "");

// A device in memory. Tests feed what the far end sends and read what the library wrote; a
// responder may answer each write.
struct FakeDevice {
  bool udp = false;
  bool failWrites = false;
  bool failOpen = false;
  bool ignoreStop = false;  // a device whose read does not wake for the stop (until release)
  bool release = false;
  tarvox::OpenParams opened;
  Bytes preload;  // arrives at once when the device opens (before the link runs)
  std::function<void(FakeDevice&, const Bytes&)> responder;

  void feed(const Bytes& bytes);
  Bytes writtenAt(size_t i);
  std::vector<Bytes> writes();
  size_t writeCount();
  void clearWrites();
  bool waitWrites(size_t n, std::chrono::milliseconds within);

  std::mutex lock;
  std::condition_variable changed;
  std::deque<Bytes> incoming;
  std::vector<Bytes> written;
  int opens = 0;
  int closes = 0;
};

// Points the process-wide link at a fresh fake device (until uninstallFake()).
std::shared_ptr<FakeDevice> installFake(bool udp);
void uninstallFake();

// Answers like an adapter: "*" to the init frame and status query, ")" to messages and close,
// "+" and 9 bytes (firmware byte last), "-" and the 4 value bytes.
void answerAsAdapter(FakeDevice& dev, const Bytes& written, uint8_t firmware = 0x13);

CanMsg makeMsg(uint32_t id, uint8_t type, std::initializer_list<uint8_t> data);

}  // namespace canlibtest
