#pragma once
// The printed vehicle list: the template's title and heading row at the top of every page, one
// line per vehicle with each text cut to its column, a bold line before each collection when the
// template groups by collection (collections that differ in case only are one, as the order takes
// them; a page that goes on with a collection names it again before its first line), and "Seite n"
// at the foot of every page.
#include <functional>
#include <memory>

#include "records/QueryFilter.h"
#include "platform/dao.h"
#include "platform/dao_rows.h"
#include "platform/printer.h"
#include "print/ReportTemplate.h"

namespace velkor::report {

// Page layout of the list in twips.
struct ListLayout {
  int left = 800;
  int top = 800;
  int right = 0;        // right edge of the text area
  int footer = 0;       // y of the page number
  int bottom = 0;       // rows end above this
  int line = 0;         // line height of the font
  int row = 0;          // distance of two vehicle lines
  int cellPad = 40;     // space on either side of a cell's text
};
ListLayout listLayout(printer::Printer& p);

// The texts of one list line: the template's columns of a row.
// Prints the list of `rows` (column 0 DC_COLL, then the template's fields in order, typed as
// `fields` says). Stops when the document is killed. Returns the number of vehicle lines printed.
int printList(printer::Printer& p, const Template& t, dao::RowSource& rows, const QList<dao::FieldInfo>& fields);
// The same for the vehicles `where` selects, read from `db` in the standard order.
int printList(printer::Printer& p, const Template& t, const std::shared_ptr<dao::Database>& db,
              const QueryFilter& where);
// The query printList runs: DC_COLL, then the template's fields.
QStringList listQueryFields(const Template& t);

}  // namespace velkor::report
