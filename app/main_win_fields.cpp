// The record form's field rules: the first change starts editing the record, entering a field
// selects its text, leaving a field checks it, key filters, the vehicle type, and the lookup
// combos that write their text into the record and save it when the choice is committed.
//
// Leave checks show a modal message and put the focus back. They all go through one queue of
// length one (leaveControl_): a focus change caused by a check (returning the focus, the message
// box itself) never starts another check, so two faulty fields cannot send the focus to and fro.
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <algorithm>
#include <memory>

#include "state/MainState.h"
#include "records/RecordRules.h"
#include "records/VehicleDb.h"
#include "app/main_win.h"
#include "app/main_win_internal.h"
#include "platform/msgbox.h"
#include "platform/vb.h"
#include "station/Exchange.h"
#include "widgets/TextDrag.h"

using velkor::mainData;
using velkor::state;

namespace {
constexpr const char* kKeyRule = "keyRule";
constexpr const char* kLeaveCheck = "leaveCheck";
constexpr const char* kSelectOnFocus = "selectOnFocus";
constexpr const char* kDataField = "DataField";

// The Edit menu's keys (Copy, Insert, Delete) are the menu's in every control of the record
// form, although a text box would take them for its text: the controls leave the shortcut
// override of these keys unaccepted, so that the shortcut map gives them to the menu command,
// wherever the key comes from. A key of a disabled command does nothing; the text commands stay
// on the boxes' context menus.
class EditMenuKeys : public QObject {
 public:
  EditMenuKeys(QObject* parent, std::initializer_list<QAction*> commands) : QObject(parent), commands_(commands) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::ShortcutOverride && e->type() != QEvent::KeyPress) return false;
    const auto* k = static_cast<QKeyEvent*>(e);
    // A key of the keypad counts as the same key, as the shortcut map takes it.
    const QKeySequence key(QKeyCombination(k->modifiers() & ~Qt::KeypadModifier, Qt::Key(k->key())));
    for (const QAction* a : commands_) {
      if (a->shortcut().isEmpty() || a->shortcut() != key) continue;
      e->ignore();
      return true;
    }
    return false;
  }

 private:
  QList<QAction*> commands_;
};

// A text box's own menu offers the text commands; where a command's key is the Edit menu's in this
// form (Ctrl+C, Ctrl+V), the menu shows no key beside it rather than one that does something else.
void showFieldMenu(QLineEdit* box, QPoint at, const QList<QAction*>& commands) {
  std::unique_ptr<QMenu> menu(box->createStandardContextMenu());
  for (QAction* a : menu->actions()) {
    const qsizetype tab = a->text().indexOf(u'\t');
    if (tab < 0) continue;
    const QKeySequence key = QKeySequence::fromString(a->text().mid(tab + 1), QKeySequence::NativeText);
    const bool taken = std::any_of(commands.begin(), commands.end(), [&key](const QAction* c) {
      return !c->shortcut().isEmpty() && c->shortcut() == key;
    });
    if (taken) a->setText(a->text().left(tab));
  }
  menu->exec(box->mapToGlobal(at));
}
}  // namespace

