#include "comm/comm.h"

#include <QWidget>

#include "platform/boxes.h"
#include "station/station.h"

int comm() { return station() + int(sizeof(QWidget)); }
