#pragma once
// Simulated Zimo binary stations for the framework: "mx1bin" (an MX1 2000 / HS) and "mxulf"
// (an MXULF, which also reports its serial number).
#include "tests/sim/family_adapter.h"
#include "tests/sim/zimobin_station.h"

namespace sim {

class Mx1BinStation : public FamilyAdapter<velkor::sim::ZimoBinStation> {
 public:
  Mx1BinStation() {
    logic.setCv(1, 3);
    logic.setCv(7, 38);
    logic.setCv(8, 145);  // Zimo
    logic.setCv(29, 6);
  }
  ::sim::Locos* drivenLocos() override { return &logic.locos; }
};

class MxUlfStation : public Mx1BinStation {
 public:
  MxUlfStation() {
    logic.model = 4;
    logic.serial = 123456;
  }
};

}  // namespace sim
