#include "tests/sim/p50x_sim.h"

namespace sim {
VELKOR_SIM_STATION("ibx", IbxStation);
VELKOR_SIM_STATION("tamsmc", TamsMcStation);
}  // namespace sim
