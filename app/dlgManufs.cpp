#include "app/dlgManufs.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "state/MainState.h"
#include "records/NameRule.h"
#include "platform/msgbox.h"
#include "platform/resize.h"

namespace velkor {

namespace {
const QString CR = QStringLiteral("\r");

void say(QWidget* parent, const QString& text) { msgbox::show(text, msgbox::Buttons::OK, msgbox::Icon::None, QString(), parent); }

QString existingFolder(const QString& name) { return names::existingManufFolder(modInclude::progDir, name); }

// Another manufacturer than number `self` keeps its description files in `folder` (names match
// folders without regard to case, so two rows can name one folder).
bool folderUsedByAnotherRow(dao::Database* db, const QString& folder, const QVariant& self) {
  if (!db || folder.isEmpty()) return false;
  auto rs = db->OpenRecordset(QStringLiteral("SELECT DC_MANUF, DC_MANUF_TEXT FROM DCMANUFS"), dao::RecordsetType::Snapshot);
  for (; rs->hasCurrent(); rs->MoveNext()) {
    const QVariant number = rs->value(0);
    if (self.isValid() && number.isValid() && number.toInt() == self.toInt()) continue;
    if (existingFolder(rs->value(1).toString()) == folder) return true;
  }
  return false;
}

// Creates the folder of a manufacturer unless one of that name (in any case) is there.
void makeFolder(const QString& name) {
  if (!names::validName(name) || modInclude::progDir.isEmpty()) return;
  if (!names::findEntry(modInclude::progDir, name).isEmpty()) return;
  QDir(modInclude::progDir).mkdir(name);  // a failure leaves the row without a folder
}
}  // namespace

const QString dlgDcManuf::kRecordSource =
    QStringLiteral("SELECT * FROM DCMANUFS ORDER BY ISNULL(DC_MANUF_SEQ)  DESC, DC_MANUF_SEQ, DC_MANUF_TEXT");

dlgDcManuf::dlgDcManuf(QWidget* parent) : GridDialog(parent) {
  setObjectName(QStringLiteral("dlgDcManuf"));
  setWindowTitle(QStringLiteral("Decoderhersteller"));
  DBGrid1 = new LookupGrid(this);
  DBGrid1->setAccessibleName(windowTitle());
  Label1 = new QLabel(QStringLiteral("Hinweis: Ändern der Herstellernummer nur durch Löschen und Neuanlegen."), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setWordWrap(true);
  cmdCancel = new QPushButton(QStringLiteral("Schließen"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  cmdCancel->setAutoDefault(false);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(Label1, 1);
  bottom->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(DBGrid1, 1);
  layout->addLayout(bottom);
  resize(420, 360);
  connect(cmdCancel, &QPushButton::clicked, this, &dlgDcManuf::cmdCancel_Click);

  DBGrid1->bind(&datDcManufs, {{QStringLiteral("DC_MANUF_SEQ"), QStringLiteral("Seq.")},
                               {QStringLiteral("DC_MANUF"), QStringLiteral("Nr.")},
                               {QStringLiteral("DC_MANUF_TEXT"), QStringLiteral("Hersteller")}});
  DBGrid1->BeforeColUpdate = [this](int c, const QVariant& old, bool& cancel) { DBGrid1_BeforeColUpdate(c, old, cancel); };
  DBGrid1->BeforeUpdate = [this](bool& cancel) { DBGrid1_BeforeUpdate(cancel); };
  DBGrid1->AfterInsert = [this] { DBGrid1_AfterInsert(); };
  DBGrid1->AfterUpdate = [this] { DBGrid1_AfterUpdate(); };
  DBGrid1->BeforeDelete = [this](bool& cancel) { DBGrid1_BeforeDelete(cancel); };
  DBGrid1->AfterDelete = [this] { DBGrid1_AfterDelete(); };
  DBGrid1->Error = [this](int err, int& response) { DBGrid1_Error(err, response); };
  datDcManufs.Validate = [this](int& action, bool& save) { datDcManufs_Validate(action, save); };
  // datDcManufs_Error does nothing: the control's standard message is shown.
  Form_Load();
}

dlgDcManuf::~dlgDcManuf() {
  delete DBGrid1;
  DBGrid1 = nullptr;
  datDcManufs.Validate = nullptr;
  datDcManufs.Close();
}

void dlgDcManuf::Form_Load() {
  datDcManufs.setDatabaseName(state().dbFilename);
  datDcManufs.setRecordSource(kRecordSource);
  try {
    datDcManufs.Refresh();
  } catch (const dao::Error& e) {
    msgbox::show(e.description(), msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
  }
  DBGrid1->reload();
  newManufName.clear();
  DBGrid1->setColumnCaption(0, QStringLiteral("Seq."));
  DBGrid1->setColumnCaption(1, QStringLiteral("Nr."));
  DBGrid1->setColumnCaption(2, QStringLiteral("Hersteller"));
  Form_Paint();
}

void dlgDcManuf::Form_Paint() { DBGrid1->setColumnWidthTwips(2, int(1720 * state().resizeFactorX)); }

void dlgDcManuf::DBGrid1_BeforeColUpdate(int colIndex, const QVariant& oldValue, bool& cancel) {
  newManufName.clear();
  const QString text = DBGrid1->cellText(colIndex);
  const QString previous = oldValue.isValid() ? oldValue.toString() : QString();
  if (colIndex == 1) {
    if (!previous.isEmpty()) {
      say(this, QStringLiteral("Die Herstellernummer kann nicht verändert werden!"));
      cancel = true;
      return;
    }
    int number = 0;
    switch (names::checkManufNumber(text, &number)) {
      case names::NumberCheck::NotANumber:
        say(this, QStringLiteral("Die Herstellernummer ist ungültig!"));
        cancel = true;
        return;
      case names::NumberCheck::OutOfRange:
        say(this, QStringLiteral("Die Herstellernummer muß zwischen 0 und 255 liegen!"));
        cancel = true;
        return;
      case names::NumberCheck::Ok:
        break;
    }
    try {
      auto db = datDcManufs.Database();
      if (db && db->scalar(QStringLiteral("SELECT COUNT(*) FROM DCMANUFS WHERE DC_MANUF = ?"), {number}).toInt() > 0) {
        say(this, QStringLiteral("Die Herstellernummer exisitiert bereits!"));
        cancel = true;
      }
    } catch (const dao::Error& e) {
      say(this, e.description());
      cancel = true;
    }
    return;
  }
  if (colIndex == 2) {
    const auto check = names::checkName(text);
    if (check != names::NameCheck::Ok) {
      say(this, names::manufNameMessage(check));
      cancel = true;
      return;
    }
    // A stored manufacturer that gets another name takes its folder along, unless a folder of
    // the new name is already there (the files of both would mix).
    rename_ = Rename();
    if (!previous.isEmpty() && previous.compare(text, Qt::CaseInsensitive) != 0) {
      const QString from = existingFolder(previous);
      const QString in = names::findEntry(modInclude::progDir, text);
      if (!from.isEmpty() && !in.isEmpty() && in != from) {
        say(this, QStringLiteral("Es gibt bereits einen Ordner ") + QDir::toNativeSeparators(in) + QStringLiteral("!") +
                      CR + QStringLiteral("Die Herstellerbezeichnung kann nicht geändert werden."));
        cancel = true;
        return;
      }
      rename_ = Rename{DBGrid1->row(), previous, text};
    }
    newManufName = text;
  }
}

void dlgDcManuf::DBGrid1_BeforeUpdate(bool& cancel) {
  // A new manufacturer is stored only with a number and a name that pass their checks; the cells
  // the user typed into have passed them already.
  if (!DBGrid1->adding()) return;
  for (int col : {1, 2}) {
    if (DBGrid1->columnChanged(col)) continue;
    DBGrid1_BeforeColUpdate(col, QVariant(), cancel);
    if (cancel) return;
  }
}

void dlgDcManuf::DBGrid1_AfterInsert() {
  // The folder is named after the stored row, whichever cell was typed last.
  const int row = DBGrid1->lastWrittenRow();
  makeFolder(DBGrid1->text(row, 2));
  rename_ = Rename();
}

void dlgDcManuf::DBGrid1_AfterUpdate() {
  const Rename r = rename_;
  rename_ = Rename();
  const int row = DBGrid1->lastWrittenRow();
  if (r.row != row || r.to.isEmpty() || DBGrid1->text(row, 2) != r.to) return;
  const QString from = existingFolder(r.from);
  bool shared = false;
  try {
    shared = folderUsedByAnotherRow(datDcManufs.Database().get(), from, QVariant(DBGrid1->text(row, 1).toInt()));
  } catch (const dao::Error&) {
    shared = true;  // not known: the folder stays where it is
  }
  // Without a folder of its own (none, or one another manufacturer still names) the renamed
  // manufacturer gets a new one; the other's folder stays where it is.
  if (from.isEmpty() || shared) {
    makeFolder(r.to);
    return;
  }
  const QString to = QDir(modInclude::progDir).filePath(r.to);
  if (QDir().rename(from, to)) return;
  // The folder stays where it is, so the row keeps its old name.
  try {
    auto& rs = datDcManufs.Recordset();
    if (rs.Bookmark() != rs.LastModified()) rs.setBookmark(rs.LastModified());
    rs.Edit();
    rs.setValue(QStringLiteral("DC_MANUF_TEXT"), r.from);
    rs.Update();
  } catch (const dao::Error&) {
  }
  DBGrid1->refreshRow(row);
  say(this, QStringLiteral("Der Ordner ") + QDir::toNativeSeparators(from) + QStringLiteral(" kann nicht umbenannt werden!") + CR +
                QStringLiteral("Die Herstellerbezeichnung bleibt ") + r.from + QStringLiteral("."));
}

void dlgDcManuf::DBGrid1_BeforeDelete(bool& cancel) {
  removeFolder_.clear();
  const QString number = DBGrid1->cellText(1);
  if (number == QLatin1String("0")) {
    say(this, QStringLiteral("Hersteller 0 darf nicht gelöscht werden!"));
    cancel = true;
    return;
  }
  bool ok = false;
  const int n = number.toInt(&ok);
  if (ok) {
    try {
      auto db = datDcManufs.Database();
      if (db && db->scalar(QStringLiteral("SELECT COUNT(*) FROM DECODERS WHERE DC_MANUF = ?"), {n}).toInt() > 0) {
        say(this, QStringLiteral("Es gibt noch Decoder zu dieser Herstellernummer!"));
        cancel = true;
        return;
      }
    } catch (const dao::Error& e) {
      say(this, e.description());
      cancel = true;
      return;
    }
  }
  // The folder goes only once the row is gone.
  removeFolder_ = DBGrid1->cellText(2);
}

void dlgDcManuf::DBGrid1_AfterDelete() {
  const QString name = removeFolder_;
  removeFolder_.clear();
  const QString folder = existingFolder(name);
  if (folder.isEmpty()) return;
  try {
    // Another manufacturer still uses the folder.
    if (folderUsedByAnotherRow(datDcManufs.Database().get(), folder, QVariant())) return;
  } catch (const dao::Error&) {
    return;
  }
  QDir().rmdir(folder);  // only an empty folder goes; one with files stays
}

void dlgDcManuf::DBGrid1_Error(int dataErr, int& response) {
  if (dataErr == LookupGrid::errOperationCancelled) response = LookupGrid::ErrContinue;
}

void dlgDcManuf::datDcManufs_Validate(int& action, bool& /*save*/) {
  if (action == dao::ActionDelete || !DBGrid1->columnChanged(0)) return;
  if (!DBGrid1->cellText(0).isEmpty() || DBGrid1->cellText(1).isEmpty()) return;
  DBGrid1->setCellText(0, QStringLiteral("0"));
  auto& rs = datDcManufs.Recordset();
  datDcManufs.UpdateRecord();
  rs.setBookmark(rs.LastModified());
  rs.Edit();
  rs.setValue(QStringLiteral("DC_MANUF_SEQ"), QVariant());
  rs.Update();
}

}  // namespace velkor

void mnuDcManufValues_Click(QWidget* parent) {
  velkor::dlgDcManuf dlg(parent);
  resize::ResizeWindow(&dlg);
  dlg.exec();
}
