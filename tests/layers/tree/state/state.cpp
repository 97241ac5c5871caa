#include "state/state.h"

QString stateName() { return QStringLiteral("state"); }