void main_win::setUpFields() {
  // The lookup combos become editable here, with a line edit each, and not in the form file:
  // setEditable builds a combo's drop-down list at once, setLineEdit leaves that to its first
  // opening, which then builds it for an editable combo. That is 2 ms less before the first paint.
  // (The scale list has its entries in the form file, which builds its list there.)
  for (const auto& lookup : velkor::lookupCombos(*this)) {
    QComboBox* c = lookup.first;
    auto* e = new QLineEdit(c);
    e->setPalette(c->palette());
    c->setLineEdit(e);
  }
  // Focus rule: these boxes select their text when entered.
  for (QLineEdit* e : {dc_adr, st_sname, st_group, fz_lname, fz_code, fz_opcode, fz_maxspeed, md_catno, md_price,
                       md_user_1, md_user_2, md_user_3})
    e->setProperty(kSelectOnFocus, true);
  // Leave check: every text box and the scale list, each with its field.
  for (const auto& [w, field] : velkor::boundBoxes(*this)) w->setProperty(kDataField, field);
  for (QWidget* w : std::initializer_list<QWidget*>{dc_adr, st_sname, st_group, fz_lname, md_info, md_user_1, md_user_2,
                                                    md_user_3, fz_code, fz_opcode, fz_maxspeed, md_catno, md_scale,
                                                    md_price})
    w->setProperty(kLeaveCheck, true);
  for (QLineEdit* e : {dc_adr, st_group, fz_maxspeed}) e->setProperty(kKeyRule, int(velkor::KeyRule::Digits));
  md_price->setProperty(kKeyRule, int(velkor::KeyRule::Price));
  for (QWidget* w : std::initializer_list<QWidget*>{dc_adr, st_sname, st_group, fz_lname, md_info, md_user_1, md_user_2,
                                                    md_user_3, fz_code, fz_opcode, fz_maxspeed, md_catno, md_price})
    w->installEventFilter(this);
  md_scale->installEventFilter(this);
  if (md_scale->lineEdit()) md_scale->lineEdit()->installEventFilter(this);
  // The collection combo takes the keys and hands them to its editor past any filter: the length
  // rule watches both.
  dc_coll->installEventFilter(this);
  dc_coll->lineEdit()->installEventFilter(this);
  picContainer->installEventFilter(this);  // the picture is fitted again when its frame changes
  auto* editKeys = new EditMenuKeys(this, {mnuEditCopy, mnuEditInsert, mnuEditDelete});
  for (QWidget* w : centralwidget->findChildren<QWidget*>()) w->installEventFilter(editKeys);
  for (QLineEdit* box : centralwidget->findChildren<QLineEdit*>()) {
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(box, &QWidget::customContextMenuRequested, this, [this, box](QPoint at) {
      showFieldMenu(box, at, {mnuEditCopy, mnuEditInsert, mnuEditDelete});
    });
  }
  // The decoder boxes only show what the decoder window stored: the button face, not a field's
  // white, tells that they cannot be typed into.
  for (QLineEdit* e : {dc_manuf, dc_decoder}) {
    QPalette p = e->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    e->setPalette(p);
  }

  // Change rules.
  connect(dc_adr, &QLineEdit::textChanged, this, [this] { dc_adr_Change(); });
  connect(dc_type, &QLineEdit::textChanged, this, [this] { dc_type_Change(); });
  for (QLineEdit* e : {st_sname, st_group, fz_lname, md_user_1, md_user_2, md_user_3, fz_code, fz_opcode, fz_maxspeed,
                       md_catno, md_price})
    connect(e, &QLineEdit::textChanged, this, [this, e] { chngDbField(e); });
  connect(md_info, &QPlainTextEdit::textChanged, this, [this] { chngDbField(md_info); });
  endScrollingWithTheDrag(md_info);
  connect(md_scale, &QComboBox::editTextChanged, this, [this] { chngDbField(md_scale); });
  connect(dc_type_1, &QRadioButton::clicked, this, [this] { dc_type->setText("1"); });
  connect(dc_type_2, &QRadioButton::clicked, this, [this] { dc_type->setText("2"); });
  connect(dc_type_3, &QRadioButton::clicked, this, [this] { dc_type->setText("3"); });
  for (const auto& [combo, field] : velkor::lookupCombos(*this)) {
    QComboBox* c = combo;
    const QString f = field;
    c->setInsertPolicy(QComboBox::NoInsert);
    connect(c, &QComboBox::editTextChanged, this, [this, c, f] { chngComboField(c, f); });
    // The choice is committed by picking an entry, by Enter, or by leaving the combo. A menu or
    // list opening takes the focus without leaving the field: a refusal shown then would close the
    // menu while it opens.
    connect(c, &QComboBox::activated, this, [this, c] { commitCombo(c); });
    connect(c->lineEdit(), &QLineEdit::editingFinished, this, [this, c] {
      if (!QApplication::activePopupWidget()) commitCombo(c);
    });
  }
}

// ---- events ----------------------------------------------------------------------------------

