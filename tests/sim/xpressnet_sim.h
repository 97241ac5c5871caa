#pragma once
// Simulated XpressNet interfaces with a Lenz command station for the framework: "li100" (version
// 3.0, answers 62 21), "li100v3" (version 3.6 on an LZ100) and "liusb" (version 3.6 on a compact,
// FF FE in front of every answer).
#include "tests/sim/family_adapter.h"
#include "tests/sim/xpressnet_station.h"

namespace sim {

class XpressNetSimStation : public FamilyAdapter<velkor::sim::XpressNetStation> {
 public:
  explicit XpressNetSimStation(int interfaceType) : FamilyAdapter(interfaceType) {
    logic.setCv(1, 3);
    logic.setCv(7, 36);
    logic.setCv(8, 99);  // Lenz
    logic.setCv(29, 6);
  }
  ::sim::Locos* drivenLocos() override { return &logic.locos; }
};

class Li100Station : public XpressNetSimStation {
 public:
  Li100Station() : XpressNetSimStation(2) {}
};
class Li100V3Station : public XpressNetSimStation {
 public:
  Li100V3Station() : XpressNetSimStation(3) {}
};
class LiUsbStation : public XpressNetSimStation {
 public:
  LiUsbStation() : XpressNetSimStation(6) {}
};

}  // namespace sim
