// Lower folders in each spelling, the folder itself, QtCore and the standard library.
#include "station/station.h"
#include <platform/core.h>
#include "../state/state.h"
 #  include  "state/state.h"
#include "station.h"
#include <QByteArray>
#include <vector>

int station() { return core() + int(std::vector<int>(2).size()) + int(QByteArray("x").size()); }