bool main_win::eventFilter(QObject* o, QEvent* e) {
  if (o == picContainer && e->type() == QEvent::Resize) {
    FitPicture(*md_pic, *picContainer);
    return false;
  }
  auto* w = qobject_cast<QWidget*>(o);
  if (!w) return QMainWindow::eventFilter(o, e);
  // The scale list's and the collection combo's editor stand for their combo.
  QWidget* control = w;
  if (md_scale->lineEdit() && w == md_scale->lineEdit()) control = md_scale;
  if (w == dc_coll->lineEdit()) control = dc_coll;
  const bool keyOnly = w == dc_coll;  // the combo itself: only its keys, its editor does the rest
  if (keyOnly && e->type() != QEvent::KeyPress) return QMainWindow::eventFilter(o, e);
  switch (e->type()) {
    case QEvent::FocusIn:
      if (control->property(kSelectOnFocus).toBool()) selFld(control);
      break;
    case QEvent::FocusOut: {
      // A menu, a message box or another window taking the focus does not leave the field.
      const auto reason = static_cast<QFocusEvent*>(e)->reason();
      if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) break;
      if (control == md_scale && md_scale->hasFocus()) break;  // from the combo to its editor
      if (control->property(kLeaveCheck).toBool()) fieldLeft(control);
      break;
    }
    case QEvent::KeyPress:
      if (keyFiltered(control, static_cast<QKeyEvent*>(e))) return true;
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(o, e);
}

