/*
 * Copies the vehicles of an older database file into LOCO_DAT and reports each stage through an
 * ImportDisplay. ConvertDB prepares the display and the record form, opens the source and passes
 * its rows to importRows, which numbers, checks and stores them inside one transaction. Errors
 * travel as dao::Error; importRows rolls back and turns them into ImportError, so ConvertDB can
 * tell a failed import from a failure after the commit. The `step` variables record the stage
 * reached, and their numbers appear in the error text, so each must be set before the work it
 * stands for.
 */
#include "records/ConvertDB.h"

#include <QLabel>
#include <QProgressBar>
#include <cmath>
#include <optional>

#include "state/MainState.h"
#include "records/VehicleDb.h"
#include "platform/dao.h"
#include "platform/dao_rows.h"
#include "platform/jet.h"
#include "platform/msgbox.h"
#include "platform/pump.h"
#include "platform/vb.h"
#include "comm/dlg_comm.h"
#include "station/Exchange.h"

namespace velkor {

namespace {
const QString CR = QStringLiteral("\r");

// Used only to give errors in CV fields their own step number, 18 instead of 13.
bool isCvField(const QString& name) { return name.startsWith(QLatin1String("DC_CV"), Qt::CaseInsensitive); }

// An address of the source as the record form accepts it: a whole number 1..10239.
std::optional<int> validAddress(const QVariant& v) {
  bool ok = false;
  const double d = v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
  // 12.5 fails the floor test, 0 and 10240 fail the range, and text such as "abc" fails the
  // conversion. The cast to int therefore sees whole numbers in range only.
  if (!ok || d != std::floor(d) || d < 1 || d > 10239) return std::nullopt;
  return int(d);
}

// Text made of blanks counts as empty. The difference matters in importRows: an empty address ends
// the import, an invalid one only counts as a failed row.
bool emptyValue(const QVariant& v) {
  return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty());
}

// Labels and bar are repainted at once, because the import does not return to the event loop
// between rows and the changes would otherwise show late.
class DlgCommDisplay : public ImportDisplay {
 public:
  void begin() override {
    auto& d = dlgComm();
    d.show();
    d.raise();
    pump::doEvents();  // the dialog's activation runs now, not after the import
  }
  void status(const QString& text) override {
    setCommStatus(msgbox::displayText(text));
    dlgComm().lblCommStatus->repaint();
  }
  void progress(float percent) override { modInclude::ShowProgress(percent); }
  void setBar(int value) override {
    dlgComm().panProgress->setValue(value);
    dlgComm().panProgress->repaint();
  }
  void finished() override { setCommButtonCaption(QStringLiteral("OK")); }
  bool cancelled() override { return exchange::comBreak(); }
};
}  // namespace

QString importHead() { return QStringLiteral("Importiere Tabelle LOCO_DAT...") + CR + CR; }

// vb::Str puts a blank before a positive number, which is why "Satz" and " von" carry none after
// them: 3 and 120 give "Satz 3 von 120".
QString importStatusText(int row, qint64 rows) {
  return importHead() + QStringLiteral("Satz") + vb::Str(row) + QStringLiteral(" von") + vb::Str(double(rows));
}

QString importResultText(const ImportCounts& c) {
  const QString dup = c.duplicates == 0
                          ? QString()
                          : CR + QStringLiteral("(") + QString::number(c.duplicates) + QStringLiteral(" Datensätze doppelt)");
  // Duplicates alone still count as success and add just their own line; a single failed row
  // changes the wording.
  if (c.failed == 0)
    return QStringLiteral("Import erfolgreich abgeschlossen,") + CR + vb::Str(c.imported) +
           QStringLiteral(" Datensätze importiert!") + dup;
  return QStringLiteral("Import abgeschlossen,") + CR + vb::Str(c.imported) + QStringLiteral(" Datensätze importiert,") + CR +
         vb::Str(c.failed) + QStringLiteral(" Datensätze nicht importiert!") + dup;
}

