/*
 * Adds the decoder manufacturers and decoder types of a template database to the program's
 * database. mnuUpdDB_Click asks the user, has readTemplateLists load both tables into memory and
 * passes them to updateFromTemplate, which merges them in one transaction. DbUpdateResult brings
 * back what was added, skipped or renamed. Folders are created or renamed only after the commit,
 * since a rollback could not undo them.
 */
#include "records/DbUpdate.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cmath>

#include "state/MainState.h"
#include "records/NameRule.h"
#include "records/VehicleDb.h"
#include "platform/dao_rows.h"
#include "platform/jet.h"
#include "platform/msgbox.h"
#include "platform/pump.h"

namespace velkor {

namespace {
const QString CR = QStringLiteral("\r");

// The columns are found by name, in any order and case; a missing one throws with its name before
// a row is read. The values are passed on unchecked, because updateFromTemplate tests them and
// lists the bad ones.
QList<QPair<QVariant, QVariant>> readPairs(dao::RowSource& rows, const QString& a, const QString& b) {
  const QStringList cols = rows.columns();
  int ia = -1, ib = -1;
  for (int i = 0; i < cols.size(); ++i) {
    if (cols[i].compare(a, Qt::CaseInsensitive) == 0) ia = i;
    if (cols[i].compare(b, Qt::CaseInsensitive) == 0) ib = i;
  }
  if (ia < 0 || ib < 0)
    throw dao::Error(dao::errItemNotFound, QStringLiteral("Element in dieser Auflistung nicht gefunden (%1).").arg(ia < 0 ? a : b));
  QList<QPair<QVariant, QVariant>> out;
  QVector<QVariant> row;
  while (rows.next(row)) out.append({row.value(ia), row.value(ib)});
  return out;
}

// A manufacturer number of the template: a whole number 0..255.
std::optional<int> manufNumber(const QVariant& v) {
  if (!v.isValid()) return std::nullopt;
  bool ok = false;
  const double d = v.toDouble(&ok);
  // 12.5, -1 and 256 are all refused, as is text that is no number.
  if (!ok || d != std::floor(d) || d < 0 || d > 255) return std::nullopt;
  return int(d);
}

QString shown(const QVariant& v) { return v.isValid() ? v.toString() : QStringLiteral("(leer)"); }
}  // namespace

// A Jet file is read through jet::Snapshot, other files are opened through dao. Both ways give the
// same two lists, and updateFromTemplate does not need the file any more.
TemplateLists readTemplateLists(const QString& path) {
  TemplateLists lists;
  if (dao::fileFormat(path) == dao::FileFormat::Jet) {
    auto file = jet::Snapshot::read(path);
    auto m = file->rows(QStringLiteral("DCMANUFS"));
    lists.manufs = readPairs(*m, QStringLiteral("DC_MANUF"), QStringLiteral("DC_MANUF_TEXT"));
    auto d = file->rows(QStringLiteral("DECODERS"));
    lists.decoders = readPairs(*d, QStringLiteral("DC_MANUF"), QStringLiteral("DC_DECODER"));
    return lists;
  }
  auto db = dao::Database::open(path, dao::OpenMode::ReadOnly);
  {
    // The inner block ends both recordsets before the database is closed.
    dao::RecordsetRows m(db->OpenRecordset(QStringLiteral("DCMANUFS"), dao::RecordsetType::Snapshot));
    lists.manufs = readPairs(m, QStringLiteral("DC_MANUF"), QStringLiteral("DC_MANUF_TEXT"));
    dao::RecordsetRows d(db->OpenRecordset(QStringLiteral("DECODERS"), dao::RecordsetType::Snapshot));
    lists.decoders = readPairs(d, QStringLiteral("DC_MANUF"), QStringLiteral("DC_DECODER"));
  }
  db->Close();
  return lists;
}

// Existing entries win: a manufacturer number or decoder type already present is left as it is,
// with 255 as the one exception. Bad template rows are noted in `skipped` and do not stop the
// update; a database error undoes all of it.
DbUpdateResult updateFromTemplate(dao::Database& db, const TemplateLists& lists) {
  DbUpdateResult result;
  auto count = [&](const QString& sql, const QVariantList& params) { return db.scalar(sql, params).toInt(); };
  db.BeginTrans();
  try {
    // The template's manufacturers that follow the rules.
    QList<QPair<int, QString>> manufs;
    for (const auto& [n, name] : lists.manufs) {
      const auto m = manufNumber(n);
      // The names also become folder names in mnuUpdDB_Click, so one that breaks the rule is left
      // out here, before anything is deleted or inserted.
      if (!m || !name.isValid() || !names::validName(name.toString())) {
        result.skipped << QStringLiteral("Hersteller %1 %2").arg(shown(n), shown(name));
        continue;
      }
      manufs.append({*m, name.toString()});
    }
    // Manufacturer 255 is the template's: replaced only when the template has one, so nothing
    // that points at 255 is left without its manufacturer.
    const auto t255 = std::find_if(manufs.begin(), manufs.end(), [](const auto& p) { return p.first == 255; });
    bool replaced255 = false;
    if (t255 != manufs.end() && count(QStringLiteral("SELECT COUNT(*) FROM DCMANUFS WHERE DC_MANUF = ?"), {255}) > 0) {
      // The old name is read before the row is deleted, because the caller needs it to find the
      // folder to rename. Equal names leave renamedFrom empty, and no folder is touched.
      const QString old = db.scalar(QStringLiteral("SELECT DC_MANUF_TEXT FROM DCMANUFS WHERE DC_MANUF = ?"), {255}).toString();
      db.Execute(QStringLiteral("DELETE FROM DCMANUFS WHERE DC_MANUF = ?"), {255});
      replaced255 = true;
      if (old != t255->second) {
        result.renamedFrom = old;
        result.renamedTo = t255->second;
      }
    }
    for (const auto& [m, name] : manufs) {
      // With 12 already in the table, the template's 12 is passed over even if its name differs.
      // After the delete above, 255 is absent and gets inserted again.
      if (count(QStringLiteral("SELECT COUNT(*) FROM DCMANUFS WHERE DC_MANUF = ?"), {m}) > 0) continue;
      db.Execute(QStringLiteral("INSERT INTO DCMANUFS (DC_MANUF, DC_MANUF_TEXT) VALUES (?, ?)"), {m, name});
      if (m == 255 && replaced255) continue;  // replaced, not new
      ++result.manufsAdded;
      result.newManufs << name;
    }
    for (const auto& [n, name] : lists.decoders) {
      const auto m = manufNumber(n);
      if (!m || !name.isValid() || !names::validName(name.toString())) {
        result.skipped << QStringLiteral("Decodertyp %1 (Hersteller %2)").arg(shown(name), shown(n));
        continue;
      }
      // The manufacturers are inserted first, so a decoder type may belong to one that this same
      // update has just added. One whose manufacturer was skipped and is not in the table is
      // skipped too.
      if (count(QStringLiteral("SELECT COUNT(*) FROM DCMANUFS WHERE DC_MANUF = ?"), {*m}) == 0) {
        result.skipped << QStringLiteral("Decodertyp %1 (Hersteller %2 fehlt)").arg(name.toString()).arg(*m);
        continue;
      }
      // Number and name are compared together: the same type name may exist under several
      // manufacturers.
      if (count(QStringLiteral("SELECT COUNT(*) FROM DECODERS WHERE DC_MANUF = ? AND DC_DECODER = ?"), {*m, name.toString()}) > 0)
        continue;
      db.Execute(QStringLiteral("INSERT INTO DECODERS (DC_MANUF, DC_DECODER) VALUES (?, ?)"), {*m, name.toString()});
      ++result.decodersAdded;
    }
    db.CommitTrans();
  } catch (...) {
    // Any exception is caught, so the transaction is not left open, and then goes on to the
    // caller.
    db.Rollback();
    throw;
  }
  return result;
}

}  // namespace velkor

