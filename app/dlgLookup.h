#pragma once
// The five lookup-table dialogs of the Parameter menu (model manufacturers, vehicle types,
// railway administrations, eras, motor types). All follow one pattern, LookupDialog: a grid on
// the table in its standard order, where a value is added, renamed or deleted and given an
// optional position; an emptied position is stored as Null so the row moves to the end.
#include <functional>

#include "app/GridDialog.h"
#include "platform/dao_datacontrol.h"

class QComboBox;
class QPushButton;

namespace velkor {

struct LookupTable {
  const char* dialog;       // form name
  const char* caption;
  const char* table;
  const char* seqField;     // position
  const char* nameField;
  const char* nameCaption;  // caption of the name column
  const char* dataControl;  // name of the dialog's data source
};

class LookupDialog : public GridDialog {
  Q_OBJECT
 public:
  LookupDialog(const LookupTable& table, QWidget* parent = nullptr);
  ~LookupDialog() override;

  const LookupTable& table() const { return t_; }
  // SELECT * FROM T ORDER BY ISNULL(S) DESC, S, X
  QString recordSource() const;

  dao::DataControl data;
  QPushButton* cmdCancel = nullptr;

  void Form_Load();
  void Form_Paint() override;
  // The data source's Validate: an emptied position of a named row is stored as Null.
  void Data_Validate(int& action, bool& save);

 private:
  LookupTable t_;
};

class dlgManuf : public LookupDialog {
  Q_OBJECT
 public:
  explicit dlgManuf(QWidget* parent = nullptr);
  dao::DataControl& datManufs = data;
  void datManufs_Validate(int& action, bool& save) { Data_Validate(action, save); }
};

class dlgFTypes : public LookupDialog {
  Q_OBJECT
 public:
  explicit dlgFTypes(QWidget* parent = nullptr);
  dao::DataControl& datFTypes = data;
  void datFTypes_Validate(int& action, bool& save) { Data_Validate(action, save); }
};

class dlgLines : public LookupDialog {
  Q_OBJECT
 public:
  explicit dlgLines(QWidget* parent = nullptr);
  dao::DataControl& datLines = data;
  void datLines_Validate(int& action, bool& save) { Data_Validate(action, save); }
};

class dlgEras : public LookupDialog {
  Q_OBJECT
 public:
  explicit dlgEras(QWidget* parent = nullptr);
  dao::DataControl& datEras = data;
  void datEras_Validate(int& action, bool& save) { Data_Validate(action, save); }
};

class dlgMotor : public LookupDialog {
  Q_OBJECT
 public:
  explicit dlgMotor(QWidget* parent = nullptr);
  dao::DataControl& datMotors = data;
  void datMotors_Validate(int& action, bool& save) { Data_Validate(action, save); }
};

const LookupTable& manufTable();
const LookupTable& fTypesTable();
const LookupTable& linesTable();
const LookupTable& erasTable();
const LookupTable& motorTable();

}  // namespace velkor

// Menu commands of the Parameter menu. Each keeps the text of the record form's combo, shows its
// dialog modally, refreshes the main window's data source of the combo, lets `refillList` fill
// the combo's list again from it, and puts the kept text back: the record's value stays as it was.
void mnuManufValues_Click(QWidget* parent, QComboBox* md_manuf = nullptr, const std::function<void()>& refillList = {});
void mnuFzTypeValues_Click(QWidget* parent, QComboBox* fz_ftype = nullptr, const std::function<void()>& refillList = {});
void mnuLineValues_Click(QWidget* parent, QComboBox* fz_line = nullptr, const std::function<void()>& refillList = {});
void mnuEraValues_Click(QWidget* parent, QComboBox* fz_era = nullptr, const std::function<void()>& refillList = {});
void mnuMotorValues_Click(QWidget* parent, QComboBox* md_motor = nullptr, const std::function<void()>& refillList = {});
