#pragma once
// The record form's filter (query by form) without widgets: the values a user typed into the
// fields of a blank record, as a list of (field, operator, value) terms joined with AND. The same
// list renders the SQL condition with bound parameters (the typed text never becomes SQL), the
// condition text the program shows (glbQuery) and the report selection formula (glbQueryRep).
//
// Typed text keeps its Jet meaning: in a text field a "*" makes the term a LIKE, where "*" is any
// text and "?" one character; "%" and "_" are plain characters; texts compare without regard to
// case. A number may carry a German decimal comma.
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

#include "platform/dao.h"

namespace velkor {

class QueryFilter {
 public:
  enum class Op { Equal, Like, AtLeast, AtMost };
  struct Term {
    QString field;
    Op op = Op::Equal;
    QVariant value;     // QString for a text comparison, qlonglong or double for a number
    bool text = false;  // compared as text (quoted in the condition text)
    bool numericField = false;  // typed into a numeric field (with `text`: no number, matches nothing)
    bool operator==(const Term&) const = default;
  };

  // Adds the text typed into the field `field`. `quoted`: the field is compared as text (a lookup
  // combo or a field of type Text); otherwise the text is read as a number. An empty text adds
  // nothing. A text that is no number in a numeric field is compared as text: it matches no row.
  // Throws dao::Error for a field name that is not a plain identifier.
  void addTyped(const QString& field, const QString& typed, bool quoted);

  // Terms the program builds itself (the print dialog's collection and address range): a text
  // equal to `text` without regard to case and without wildcards, a number at least or at most
  // `value`. Throw dao::Error for a field name that is not a plain identifier.
  void addText(const QString& field, const QString& text);
  void addAtLeast(const QString& field, qlonglong value);
  void addAtMost(const QString& field, qlonglong value);
  // All terms of `other` after these.
  void append(const QueryFilter& other) { terms_ += other.terms_; }

  bool isEmpty() const { return terms_.isEmpty(); }
  const QList<Term>& terms() const { return terms_; }
  void clear() { terms_.clear(); }

  // The condition for the database: SQL with one bound parameter per term.
  dao::Condition condition() const;
  // The condition as the program shows it (glbQuery): FIELD="text", FIELD LIKE "a*", FIELD=12,
  // FIELD>=5.
  QString jetText() const;
  // The report selection formula (glbQueryRep): {LOCO_DAT.FIELD}='text', {LOCO_DAT.FIELD}<=9.
  QString reportFormula() const;

  bool operator==(const QueryFilter&) const = default;

 private:
  QList<Term> terms_;
};

// A number typed into a field of the record form: with a comma it is read in German form ("1.234,5");
// without one a point is the decimal point ("12.50"). Blanks around it are allowed.
std::optional<double> formNumber(const QString& text);

// The record form's active filter; empty when none. glbQuery and glbQueryRep of the shared state
// are its display texts: code that ends the filter by emptying them (opening a database) ends it.
QueryFilter activeFilter();
// Makes `filter` the active one and fills glbQuery and glbQueryRep from it.
void setActiveFilter(const QueryFilter& filter);

}  // namespace velkor
