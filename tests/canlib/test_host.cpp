// A host program as the main program is one: it loads libTARVOX_X.so with dlopen, binds the
// exports by name and talks to the simulated MX10 (UDP and pseudo-terminal) and the
// simulated adapter. KVT.INI beside this program pins COM3 and sets the broadcast mask.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "canlib/TarvoxX.h"
#include "tests/canlib/HostProgram.h"
#include "tests/sim/canadapter/AdapterSim.h"
#include "tests/sim/mx10/Mx10Sim.h"

using namespace canlibhost;
using namespace std::chrono_literals;

namespace {

struct Library {
  void* handle = nullptr;
  CAN_Init_t init = nullptr;
  CAN_Close_t close = nullptr;
  CAN_Read_t read = nullptr;
  CAN_Write_t write = nullptr;
  CAN_VersionInfo_t version = nullptr;
  CAN_GetMsg_t getMsg = nullptr;
  CAN_SendCommand_t sendCommand = nullptr;
  CAN_SpecialFunktion_t special = nullptr;
  CAN_Status_t status = nullptr;

  bool load() {
    handle = dlopen(TARVOX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    auto bind = [this](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
      return fn != nullptr;
    };
    return bind(init, "CAN_Init") && bind(close, "CAN_Close") && bind(read, "CAN_Read") && bind(write, "CAN_Write") &&
           bind(version, "CAN_VersionInfo") && bind(getMsg, "CAN_GetMsg") && bind(sendCommand, "CAN_SendCommand") &&
           bind(special, "CAN_SpecialFunktion") && bind(status, "CAN_Status");
  }

  uint32_t readWithin(CanMsg& m, std::chrono::milliseconds within = 3000ms) {
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
      const uint32_t r = read(&m);
      if (r != CAN_QUEUE_EMPTY || std::chrono::steady_clock::now() > until) return r;
      std::this_thread::sleep_for(1ms);
    }
  }
};

void writeIni(const std::string& com3) { writeLoopbackKvtIni("COM3=" + com3 + "\n"); }

void mx10Session(Library& lib, sim::Mx10Sim& station, uint32_t p1, uint32_t mode, uint32_t p3, const char* text) {
  ASSERT_EQ(lib.init(p1, mode, p3), CAN_OK);
  char version[255] = {};
  EXPECT_EQ(lib.version(version), CAN_OK);
  EXPECT_STREQ(version, text);
  CanMsg m{};
  ASSERT_EQ(lib.readWithin(m), CAN_OK);
  EXPECT_EQ(m.ID >> 16, 0x0A02u);
  EXPECT_EQ(m.ID & 0xFFFF, 0x1234u);
  const CanMsg w = cvWrite();
  ASSERT_EQ(lib.write(&w), CAN_OK);
  const std::vector<uint8_t> expected(w.DATA, w.DATA + 9);
  EXPECT_TRUE(station.waitFor([&](const auto& ev) {
    for (const auto& e : ev)
      if (e.kind == sim::Mx10Event::Message && e.frame.id == 0x062D86C2 && e.frame.data == expected) return true;
    return false;
  }, 3000ms));
  EXPECT_EQ(lib.close(), CAN_OK);
  EXPECT_TRUE(station.waitFor([](const auto& ev) {
    for (const auto& e : ev) if (e.kind == sim::Mx10Event::Close) return true;
    return false;
  }, 2000ms));
}

class Host : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lib.load()) << dlerror(); }
  void TearDown() override {
    if (lib.close) lib.close();
    std::remove(besideThisProgram("KVT.INI").c_str());
  }
  Library lib;
};

}  // namespace

TEST_F(Host, Mx10OverUdp) {
  sim::Mx10Sim station(sim::Mx10Sim::Link::Udp);
  ASSERT_TRUE(station.start()) << station.startError();
  writeIni("/nonexistent");
  mx10Session(lib, station, 127 * 256, 0xD0, 1, "Tarvox driver rel. 2.0, MX10 Ethernet communication");
}

TEST_F(Host, Mx10OverPseudoTerminal) {
  sim::Mx10Sim station(sim::Mx10Sim::Link::Serial);
  ASSERT_TRUE(station.start());
  writeIni(station.devicePath());
  mx10Session(lib, station, 0x031C, 0xD3, 8, "Tarvox driver rel. 2.0, MX10 USB communication");
}

TEST_F(Host, AdapterOverPseudoTerminal) {
  sim::AdapterSim adapter;
  ASSERT_TRUE(adapter.start());
  writeIni(adapter.devicePath());
  ASSERT_EQ(lib.init(0x031C, 0x03, 8), CAN_OK);
  char version[255] = {};
  EXPECT_EQ(lib.version(version), CAN_OK);
  EXPECT_STREQ(version, "Tarvox driver rel. 2.0, firmware rel. 1.3");
  EXPECT_EQ(lib.status(), CAN_OK);
  adapter.sendMessage(0x0555, {1, 2, 3});
  CanMsg m{};
  ASSERT_EQ(lib.readWithin(m), CAN_OK);
  EXPECT_EQ(m.ID, 0x555u);
  EXPECT_EQ(m.LEN, 3);
  CanMsg out{};
  out.ID = 0x2A5;
  out.LEN = 8;
  for (int i = 0; i < 8; ++i) out.DATA[i] = static_cast<uint8_t>(0x28 + i);
  ASSERT_EQ(lib.write(&out), CAN_OK);
  EXPECT_TRUE(adapter.waitFor([](const auto& ev) {
    for (const auto& e : ev)
      if (e.kind == sim::AdapterEvent::Message && e.id == 0x2A5 &&
          e.data == std::vector<uint8_t>{0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F})
        return true;
    return false;
  }, 3000ms));
  EXPECT_EQ(lib.close(), CAN_OK);
  EXPECT_EQ(adapter.count(sim::AdapterEvent::Close), 1u);
}

TEST_F(Host, UsbWithoutDeviceFailsCleanly) {
  // No FTDI device here (or no libftdi1 at all): only the open fails.
  EXPECT_EQ(lib.init(0x031C, 0x00, 8), CAN_NOT_CONNECTED);
  char version[255] = {};
  EXPECT_EQ(lib.version(version), CAN_OK);
  EXPECT_STREQ(version, "Tarvox driver rel. 2.0, firmware rel. 0.0");
}
