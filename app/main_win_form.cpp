// The record form's modes: browse, new record and find; OK (save or find), Filtern, Abbruch,
// delete, the record check before a save and the table view.
#include "state/MainState.h"
#include "records/QueryFilter.h"
#include "records/RecordRules.h"
#include "widgets/ToolTip.h"
#include "records/VehicleDb.h"
#include "app/dlgTable.h"
#include "app/main_win.h"
#include "app/main_win_internal.h"
#include "platform/msgbox.h"
#include "platform/resize.h"
#include "platform/vb.h"

#include <QLayout>
#include <algorithm>
#include <vector>

using velkor::mainData;
using velkor::state;

namespace {
dao::Recordset* data1Recordset() {
  auto& d1 = mainData().Data1;
  return d1.hasRecordset() ? &d1.Recordset() : nullptr;
}

// Holds the layouts above `controls` while they are shown and hidden, then lays them out once,
// innermost first, as the last control shown would have: each control shown lays out every
// layout above it at once, so a mode's buttons would lay out the whole window again one by one.
class OneLayoutPass {
 public:
  explicit OneLayoutPass(std::initializer_list<QWidget*> controls) {
    for (QWidget* c : controls)
      for (QWidget* p = c->isWindow() ? nullptr : c->parentWidget(); p; p = p->isWindow() ? nullptr : p->parentWidget()) {
        QLayout* l = p->layout();
        if (!l || std::find(held_.begin(), held_.end(), l) != held_.end()) continue;
        if (l->isEnabled()) {
          l->setEnabled(false);
          held_.push_back(l);
        }
      }
    // Innermost first: the deeper a layout's widget, the earlier.
    const auto depth = [](QLayout* l) {
      int d = 0;
      for (QWidget* w = l->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) ++d;
      return d;
    };
    std::stable_sort(held_.begin(), held_.end(), [&](QLayout* a, QLayout* b) { return depth(a) > depth(b); });
  }
  ~OneLayoutPass() {
    for (QLayout* l : held_) l->setEnabled(true);
    for (QLayout* l : held_)
      if (l->parentWidget()->isVisible()) l->activate();
  }
  OneLayoutPass(const OneLayoutPass&) = delete;
  OneLayoutPass& operator=(const OneLayoutPass&) = delete;

 private:
  std::vector<QLayout*> held_;
};
}  // namespace

// ---- control states --------------------------------------------------------------------------

void main_win::setMode(RecordFormMode m) {
  mode_ = m;
  const bool browse = m == RecordFormMode::Browse;
  const OneLayoutPass pass{butTable, butFind, butNew, butDelete, Data1, butOK, butCancel, butFilter};
  for (QWidget* w : std::initializer_list<QWidget*>{butTable, butFind, butNew, butDelete}) w->setVisible(browse);
  butPicLink->setEnabled(browse);
  Data1->setEnabled(browse);
  Data1->setVisible(m != RecordFormMode::Find);
  butOK->setVisible(!browse);
  butCancel->setVisible(!browse);
  butFilter->setVisible(m == RecordFormMode::Find);
  for (QWidget* w : std::initializer_list<QWidget*>{butProg, butDrive, butSwitch}) w->setEnabled(browse && available(w));
  for (QAction* a : {mnuDbPrint, mnuEditNew, mnuEditCopy, mnuEditDelete, mnuEditFind}) a->setEnabled(browse && available(a));
}

void main_win::leaveMode() {
  if (mode_ != RecordFormMode::Browse) setMode(RecordFormMode::Browse);
  auto& s = state();
  if (!s.saveCaption.isEmpty()) butOK->setText(s.saveCaption);
  s.saveCaption.clear();
}

void main_win::colourNavigator() {
  // The info colour marks a filtered record set.
  Data1->setAutoFillBackground(true);
  Data1->setBackgroundRole(velkor::activeFilter().isEmpty() ? QPalette::Base : QPalette::ToolTipBase);
}

// ---- new record ------------------------------------------------------------------------------

void main_win::butNew_Click() {
  ShowToolTip(this, butNew, false);
  if (!savePendingEdit()) return;
  state().dbChange = false;
  startNewRecord();
}

