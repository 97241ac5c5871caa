// The record form's filter: terms from typed text, rendered for the database and for display.
#include "records/QueryFilter.h"

#include <QRegularExpression>
#include <cmath>

#include "state/MainState.h"
#include "platform/vb.h"

namespace velkor {

std::optional<double> formNumber(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  if (t.contains(u',')) return vb::ParseGermanNumber(t);
  static const QRegularExpression plain(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)$)"));
  if (plain.match(t).hasMatch()) return t.toDouble();
  return vb::ParseGermanNumber(t);
}

void QueryFilter::addTyped(const QString& field, const QString& typed, bool quoted) {
  if (typed.isEmpty()) return;
  Term t;
  t.field = field;
  if (quoted) {
    t.text = true;
    t.value = typed;
    t.op = typed.contains(u'*') ? Op::Like : Op::Equal;
  } else if (const auto n = formNumber(typed)) {
    const double whole = std::nearbyint(*n);
    if (whole == *n && std::fabs(whole) < 9.0e15) t.value = qlonglong(whole);
    else t.value = *n;
  } else {
    t.text = true;  // never equal to a number: the term matches nothing, and stays valid SQL
    t.value = typed;
  }
  t.numericField = !quoted;
  (void)dao::Condition(field, QVariant());  // refuses a name that is no plain identifier
  terms_.append(t);
}

void QueryFilter::addText(const QString& field, const QString& text) {
  (void)dao::Condition(field, QVariant());
  terms_.append(Term{field, Op::Equal, text, true});
}

void QueryFilter::addAtLeast(const QString& field, qlonglong value) {
  (void)dao::Condition(field, QVariant());
  terms_.append(Term{field, Op::AtLeast, value, false});
}

void QueryFilter::addAtMost(const QString& field, qlonglong value) {
  (void)dao::Condition(field, QVariant());
  terms_.append(Term{field, Op::AtMost, value, false});
}

namespace {
// The terms as the condition shows them, or as the database runs them: there a text that is no
// number in a numeric field goes in as bytes, which SQLite never turns into a number ("1e2"
// would otherwise match 100) and which no number equals.
dao::Condition render(const QList<QueryFilter::Term>& terms, bool forDatabase) {
  dao::Condition c;
  for (const QueryFilter::Term& t : terms) {
    if (t.op == QueryFilter::Op::AtLeast) c.atLeast(t.field, t.value);
    else if (t.op == QueryFilter::Op::AtMost) c.atMost(t.field, t.value);
    else if (t.op == QueryFilter::Op::Like) c.like(t.field, t.value.toString());
    else if (t.text && t.numericField && forDatabase) c.equal(t.field, t.value.toString().toUtf8());
    else if (t.text) c.equalText(t.field, t.value.toString());
    else c.equal(t.field, t.value);
  }
  return c;
}
}  // namespace

dao::Condition QueryFilter::condition() const { return render(terms_, true); }

QString QueryFilter::jetText() const { return render(terms_, false).jetText(); }

QString QueryFilter::reportFormula() const { return render(terms_, false).reportFormula(QStringLiteral("LOCO_DAT")); }

namespace {
QueryFilter& stored() {
  static QueryFilter f;
  return f;
}
}  // namespace

QueryFilter activeFilter() {
  const QueryFilter& f = stored();
  if (f.isEmpty() || state().glbQuery.isEmpty() || state().glbQuery != f.jetText()) return {};
  return f;
}

void setActiveFilter(const QueryFilter& filter) {
  stored() = filter;
  state().glbQuery = filter.jetText();
  state().glbQueryRep = filter.reportFormula();
}

}  // namespace velkor
