#include "app/DecImport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cstdio>

#include "state/MainState.h"
#include "records/NameRule.h"
#include "records/VehicleDb.h"
#include "app/dlgManufsSel.h"
#include "decoder/DecFile.h"
#include "platform/msgbox.h"
#include "platform/pump.h"
#include "platform/resize.h"
#include "platform/vb.h"
#include "widgets/FileDialogs.h"

namespace velkor {

namespace {
const QString CR = QStringLiteral("\r");

DecFileChooser& chooser() {
  static DecFileChooser c;
  return c;
}

QString decode1252(const QByteArray& bytes) {
  QStringDecoder dec("windows-1252");
  if (!dec.isValid()) return QString::fromLatin1(bytes);
  return dec.decode(bytes);
}

// The busy pointer while the command copies and writes; back to normal however it ends.
struct BusyPointer {
  bool on = false;
  void show() {
    if (on || !qApp) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    on = true;
    pump::doEvents();
  }
  ~BusyPointer() {
    if (!on) return;
    QApplication::restoreOverrideCursor();
    pump::doEvents();
  }
};

void failed() {
  msgbox::beep();
  msgbox::show(QStringLiteral("Fehler beim Anlegen des Decodertyps!"));
}
}  // namespace

DecFileInfo parseDecFile(const QByteArray& content) {
  DecFileInfo info;
  const QStringList lines = decode1252(content).split(u'\n');
  for (QString line : lines) {
    if (line.endsWith(u'\r')) line.chop(1);
    if (line.startsWith(u'[')) {
      const int end = line.indexOf(u']', 1);
      info.descriptionName += line.mid(1, end < 0 ? -1 : end - 1);
      info.descriptionName = info.descriptionName.trimmed();
      continue;
    }
    int lead = 0;
    while (lead < line.size() && (line[lead] == u' ' || line[lead] == u'\t')) ++lead;
    if (!line.mid(lead).toUpper().startsWith(QLatin1String("MANUFACTURER"))) continue;
    int first = line.size();
    while (first > 0 && line[first - 1] >= u'0' && line[first - 1] <= u'9') --first;
    qint64 n = 0;
    for (int i = first; i < line.size(); ++i) {
      n = n * 10 + (line[i].unicode() - u'0');
      if (n > 999999999) n = 999999999;  // far beyond any number: stays "too large"
    }
    info.manufacturer = n;
  }
  return info;
}

std::optional<DecFileInfo> readDecFile(const QString& path, bool* tooLarge) {
  const auto bytes = dec::readDescriptionBytes(path, tooLarge);
  if (!bytes) return std::nullopt;
  return parseDecFile(*bytes);
}

QString decFileName(const QString& path) {
  const int cut = std::max({int(path.lastIndexOf(u'/')), int(path.lastIndexOf(u'\\')), int(path.lastIndexOf(u':'))});
  return path.mid(cut + 1);
}

QString decTypeName(const QString& fileName) {
  const int dot = fileName.lastIndexOf(u'.');
  return dot < 0 ? QString() : fileName.left(dot);
}

DecFileChooser setDecFileChooser(DecFileChooser c) {
  DecFileChooser previous = std::move(chooser());
  chooser() = std::move(c);
  return previous;
}

}  // namespace velkor

