#include "cab/PanelOutputs.h"

#include "state/MainState.h"

namespace velkor::cab {

bool accessoryReachable(int comType, int address) {
  int last = 0;
  switch (comType) {
    case MX1: case MX1V25: last = 255; break;
    case IBX: case TAMSMC: last = 510; break;
    case LI100: case LI100V3: case LIUSB: last = 256; break;
    case MX1BIN: case MX1ULF: case MX10: case MX10IP: last = 10239; break;
    default: return false;
  }
  return address >= 1 && address <= last;
}

}  // namespace velkor::cab