namespace {
// Shows the wait cursor for as long as the object lives, so each way out of the block restores it.
// doEvents lets the change become visible before the blocking work starts. Without an application
// object both ends do nothing.
struct BusyPointer {
  BusyPointer() {
    if (!qApp) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    pump::doEvents();
  }
  ~BusyPointer() {
    if (!qApp) return;
    QApplication::restoreOverrideCursor();
    pump::doEvents();
  }
};
}  // namespace

void mnuUpdDB_Click(QWidget* parent) {
  using namespace velkor;
  if (msgbox::show(QStringLiteral("Neue Decoderhersteller und -typen einspielen?"), msgbox::Buttons::OKCancel,
                   msgbox::Icon::None, QString(), parent) != msgbox::Answer::OK)
    return;
  DbUpdateResult result;
  QStringList notes;
  {
    BusyPointer busy;
    auto& md = mainData();
    try {
      // The template is read before the look-ups are touched, so an unreadable one ends the update
      // with nothing changed.
      const TemplateLists lists = readTemplateLists(QDir(modInclude::progDir).filePath(QStringLiteral("EMPTY.MDB")));
      md.datDcManufs.setDatabaseName(state().dbFilename);
      // Refresh opens the file just set; updateFromTemplate below writes through the database of
      // this control.
      md.datDcManufs.Refresh();
      md.datDcDecoders.setDatabaseName(state().dbFilename);
      md.datDcDecoders.Refresh();
      result = updateFromTemplate(*md.datDcManufs.Database(), lists);
    } catch (const dao::Error& e) {
      // The message can say that nothing was changed because the steps before updateFromTemplate
      // write no rows and that function rolls back on error.
      msgbox::show(QStringLiteral("Fehler beim Aktualisieren der Datenbank:") + CR + e.description() + CR +
                       QStringLiteral("Die Datenbank wurde nicht verändert."),
                   msgbox::Buttons::OK, msgbox::Icon::Critical, QString(), parent);
      return;
    }
    // The look-ups see the new rows.
    for (auto* c : {&md.datDcManufs, &md.datDcDecoders}) {
      try {
        // The rows are already committed, so a look-up that cannot be refreshed does not turn the
        // update into a failure.
        c->Refresh();
      } catch (const dao::Error&) {
      }
    }
    // Folders follow the table: new manufacturers get theirs, a renamed 255 takes its along.
    const QString prog = modInclude::progDir;
    // If 255 changes from "A" to "B", folder A is renamed to B as long as B does not exist. If
    // neither exists, B is created; if B exists, both stay as they are. After a successful rename
    // the second branch is reached too, but its mkdir finds B present and changes nothing.
    if (!result.renamedFrom.isEmpty() && names::validName(result.renamedFrom)) {
      const QString from = names::findEntry(prog, result.renamedFrom);
      const QString in = names::findEntry(prog, result.renamedTo);
      if (QFileInfo(from).isDir() && in.isEmpty() && !QDir().rename(from, QDir(prog).filePath(result.renamedTo)))
        notes << QStringLiteral("Der Ordner ") + QDir::toNativeSeparators(from) +
                     QStringLiteral(" konnte nicht umbenannt werden.");
      else if (!QFileInfo(from).isDir() && in.isEmpty())
        QDir(prog).mkdir(result.renamedTo);
    }
    // An existing entry of that name is kept, so files already in such a folder are not touched.
    for (const QString& name : result.newManufs)
      if (names::findEntry(prog, name).isEmpty()) QDir(prog).mkdir(name);
  }
  msgbox::beep();
  QString text = QStringLiteral("Datenbankerweiterung erfolgreich abgeschlossen!");
  // Skipped rows and a folder that could not be renamed are added to the success text, since the
  // database part is complete by now.
  if (!result.skipped.isEmpty())
    text += CR + CR + QStringLiteral("Nicht übernommen (ungültig oder ohne Hersteller):") + CR + result.skipped.join(CR);
  if (!notes.isEmpty()) text += CR + CR + notes.join(CR);
  msgbox::show(text, msgbox::Buttons::OK, msgbox::Icon::None, QString(), parent);
}
