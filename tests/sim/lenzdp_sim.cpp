#include "tests/sim/lenzdp_sim.h"

namespace sim {
VELKOR_SIM_STATION("lidp", LenzDpSimStation);
}  // namespace sim
