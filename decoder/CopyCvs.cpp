#include "decoder/CopyCvs.h"

#include "app/RecordRules.h"

namespace velkor::dec {

namespace {
const char* const kValues[] = {"DC_CV", "DC_CV_1", "DC_CV_2", "DC_CV_3", "DC_CV_4"};
const char* const kStates[] = {"DC_CV_ST", "DC_CV_1_ST", "DC_CV_2_ST", "DC_CV_3_ST", "DC_CV_4_ST"};
}  // namespace

CopyOutcome copyCvsToVehicles(dao::Database& db, const dao::Condition& where, const QList<int>& cvs,
                              const std::array<QByteArray, 5>& sets) {
  CopyOutcome out;
  db.BeginTrans();
  try {
    auto rs = db.OpenRecordset(
        QStringLiteral("SELECT DC_RECNO, DC_TYPE, DC_CV, DC_CV_ST, DC_CV_1, DC_CV_1_ST, DC_CV_2, DC_CV_2_ST, "
                       "DC_CV_3, DC_CV_3_ST, DC_CV_4, DC_CV_4_ST FROM LOCO_DAT"),
        where, dao::RecordsetType::Dynaset);
    for (; rs->hasCurrent(); rs->MoveNext()) {
      const QVariant type = rs->value(QStringLiteral("DC_TYPE"));
      if (!type.isValid() || type.isNull() || type.toInt() == 3) continue;
      std::array<QByteArray, 5> values, states;
      bool changed = false;
      for (int k = 0; k < 5; ++k) {
        chkCVVar(values[k], rs->value(QLatin1String(kValues[k])));
        chkCVVar(states[k], rs->value(QLatin1String(kStates[k])));
        for (const int cv : cvs) {
          if (cv < 1 || cv > 1024 || cv > sets[k].size()) continue;
          const char v = sets[k][cv - 1];
          if (values[k][cv - 1] == v) continue;
          values[k][cv - 1] = v;
          states[k][cv - 1] = 0;
          changed = true;
        }
      }
      if (!changed) continue;
      rs->Edit();
      for (int k = 0; k < 5; ++k) {
        rs->setValue(QLatin1String(kValues[k]), values[k]);
        rs->setValue(QLatin1String(kStates[k]), states[k]);
      }
      rs->Update();
      ++out.records;
      out.keys << rs->value(QStringLiteral("DC_RECNO")).toLongLong();
    }
    rs->Close();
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
