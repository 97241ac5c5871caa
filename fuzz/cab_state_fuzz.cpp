// The families' readers of locomotive state answers (MX1 text, Zimo binary, P50X, XpressNet) on
// outside bytes, as the cab takes them, and the drive command built from what was decoded. Properties: the slider position stays
// in 0..127 and the step mode is one the cab knows; a decoded template has its family's form; a
// speed command built from it is whole (XpressNet: its check byte makes the XOR of the frame 0).
#include <cstddef>
#include <cstdint>

#include "cab/CabCommands.h"
#include "fuzz/fuzz_check.h"
#include "station/p50x_proto.h"
#include "station/xpressnet_proto.h"

using namespace velkor::cab;

namespace {

void checkLoco(const Loco& l) {
  FUZZ_CHECK(l.sliderPos >= 0 && l.sliderPos <= 127);
  FUZZ_CHECK(l.speedSteps == 0 || l.speedSteps == 14 || l.speedSteps == 27 || l.speedSteps == 28 ||
             l.speedSteps == 128);
}

void drive(Loco l, int type) {
  for (int pos : {0, 127}) {
    l.sliderPos = int16_t(pos);
    const Command c = speedCommand(l, type);
    if (c.via == Via::XpressNet) {
      uint8_t x = 0;
      for (char b : c.bytes) x ^= uint8_t(b);
      FUZZ_CHECK(x == 0);
    }
    for (int f : {0, 5, 12}) (void)functionCommand(l, type, f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray in(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const int address = size > 0 ? data[0] * 40 + 1 : 3;

  for (auto [type, fcts, expected] : {std::tuple{1, 12, 16}, std::tuple{5, 12, 16}, std::tuple{5, 8, 26}}) {
    Loco l;
    l.address = address;
    if (mx1Decode(in, expected, type, fcts, l)) {
      FUZZ_CHECK(l.locoCmd.startsWith('F') && l.locoCmd.endsWith('\r'));
      FUZZ_CHECK(l.locoCmd.size() <= 13);
      checkLoco(l);
      drive(l, type);
    }
  }
  {
    Loco l;
    l.address = address;
    if (zbinDecode(in, 12, l)) {
      FUZZ_CHECK(l.locoCmd.startsWith('\x03') && l.locoCmd.size() >= 6 && l.locoCmd.size() <= 7);
      checkLoco(l);
      drive(l, 8);
    }
  }
  {
    Loco l;
    l.address = address;
    l.locoCmd = velkor::p50x::locoTemplate(address);
    const bool state = p50xDecodeState(in, l);
    p50xDecodeFunctions(in, l);
    FUZZ_CHECK(!state || (in.size() >= 4 && in.at(0) == 0));
    FUZZ_CHECK(!l.funcState[8]);  // F8 is never read
    checkLoco(l);
    drive(l, 4);
  }
  for (int type : {2, 3, 6}) {
    Loco l;
    l.address = type == 2 ? (address & 0xFF) : address;
    l.locoCmd = velkor::xpressnet::locoTemplate(type, l.address);
    const bool data = xnDecode(in, type, l);
    // Data is a locomotive's answer of 6 bytes or more after any acknowledgements of earlier commands.
    FUZZ_CHECK(data == velkor::xpressnet::decodeLocoAnswer(in, type, l.address).has_value());
    FUZZ_CHECK(!data || in.size() - velkor::xpressnet::acknowledgementBytes(in, type) >= 6);
    FUZZ_CHECK(uint8_t(l.locoCmd.at(0)) == (type == 2 ? 0xB3 : 0xE4));
    FUZZ_CHECK(l.locoCmd.size() == (type == 2 ? 4 : 5));
    checkLoco(l);
    drive(l, type);
  }
  return 0;
}
