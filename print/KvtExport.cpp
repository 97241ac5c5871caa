#include "print/KvtExport.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "records/QueryFilter.h"
#include "platform/dao.h"
#include "platform/dao_rows.h"
#include "platform/msgbox.h"
#include "platform/printer_file.h"
#include "platform/vb.h"
#include "print/FileDialog.h"
#include "print/KvtFile.h"
#include "state/MainState.h"

namespace velkor {

namespace {

struct WaitCursor {
  WaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents();
  }
  ~WaitCursor() {
    QApplication::restoreOverrideCursor();
    QCoreApplication::processEvents();
  }
};

QString text(const QVariant& v) { return (!v.isValid() || v.isNull()) ? QString() : v.toString(); }

int16_t int16(const QVariant& v, const QString& what, const QVariant& adr) {
  if (!v.isValid() || v.isNull()) return 0;
  const auto n = vb::CInt(v.toDouble());
  if (!n)
    throw kvt::Error{QStringLiteral("%1 %2 des Fahrzeugs mit der Adresse %3 passt nicht in die Fahrzeugdatei.")
                         .arg(what, v.toString(), adr.toString())};
  return *n;
}

// The export proper; returns the count (-1: incompatible file). Throws kvt::Error or dao::Error.
int exportTo(const QString& path, bool newFile) {
  auto db = dao::Database::open(state().dbFilename, dao::OpenMode::ReadOnly);
  dao::QueryRows rows(db, QStringLiteral("SELECT ST_SNAME, ST_GROUP, FZ_LNAME, DC_ADR FROM LOCO_DAT ORDER BY DC_ADR"),
                      activeFilter().condition());
  // The new file is written under a name of its own beside the chosen one and replaces it (through
  // a link: the link's target) only when complete; no other file of the folder is touched.
  QSaveFile out(path);
  switch (printer::openReplacement(out)) {
    case printer::Opened::Yes: break;
    case printer::Opened::WriteProtected:
      throw kvt::Error{QStringLiteral("Die Datei %1 ist schreibgeschützt.").arg(path)};
    case printer::Opened::Failed:
      throw kvt::Error{(newFile ? QStringLiteral("Die Datei %1 kann nicht angelegt werden.")
                                : QStringLiteral("Die Datei %1 kann nicht geschrieben werden."))
                           .arg(path)};
  }
  QFile in(path);
  if (!newFile && !in.open(QIODevice::ReadOnly))
    throw kvt::Error{QStringLiteral("Die Datei %1 kann nicht gelesen werden.").arg(path)};
  QVector<QVariant> r;
  auto next = [&](kvt::Vehicle& v) {
    while (rows.next(r)) {
      if (!r[3].isValid() || r[3].isNull()) continue;  // no address, no place in the file
      v.shortName = text(r[0]);
      v.group = int16(r[1], QStringLiteral("Die Gruppe"), r[3]);
      v.longName = text(r[2]);
      v.address = int16(r[3], QStringLiteral("Die Adresse"), r[3]);
      return true;
    }
    return false;
  };
  // An early end (an exception, or the incompatible file) leaves `out` uncommitted, and the
  // QSaveFile removes what it wrote.
  const int count = kvt::merge(newFile ? nullptr : &in, next, out);
  in.close();
  if (count < 0) return count;
  if (!printer::commitReplacement(out))
    throw kvt::Error{QStringLiteral("Die Datei %1 kann nicht geschrieben werden.").arg(path)};
  return count;
}

}  // namespace

void mnuExpKVT_Click(QWidget* parent) {
  QString name = QStringLiteral("KVT_LOCO.DAT");
  QString path;
  bool newFile = false;
  for (;;) {
    report::FileRequest req;
    req.title = QStringLiteral("KVT Fahrzeugdatei wählen");
    req.filter = QStringLiteral("KVT Fahrzeugdateien (*.DAT *.dat);;Alle Dateien (*)");
    req.fileName = name;
    req.startDir = modInclude::progDir;
    path = report::askFileName(parent, req);
    if (path.isEmpty()) return;
    if (!path.contains(u'.')) path += QStringLiteral(".DAT");
    const QFileInfo fi(path);
    if (fi.isFile() && fi.isReadable()) break;
    const msgbox::Answer a = msgbox::show(QStringLiteral("KVT Fahrzeugdatei ") + path + QStringLiteral(" nicht gefunden") +
                                              QStringLiteral("\roder Zugriff nicht möglich! Datei neu anlegen?"),
                                          msgbox::Buttons::YesNoCancel, msgbox::Icon::None, QString(), parent);
    if (a == msgbox::Answer::Yes) {
      newFile = true;
      break;
    }
    if (a != msgbox::Answer::No) return;
    name = path;
  }
  QString message;
  {
    WaitCursor wait;
    QString failure;
    try {
      const int count = exportTo(path, newFile);
      message = count < 0 ? QStringLiteral("KVT_LOCO.DAT nicht kompatibel, Übernahme abgebrochen.")
                          : QStringLiteral("Export beendet,") + vb::Str(count) + QStringLiteral(" Fahrzeuge übernommen.");
    } catch (const kvt::Error& e) {
      failure = e.message;
    } catch (const dao::Error& e) {
      failure = QStringLiteral("Fehler beim Lesen der Datenbank: %1").arg(e.description());
    }
    if (!failure.isEmpty())
      message = QStringLiteral("Export nach KVT fehlgeschlagen: %1\r%2")
                    .arg(failure, newFile ? QStringLiteral("Die Datei %1 wurde nicht angelegt.").arg(path)
                                          : QStringLiteral("Die Datei %1 bleibt unverändert.").arg(path));
  }
  msgbox::show(message, msgbox::Buttons::OK, msgbox::Icon::None, QString(), parent);
}

}  // namespace velkor