void main_win::startNewRecord() {
  dao::Recordset* rs = data1Recordset();
  if (!rs) return;
  auto& s = state();
  try {
    if (rs->hasCurrent()) lastBookmark = rs->Bookmark();
  } catch (const dao::Error&) {
  }
  setMode(RecordFormMode::NewRecord);
  if (s.saveCaption.isEmpty()) s.saveCaption = butOK->text();
  butOK->setText("OK");
  try {
    rs->AddNew();
  } catch (const dao::Error& e) {
    leaveMode();
    msgbox::show(e.description(), msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
    return;
  }
  dc_adr->setFocus();
  {
    // The program's own defaults: not an entry of the user (an untouched new record is dropped).
    const bool filling = std::exchange(filling_, true);
    dc_type_1->setChecked(true);
    dc_type->setText("1");
    for (QComboBox* c : {fz_ftype, fz_line, fz_era, md_manuf, md_motor, dc_coll}) c->setEditText(QString());
    filling_ = filling;
  }
  InitDcData();
  mainData().Data1.setCaption("neuer Satz");
}

void main_win::writeComboFields() {
  dao::Recordset* rs = data1Recordset();
  if (!rs || rs->EditMode() == dao::Recordset::EditNone) return;
  // A collection left empty is stored as the empty text, never as Null.
  for (const auto& [combo, field] : velkor::lookupCombos(*this)) {
    try {
      rs->setValue(field, combo->currentText());
    } catch (const dao::Error&) {
      // Too long for the field: the record check refuses the save and says so.
    }
  }
}

// ---- find ------------------------------------------------------------------------------------

void main_win::butFind_Click() {
  ShowToolTip(this, butFind, false);
  if (!savePendingEdit()) return;
  state().dbChange = false;
  dao::Recordset* rs = data1Recordset();
  if (!rs) return;
  setMode(RecordFormMode::Find);
  try {
    rs->AddNew();
  } catch (const dao::Error& e) {
    leaveMode();
    msgbox::show(e.description(), msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
    return;
  }
  // The blank record shows empty boxes and no type; the lookup combos keep their values.
  const bool filling = std::exchange(filling_, true);
  dc_type->clear();
  for (QRadioButton* b : {dc_type_1, dc_type_2, dc_type_3}) b->setAutoExclusive(false);
  for (QRadioButton* b : {dc_type_1, dc_type_2, dc_type_3}) b->setChecked(false);
  for (QRadioButton* b : {dc_type_1, dc_type_2, dc_type_3}) b->setAutoExclusive(true);
  filling_ = filling;
}

velkor::QueryFilter main_win::queryFromForm() const {
  velkor::QueryFilter f;
  dao::Recordset* rs = data1Recordset();
  auto& ui = const_cast<main_win&>(*this);
  for (const auto& [w, field] : velkor::queryControls(ui)) {
    const QString text = velkor::textOf(w);
    if (text.isEmpty()) continue;
    bool quoted = qobject_cast<QComboBox*>(w) && w != md_scale;
    if (!quoted && rs) {
      const auto info = rs->field(field);
      quoted = info && info->type == dao::FieldType::Text;
    }
    f.addTyped(field, text, quoted);
  }
  return f;
}

void main_win::butOK_Click() { FinishEntry(false); }
void main_win::butFilter_Click() { FinishEntry(true); }

void main_win::FinishEntry(bool filter) {
  auto& s = state();
  auto& d1 = mainData().Data1;
  dao::Recordset* rs = data1Recordset();
  if (!rs) return;
  leaveControl_ = nullptr;
  if (mode_ == RecordFormMode::NewRecord) {
    s.dbValErr = 0;
    try {
      writeComboFields();
      d1.setDataChanged(true);
      rs->Update();
    } catch (const dao::Error& e) {
      if (s.dbValErr > 0) return;  // the record check has said why; the entries stay
      const QString why = e.number() == dao::errDuplicateKey ? QStringLiteral("Datensatz mit dieser Adresse bereits vorhanden!")
                                                            : e.description();
      msgbox::show(why, msgbox::Buttons::OK, msgbox::Icon::None, QString(), this);
      return;
    }
    clearPending();
    // The new vehicle stays at the end of the record set until it is read again.
    try {
      rs->MoveLast();
    } catch (const dao::Error&) {
    }
    leaveMode();
    return;
  }
  if (mode_ != RecordFormMode::Find) return;
  leaveMode();
  velkor::QueryFilter query;
  try {
    query = queryFromForm();
  } catch (const dao::Error&) {
  }
  try {
    if (rs->EditMode() != dao::Recordset::EditNone) rs->CancelUpdate();
  } catch (const dao::Error&) {
  }
  QByteArray returnBookmark;
  try {
    if (rs->hasCurrent()) {
      returnBookmark = rs->Bookmark();
      if (!filter) Data1_Reposition();  // the lookup combos show the record's values again
    }
  } catch (const dao::Error&) {
  }
  const QString noMatch = QStringLiteral("Keine passenden Daten gefunden!");
  if (filter) {
    const bool refresh = std::exchange(s.dbRefresh, true);
    auto db = d1.Database();
    try {
      auto filtered = db->OpenRecordset("SELECT * FROM LOCO_DAT", query.condition());
      // The record count of a record set is complete as soon as it is open.
      d1.setRecordset(filtered);
      rs = &d1.Recordset();
      if (rs->hasCurrent()) d1.setCaption(recordCaption(rs->AbsolutePosition(), rs->RecordCount()));
    } catch (const dao::Error& e) {
      msgbox::show(e.description(), msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
    }
    if (!d1.hasRecordset() || !d1.Recordset().hasCurrent()) {
      try {
        d1.setRecordset(db->OpenRecordset("SELECT * FROM LOCO_DAT"));
      } catch (const dao::Error&) {
      }
      msgbox::show(noMatch, msgbox::Buttons::OK, msgbox::Icon::None, QString(), this);
      query.clear();
    }
    s.dbRefresh = refresh;
    velkor::setActiveFilter(query);
    colourNavigator();
    // The collection list was left alone while the record set was replaced.
    requeryCollections();
    if (d1.hasRecordset() && d1.Recordset().hasCurrent()) updComboFields();
    return;
  }
  if (rs->RecordCount() == 0) return;  // a find on an empty record set does nothing
  if (query.isEmpty()) {
    try {
      rs->MoveFirst();
    } catch (const dao::Error&) {
    }
    return;
  }
  try {
    rs->FindFirst(query.condition());
    if (rs->NoMatch()) {
      if (!returnBookmark.isEmpty()) rs->setBookmark(returnBookmark);
      msgbox::show(noMatch, msgbox::Buttons::OK, msgbox::Icon::None, QString(), this);
    }
  } catch (const dao::Error& e) {
    if (e.number() != dao::errCancelled)
      msgbox::show(e.description(), msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
  }
}

// ---- Abbruch ---------------------------------------------------------------------------------

void main_win::butCancel_Click() {
  leaveControl_ = nullptr;
  leaveMode();
  dao::Recordset* rs = data1Recordset();
  if (!rs) return;
  try {
    if (rs->EditMode() != dao::Recordset::EditNone) rs->CancelUpdate();
  } catch (const dao::Error&) {
  }
  clearPending();
  // The record that was current before is shown again with its lookup values and its CV data
  // (new-record mode had emptied them).
  Data1_Reposition();
}

// ---- delete ----------------------------------------------------------------------------------

void main_win::butDelete_Click() {
  ShowToolTip(this, butDelete, false);
  auto& d1 = mainData().Data1;
  try {
    auto& rs = d1.Recordset();
    if (rs.EditMode() == dao::Recordset::EditAdd) {
      // A new record is discarded without a question; the form returns to the record before.
      rs.CancelUpdate();
      leaveMode();
      clearPending();
      skipValidate = 1;
      rs.setBookmark(lastBookmark);
      return;
    }
    if (!state().dbInit &&
        msgbox::show("Datensatz wirklich löschen?", msgbox::Buttons::YesNo, msgbox::Icon::Question, QString(), this) !=
            msgbox::Answer::Yes)
      return;
    if (rs.EditMode() == dao::Recordset::EditInProgress) rs.CancelUpdate();
    rs.Delete();
    clearPending();
    rs.MoveNext();
    if (!rs.hasCurrent() && rs.RecordCount() > 0) rs.MovePrevious();
    if (!rs.hasCurrent()) startNewRecord();
  } catch (const dao::Error&) {
    try {
      if (d1.hasRecordset() && !d1.Recordset().hasCurrent() && d1.Recordset().EditMode() != dao::Recordset::EditAdd)
        startNewRecord();
    } catch (const dao::Error&) {
    }
  }
}

// ---- a record deleted meanwhile ---------------------------------------------------------------

bool main_win::recordVanished() {
  const msgbox::Answer answer =
      msgbox::show(QStringLiteral("Der Datensatz existiert nicht mehr: er wurde inzwischen gelöscht.\r"
                                  "Die Eingaben als neuen Datensatz speichern?"),
                   msgbox::Buttons::YesNoCancel, msgbox::Icon::Exclamation, QString(), this);
  if (answer == msgbox::Answer::Cancel) return false;  // the values stay in the form, in edit
  auto& s = state();
  auto& d1 = mainData().Data1;
  // What the form shows, with the vehicle's decoder data.
  QList<std::pair<QWidget*, QString>> boxes;
  for (const auto& [w, field] : velkor::boundBoxes(*this))
    if (w != dc_recno) boxes.append({w, velkor::textOf(w)});
  QList<std::pair<QComboBox*, QString>> combos;
  for (const auto& [combo, field] : velkor::lookupCombos(*this)) combos.append({combo, combo->currentText()});
  const QByteArray pic = picData_;
  QByteArray values[velkor::kCvSets], states[velkor::kCvSets];
  QString names[velkor::kCvSets];
  for (int set = 0; set < velkor::kCvSets; ++set) {
    values[set] = s.cvValues(set);
    states[set] = s.cvStates(set);
    names[set] = s.cvSetName(set);
  }
  const int16_t manuf = s.dcManuf;
  const QString decVer = s.dcDecVer;
  // The manufacturer as stored (a record without one keeps none), while the edit still holds it.
  QVariant storedManuf = manuf;
  try {
    if (d1.Recordset().EditMode() != dao::Recordset::EditNone) storedManuf = d1.Recordset().value("DC_MANUF");
  } catch (const dao::Error&) {
  }
  // The vanished row leaves the record set.
  try {
    auto& rs = d1.Recordset();
    if (rs.EditMode() != dao::Recordset::EditNone) rs.CancelUpdate();
    clearPending();
    rs.Requery();
  } catch (const dao::Error&) {
  }
  if (answer != msgbox::Answer::Yes) {
    // Nothing left: a new record begins, as after deleting the last one.
    try {
      if (!d1.Recordset().hasCurrent()) startNewRecord();
    } catch (const dao::Error&) {
    }
    return true;
  }
  startNewRecord();
  if (mode_ != RecordFormMode::NewRecord) return false;
  {
    const bool filling = std::exchange(filling_, true);
    for (const auto& [w, text] : boxes) velkor::setTextOf(w, text);
    dc_type_Change();
    for (const auto& [combo, text] : combos) combo->setEditText(text);
    filling_ = filling;
  }
  picData_ = pic;
  picPixmap_ = QPixmap();
  if (!pic.isEmpty()) picPixmap_.loadFromData(pic);
  picDirty_ = !pic.isEmpty();
  md_pic->setPixmap(picPixmap_);
  FitPicture(*md_pic, *picContainer);
  for (int set = 0; set < velkor::kCvSets; ++set) {
    s.cvValues(set) = values[set];
    s.cvStates(set) = states[set];
    s.cvSetName(set) = names[set];
  }
  s.dcManuf = manuf;
  s.dcDecoder = dc_decoder->text();
  s.dcDecVer = decVer;
  s.dbChange = true;
  d1.setDataChanged(true);
  try {
    writeDecoderData(d1.Recordset());
    d1.Recordset().setValue("DC_MANUF", storedManuf);
  } catch (const dao::Error&) {
  }
  // Saved as OK saves a new record; a refusal keeps new-record mode with the values.
  FinishEntry(false);
  return mode_ == RecordFormMode::Browse;
}

// ---- record check and data errors ------------------------------------------------------------

void main_win::Data1_Validate(int& action, bool& save) {
  auto& s = state();
  s.dbValErr = 0;
  if (skipValidate == 1) {
    skipValidate = 0;
    return;
  }
  if (action == dao::ActionDelete || action == dao::ActionClose || action == dao::ActionUnload) return;
  // The blank record of a find is a query, never a vehicle.
  if (mode_ == RecordFormMode::Find) return;
  dao::Recordset* rs = data1Recordset();
  if (!rs) return;
  const int editMode = rs->EditMode();
  // A new record is checked like an existing one before it is stored.
  if (editMode != dao::Recordset::EditAdd && (rs->RecordCount() == 0 || !rs->hasCurrent())) return;
  if (editMode == dao::Recordset::EditNone && !save) return;

  velkor::RecordCheckInput in;
  in.adr = dc_adr->text();
  in.sname = st_sname->text();
  // The boxes whose text goes into the record, and the lookup combos.
  for (const auto& [w, field] : velkor::boundBoxes(*this)) {
    const QString text = velkor::textOf(w);
    if (editMode != dao::Recordset::EditAdd && text == shownText_.value(w)) continue;
    const auto info = rs->field(field);
    if (info && !info->counter) in.fields.append({w->objectName(), *info, text});
  }
  for (const auto& [combo, field] : velkor::lookupCombos(*this))
    if (const auto info = rs->field(field)) in.fields.append({combo->objectName(), *info, combo->currentText()});
  const bool adrChanged = editMode == dao::Recordset::EditAdd || dc_adr->text() != shownText_.value(dc_adr);
  if (adrChanged) {
    qint64 self = -1;
    try {
      if (editMode != dao::Recordset::EditAdd) self = rs->value("DC_RECNO").toLongLong();
    } catch (const dao::Error&) {
    }
    auto db = rs->database();
    in.addressTaken = [db, self](int adr) {
      try {
        return db->scalar("SELECT COUNT(*) FROM LOCO_DAT WHERE DC_ADR = ? AND DC_RECNO <> ?", {adr, self}).toInt() > 0;
      } catch (const dao::Error&) {
        return false;  // the unique index still refuses a second vehicle
      }
    };
  }
  const velkor::RecordCheckResult r = velkor::checkRecord(in);
  if (r.dbValErr == 0) return;
  msgbox::show(r.message, msgbox::Buttons::OK, msgbox::Icon::None, QString(), this);
  action = dao::ActionCancel;
  s.dbValErr = int16_t(r.dbValErr);
  if (auto* w = findChild<QWidget*>(r.control)) {
    w->setFocus();
    velkor::selectAllOf(w);
  }
}

void main_win::Data1_Error(int dataErr, int& response) {
  if (dataErr == dao::errRecordDeleted) {
    // A move that saves a record another copy of the program deleted meanwhile.
    recordVanished();
    response = dao::DataControl::ErrContinue;
    return;
  }
  if (dataErr == dao::errDuplicateKey) {
    msgbox::show("Datensatz mit dieser Adresse bereits vorhanden!", msgbox::Buttons::OK, msgbox::Icon::None, QString(), this);
    response = dao::DataControl::ErrContinue;
  }
}

// ---- table view ------------------------------------------------------------------------------

void main_win::butTable_Click() {
  dao::Recordset* rs = data1Recordset();
  if (!rs || !rs->hasCurrent()) return;
  // Changes not yet saved are saved first, as before every other change of view; when the save
  // is refused the form stays with them.
  if (!savePendingEdit()) return;
  state().dbChange = false;
  rs = data1Recordset();
  if (!rs || !rs->hasCurrent()) return;
  // The vehicle is named by its address, which is unique.
  std::optional<int> adr;
  try {
    const QVariant v = rs->value("DC_ADR");
    if (v.isValid() && !v.isNull()) adr = v.toInt();
  } catch (const dao::Error&) {
  }
  auto& s = state();
  s.tblQuery = adr ? QStringLiteral("DC_ADR=%1").arg(*adr) : QString();
  dlgTable dlg(this);
  dlg.startAddress = adr;
  dlg.Form_Load();
  resize::ResizeWindow(&dlg);
  dlg.exec();
  s.tblQuery = dlg.chosenAddress ? QStringLiteral("DC_ADR=%1").arg(*dlg.chosenAddress) : QString();
  if (!dlg.chosenAddress) return;
  try {
    rs = data1Recordset();
    if (rs) rs->FindFirst(dao::Condition("DC_ADR", *dlg.chosenAddress));
  } catch (const dao::Error&) {
  }
}
