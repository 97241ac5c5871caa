#pragma once
// The accessory decoders a simulated station switches: four outputs per accessory address, each
// on or off (off until switched). Every change is reported, so the simulator program can print it
// and a test can follow it.
#include <array>
#include <functional>
#include <map>

namespace sim {

class AccessoryOutputs {
 public:
  bool on(int address, int output) const {
    const auto it = outputs_.find(address);
    return it != outputs_.end() && it->second.at(size_t(output));
  }
  void set(int address, int output, bool on) {
    if (output < 0 || output > 3) return;
    bool& o = outputs_[address][size_t(output)];
    const bool changed = o != on;
    o = on;
    if (changed && onChange) onChange(address, output, on);
  }
  // Bits 0..3: outputs 1..4 on.
  int bits(int address) const {
    int b = 0;
    for (int i = 0; i < 4; ++i) b |= on(address, i) ? 1 << i : 0;
    return b;
  }
  // Two bits per output, as a pair of coils reports its last command (the Zimo and XpressNet
  // stations): bit 2*i when output i is off, bit 2*i+1 when it is on.
  int pairBits(int address) const {
    int b = 0;
    for (int i = 0; i < 4; ++i) b |= 1 << (2 * i + (on(address, i) ? 1 : 0));
    return b;
  }

  // address, output 0..3, new state.
  std::function<void(int, int, bool)> onChange;

 private:
  std::map<int, std::array<bool, 4>> outputs_;
};

}  // namespace sim
