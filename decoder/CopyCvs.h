#pragma once
// Copying CVs into other vehicles' stored CV sets, without widgets: the rows of LOCO_DAT that a
// condition selects, in one transaction.
#include "platform/dao.h"

#include <QByteArray>
#include <QList>
#include <array>

namespace velkor::dec {

struct CopyOutcome {
  int records = 0;      // records written
  QList<qint64> keys;   // their DC_RECNO
};

// For every selected record with a vehicle type other than 3 (a record without one is passed
// over): CV n of each listed CV takes, in each of the five sets, the value of `sets[k]` (CV n at
// index n - 1). The records' state fields are not touched. Empty or short value fields are
// filled up to a whole set. All or nothing: a database error rolls back and is thrown.
CopyOutcome copyCvsToVehicles(dao::Database& db, const dao::Condition& where, const QList<int>& cvs,
                              const std::array<QByteArray, 5>& sets);

}  // namespace velkor::dec
