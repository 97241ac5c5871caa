#include "app/dlgLookup.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "state/MainState.h"
#include "records/VehicleDb.h"
#include "platform/msgbox.h"
#include "platform/resize.h"

namespace velkor {

namespace {
const LookupTable kManuf{"dlgManuf", "Modellbahn-Hersteller", "MANUFS", "MD_MANUF_SEQ", "MD_MANUF", "Hersteller", "datManufs"};
const LookupTable kFTypes{"dlgFTypes", "Fahrzeugtypen", "FTYPES", "FZ_FTYPE_SEQ", "FZ_FTYPE", "Type", "datFTypes"};
const LookupTable kLines{"dlgLines", "Bahnverwaltungen", "LINES", "FZ_LINE_SEQ", "FZ_LINE", "Bahnverwaltung", "datLines"};
const LookupTable kEras{"dlgEras", "Modellbahn-Epochen", "ERAS", "FZ_ERA_SEQ", "FZ_ERA", "Epoche", "datEras"};
const LookupTable kMotor{"dlgMotor", "Motortypen", "MOTORS", "MD_MOTOR_SEQ", "MD_MOTOR", "Motortype", "datMotors"};
}  // namespace

const LookupTable& manufTable() { return kManuf; }
const LookupTable& fTypesTable() { return kFTypes; }
const LookupTable& linesTable() { return kLines; }
const LookupTable& erasTable() { return kEras; }
const LookupTable& motorTable() { return kMotor; }

LookupDialog::LookupDialog(const LookupTable& table, QWidget* parent)
    : GridDialog(parent), data(QString::fromLatin1(table.dataControl)), t_(table) {
  setObjectName(QString::fromLatin1(t_.dialog));
  setWindowTitle(QString::fromUtf8(t_.caption));
  DBGrid1 = new LookupGrid(this);
  DBGrid1->setAccessibleName(windowTitle());
  cmdCancel = new QPushButton(QStringLiteral("Schließen"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  cmdCancel->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(DBGrid1, 1);
  layout->addLayout(buttons);
  resize(360, 320);
  connect(cmdCancel, &QPushButton::clicked, this, &LookupDialog::cmdCancel_Click);
  data.Validate = [this](int& action, bool& save) { Data_Validate(action, save); };
  DBGrid1->bind(&data, {{QString::fromLatin1(t_.seqField), QStringLiteral("Seq.")},
                        {QString::fromLatin1(t_.nameField), QString::fromUtf8(t_.nameCaption)}});
  Form_Load();
}

LookupDialog::~LookupDialog() {
  // The grid writes into `data`: it goes first.
  delete DBGrid1;
  DBGrid1 = nullptr;
  data.Validate = nullptr;
  data.Close();
}

QString LookupDialog::recordSource() const {
  return QStringLiteral("SELECT * FROM %1 ORDER BY ISNULL(%2) DESC, %2, %3")
      .arg(QString::fromLatin1(t_.table), QString::fromLatin1(t_.seqField), QString::fromLatin1(t_.nameField));
}

void LookupDialog::Form_Load() {
  data.setDatabaseName(state().dbFilename);
  data.setRecordSource(recordSource());
  try {
    data.Refresh();
  } catch (const dao::Error& e) {
    // The data source's standard report.
    msgbox::show(e.description(), msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
  }
  DBGrid1->reload();
  DBGrid1->setColumnCaption(0, QStringLiteral("Seq."));
  DBGrid1->setColumnCaption(1, QString::fromUtf8(t_.nameCaption));
  Form_Paint();
}

void LookupDialog::Form_Paint() {
  DBGrid1->setColumnWidthTwips(1, int(1540 * state().resizeFactorX));
}

void LookupDialog::Data_Validate(int& action, bool& /*save*/) {
  if (action == dao::ActionDelete || !DBGrid1->columnChanged(0)) return;
  if (!DBGrid1->cellText(0).isEmpty() || DBGrid1->cellText(1).isEmpty()) return;
  // The grid cannot store an empty number: it writes 0, and the record gets Null instead.
  DBGrid1->setCellText(0, QStringLiteral("0"));
  auto& rs = data.Recordset();
  data.UpdateRecord();
  rs.setBookmark(rs.LastModified());
  rs.Edit();
  rs.setValue(QString::fromLatin1(t_.seqField), QVariant());
  rs.Update();
}

dlgManuf::dlgManuf(QWidget* parent) : LookupDialog(kManuf, parent) {}
dlgFTypes::dlgFTypes(QWidget* parent) : LookupDialog(kFTypes, parent) {}
dlgLines::dlgLines(QWidget* parent) : LookupDialog(kLines, parent) {}
dlgEras::dlgEras(QWidget* parent) : LookupDialog(kEras, parent) {}
dlgMotor::dlgMotor(QWidget* parent) : LookupDialog(kMotor, parent) {}

}  // namespace velkor

namespace {

template <class Dialog>
void runLookupMenu(QWidget* parent, QComboBox* combo, dao::DataControl& mainControl,
                   const std::function<void()>& refillList) {
  const QString kept = combo ? combo->currentText() : QString();
  {
    Dialog dlg(parent);
    resize::ResizeWindow(&dlg);
    dlg.exec();
  }
  try {
    if (!mainControl.DatabaseName().isEmpty()) mainControl.Refresh();
  } catch (const dao::Error&) {
  }
  if (refillList) refillList();
  if (combo) {
    if (combo->isEditable()) combo->setEditText(kept);
    else combo->setCurrentText(kept);
  }
}

}  // namespace

void mnuManufValues_Click(QWidget* parent, QComboBox* md_manuf, const std::function<void()>& refillList) {
  runLookupMenu<velkor::dlgManuf>(parent, md_manuf, velkor::mainData().datManufs, refillList);
}
void mnuFzTypeValues_Click(QWidget* parent, QComboBox* fz_ftype, const std::function<void()>& refillList) {
  runLookupMenu<velkor::dlgFTypes>(parent, fz_ftype, velkor::mainData().datFTypes, refillList);
}
void mnuLineValues_Click(QWidget* parent, QComboBox* fz_line, const std::function<void()>& refillList) {
  runLookupMenu<velkor::dlgLines>(parent, fz_line, velkor::mainData().datLines, refillList);
}
void mnuEraValues_Click(QWidget* parent, QComboBox* fz_era, const std::function<void()>& refillList) {
  runLookupMenu<velkor::dlgEras>(parent, fz_era, velkor::mainData().datEras, refillList);
}
void mnuMotorValues_Click(QWidget* parent, QComboBox* md_motor, const std::function<void()>& refillList) {
  runLookupMenu<velkor::dlgMotor>(parent, md_motor, velkor::mainData().datMotors, refillList);
}