void mnuImpDec_Click(QWidget* parent) {
  using namespace velkor;
  auto& st = state();
  const DecFileRequest request{QStringLiteral("Decoderbeschreibungsdatei importieren"),
                               QStringLiteral("Decodertypdateien (*.dec *.DEC *.Dec);;Alle Dateien (*)"),
                               modInclude::progDir};
  // 1. The file, asked for again while the chosen one cannot be found.
  QString path;
  for (;;) {
    path = chooser() ? chooser()(parent, request)
                     : chooseExistingFile(parent, request.title, request.startDir, request.filter);
    if (path.isEmpty()) return;
    if (!decFileName(path).contains(u'.')) path += QStringLiteral(".DEC");
    if (!QFileInfo(path).isFile()) {
      const QFileInfo fi(path);
      const QString other = names::findEntry(fi.absolutePath(), fi.fileName());
      if (QFileInfo(other).isFile()) path = other;
    }
    if (QFileInfo(path).isFile()) break;
    msgbox::show(QStringLiteral("Decoderdatei ") + path + QStringLiteral(" nicht gefunden") + CR +
                 QStringLiteral("oder Zugriff nicht möglich!"));
  }

  bool tooLarge = false;
  const auto info = readDecFile(path, &tooLarge);
  if (!info && tooLarge) {
    msgbox::beep();
    msgbox::show(dec::descriptionTooLargeText(path));
    return;
  }
  if (!info) {
    failed();
    return;
  }
  if (info->descriptionName.isEmpty()) {
    msgbox::show(QStringLiteral("Decoderbezeichnung in Decoderdatei nicht gefunden!"));
    return;
  }
  if (info->manufacturer > 32767) {
    failed();
    return;
  }

  // 2. The manufacturer: the file's number, or the user's choice.
  auto& md = mainData();
  int number = int(info->manufacturer);
  QVariant manufName;
  try {
    md.datDcManufs.setDatabaseName(st.dbFilename);
    md.datDcManufs.Refresh();
    for (;;) {
      auto rs = md.datDcManufs.Database()->OpenRecordset(
          QStringLiteral("DCMANUFS"), dao::Condition(QStringLiteral("DC_MANUF"), number), dao::RecordsetType::Snapshot);
      if (rs->hasCurrent() && number != 0) {
        manufName = rs->value(QStringLiteral("DC_MANUF_TEXT"));
        break;
      }
      rs->Close();
      msgbox::show(QStringLiteral("Decoderhersteller") + vb::Str(number) + QStringLiteral(" nicht gefunden.") + CR +
                   QStringLiteral("Bitte passenden Hersteller wählen."));
      st.tmpManuf = 0;
      {
        dlgManufSel sel(parent);
        resize::ResizeWindow(&sel);
        sel.exec();
      }
      if (st.tmpManuf == 0) return;
      number = st.tmpManuf;
    }
  } catch (const dao::Error&) {
    failed();
    return;
  }
  // The manufacturer's name is a folder name: it must follow the name rule wherever it came from.
  const QString manuf = manufName.toString();
  if (!manufName.isValid() || !names::validName(manuf)) {
    failed();
    return;
  }

  // 3. Where the file goes, and the type it describes.
  const QString fileName = QFileInfo(path).fileName();
  const QString typeName = decTypeName(fileName);
  const auto check = names::checkName(typeName);
  if (check != names::NameCheck::Ok) {
    msgbox::show(names::decoderNameMessage(check));
    return;
  }
  const QString folder = names::findEntry(modInclude::progDir, manuf);
  const QString folderPath = folder.isEmpty() ? QDir(modInclude::progDir).filePath(manuf) : folder;
  const QString existing = folder.isEmpty() ? QString() : names::findEntry(folder, fileName);
  const QString destination = existing.isEmpty() ? QDir(folderPath).filePath(fileName) : existing;
  const bool same = !existing.isEmpty() &&
                    QFileInfo(existing).canonicalFilePath() == QFileInfo(path).canonicalFilePath();

  const QString what = QStringLiteral("Decodertyp ") + typeName + QStringLiteral(" (Hersteller ") + manuf + QStringLiteral(")");
  QString question;
  if (same) question = what + QStringLiteral(" in Datenbank anlegen?");
  else if (!existing.isEmpty()) question = what + QStringLiteral(" existiert bereits.") + CR + QStringLiteral("Überschreiben?");
  else question = what + QStringLiteral(" anlegen?");
  if (msgbox::show(question, msgbox::Buttons::OKCancel) != msgbox::Answer::OK) return;

  BusyPointer busy;
  busy.show();
  // 4. The copy goes first under a temporary name in the folder; it takes the destination's
  //    place only together with the row, so a refused row leaves no stray file behind.
  QString temp;
  if (!same) {
    // A manufacturer of the table owns a folder; one that is missing (as for the template's
    // manufacturers in a new program folder) is made now.
    if (!QFileInfo(folderPath).isDir() && !QDir(modInclude::progDir).mkdir(manuf)) {
      failed();
      return;
    }
    temp = QDir(folderPath).filePath(QStringLiteral(".%1.import").arg(fileName));
    QFile::remove(temp);
    if (!QFile::copy(path, temp)) {
      QFile::remove(temp);
      failed();
      return;
    }
  }
  std::shared_ptr<dao::Database> db;
  bool moved = false;
  try {
    md.datDcDecoders.setDatabaseName(st.dbFilename);
    md.datDcDecoders.Refresh();
    db = md.datDcDecoders.Database();
    db->BeginTrans();
    const int present = db->scalar(QStringLiteral("SELECT COUNT(*) FROM DECODERS WHERE DC_MANUF = ? AND DC_DECODER = ?"),
                                   {number, typeName})
                            .toInt();
    if (present == 0) {
      auto rs = db->OpenRecordset(QStringLiteral("DECODERS"));
      rs->AddNew();
      rs->setValue(QStringLiteral("DC_MANUF"), number);
      rs->setValue(QStringLiteral("DC_DECODER"), typeName);
      rs->Update();
      rs->Close();
    }
    if (!temp.isEmpty() && std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(destination).constData()) != 0)
      throw dao::Error(dao::errIo, QStringLiteral("Die Datei %1 kann nicht geschrieben werden.").arg(QDir::toNativeSeparators(destination)));
    moved = !temp.isEmpty();
    db->CommitTrans();
  } catch (const dao::Error& e) {
    try {
      if (db && db->inTransaction()) db->Rollback();
    } catch (const dao::Error&) {
    }
    if (!temp.isEmpty()) QFile::remove(temp);
    if (moved && existing.isEmpty()) QFile::remove(destination);
    msgbox::beep();
    msgbox::show(QStringLiteral("Fehler beim Anlegen des Decodertyps!") + CR + e.description());
    return;
  }
  try {
    md.datDcDecoders.Refresh();
  } catch (const dao::Error&) {
  }
}
