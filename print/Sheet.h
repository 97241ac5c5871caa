#pragma once
// The vehicle sheets: for every selected vehicle of type 1 with a decoder, a page with a head
// block (its main data and decoder) and the decoder's CV list as a ruled table of two blocks side
// by side: CV number, name, default value, and the vehicle's value from its active CV set, bold
// where it differs from the default. A list longer than the page goes on on further pages.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <array>
#include <functional>
#include <memory>

#include "records/QueryFilter.h"
#include "decoder/DecFile.h"
#include "platform/dao.h"
#include "platform/printer.h"

namespace velkor::report {

// Column unit, table right edge and offset of the right-hand block, from the paper width.
struct SheetLayout {
  int left = 800;
  int colW = 0;
  int right = 0;
  int xMid = 0;
};
SheetLayout sheetLayout(int paperWidth);

// The values of the vehicle's active CV set: the set whose name equals `activeSet` (the first of
// the five in order), else set 1; Null gives 1025 zeros and a shorter array is filled up to 1025.
QByteArray activeSetValues(const QString& activeSet, const std::array<QString, 5>& names,
                           const std::array<QVariant, 5>& values);

// The decoder's description file for the sheet: <program folder>/<manufacturer>/<first 8
// characters of the decoder>.dec (directly in the program folder for an empty manufacturer),
// names matched without regard to case; empty when there is no decoder or no such file.
QString sheetDecoderFile(const QString& progDir, const QString& manufacturer, const QString& decoder);

// A vehicle's CV table: the list from its description file and its active set's values.
struct SheetCvs {
  QList<dec::SheetCvEntry> entries;
  QByteArray values;
};
// Lists already read in a run, by file.
using DescriptionCache = QHash<QString, QList<dec::SheetCvEntry>>;
SheetCvs printDecoderCvs(const QString& progDir, const QString& manufacturer, const QString& decoder,
                         const QString& activeSet, const std::array<QString, 5>& names,
                         const std::array<QVariant, 5>& values, DescriptionCache* cache = nullptr);

// Closes a table at the print position's y: vertical lines from `top` down at x, x+690, x+3490,
// x+4390, the same from x+w, and at x+7n, then the bottom line from x to x+7n.
void printBox(printer::Printer& p, int x, int top, int n, int w);

// One vehicle as the sheet prints it.
struct SheetVehicle {
  QVariant coll, adr, sname, group, ftype, lname;
  QString manufacturer, decoder;
  SheetCvs cvs;
};

// The sheet run on one document.
class SheetRun {
 public:
  // The sheets print at 7 points: the rows are 180 twips apart and the head's items 700 to 1500
  // twips, which a larger font would overrun.
  static constexpr double kFontSize = 7;
  explicit SheetRun(printer::Printer& p) : p_(p) { p_.setFontSize(kFontSize); }
  // Adds the vehicle's sheet (a new page after the previous one).
  void add(const SheetVehicle& v);
  // Closes the last table and ends the document; nothing reaches the printer when no sheet was
  // added. False when the printer failed.
  bool finish();
  int sheets() const { return sheets_; }

 private:
  void closeTable();
  void verticalLine(int x);
  void cell(int blockX, const dec::SheetCvEntry& e, const QByteArray& values);
  printer::Printer& p_;
  SheetLayout layout_;
  int sheets_ = 0;
  int rowTop_ = 0;
  int boxTop_ = 0;
  bool rowsOnPage_ = false;  // a table row was printed since the page began
};

// Prints the sheets of the vehicles `where` selects from `db`, in the standard order; vehicles of
// another type or without a decoder get none. `showAddress` is told each printed vehicle's
// address. Stops when the document is killed. Returns the number of sheets; throws dao::Error.
int printSheets(printer::Printer& p, const std::shared_ptr<dao::Database>& db, const QueryFilter& where,
                const QString& progDir, const std::function<void(const QString&)>& showAddress = {});

}  // namespace velkor::report
