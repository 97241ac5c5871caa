// The main window's record form (showing the current vehicle, the record check, the delete used
// while the database is bound) and the database commands of the menu "Datei".
#include "state/MainState.h"
#include "records/VehicleDb.h"
#include "records/RecordRules.h"
#include "app/main_win.h"
#include "app/main_win_internal.h"
#include "platform/msgbox.h"
#include "platform/vb.h"
#include "widgets/FileDialogs.h"

#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QImageReader>
#include <QScrollBar>
#include <QTextDocument>

using velkor::mainData;
using velkor::state;
using velkor::setTextOf;
using velkor::textOf;
using velkor::kCvField;
using velkor::kCvNameField;
using velkor::kCvStateField;

namespace {

main_win::FileDialog& fileDialog() {
  static main_win::FileDialog dialog;
  return dialog;
}

const QString kDbFilter = "Access-Datenbanken|*.mdb|Alle Dateien (*.*)|*.*";

// "Name|pattern|Name|pattern" as Qt writes it: "Name (pattern);;Name (pattern)". File names on
// this system are case-sensitive, so each pattern is offered in both cases.
QString qtFilter(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString pattern = parts[i + 1];
    pattern.replace(';', ' ');
    if (pattern == "*.*") pattern = "*";
    else if (pattern.toLower() != pattern.toUpper()) pattern = pattern.toLower() + ' ' + pattern.toUpper();
    out << parts[i] + " (" + pattern + ")";
  }
  return out.join(";;");
}

bool isDecimal(dao::FieldType t) {
  return t == dao::FieldType::Currency || t == dao::FieldType::Single || t == dao::FieldType::Double;
}

bool isNumber(dao::FieldType t) {
  return isDecimal(t) || t == dao::FieldType::Byte || t == dao::FieldType::Integer || t == dao::FieldType::Long ||
         t == dao::FieldType::Boolean;
}

// A bound box's text as the value for its field: empty is Null, numbers in German form.
QVariant fieldValue(const QString& text, dao::FieldType type) {
  if (text.isEmpty()) return QVariant();
  if (isNumber(type)) {
    if (const auto n = velkor::formNumber(text)) return *n;
  }
  return text;
}

QString textField(dao::Recordset& rs, const char* field) {
  const QVariant v = rs.value(field);
  return (v.isValid() && !v.isNull()) ? v.toString() : QString();
}

// A field's value by its position; by name when the record set has no such field (which throws
// as reading it by name always has).
QVariant valueAt(dao::Recordset& rs, int index, const QString& field) {
  return index >= 0 ? rs.value(index) : rs.value(field);
}

QString textAt(dao::Recordset& rs, int index, const QString& field) {
  const QVariant v = valueAt(rs, index, field);
  return (v.isValid() && !v.isNull()) ? v.toString() : QString();
}

// Shows `text` in a box. A box that shows it already is left alone (no new layout, no repaint),
// unless the user's typing there could be undone into it or the box does not stand at the start
// of its text, as setting the text leaves it.
void showText(QWidget* w, const QString& text) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    if (e->text() == text && !e->isUndoAvailable() && !e->isRedoAvailable() && !e->hasSelectedText()) {
      if (e->cursorPosition() != 0) e->setCursorPosition(0);
      return;
    }
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
    if (!p->document()->isUndoAvailable() && !p->document()->isRedoAvailable() && p->textCursor().position() == 0 &&
        !p->textCursor().hasSelection() && p->verticalScrollBar()->value() == 0 &&
        p->horizontalScrollBar()->value() == 0 && p->toPlainText() == text)
      return;
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    QLineEdit* e = c->lineEdit();
    if (c->currentText() == text &&
        (!e || (!e->isUndoAvailable() && !e->isRedoAvailable() && !e->hasSelectedText() &&
                e->cursorPosition() == e->text().size())))
      return;
  }
  velkor::setTextOf(w, text);
}

}  // namespace

main_win::FileDialog main_win::setFileDialog(FileDialog dialog) {
  FileDialog previous = std::move(fileDialog());
  fileDialog() = std::move(dialog);
  return previous;
}

