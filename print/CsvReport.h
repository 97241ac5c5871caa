#pragma once
// The CSV file of a print run: comma-separated values after RFC 4180. A field that holds a comma,
// a double quote, CR or LF stands in double quotes with inner quotes doubled; lines end in CR LF;
// a heading line comes first; the file is UTF-8 with a byte-order mark, so spreadsheet programs
// read umlauts right. Null is an empty field; numbers are written as the record form shows them.
#include <QString>
#include <memory>

#include "records/QueryFilter.h"
#include "platform/dao.h"
#include "print/ReportTemplate.h"

namespace velkor::report {

// A failure of a report's output file or printer, told in German.
struct ReportError {
  QString message;
};

QString csvField(const QString& text);

// Writes the CSV file at `path` for the vehicles `where` selects, in the standard order, with the
// template's columns. The file is replaced only when it has been written completely. Returns the
// number of vehicle rows. Throws dao::Error (database) or ReportError (the file).
int writeCsv(const std::shared_ptr<dao::Database>& db, const Template& t, const QueryFilter& where,
             const QString& path);

}  // namespace velkor::report
