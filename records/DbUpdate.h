#pragma once
// "Datenbank aktualisieren...": the decoder manufacturers and decoder types of the template
// EMPTY.MDB that the open database lacks are added to it; its manufacturer 255 is replaced by
// the template's when the template has one. All in one transaction: a failure leaves the
// database as it was.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

class QWidget;

namespace dao {
class Database;
}

namespace velkor {

struct TemplateLists {
  QList<QPair<QVariant, QVariant>> manufs;    // DC_MANUF, DC_MANUF_TEXT in table order
  QList<QPair<QVariant, QVariant>> decoders;  // DC_MANUF, DC_DECODER in table order
};
// Reads the two tables of a template (SQLite or Access file). Throws dao::Error.
TemplateLists readTemplateLists(const QString& path);

struct DbUpdateResult {
  int manufsAdded = 0;
  int decodersAdded = 0;
  QStringList newManufs;              // names of the manufacturers added (their folders follow)
  QString renamedFrom, renamedTo;     // manufacturer 255's name before and after, when it changed
  QStringList skipped;                // template entries not taken, as texts for the user
};
// Brings `target` up to the lists. Entries whose number or name breaks the rules are skipped, and
// so are decoder types whose manufacturer the database does not have. Throws dao::Error; the
// database is then unchanged.
DbUpdateResult updateFromTemplate(dao::Database& target, const TemplateLists& lists);

}  // namespace velkor

// The menu command of the "&Datei" menu.
void mnuUpdDB_Click(QWidget* parent);
