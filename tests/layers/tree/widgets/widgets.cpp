#include "widgets/widgets.h"

#include "comm/comm.h"

int widgets() { return comm(); }