QString importErrorText(int step, const QString& description, bool nothingImported) {
  QString text = QStringLiteral("Fehler bei Import (") + QString::number(step) + QStringLiteral(")") + CR + description + CR +
                 CR + QStringLiteral("Abbruch...");
  if (nothingImported) text += CR + QStringLiteral("Es wurden keine Datensätze übernommen.");
  return text;
}

QString importEmptyText() {
  return QStringLiteral("Nichts zu importieren:") + CR + QStringLiteral("Die Tabelle LOCO_DAT enthält keine Datensätze.");
}

ImportCounts importRows(dao::RowSource& source, qint64 n, dao::Database& db, ImportDisplay& display) {
  ImportCounts counts;
  int step = 5;
  bool began = false;
  try {
    const QVariant max = db.scalar(QStringLiteral("SELECT MAX(DC_RECNO) FROM LOCO_DAT"));
    step = 6;
    int recno = 0;
    // An empty table has no maximum, so recno stays 0 and the first imported row gets 1. Record
    // numbers are 16-bit: a maximum beyond that range is an overflow error, raised before the
    // transaction begins.
    if (max.isValid()) {
      const auto v = vb::CInt(max.toDouble());
      if (!v) throw dao::Error(6, QStringLiteral("Überlauf"));
      recno = *v;
    }
    step = 7;
    QStringList targetColumns;
    for (const auto& f : db.Columns(QStringLiteral("LOCO_DAT"))) targetColumns << f.name;
    const QStringList columns = source.columns();
    // Without a DC_ADR column this stays -1; the first row then has an empty address and ends the
    // import with that error.
    int adrColumn = -1;
    for (int c = 0; c < columns.size(); ++c)
      if (columns[c].compare(QLatin1String("DC_ADR"), Qt::CaseInsensitive) == 0) adrColumn = c;
    step = 8;
    // With 120 rows each one adds about 0.83 percent. The sum is capped at 100 below, as rounding
    // or more rows than announced could pass it.
    const float increment = n > 0 ? 100.0f / float(n) : 100.0f;
    float progress = 0;
    int i = 1;
    step = 9;
    db.BeginTrans();
    began = true;
    auto target = db.OpenRecordset(QStringLiteral("LOCO_DAT"));
    QVector<QVariant> row;
    bool first = true;
    // A cancel seen here leaves the loop in the same way as the end of the source: the rows stored
    // so far are committed and counted.
    while (!display.cancelled()) {
      step = first ? 10 : 24;
      first = false;
      if (!source.next(row)) break;
      const QVariant adrValue = adrColumn >= 0 ? row.value(adrColumn) : QVariant();
      if (emptyValue(adrValue))
        throw dao::Error(dao::errNoCurrentRecord, QStringLiteral("Datensatz ohne Adresse (DC_ADR ist leer)."));
      const auto adr = validAddress(adrValue);
      if (!adr) {
        ++counts.failed;  // the record form would not save it either
      } else if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM LOCO_DAT WHERE DC_ADR = ?"), {*adr}).toInt() > 0) {
        ++counts.duplicates;
      } else {
        // 32767 is the last usable number. Running out of numbers is not a failed row: it throws,
        // and the whole import is rolled back.
        if (recno >= 32767) throw dao::Error(6, QStringLiteral("Überlauf"));
        // The number is taken before the values are checked. With 40 as the maximum, a stored row
        // gets 41, a refused one uses up 42 and the next gets 43.
        ++recno;
        step = 13;
        const auto values = mapPreviousVersionRow(columns, row, recno, targetColumns);
        // A row with a value its field cannot take (too long, no number, out of range) is not
        // imported, as a row that cannot be saved; the other rows still are.
        bool stored = false;
        if (previousVersionValuesFit(values)) {
          step = 11;
          target->AddNew();
          try {
            for (const auto& [field, value] : values) {
              step = isCvField(field) ? 18 : 13;
              // The address is written as the checked integer, so the text " 12 " from the source
              // is stored as 12.
              target->setValue(field, field.compare(QLatin1String("DC_ADR"), Qt::CaseInsensitive) == 0 ? QVariant(*adr) : value);
            }
            step = 20;
            stored = target->tryUpdate();
          } catch (const dao::Error& e) {
            // These three errors concern a value of this row only, so the row is dropped and the
            // loop goes on. Other errors leave the loop and undo the import.
            if (e.number() != dao::errTypeConversion && e.number() != dao::errFieldTooSmall &&
                e.number() != dao::errNumericOverflow)
              throw;
          }
          // The pending new row has to be discarded before the next AddNew.
          if (!stored) target->CancelUpdate();  // the record number stays used
        }
        if (stored) ++counts.imported;
        else ++counts.failed;
        step = 21;
      }
      step = 22;
      step = 23;
      display.status(importStatusText(i, n));
      progress += increment;
      if (progress > 100) progress = 100;
      display.progress(progress);
      ++i;
    }
    display.setBar(99);
    step = 26;
    target->Close();
    db.CommitTrans();
  } catch (const dao::Error& e) {
    // Before BeginTrans there is nothing to undo, and inTransaction() guards against a rollback
    // when the transaction has already ended.
    if (began && db.inTransaction()) db.Rollback();
    throw ImportError{step, e.description()};
  }
  return counts;
}

