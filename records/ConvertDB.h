#pragma once
// The import of a vehicle database of the previous program version (ConvertDB): every vehicle
// whose address the open database does not have yet becomes a new row with the next record
// number; its one CV set becomes set 1 of five. The progress dialog only displays (job 99).
// The import is one transaction: an error leaves the database as it was.
#include <QString>
#include <QStringList>

namespace dao {
class Database;
class RowSource;
}  // namespace dao

namespace velkor {

// Where the import shows its state: the progress dialog in the program, a recorder in tests.
class ImportDisplay {
 public:
  virtual ~ImportDisplay() = default;
  virtual void begin() = 0;                       // shown, without being modal
  virtual void status(const QString& text) = 0;   // lines joined with CR
  virtual void progress(float percent) = 0;       // ShowProgress
  virtual void setBar(int value) = 0;             // the bar's value set directly
  virtual void finished() = 0;                    // the button becomes "OK"
  virtual bool cancelled() = 0;                   // comBreak, tested before each row and while
                                                  // an Access file is read
};

struct ImportCounts {
  int imported = 0;
  int failed = 0;      // rows not imported: an address outside 1..10239, a value its field cannot
                       // take, or a save that failed
  int duplicates = 0;  // rows whose address was present
};

// Texts of the progress dialog.
QString importHead();                                   // "Importiere Tabelle LOCO_DAT..." CR CR
QString importStatusText(int row, qint64 rows);         // head + "Satz 3 von 120"
QString importResultText(const ImportCounts& counts);
// An error text; `nothingImported` adds the line that the database is as it was.
QString importErrorText(int step, const QString& description, bool nothingImported = true);
QString importEmptyText();

// An error that ends the import, with the step it happened in.
struct ImportError {
  int step;
  QString description;
};

// The import loop: the rows of `source` (n of them) into LOCO_DAT of `target`, which must not be
// in a transaction. Returns the counts; throws ImportError (the target is then unchanged).
ImportCounts importRows(dao::RowSource& source, qint64 n, dao::Database& target, ImportDisplay& display);

// Runs the whole import of `file` into the record form's database, showing it in `display`, and
// leaves the record form on its first vehicle. The procedure the main window offers.
void ConvertDB(const QString& file, ImportDisplay& display);
// The same in the program's progress dialog.
void ConvertDB(const QString& file);

// Makes InitDB offer the import (convertDbHook).
void installConvertDB();

}  // namespace velkor
