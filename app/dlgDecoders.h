#pragma once
// The decoder types dialog ("Decodertypen"): the decoder types of one manufacturer at a time,
// each with a name (the name rule; also the name of its description file <name>.dec in the
// manufacturer's folder) and a position. A row is stored only with a name that passes its checks.
// Row and file change together: a new type gets a copy of the manufacturer's (or the general)
// default.dec, a renamed type takes its file along, and a deleted type's file goes once its row
// is gone; a file another row still uses (the same type of a manufacturer naming the same folder)
// is neither moved nor removed. Types that vehicles use are locked.
#include <QString>
#include <cstdint>

#include "app/GridDialog.h"
#include "platform/dao_datacontrol.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace velkor {

class dlgDcDecoder : public GridDialog {
  Q_OBJECT
 public:
  explicit dlgDcDecoder(QWidget* parent = nullptr);
  ~dlgDcDecoder() override;

  static const QString kManufsSource;
  // The record source of the decoder types of one manufacturer.
  static QString decodersSource(int manuf);

  dao::DataControl datDcManufs{QStringLiteral("datDcManufs")};
  dao::DataControl datDcDecoders{QStringLiteral("datDcDecoders")};
  QLabel* Label1 = nullptr;
  QComboBox* DBCombo1 = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* cmdCancel = nullptr;

  int16_t curManuf = 0;
  QString curManufName;
  QString newDecoderName;

  void Form_Load();
  void Form_Paint() override;
  void DBCombo1_Change();
  void DBGrid1_BeforeInsert(bool& cancel);
  void DBGrid1_BeforeColUpdate(int colIndex, const QVariant& oldValue, bool& cancel);
  void DBGrid1_BeforeUpdate(bool& cancel);
  void DBGrid1_AfterInsert();
  void DBGrid1_AfterUpdate();
  void DBGrid1_BeforeDelete(bool& cancel);
  void DBGrid1_AfterDelete();
  void DBGrid1_Error(int dataErr, int& response);

 private:
  void fillCombo();
  bool vehicleUses(const QString& decoder) const;

  QString comboText_;  // the manufacturer shown, to go back to when its pending row fails
  bool comboGuard_ = false;
  struct Rename {
    int row = -1;
    QString folder, from, to;
  };
  Rename rename_;
  QString removeFile_;  // its description file
};

}  // namespace velkor

// "Decodertypen..." of the Parameter menu: every window of the program is disabled while the
// dialog is open; the command waits (processing events) until it is closed.
void mnuDcTypeValues_Click(QWidget* parent);
