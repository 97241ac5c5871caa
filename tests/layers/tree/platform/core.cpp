#include "platform/core.h"
#include "../state/state.h"

int core() { return int(stateName().size()); }
