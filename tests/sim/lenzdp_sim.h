#pragma once
// Simulated Lenz decoder programmer for the framework: "lidp".
#include "tests/sim/family_adapter.h"
#include "tests/sim/lenzdp_station.h"

namespace sim {

class LenzDpSimStation : public FamilyAdapter<velkor::sim::LenzDpStation> {
 public:
  LenzDpSimStation() {
    logic.setCv(1, 3);
    logic.setCv(7, 12);
    logic.setCv(8, 99);  // Lenz
    logic.setCv(29, 6);
  }
};

}  // namespace sim
