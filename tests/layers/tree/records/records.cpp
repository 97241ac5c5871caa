#include "records/records.h"

#include "comm/comm.h"

int records() { return comm(); }
