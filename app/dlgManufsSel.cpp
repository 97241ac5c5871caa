#include "app/dlgManufsSel.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "state/MainState.h"
#include "platform/msgbox.h"

namespace velkor {

int manufSelNumber(const QString& entry) {
  const int open = entry.indexOf(u'(');
  if (open < 0) return 0;
  const int close = entry.indexOf(u')', open + 1);
  if (close < 0) return 0;
  bool ok = false;
  const int n = entry.mid(open + 1, close - open - 1).trimmed().toInt(&ok);
  return ok ? n : 0;
}

dlgManufSel::dlgManufSel(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("dlgManufSel"));
  setWindowTitle(QStringLiteral("Decoder-Hersteller"));
  lstManSel = new QListWidget(this);
  lstManSel->setObjectName(QStringLiteral("lstManSel"));
  lstManSel->setAccessibleName(windowTitle());
  cmdOK = new QPushButton(QStringLiteral("OK"), this);
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  cmdOK->setDefault(true);
  cmdCancel = new QPushButton(QStringLiteral("Abbruch"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lstManSel, 1);
  layout->addLayout(buttons);
  resize(300, 320);
  connect(cmdOK, &QPushButton::clicked, this, &dlgManufSel::cmdOK_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &dlgManufSel::cmdCancel_Click);
  connect(lstManSel, &QListWidget::itemDoubleClicked, this, &dlgManufSel::cmdOK_Click);
  Form_Load();
}

dlgManufSel::~dlgManufSel() { datDcManufs.Close(); }

void dlgManufSel::Form_Load() {
  lstManSel->clear();
  datDcManufs.setDatabaseName(state().dbFilename);
  datDcManufs.setRecordSource(QStringLiteral("DCMANUFS"));
  try {
    datDcManufs.Refresh();
    auto& rs = datDcManufs.Recordset();
    // In the order the table delivers its rows; manufacturer 0 is never offered.
    for (; rs.hasCurrent(); rs.MoveNext()) {
      const QVariant n = rs.value(QStringLiteral("DC_MANUF"));
      if (!n.isValid() || int(n.toDouble()) <= 0) continue;
      lstManSel->addItem(QStringLiteral("(") + QString::number(int(n.toDouble())) + QStringLiteral(")\t") +
                         rs.value(QStringLiteral("DC_MANUF_TEXT")).toString());
    }
    datDcManufs.releaseRecordset();
  } catch (const dao::Error& e) {
    msgbox::show(e.description(), msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
  }
}

void dlgManufSel::cmdOK_Click() {
  const QListWidgetItem* item = lstManSel->currentItem();
  const int n = item && item->isSelected() ? manufSelNumber(item->text()) : 0;
  if (n == 0 || n < -32768 || n > 32767) {
    msgbox::beep();
    return;
  }
  state().tmpManuf = int16_t(n);
  accept();
}

void dlgManufSel::cmdCancel_Click() { reject(); }

}  // namespace velkor