bool main_win::keyFiltered(QWidget* control, QKeyEvent* e) {
  const QString t = e->text();
  if (t.isEmpty()) return false;
  if (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;  // a shortcut types nothing
  const QChar c = t.at(0);
  if (control == dc_coll || control == md_info) {
    // At most 16 (240) characters are typed: the next one is refused with a beep. Backspace and
    // the other low codes always pass; a line break counts in the remarks. A typed character
    // replaces the selected text.
    const bool collection = control == dc_coll;
    const bool inserts = c.unicode() >= 20 || (!collection && (c == u'\r' || c == u'\n'));
    int length = 0;
    if (collection) {
      length = dc_coll->currentText().size() - dc_coll->lineEdit()->selectedText().size();
    } else {
      length = md_info->toPlainText().size() - md_info->textCursor().selectedText().size();
    }
    if (inserts && length >= (collection ? velkor::kCollectionLength : velkor::kRemarksLength)) {
      msgbox::beep();
      return true;
    }
    return false;
  }
  const QVariant rule = control->property(kKeyRule);
  if (!rule.isValid() || c.unicode() < 32) return false;  // Tab, Enter and Escape keep their work
  return !velkor::keyAccepted(velkor::KeyRule(rule.toInt()), c);
}

// ---- first change ----------------------------------------------------------------------------

void main_win::chngDbField(QWidget*) {
  if (filling_) return;
  auto& s = state();
  auto& d1 = mainData().Data1;
  if (!d1.hasRecordset()) return;
  auto& rs = d1.Recordset();
  if (!s.dbRefresh) d1.setDataChanged(true);  // the box's text goes into the record when saved
  if (rs.EditMode() == dao::Recordset::EditNone && !s.dbChange) {
    s.dbChange = true;
    if (rs.hasCurrent() && !s.dbRefresh) {
      try {
        rs.Edit();
      } catch (const dao::Error&) {
      }
    }
  }
}

void main_win::selFld(QWidget* control) {
  if (control->isEnabled()) velkor::selectAllOf(control);
}

void main_win::dc_adr_Change() {
  if (filling_) return;
  if (vb::Val(dc_adr->text()) == 0) {
    dc_adr->selectAll();
    return;
  }
  chngDbField(dc_adr);
}

void main_win::dc_type_Change() {
  const QString t = dc_type->text();
  for (QRadioButton* b : {dc_type_1, dc_type_2, dc_type_3}) b->setAutoExclusive(false);
  dc_type_1->setChecked(t == "1");
  dc_type_2->setChecked(t == "2");
  dc_type_3->setChecked(t == "3");
  for (QRadioButton* b : {dc_type_1, dc_type_2, dc_type_3}) b->setAutoExclusive(true);
  chngDbField(dc_type);
}

// ---- leave checks ----------------------------------------------------------------------------

QString main_win::chkDbField(QWidget* control) const {
  const QString field = control->property(kDataField).toString();
  auto& d1 = mainData().Data1;
  if (field.isEmpty() || !d1.hasRecordset()) return {};
  const auto info = d1.recordsetPtr()->field(field);
  if (!info) return {};
  return velkor::problemMessage(velkor::leaveCheck(*info, velkor::textOf(control)));
}

void main_win::fieldLeft(QWidget* control) {
  if (filling_ || leaveCheckShown_ || leaveControl_) return;
  QString message;
  if (control == dc_adr) {
    // The decoder window writes the address itself; its opening leaves the box unchecked.
    if (state().progOpen != 0) return;
    message = chkDbField(dc_adr);
    if (message.isEmpty()) {
      const auto n = velkor::formNumber(dc_adr->text());
      if (n && (*n < velkor::kMinAddress || *n > velkor::kMaxAddress))
        message = QStringLiteral("Erlaubte Werte liegen zwischen 1 und 10239!");
    }
  } else {
    message = chkDbField(control);
    // A record never stores an empty long name; a find does not search for the blank.
    if (control == fz_lname && fz_lname->text().isEmpty() && mode_ != RecordFormMode::Find) fz_lname->setText(" ");
  }
  if (message.isEmpty()) return;
  leaveControl_ = control;
  leaveMessage_ = message;
  // Shown after the event that left the field, and never inside a station exchange's wait; input
  // held during a wait that left it brings the message in that input's place.
  QPointer<main_win> self(this);
  velkor::exchange::inTurnOrAfter(this, [self] {
    velkor::exchange::whenFree(self, [self] {
      if (self) self->runLeaveCheck();
    });
  });
}

void main_win::runLeaveCheck() {
  const QPointer<QWidget> control = leaveControl_;
  if (!control || leaveCheckShown_) {
    leaveControl_ = nullptr;
    return;
  }
  leaveCheckShown_ = true;
  control->setFocus(Qt::OtherFocusReason);
  velkor::selectAllOf(control);
  msgbox::show(leaveMessage_, msgbox::Buttons::OK, msgbox::Icon::None, QString(), this);
  if (control) {
    control->setFocus(Qt::OtherFocusReason);
    velkor::selectAllOf(control);
  }
  leaveControl_ = nullptr;
  leaveCheckShown_ = false;
}

// ---- lookup combos ---------------------------------------------------------------------------

void main_win::chngComboField(QComboBox* combo, const QString& field) {
  auto& s = state();
  if (filling_ || s.dbRefresh) return;
  auto& d1 = mainData().Data1;
  if (!d1.hasRecordset()) return;
  auto& rs = d1.Recordset();
  try {
    if (rs.EditMode() == dao::Recordset::EditNone && rs.hasCurrent()) {
      s.dbChange = true;
      rs.Edit();
    }
    if (rs.EditMode() == dao::Recordset::EditNone) return;
    d1.setDataChanged(true);
    try {
      rs.setValue(field, combo->currentText());
    } catch (const dao::Error&) {
      // Longer than the field: the record check refuses the save and says so.
    }
    // An existing record is saved when the choice is committed, not on every key.
    if (rs.EditMode() == dao::Recordset::EditInProgress) comboSavePending_ = true;
  } catch (const dao::Error&) {
  }
}

void main_win::commitCombo(QComboBox*) {
  if (!comboSavePending_ || filling_ || state().dbRefresh) return;
  comboSavePending_ = false;
  auto& d1 = mainData().Data1;
  if (!d1.hasRecordset()) return;
  auto& rs = d1.Recordset();
  if (rs.EditMode() != dao::Recordset::EditInProgress) return;
  auto& s = state();
  s.dbValErr = 0;
  try {
    rs.Update();
    clearPending();
  } catch (const dao::Error& e) {
    // A refusal by the record check has been shown; the record stays in edit with the value.
    if (s.dbValErr > 0 || e.number() == dao::errCancelled) return;
    if (e.number() == dao::errRecordDeleted) {
      recordVanished();
      return;
    }
    int response = dao::DataControl::ErrDisplay;
    Data1_Error(e.number(), response);
    if (response == dao::DataControl::ErrDisplay)
      msgbox::show(e.description(), msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
  }
}