QString main_win::askFileName(const FileDialogRequest& req) {
  if (fileDialog()) return fileDialog()(this, req);
  QFileDialog dlg(this, req.title, req.startDir, qtFilter(req.filter));
  dlg.setAcceptMode(req.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(req.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // An existing file is refused by the command itself, with its own message.
  dlg.setOption(QFileDialog::DontConfirmOverwrite);
  if (!req.fileName.isEmpty()) dlg.selectFile(req.fileName);
  return velkor::chosenFile(dlg);
}

// ---- binding ---------------------------------------------------------------------------------

void main_win::bindDataControls() {
  auto& d = mainData();
  d.Data1.ShowBoundFields = [this] { ShowBoundFields(); };
  d.Data1.WriteBoundFields = [this] { WriteBoundFields(); };
  d.Data1.Reposition = [this] { Data1_Reposition(); };
  d.Data1.Validate = [this](int& action, bool& save) { Data1_Validate(action, save); };
  d.Data1.Error = [this](int err, int& response) { Data1_Error(err, response); };
  d.Data1.CaptionChanged = [this](const QString& c) { Data1->setCaption(c); };
  auto& hooks = velkor::recordFormHooks();
  hooks.deleteCurrent = [this] { butDelete_Click(); };
  // An empty vehicle table opens in new-record mode, with OK and Abbruch.
  hooks.addNew = [this] { startNewRecord(); };
}

const main_win::FieldPositions& main_win::fieldPositions(const std::shared_ptr<dao::Recordset>& rs) {
  if (rs && !fieldPos_.boxes.isEmpty() && fieldPos_.rs.lock() == rs) return fieldPos_;
  fieldPos_ = FieldPositions();
  fieldPos_.rs = rs;
  const QList<dao::FieldInfo> fields = rs ? rs->Fields() : QList<dao::FieldInfo>();
  const auto position = [&](const QString& field) { return rs ? rs->fieldIndex(field) : -1; };
  for (const auto& [w, field] : velkor::boundBoxes(*this)) {
    const int i = position(field);
    fieldPos_.boxes.append({w, field, i, i >= 0 ? fields[i].type : dao::FieldType::Text});
  }
  for (const auto& [combo, field] : velkor::lookupCombos(*this)) {
    const int i = position(field);
    fieldPos_.combos.append({combo, field, i, i >= 0 ? fields[i].type : dao::FieldType::Text});
  }
  for (int set = 0; set < velkor::kCvSets; ++set) {
    fieldPos_.cv[set] = position(kCvField[set]);
    fieldPos_.st[set] = position(kCvStateField[set]);
    fieldPos_.name[set] = position(kCvNameField[set]);
  }
  fieldPos_.manuf = position("DC_MANUF");
  fieldPos_.decoder = position("DC_DECODER");
  fieldPos_.decVer = position("DC_DEC_VER");
  fieldPos_.pic = position("MD_PIC");
  return fieldPos_;
}

void main_win::ShowBoundFields() {
  // Another record (or a blank one) is shown: a leave check of the previous one is void.
  leaveControl_ = nullptr;
  comboSavePending_ = false;
  shownText_.clear();
  auto& d1 = mainData().Data1;
  const auto rsp = d1.hasRecordset() ? d1.recordsetPtr() : nullptr;
  dao::Recordset* rs = rsp.get();
  const bool onRecord = rs && (rs->hasCurrent() || rs->EditMode() != dao::Recordset::EditNone);
  const FieldPositions& pos = fieldPositions(rsp);
  const bool filling = std::exchange(filling_, true);
  for (const auto& b : pos.boxes) {
    QString text;
    if (onRecord && b.index >= 0) {
      try {
        text = velkor::fieldDisplayText(rs->value(b.index), b.type);
      } catch (const dao::Error&) {
      }
    }
    showText(b.box, text);
    // What the box holds now (a box may show less than a stored text): only a box the user
    // changes is written back.
    shownText_.insert(b.box, textOf(b.box));
  }
  // The option buttons mirror the hidden type box; any other text selects none.
  const QString type = dc_type->text();
  for (QRadioButton* b : {dc_type_1, dc_type_2, dc_type_3}) b->setAutoExclusive(false);
  dc_type_1->setChecked(type == "1");
  dc_type_2->setChecked(type == "2");
  dc_type_3->setChecked(type == "3");
  for (QRadioButton* b : {dc_type_1, dc_type_2, dc_type_3}) b->setAutoExclusive(true);
  filling_ = filling;
  QVariant pic;
  if (onRecord && pos.pic >= 0) {
    try {
      pic = rs->value(pos.pic);
    } catch (const dao::Error&) {
    }
  }
  showPicture(pic);
}

void main_win::WriteBoundFields() {
  auto& rs = mainData().Data1.Recordset();
  if (rs.EditMode() == dao::Recordset::EditNone) return;
  for (const auto& [w, field] : velkor::boundBoxes(*this)) {
    const QString text = textOf(w);
    if (text == shownText_.value(w)) continue;  // only the boxes the user changed
    const auto info = rs.field(field);
    if (!info || info->counter) continue;
    rs.setValue(field, fieldValue(text, info->type));
  }
  if (picDirty_) rs.setValue("MD_PIC", picData_.isEmpty() ? QVariant() : QVariant(picData_));
}

void main_win::clearPending() {
  mainData().Data1.setDataChanged(false);
  state().dbChange = false;
  comboSavePending_ = false;
  picDirty_ = false;
  for (const auto& [w, field] : velkor::boundBoxes(*this)) shownText_.insert(w, textOf(w));
}

// ---- record load -----------------------------------------------------------------------------


void main_win::InitDcData() {
  auto& s = state();
  for (int set = 0; set < velkor::kCvSets; ++set) {
    s.cvValues(set) = QByteArray(velkor::kCvSetSize, 0);
    s.cvStates(set) = QByteArray(velkor::kCvSetSize, 0);
    s.cvSetName(set).clear();
  }
  s.dcManuf = 0;
  s.dcDecoder.clear();
  s.dcDecVer.clear();
  // The manufacturer's box shows what the record now stands for (a new record: nothing), not
  // the name of the vehicle shown before.
  showDcManuf();
}

void main_win::updComboFields() {
  auto& d1 = mainData().Data1;
  auto& rs = d1.Recordset();
  const FieldPositions& pos = fieldPositions(d1.recordsetPtr());
  // Showing a record's values writes nothing back (the combo rule is off while dbRefresh is set).
  const bool refresh = std::exchange(state().dbRefresh, true);
  try {
    for (const auto& c : pos.combos) showText(c.box, textAt(rs, c.index, c.field));
  } catch (...) {
    state().dbRefresh = refresh;
    throw;
  }
  state().dbRefresh = refresh;
}

void main_win::Data1_Reposition() {
  auto& s = state();
  auto& d1 = mainData().Data1;
  s.dbChange = false;
  if (!d1.hasRecordset()) return;
  auto& rs = d1.Recordset();
  if (!rs.hasCurrent()) {
    if (rs.EditMode() == dao::Recordset::EditAdd) {
      d1.setCaption("neuer Satz");
      return;
    }
    try {
      if (rs.Bof() && rs.RecordCount() > 0) rs.MoveNext();
      else if (rs.Eof() && rs.RecordCount() > 0) rs.MovePrevious();
    } catch (const dao::Error&) {
    }
    if (!rs.hasCurrent()) d1.setCaption("keine Daten");
    return;
  }
  if (rs.EditMode() != dao::Recordset::EditNone) {
    if (!savePendingEdit()) return;
    s.dbChange = false;
  }
  const FieldPositions& pos = fieldPositions(d1.recordsetPtr());
  const bool refresh = s.dbRefresh;
  for (int set = 0; set < velkor::kCvSets; ++set) {
    if (set == 2) s.dbRefresh = true;
    velkor::chkCVVar(s.cvValues(set), valueAt(rs, pos.cv[set], kCvField[set]));
    velkor::chkCVVar(s.cvStates(set), valueAt(rs, pos.st[set], kCvStateField[set]));
    s.cvSetName(set) = textAt(rs, pos.name[set], kCvNameField[set]);
  }
  const QVariant manuf = valueAt(rs, pos.manuf, "DC_MANUF");
  s.dcManuf = (manuf.isValid() && !manuf.isNull()) ? vb::CInt(manuf.toDouble()).value_or(0) : 0;
  s.dcDecoder = textAt(rs, pos.decoder, "DC_DECODER");
  s.dcDecVer = textAt(rs, pos.decVer, "DC_DEC_VER");
  updComboFields();
  s.dbRefresh = refresh;
  d1.setCaption(recordCaption(rs.AbsolutePosition(), rs.RecordCount()));
  showDcManuf();
  // While a database is being bound its collection list has just been read; it is filled into
  // the combo once the binding is done (a full pass over the vehicles per move would be wasted).
  if (!refresh) requeryCollections();
  FitPicture(*md_pic, *picContainer);
}

void main_win::showDcManuf() {
  QString name;
  try {
    auto& d1 = mainData().Data1;
    const QVariant manuf = valueAt(d1.Recordset(), fieldPositions(d1.recordsetPtr()).manuf, "DC_MANUF");
    auto db = mainData().datDcManufs.Database();
    if (db && db->isOpen() && manuf.isValid() && !manuf.isNull()) name = dcManufNames_.name(db, manuf.toInt());
  } catch (const dao::Error&) {
    dcManufNames_.reset();
  }
  if (dc_manuf->text() != name) dc_manuf->setText(name);
}

void main_win::requeryCollections(bool requery) {
  auto& d2 = mainData().Data2;
  const QString text = dc_coll->currentText();
  QStringList items;
  try {
    if (!d2.hasRecordset()) return;
    auto& rs = d2.Recordset();
    // The list changes only when the database does: the record form's connection has just read
    // the current record, so its data version tells whether anything was committed since.
    auto d1db = mainData().Data1.Database();
    const qint64 version = d1db ? qint64(d1db->dataVersion()) : -1;
    const bool changed = version < 0 || &rs != collectionsRead_ || version != collectionsVersion_;
    collectionsRead_ = &rs;
    collectionsVersion_ = version;
    if (requery && !changed) return;
    if (requery) rs.Requery();
    else if (rs.RecordCount() > 0) rs.MoveFirst();
    for (; !rs.Eof(); rs.MoveNext()) items << textField(rs, "DC_COLL");
  } catch (const dao::Error&) {
  }
  const bool refresh = state().dbRefresh;
  state().dbRefresh = true;
  dc_coll->clear();
  dc_coll->addItems(items);
  dc_coll->setEditText(text);
  state().dbRefresh = refresh;
}

void main_win::fillLookupLists() {
  lookupListsFilled_ = true;
  auto& d = mainData();
  const std::tuple<QComboBox*, dao::DataControl*, const char*> lists[] = {
      {fz_ftype, &d.datFTypes, "FZ_FTYPE"}, {fz_line, &d.datLines, "FZ_LINE"},   {fz_era, &d.datEras, "FZ_ERA"},
      {md_manuf, &d.datManufs, "MD_MANUF"}, {md_motor, &d.datMotors, "MD_MOTOR"}};
  const bool refresh = state().dbRefresh;
  state().dbRefresh = true;
  for (const auto& [combo, control, field] : lists) {
    const QString text = combo->currentText();
    QStringList items;
    try {
      if (control->hasRecordset()) {
        auto& rs = control->Recordset();
        if (rs.RecordCount() > 0) rs.MoveFirst();
        for (; !rs.Eof(); rs.MoveNext()) items << textField(rs, field);
        if (rs.RecordCount() > 0) rs.MoveFirst();
      }
    } catch (const dao::Error&) {
    }
    combo->clear();
    combo->addItems(items);
    combo->setEditText(text);
  }
  state().dbRefresh = refresh;
}

void main_win::showPicture(const QVariant& stored) {
  const QByteArray bytes = (stored.isValid() && !stored.isNull()) ? stored.toByteArray() : QByteArray();
  picDirty_ = false;
  // The same picture as shown (often none): nothing to decode again.
  if (bytes == picData_ && picPixmap_.isNull()) {
    FitPicture(*md_pic, *picContainer);
    return;
  }
  picData_ = bytes;
  picPixmap_ = QPixmap();
  picSize_ = QSize();
  if (!picData_.isEmpty()) {
    // Its size from the header; the pixels only at the size the frame shows (FitPicture).
    QBuffer buf(&picData_);
    QImageReader reader(&buf);
    picSize_ = reader.size();
    if (!picSize_.isValid() && picPixmap_.loadFromData(picData_)) picSize_ = picPixmap_.size();
  }
  md_pic->setPixmap(QPixmap());
  FitPicture(*md_pic, *picContainer);
}

// ---- saving a pending edit -------------------------------------------------------------------

bool main_win::savePendingEdit() {
  auto& s = state();
  auto& d1 = mainData().Data1;
  dao::Recordset* rs = nullptr;
  try {
    if (!d1.hasRecordset()) return true;
    rs = &d1.Recordset();
  } catch (const dao::Error&) {
    return true;
  }
  // The blank record of a find is never stored.
  if (mode_ == RecordFormMode::Find) {
    try {
      if (rs->EditMode() != dao::Recordset::EditNone) rs->CancelUpdate();
    } catch (const dao::Error&) {
    }
    leaveMode();
    return true;
  }
  if (rs->EditMode() == dao::Recordset::EditNone && !d1.DataChanged()) return true;
  // A new record nobody filled in is dropped rather than stored empty.
  if (rs->EditMode() == dao::Recordset::EditAdd && !d1.DataChanged() && !s.dbChange) {
    try {
      rs->CancelUpdate();
    } catch (const dao::Error&) {
    }
    leaveMode();
    return true;
  }
  s.dbValErr = 0;
  try {
    if (rs->EditMode() == dao::Recordset::EditAdd) writeComboFields();
    else if (rs->EditMode() == dao::Recordset::EditNone) rs->Edit();  // typed after a save
    d1.setDataChanged(true);
    rs->Update();
    clearPending();
    leaveMode();
    return true;
  } catch (const dao::Error& e) {
    if (s.dbValErr > 0) return false;  // the record check has said why
    if (e.number() == dao::errRecordDeleted) return recordVanished();
    // The database refused the record: it is not given up without the user's word.
    const QString why = e.number() == dao::errDuplicateKey
                            ? QStringLiteral("Datensatz mit dieser Adresse bereits vorhanden!")
                            : QStringLiteral("Der Datensatz kann nicht gespeichert werden:\r") + e.description();
    if (msgbox::show(why + "\rÄnderungen verwerfen?", msgbox::Buttons::YesNo, msgbox::Icon::Exclamation, QString(),
                     this) != msgbox::Answer::Yes)
      return false;
    try {
      rs->CancelUpdate();
    } catch (const dao::Error&) {
    }
    leaveMode();
    return true;
  }
}

// ---- database commands -----------------------------------------------------------------------

void main_win::afterDatabaseBound(bool lookupLists) {
  // A database command ends new-record and find mode (the new record of an empty table begins
  // new-record mode again), and a filter ends with it.
  try {
    if (mainData().Data1.Recordset().EditMode() != dao::Recordset::EditAdd) leaveMode();
  } catch (const dao::Error&) {
    leaveMode();
  }
  colourNavigator();
  if (lookupLists) fillLookupLists();
  requeryCollections(false);
  try {
    auto& rs = mainData().Data1.Recordset();
    if (rs.hasCurrent()) {
      const bool refresh = state().dbRefresh;
      state().dbRefresh = true;
      updComboFields();
      state().dbRefresh = refresh;
    }
  } catch (const dao::Error&) {
  }
}

void main_win::showDatabaseState() {
  const bool open = mainData().Data1.hasRecordset();
  centralWidget()->setEnabled(open);
  mnuEdit->menuAction()->setEnabled(open);
  for (QAction* a : {mnuImpDec, mnuUpdDB, mnuDcManufValues, mnuDcTypeValues, mnuFzTypeValues, mnuLineValues, mnuEraValues,
                     mnuManufValues, mnuMotorValues})
    a->setEnabled(open);
  mnuExpKVT->setEnabled(open && available(mnuExpKVT));
  mnuDbPrint->setEnabled(open && mode_ == RecordFormMode::Browse && available(mnuDbPrint));
  if (!open) Data1->setCaption("keine Datenbank");
}

void main_win::mnuDbOpen_Click() {
  if (!savePendingEdit()) return;
  state().dbChange = false;
  const QString name = askFileName({"Datenbank öffnen", kDbFilter, QString(), modInclude::progDir + "/DB", false});
  if (name.isEmpty()) return;
  // A file that cannot be bound leaves the previous database open, completely.
  const std::optional<int> r = velkor::openDatabase(name);
  afterDatabaseBound();
  showDatabaseState();
  SetCaption();
  if (r && *r != 0) return;
  try {
    if (mainData().Data1.Recordset().AbsolutePosition() < 0) InitDcData();
  } catch (const dao::Error&) {
    InitDcData();
  }
}

void main_win::mnuDbNew_Click() {
  if (!savePendingEdit()) return;
  state().dbChange = false;
  const QString name =
      askFileName({"Neue Datenbank anlegen", kDbFilter, "NEUE_DB.MDB", modInclude::progDir + "/DB", true});
  if (name.isEmpty()) return;
  const bool created = velkor::newDatabase(name);
  afterDatabaseBound();
  showDatabaseState();
  SetCaption();
  if (!created) return;
  mainData().Data1.setCaption("neuer Satz");
  InitDcData();
}
