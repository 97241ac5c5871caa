#include "tests/sim/zimobin_sim.h"

namespace sim {
VELKOR_SIM_STATION("mx1bin", Mx1BinStation);
VELKOR_SIM_STATION("mxulf", MxUlfStation);
}  // namespace sim
