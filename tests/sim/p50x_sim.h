#pragma once
// Simulated P50X stations for the framework: "ibx" (Intellibox, binary programming) and
// "tamsmc" (Tams MC, text programming).
#include "tests/sim/family_adapter.h"
#include "tests/sim/p50x_station.h"

namespace sim {

class P50xSimStation : public FamilyAdapter<velkor::sim::P50xStation> {
 public:
  explicit P50xSimStation(int stationType) : FamilyAdapter(stationType) {
    logic.setCv(1, 3);
    logic.setCv(7, 40);
    logic.setCv(8, 62);
    logic.setCv(29, 6);
  }
  ::sim::Locos* drivenLocos() override { return &logic.locos; }
};

class IbxStation : public P50xSimStation {
 public:
  IbxStation() : P50xSimStation(4) {}
};
class TamsMcStation : public P50xSimStation {
 public:
  TamsMcStation() : P50xSimStation(7) {}
};

}  // namespace sim
