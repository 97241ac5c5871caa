#include "decoder/CopyCvs.h"

#include "records/RecordRules.h"
#include "platform/dao_rows.h"

namespace velkor::dec {

namespace {
const char* const kValues[] = {"DC_CV", "DC_CV_1", "DC_CV_2", "DC_CV_3", "DC_CV_4"};
}  // namespace

CopyOutcome copyCvsToVehicles(dao::Database& db, const dao::Condition& where, const QList<int>& cvs,
                              const std::array<QByteArray, 5>& sets) {
  CopyOutcome out;
  // Only the values: the target records' states say what each CV's value is known to be in its
  // decoder, and a copy into the database tells nothing about that.
  QStringList columns, assignments;
  for (int k = 0; k < 5; ++k) {
    columns << QLatin1String(kValues[k]);
    assignments << QLatin1String(kValues[k]) + QStringLiteral(" = ?");
  }
  db.BeginTrans();
  try {
    // The keys first: the rows are rewritten while they are read one by one.
    QList<qint64> keys;
    {
      dao::QueryRows rows(db.shared_from_this(), QStringLiteral("SELECT DC_RECNO, DC_TYPE FROM LOCO_DAT"), where);
      QVector<QVariant> r;
      while (rows.next(r))
        if (r[1].isValid() && !r[1].isNull() && r[1].toInt() != 3) keys << r[0].toLongLong();
    }
    dao::Query read(db.shared_from_this(), "SELECT " + columns.join(", ") + " FROM LOCO_DAT WHERE DC_RECNO = ?");
    dao::Query write(db.shared_from_this(), "UPDATE LOCO_DAT SET " + assignments.join(", ") + " WHERE DC_RECNO = ?");
    QVector<QVariant> row;
    QVariantList params;
    for (const qint64 key : keys) {
      if (!read.row({key}, row)) continue;
      std::array<QByteArray, 5> values;
      bool changed = false;
      for (int k = 0; k < 5; ++k) {
        chkCVVar(values[k], row[k]);
        for (const int cv : cvs) {
          if (cv < 1 || cv > 1024 || cv > sets[k].size()) continue;
          const char v = sets[k][cv - 1];
          if (values[k][cv - 1] == v) continue;
          values[k][cv - 1] = v;
          changed = true;
        }
      }
      if (!changed) continue;
      params.clear();
      for (int k = 0; k < 5; ++k) params << values[k];
      params << key;
      if (write.execute(params) == 0) throw dao::Error(dao::errRecordDeleted, QStringLiteral("Datensatz ist gelöscht."));
      ++out.records;
      out.keys << key;
    }
    db.CommitTrans();
  } catch (...) {
    try {
      db.Rollback();
    } catch (const dao::Error&) {
    }
    throw;
  }
  return out;
}

}  // namespace velkor::dec
