#pragma once
// Which vehicles a print run takes and in which order: all of them, the record form's active
// filter, or one collection within an address range; always in the record form's standard order
// (vehicles with a collection first by collection and address, those without one last).
#include <QString>
#include <QStringList>
#include <optional>

#include "records/QueryFilter.h"

namespace velkor::report {

inline const QString kStandardOrder = QStringLiteral("ORDER BY ISNULL(DC_COLL) DESC, DC_COLL, DC_ADR");

enum class Choice { All, Filter, Collection };

struct Selection {
  Choice choice = Choice::All;
  QString collection;  // Collection: the collection's name; empty takes every collection
  int from = 1;        // Collection: the address range
  int to = 10239;
};

// The selection's terms: none for All, the record form's active filter, or the collection (when
// one is named) and the address range.
QueryFilter selectionFilter(const Selection& s);

// "SELECT <fields> FROM LOCO_DAT " and the standard order; the terms go in through the filter's
// condition, as bound parameters.
QString selectQuery(const QStringList& fields);

// An address typed into the print dialog: a whole number 1 to 10239 (blanks around allowed).
std::optional<int> dialogAddress(const QString& text);
inline const QString kAddressMessage = QStringLiteral("Erlaubte Werte liegen zwischen 1 und 10239!");

}  // namespace velkor::report
