#pragma once
// The decoder manufacturers dialog ("Decoderhersteller"): the table DCMANUFS in a grid, each
// manufacturer with its number (0..255, fixed once stored), its name (the name rule; also the
// name of its folder of description files under the program folder) and a position.
// A row is stored only when its number and its name pass their checks. The folders follow the
// table: a new manufacturer gets its folder, a renamed one takes its folder along (refused when a
// folder of the new name is in the way; a folder another manufacturer still names stays, and the
// renamed one gets a new folder), a deleted one loses its folder when that is empty and no other
// manufacturer names it.
#include <QString>

#include "app/GridDialog.h"
#include "platform/dao_datacontrol.h"

class QLabel;
class QPushButton;

namespace velkor {

class dlgDcManuf : public GridDialog {
  Q_OBJECT
 public:
  explicit dlgDcManuf(QWidget* parent = nullptr);
  ~dlgDcManuf() override;

  static const QString kRecordSource;

  dao::DataControl datDcManufs{QStringLiteral("datDcManufs")};
  QLabel* Label1 = nullptr;
  QPushButton* cmdCancel = nullptr;

  // The name accepted by the last cell check of the name column.
  QString newManufName;

  void Form_Load();
  void Form_Paint() override;
  void DBGrid1_BeforeColUpdate(int colIndex, const QVariant& oldValue, bool& cancel);
  void DBGrid1_BeforeUpdate(bool& cancel);
  void DBGrid1_AfterInsert();
  void DBGrid1_AfterUpdate();
  void DBGrid1_BeforeDelete(bool& cancel);
  void DBGrid1_AfterDelete();
  void DBGrid1_Error(int dataErr, int& response);
  void datDcManufs_Validate(int& action, bool& save);

 private:
  // A stored manufacturer's new name, whose folder moves once the row is stored.
  struct Rename {
    int row = -1;
    QString from, to;
  };
  Rename rename_;
  QString removeFolder_;  // folder name of the row being deleted
};

}  // namespace velkor

// "Decoderhersteller..." of the Parameter menu: the dialog, scaled, modally.
void mnuDcManufValues_Click(QWidget* parent);