void ConvertDB(const QString& file, ImportDisplay& display) {
  auto& st = state();
  // A cancel left from an earlier job would otherwise stop this import before its first row.
  exchange::clearCancel();
  st.comDo = JobDisplay;
  display.begin();
  display.status(importHead());
  display.progress(0);
  int step = 1;
  try {
    auto& data1 = mainData().Data1;
    auto db = data1.Database();
    if (!db || !data1.hasRecordset())
      throw dao::Error(dao::errObjectNotSet, QStringLiteral("Es ist keine Datenbank geöffnet, in die importiert werden könnte."));
    auto& rs = data1.Recordset();
    // A new vehicle not yet saved in the record form is discarded, so the form's recordset is not
    // left in add mode during the import and the requery.
    if (rs.EditMode() == dao::Recordset::EditAdd) rs.CancelUpdate();
    step = 3;
    PreviousVersionRows source;
    try {
      // The dialog's "Abbruch" also ends the reader of an Access file.
      source = openPreviousVersionRows(file, [&display] { return display.cancelled(); });
    } catch (const dao::Error& e) {
      if (e.number() != dao::errDamaged) throw;
      // Only the error for a damaged file is reworded to name the file; others keep their own
      // text.
      throw dao::Error(e.number(), QStringLiteral("Die Datei ") + file + QStringLiteral(" ist beschädigt oder keine Access-Datenbank."));
    }
    step = 4;
    const qint64 n = source.count;
    auto& rows = source.rows;
    if (n <= 0) {
      // Nothing came over: said so, not reported as a success.
      display.status(importEmptyText());
      display.finished();
      return;
    }
    ImportCounts counts;
    try {
      counts = importRows(*rows, n, *db, display);
    } catch (const ImportError& e) {
      // importRows has rolled back by now, so the default line that no rows were taken over
      // applies.
      display.status(importErrorText(e.step, e.description));
      return;
    }
    rows.reset();
    step = 28;
    rs.Requery();
    step = 29;
    // The table can still be empty, for instance when each source row failed; there is no first
    // row to move to then.
    if (rs.RecordCount() > 0) rs.MoveFirst();
    step = 30;
    display.status(importResultText(counts));
    display.finished();
  } catch (const dao::Error& e) {
    // After the commit (requery, first row) the rows are in the database.
    display.status(importErrorText(step, e.description(), step < 28));
  }
}

void ConvertDB(const QString& file) {
  DlgCommDisplay display;
  ConvertDB(file, display);
}

void installConvertDB() {
  convertDbHook() = [](const QString& file) {
    ConvertDB(file);
    return true;
  };
}

}  // namespace velkor
