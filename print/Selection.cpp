#include "print/Selection.h"

#include "records/RecordRules.h"

namespace velkor::report {

QueryFilter selectionFilter(const Selection& s) {
  QueryFilter f;
  switch (s.choice) {
    case Choice::All:
      break;
    case Choice::Filter:
      f = activeFilter();
      break;
    case Choice::Collection:
      if (!s.collection.isEmpty()) f.addText(QStringLiteral("DC_COLL"), s.collection);
      f.addAtLeast(QStringLiteral("DC_ADR"), s.from);
      f.addAtMost(QStringLiteral("DC_ADR"), s.to);
      break;
  }
  return f;
}

QString selectQuery(const QStringList& fields) {
  return QStringLiteral("SELECT %1 FROM LOCO_DAT ").arg(fields.isEmpty() ? QStringLiteral("*") : fields.join(u',')) +
         kStandardOrder;
}

std::optional<int> dialogAddress(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty() || t.size() > 5) return std::nullopt;
  for (QChar c : t)
    if (c < u'0' || c > u'9') return std::nullopt;
  const int v = t.toInt();
  if (v < kMinAddress || v > kMaxAddress) return std::nullopt;
  return v;
}

}  // namespace velkor::report
