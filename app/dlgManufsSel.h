#pragma once
// "Decoder-Hersteller": the choice of a decoder manufacturer when an imported description file
// names none that the database has. The choice goes back through the shared state's tmpManuf
// (0: none).
#include <QDialog>

#include "platform/dao_datacontrol.h"

class QListWidget;
class QPushButton;

namespace velkor {

class dlgManufSel : public QDialog {
  Q_OBJECT
 public:
  explicit dlgManufSel(QWidget* parent = nullptr);
  ~dlgManufSel() override;

  QListWidget* lstManSel = nullptr;
  QPushButton* cmdOK = nullptr;
  QPushButton* cmdCancel = nullptr;
  dao::DataControl datDcManufs{QStringLiteral("datDcManufs")};

  void Form_Load();
  void cmdOK_Click();
  void cmdCancel_Click();
};

// The manufacturer number of a list entry "(n)<tab>name": the number between "(" and the next
// ")"; 0 when there is none.
int manufSelNumber(const QString& entry);

}  // namespace velkor
