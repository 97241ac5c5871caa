#include "app/dlgDecoders.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "state/MainState.h"
#include "records/NameRule.h"
#include "platform/msgbox.h"
#include "platform/resize.h"
#include "platform/vb.h"

namespace velkor {

namespace {
const QString CR = QStringLiteral("\r");
const QString kDecodersOfNone =
    QStringLiteral("SELECT * FROM DECODERS WHERE DC_MANUF = 0 ORDER BY ISNULL(DC_SEQ) DESC, DC_SEQ, DC_DECODER");

void say(QWidget* parent, const QString& text) { msgbox::show(text, msgbox::Buttons::OK, msgbox::Icon::None, QString(), parent); }

QString existingFolder(const QString& manufName) { return names::existingManufFolder(modInclude::progDir, manufName); }

// The existing description file of a decoder type in a folder (any case), or empty.
QString existingDecFile(const QString& folder, const QString& decoder) {
  if (folder.isEmpty() || !names::validName(decoder)) return QString();
  const QString f = names::findEntry(folder, decoder + QStringLiteral(".dec"));
  return QFileInfo(f).isFile() ? f : QString();
}
// Another decoder type than the one being changed uses the description file `file`: a row whose
// manufacturer names the same folder and whose name is the file's (both without regard to case).
bool decFileUsedByAnotherRow(dao::Database* db, const QString& file) {
  if (!db || file.isEmpty()) return false;
  auto rs = db->OpenRecordset(QStringLiteral("SELECT M.DC_MANUF_TEXT, D.DC_DECODER FROM DECODERS D "
                                             "JOIN DCMANUFS M ON M.DC_MANUF = D.DC_MANUF"),
                              dao::RecordsetType::Snapshot);
  for (; rs->hasCurrent(); rs->MoveNext())
    if (existingDecFile(existingFolder(rs->value(0).toString()), rs->value(1).toString()) == file) return true;
  return false;
}
}  // namespace

const QString dlgDcDecoder::kManufsSource =
    QStringLiteral("SELECT * FROM DCMANUFS ORDER BY ISNULL(DC_MANUF_SEQ)  DESC, DC_MANUF_SEQ, DC_MANUF_TEXT");

QString dlgDcDecoder::decodersSource(int manuf) {
  return QStringLiteral("SELECT * FROM DECODERS WHERE DC_MANUF = ") + vb::Str(manuf) +
         QStringLiteral(" ORDER BY ISNULL(DC_SEQ) DESC, DC_SEQ, DC_DECODER");
}

dlgDcDecoder::dlgDcDecoder(QWidget* parent) : GridDialog(parent) {
  setObjectName(QStringLiteral("dlgDcDecoder"));
  setWindowTitle(QStringLiteral("Decodertypen"));
  Label1 = new QLabel(QStringLiteral("Hersteller:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  DBCombo1 = new QComboBox(this);
  DBCombo1->setObjectName(QStringLiteral("DBCombo1"));
  DBCombo1->setEditable(false);
  Label1->setBuddy(DBCombo1);
  DBGrid1 = new LookupGrid(this);
  DBGrid1->setAccessibleName(windowTitle());
  Label2 = new QLabel(QStringLiteral("Hinweis: Decodertypen, welche bereits Fahrzeugen zugeordnet wurden,  "
                                     "können nicht verändert oder gelöscht werden."),
                      this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setWordWrap(true);
  cmdCancel = new QPushButton(QStringLiteral("Schließen"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  cmdCancel->setAutoDefault(false);
  auto* top = new QHBoxLayout;
  top->addWidget(Label1);
  top->addWidget(DBCombo1, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(Label2, 1);
  bottom->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(DBGrid1, 1);
  layout->addLayout(bottom);
  resize(420, 380);
  connect(cmdCancel, &QPushButton::clicked, this, &dlgDcDecoder::cmdCancel_Click);
  connect(DBCombo1, &QComboBox::currentTextChanged, this, [this] {
    if (!comboGuard_) DBCombo1_Change();
  });

  DBGrid1->bind(&datDcDecoders, {{QStringLiteral("DC_SEQ"), QStringLiteral("Seq.")},
                                 {QStringLiteral("DC_DECODER"), QStringLiteral("Decodertypen")},
                                 {QStringLiteral("DC_MANUF"), QStringLiteral("Hersteller")}});
  DBGrid1->BeforeInsert = [this](bool& cancel) { DBGrid1_BeforeInsert(cancel); };
  DBGrid1->BeforeColUpdate = [this](int c, const QVariant& old, bool& cancel) { DBGrid1_BeforeColUpdate(c, old, cancel); };
  DBGrid1->BeforeUpdate = [this](bool& cancel) { DBGrid1_BeforeUpdate(cancel); };
  DBGrid1->AfterInsert = [this] { DBGrid1_AfterInsert(); };
  DBGrid1->AfterUpdate = [this] { DBGrid1_AfterUpdate(); };
  DBGrid1->BeforeDelete = [this](bool& cancel) { DBGrid1_BeforeDelete(cancel); };
  DBGrid1->AfterDelete = [this] { DBGrid1_AfterDelete(); };
  DBGrid1->Error = [this](int err, int& response) { DBGrid1_Error(err, response); };
  Form_Load();
}

dlgDcDecoder::~dlgDcDecoder() {
  delete DBGrid1;
  DBGrid1 = nullptr;
  datDcDecoders.Close();
  datDcManufs.Close();
}

void dlgDcDecoder::fillCombo() {
  comboGuard_ = true;
  DBCombo1->clear();
  try {
    if (auto db = datDcManufs.Database()) {
      auto rs = db->OpenRecordset(kManufsSource, dao::RecordsetType::Snapshot);
      for (; rs->hasCurrent(); rs->MoveNext()) {
        const QVariant name = rs->value(QStringLiteral("DC_MANUF_TEXT"));
        if (name.isValid()) DBCombo1->addItem(name.toString());
      }
    }
  } catch (const dao::Error&) {
  }
  DBCombo1->setCurrentIndex(-1);
  comboGuard_ = false;
}

void dlgDcDecoder::Form_Load() {
  const QString file = state().dbFilename;
  try {
    datDcDecoders.setDatabaseName(file);
    datDcDecoders.setRecordSource(QStringLiteral("DECODERS"));
    datDcDecoders.Refresh();
    datDcManufs.setDatabaseName(file);
    datDcManufs.setRecordSource(kManufsSource);
    datDcManufs.Refresh();
  } catch (const dao::Error& e) {
    msgbox::show(e.description(), msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
  }
  curManuf = 0;
  curManufName.clear();
  newDecoderName.clear();
  DBGrid1->setColumnCaption(0, QStringLiteral("Seq."));
  DBGrid1->setColumnCaption(1, QStringLiteral("Decodertypen"));
  fillCombo();
  DBGrid1->reload();
  Form_Paint();
  // The first manufacturer in the list's order is chosen.
  try {
    auto db = datDcManufs.Database();
    if (!db) return;
    auto rs = db->OpenRecordset(kManufsSource, dao::RecordsetType::Snapshot);
    if (!rs->hasCurrent()) return;
    curManuf = int16_t(rs->value(QStringLiteral("DC_MANUF")).toInt());
    const QString name = rs->value(QStringLiteral("DC_MANUF_TEXT")).toString();
    comboGuard_ = true;
    DBCombo1->setCurrentText(name);
    comboGuard_ = false;
    DBCombo1_Change();
  } catch (const dao::Error& e) {
    comboGuard_ = false;
    msgbox::show(e.description(), msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
  }
}

void dlgDcDecoder::Form_Paint() { DBGrid1->setColumnWidthTwips(1, int(1540 * state().resizeFactorX)); }

void dlgDcDecoder::DBCombo1_Change() {
  // A row of the previous manufacturer that is being edited is stored first; when it cannot be,
  // its manufacturer stays chosen.
  if (!DBGrid1->commit()) {
    comboGuard_ = true;
    DBCombo1->setCurrentText(comboText_);
    comboGuard_ = false;
    return;
  }
  const QString text = DBCombo1->currentText();
  QString source = kDecodersOfNone;
  try {
    auto db = datDcManufs.Database();
    if (db) {
      auto rs = db->OpenRecordset(QStringLiteral("DCMANUFS"), dao::Condition(QStringLiteral("DC_MANUF_TEXT"), text),
                                  dao::RecordsetType::Snapshot);
      if (rs->hasCurrent()) {
        curManuf = int16_t(rs->value(QStringLiteral("DC_MANUF")).toInt());
        source = decodersSource(curManuf);
      }
    }
    datDcDecoders.setRecordSource(source);
    datDcDecoders.Refresh();
  } catch (const dao::Error& e) {
    msgbox::show(e.description(), msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
  }
  comboText_ = text;
  DBGrid1->reload();
}

bool dlgDcDecoder::vehicleUses(const QString& decoder) const {
  auto db = datDcDecoders.Database();
  if (!db) return false;
  return db->scalar(QStringLiteral("SELECT COUNT(*) FROM LOCO_DAT WHERE DC_MANUF = ? AND DC_DECODER = ?"),
                    {int(curManuf), decoder})
             .toInt() > 0;
}

void dlgDcDecoder::DBGrid1_BeforeInsert(bool& cancel) {
  if (curManuf == 0) {
    say(this, QStringLiteral("Zu diesem Hersteller können keine Decoder angelegt werden!"));
    cancel = true;
  }
}

void dlgDcDecoder::DBGrid1_BeforeColUpdate(int colIndex, const QVariant& oldValue, bool& cancel) {
  const QString previous = oldValue.isValid() ? oldValue.toString() : QString();
  if (colIndex == 2) {
    if (!previous.isEmpty()) {
      say(this, QStringLiteral("Die Herstellernummer kann nicht verändert werden!"));
      cancel = true;
    }
    return;
  }
  if (colIndex != 1) return;
  const QString text = DBGrid1->cellText(1);
  try {
    auto& rs = datDcDecoders.Recordset();
    if (!previous.isEmpty()) {
      if (vehicleUses(previous)) {
        say(this, QStringLiteral("Diese Decoderbezeichnung kann nicht verändert werden!"));
        cancel = true;
        return;
      }
      if (rs.EditMode() == dao::Recordset::EditNone) rs.Edit();
    } else {
      if (rs.EditMode() == dao::Recordset::EditNone) rs.Edit();
      rs.setValue(QStringLiteral("DC_MANUF"), int(curManuf));
    }
    auto db = datDcDecoders.Database();
    if (db->scalar(QStringLiteral("SELECT COUNT(*) FROM DECODERS WHERE DC_MANUF = ? AND DC_DECODER = ?"),
                   {int(curManuf), text})
            .toInt() > 0) {
      say(this, QStringLiteral("Dieser Decoder exisitiert bereits!"));
      cancel = true;  // the name is still checked: a second message can follow
    }
  } catch (const dao::Error& e) {
    say(this, e.description());
    cancel = true;
    return;
  }
  const auto check = names::checkName(text);
  if (check != names::NameCheck::Ok) {
    say(this, names::decoderNameMessage(check));
    cancel = true;
    return;
  }
  newDecoderName = text;
  curManufName = DBCombo1->currentText();
  rename_ = Rename();
  if (cancel || previous.isEmpty()) return;
  // A stored type that gets another name takes its description file along; a file of the new
  // name in the way refuses the change, so no type silently loses its description.
  const QString folder = existingFolder(curManufName);
  const QString from = existingDecFile(folder, previous);
  const QString in = names::findEntry(folder, text + QStringLiteral(".dec"));
  if (!from.isEmpty() && !in.isEmpty() && in != from) {
    say(this, QStringLiteral("Es gibt bereits eine Beschreibungsdatei ") + QDir::toNativeSeparators(in) +
                  QStringLiteral("!") + CR + QStringLiteral("Die Decoderbezeichnung kann nicht geändert werden."));
    cancel = true;
    return;
  }
  rename_ = Rename{DBGrid1->row(), folder, previous, text};
}

void dlgDcDecoder::DBGrid1_BeforeUpdate(bool& cancel) {
  // A new decoder type is stored only with a name that passes its checks.
  if (DBGrid1->adding() && !DBGrid1->columnChanged(1)) DBGrid1_BeforeColUpdate(1, QVariant(), cancel);
}

void dlgDcDecoder::DBGrid1_AfterInsert() {
  rename_ = Rename();
  const QString name = DBGrid1->text(DBGrid1->lastWrittenRow(), 1);
  const QString manuf = curManufName.isEmpty() ? DBCombo1->currentText() : curManufName;
  if (!names::validName(name) || !names::validName(manuf)) return;
  // The manufacturer owns a folder; a missing one (a template's manufacturer) is made now.
  if (existingFolder(manuf).isEmpty() && names::findEntry(modInclude::progDir, manuf).isEmpty())
    QDir(modInclude::progDir).mkdir(manuf);
  const QString folder = existingFolder(manuf);
  if (folder.isEmpty()) return;
  if (!names::findEntry(folder, name + QStringLiteral(".dec")).isEmpty()) return;  // never overwritten
  QString tpl = names::findEntry(folder, QStringLiteral("default.dec"));
  if (!QFileInfo(tpl).isFile()) tpl = names::findEntry(modInclude::progDir, QStringLiteral("default.dec"));
  if (!QFileInfo(tpl).isFile()) return;
  QFile::copy(tpl, QDir(folder).filePath(name + QStringLiteral(".dec")));  // a failure leaves the type without a file
}

void dlgDcDecoder::DBGrid1_AfterUpdate() {
  const Rename r = rename_;
  rename_ = Rename();
  const int row = DBGrid1->lastWrittenRow();
  if (r.row != row || r.to.isEmpty() || DBGrid1->text(row, 1) != r.to) return;
  const QString from = existingDecFile(r.folder, r.from);
  if (from.isEmpty()) return;  // no file of its own: nothing to take along
  try {
    // A file another decoder type still uses stays where it is.
    if (decFileUsedByAnotherRow(datDcDecoders.Database().get(), from)) return;
  } catch (const dao::Error&) {
    return;
  }
  if (QFile::rename(from, QDir(r.folder).filePath(r.to + QStringLiteral(".dec")))) return;
  // The file stays where it is, so the row keeps its old name.
  try {
    auto& rs = datDcDecoders.Recordset();
    rs.setBookmark(rs.LastModified());
    rs.Edit();
    rs.setValue(QStringLiteral("DC_DECODER"), r.from);
    rs.Update();
  } catch (const dao::Error&) {
  }
  DBGrid1->refreshRow(row);
  say(this, QStringLiteral("Die Beschreibungsdatei ") + QDir::toNativeSeparators(from) +
                QStringLiteral(" kann nicht umbenannt werden!") + CR + QStringLiteral("Die Decoderbezeichnung bleibt ") +
                r.from + QStringLiteral("."));
}

void dlgDcDecoder::DBGrid1_BeforeDelete(bool& cancel) {
  removeFile_.clear();
  if (curManuf == 0) {
    say(this, QStringLiteral("Dieser Eintrag darf nicht gelöscht werden!"));
    cancel = true;
    return;
  }
  const QString name = DBGrid1->cellText(1);
  try {
    if (vehicleUses(name)) {
      say(this, QStringLiteral("Es gibt noch Fahrzeuge mit diesem Decoder!"));
      cancel = true;
      return;
    }
  } catch (const dao::Error& e) {
    say(this, e.description());
    cancel = true;
    return;
  }
  if (msgbox::show(QStringLiteral("Decoder und Beschreibungsdatei wirklich löschen?"), msgbox::Buttons::YesNo,
                   msgbox::Icon::Question, QString(), this) != msgbox::Answer::Yes) {
    cancel = true;
    return;
  }
  // The file goes once the row is gone.
  removeFile_ = existingDecFile(existingFolder(DBCombo1->currentText()), name);
}

void dlgDcDecoder::DBGrid1_AfterDelete() {
  const QString file = removeFile_;
  removeFile_.clear();
  if (file.isEmpty()) return;
  try {
    // Another decoder type (of this manufacturer or of another one naming the same folder) still
    // needs the file.
    if (decFileUsedByAnotherRow(datDcDecoders.Database().get(), file)) return;
  } catch (const dao::Error&) {
    return;
  }
  QFile::remove(file);  // a failure leaves the file; the row is gone
}

void dlgDcDecoder::DBGrid1_Error(int dataErr, int& response) {
  if (dataErr == LookupGrid::errOperationCancelled) response = LookupGrid::ErrContinue;
}

}  // namespace velkor

void mnuDcTypeValues_Click(QWidget* parent) {
  // Every window of the program is disabled while the dialog is open.
  QList<QPointer<QWidget>> disabled;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = w->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop) continue;  // menus, tips
    if (w->isEnabled()) {
      disabled << w;
      w->setEnabled(false);
    }
  }
  QPointer<velkor::dlgDcDecoder> dlg = new velkor::dlgDcDecoder(parent);
  dlg->setAttribute(Qt::WA_DeleteOnClose, false);
  resize::ResizeWindow(dlg);
  dlg->show();
  dlg->setEnabled(true);
  if (dlg && dlg->isVisible()) {
    QEventLoop loop;
    QObject::connect(dlg, &QDialog::finished, &loop, &QEventLoop::quit);
    QObject::connect(dlg, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
  }
  delete dlg.data();
  for (const auto& w : disabled)
    if (w) w->setEnabled(true);
}
