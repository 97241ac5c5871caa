#pragma once
// Shared by the main window's source files: the bound boxes and lookup combos with their fields,
// and reading and setting a control's text whatever its kind.
#include "ui_main_win.h"

#include <QList>
#include <QString>
#include <utility>

namespace velkor {

// The boxes bound to LOCO_DAT fields, in the order of the form.
inline QList<std::pair<QWidget*, QString>> boundBoxes(Ui::main_win& ui) {
  return {{ui.dc_adr, "DC_ADR"},       {ui.st_sname, "ST_SNAME"},       {ui.st_group, "ST_GROUP"},
          {ui.fz_lname, "FZ_LNAME"},   {ui.md_info, "MD_INFO"},         {ui.md_user_1, "MD_USER_1"},
          {ui.md_user_2, "MD_USER_2"}, {ui.md_user_3, "MD_USER_3"},     {ui.fz_code, "FZ_CODE"},
          {ui.fz_opcode, "FZ_OPCODE"}, {ui.fz_maxspeed, "FZ_MAXSPEED"}, {ui.md_catno, "MD_CATNO"},
          {ui.md_scale, "MD_SCALE"},   {ui.md_price, "MD_PRICE"},       {ui.dc_type, "DC_TYPE"},
          {ui.dc_recno, "DC_RECNO"},   {ui.dc_decoder, "DC_DECODER"}};
}

// The six lookup combos: not bound; each writes its text into the field of its name.
inline QList<std::pair<QComboBox*, QString>> lookupCombos(const Ui::main_win& ui) {
  return {{ui.dc_coll, "DC_COLL"}, {ui.fz_ftype, "FZ_FTYPE"}, {ui.fz_line, "FZ_LINE"},
          {ui.fz_era, "FZ_ERA"},   {ui.md_manuf, "MD_MANUF"}, {ui.md_motor, "MD_MOTOR"}};
}

// The controls of the query by form (Tag "1"), in the order they are visited, with their fields.
inline QList<std::pair<QWidget*, QString>> queryControls(Ui::main_win& ui) {
  return {{ui.dc_coll, "DC_COLL"},   {ui.dc_adr, "DC_ADR"},         {ui.st_sname, "ST_SNAME"},
          {ui.st_group, "ST_GROUP"}, {ui.fz_lname, "FZ_LNAME"},     {ui.fz_ftype, "FZ_FTYPE"},
          {ui.fz_code, "FZ_CODE"},   {ui.fz_opcode, "FZ_OPCODE"},   {ui.fz_maxspeed, "FZ_MAXSPEED"},
          {ui.fz_line, "FZ_LINE"},   {ui.fz_era, "FZ_ERA"},         {ui.md_manuf, "MD_MANUF"},
          {ui.md_catno, "MD_CATNO"}, {ui.md_scale, "MD_SCALE"},     {ui.md_price, "MD_PRICE"},
          {ui.md_motor, "MD_MOTOR"}, {ui.md_user_1, "MD_USER_1"},   {ui.md_user_2, "MD_USER_2"},
          {ui.md_user_3, "MD_USER_3"}, {ui.md_info, "MD_INFO"},     {ui.dc_type, "DC_TYPE"}};
}

// The fields of the five CV sets: values, states, names.
inline const QString kCvField[] = {"DC_CV", "DC_CV_1", "DC_CV_2", "DC_CV_3", "DC_CV_4"};
inline const QString kCvStateField[] = {"DC_CV_ST", "DC_CV_1_ST", "DC_CV_2_ST", "DC_CV_3_ST", "DC_CV_4_ST"};
inline const QString kCvNameField[] = {"DC_CV_NAME", "DC_CV_NAME_1", "DC_CV_NAME_2", "DC_CV_NAME_3", "DC_CV_NAME_4"};

inline QString textOf(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return p->toPlainText();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
  return {};
}

inline void setTextOf(QWidget* w, const QString& text) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setText(text);
    e->setCursorPosition(0);  // a long text shows from its beginning
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
    p->setPlainText(text);
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    c->setEditText(text);
  }
}

inline void selectAllOf(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
  else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) p->selectAll();
  else if (auto* c = qobject_cast<QComboBox*>(w); c && c->lineEdit()) c->lineEdit()->selectAll();
}

}  // namespace velkor
