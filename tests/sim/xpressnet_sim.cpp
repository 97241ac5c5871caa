#include "tests/sim/xpressnet_sim.h"

namespace sim {
VELKOR_SIM_STATION("li100", Li100Station);
VELKOR_SIM_STATION("li100v3", Li100V3Station);
VELKOR_SIM_STATION("liusb", LiUsbStation);
}  // namespace sim
