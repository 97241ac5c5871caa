#include "decoder/dlgFuncMap.h"

#include "decoder/DialogScale.h"
#include "widgets/DialogButtons.h"
#include "decoder/frmDecoder.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace fm = velkor::dec::funcmap;
using velkor::dec::placeTwips;

namespace {
QString keyName(int row) {
  if (row == 0) return QStringLiteral("Licht vorw.");
  if (row == 1) return QStringLiteral("Licht rückw.");
  return QStringLiteral("F%1").arg(row - 1);
}
}  // namespace

dlgFuncMap::dlgFuncMap(frmDecoder& owner) : QDialog(&owner), w_(owner) {
  setObjectName("dlgFuncMap");
  setWindowTitle("Funktionszuordnung");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  shape_ = {w_.dFunctions(), w_.dFuncShift(), w_.dFuncCount()};
  Form_Load();
}

void dlgFuncMap::Form_Load() {
  const velkor::dec::DialogScale s = velkor::dec::dialogScale();
  auto bold = [](QLabel* l) {
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
  };
  lblHdr1 = new QLabel("Taste", this);
  lblHdr1->setObjectName("lblHdr1");
  placeTwips(lblHdr1, 75, 120, 975, 255, s);
  bold(lblHdr1);
  for (int c = 0; c < fm::kRows; ++c) {
    auto* l = new QLabel(c == 0 ? QStringLiteral("Lv") : c == 1 ? QStringLiteral("Lh") : QStringLiteral("F%1").arg(c - 1), this);
    l->setObjectName(QStringLiteral("lblHdr2(%1)").arg(c));
    // Every header centred over its column, as "Lv" and "Lh" are designed: the narrow designed
    // widths of the others cut "F10" to "F12" in the platform's fonts.
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    placeTwips(l, 5805 - 360.0 * c - 45, 120, 345, 255, s);
    bold(l);
    lblHdr2.push_back(l);
  }
  const int shown = fm::visibleRows(shape_);
  for (int i = 0; i < fm::kRows; ++i) {
    auto* l = new QLabel(keyName(i), this);
    l->setObjectName(QStringLiteral("Label_func(%1)").arg(i));
    placeTwips(l, i == 0 ? 75 : 90, i == 0 ? 480 : i == 1 ? 855 : 1215 + 360.0 * (i - 2), 975, 255, s);
    l->setVisible(i < shown);
    Label_func.push_back(l);
    for (int j = 0; j < 8; ++j) {
      auto* c = new QCheckBox(this);
      c->setObjectName(QStringLiteral("chkMap(%1)").arg(8 * i + j));
      // Columns past the last header (a large FUNCSHIFT) are named by their output's number.
      const int col = j + fm::rowShift(i, shape_);
      c->setAccessibleName(keyName(i) + " auf " +
                           (col < fm::kRows ? lblHdr2[col]->text() : QStringLiteral("Ausgang %1").arg(col + 1)));
      placeTwips(c, fm::boxLeft(i, j, shape_), fm::boxTop(i), 255, 315, s);
      c->setVisible(i < shown);
      chkMap.push_back(c);
    }
  }
  const double y = fm::lastLineY(shape_);
  for (int k = 0; k <= fm::kRows; ++k) {
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("Line_hor(%1)").arg(k));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    placeTwips(line, 75, 360.0 * (k + 1), (k == 0 ? 6060 : 6030) - 75, 15, s);
    line->setVisible(k == 0 || k - 1 < shown);
    Line_hor.push_back(line);
  }
  Line_ver = new QFrame(this);
  Line_ver->setObjectName("Line_ver");
  Line_ver->setFrameShape(QFrame::VLine);
  Line_ver->setFrameShadow(QFrame::Plain);
  placeTwips(Line_ver, 1065, 120, 15, y - 120, s);
  std::tie(cmdOK, cmdCancel) = velkor::okCancelButtons(this, "cmdOK", "cmdCancel");
  placeTwips(cmdOK, 1065, y + 100, 1335, 375, s);
  placeTwips(cmdCancel, 3720, y + 100, 1215, 375, s);
  setFixedSize(velkor::dec::sizeTwips(6105, y + 900 - velkor::dec::kFrameHeight, s));
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

  const fm::Ticks t = fm::fill(w_.cvval_tmp, shape_);
  for (int b = 0; b < fm::kBoxes; ++b) chkMap[b]->setChecked(t[b]);
}

void dlgFuncMap::cmdOK_Click() {
  fm::Ticks t{};
  for (int b = 0; b < fm::kBoxes; ++b) t[b] = chkMap[b]->isChecked();
  const std::vector<int> v = fm::values(t, w_.cvval_tmp, shape_);
  for (int i = 0; i < int(v.size()); ++i) {
    const int cv = 33 + i;
    // Stored by CV; a value that changes is no longer the decoder's.
    if (uint8_t(w_.cvval_tmp[cv - 1]) != v[i]) {
      w_.setCvval(cv - 1, v[i]);
      w_.cvstat_tmp[cv - 1] = 0;
    }
    for (const velkor::dec::RowPlan& r : w_.plan.rows) {
      if (r.cv != cv) continue;
      QLineEdit* box = r.page == 2 ? w_.txtDcDrvUser : w_.rows[r.page - 3].txt[r.row];
      w_.changeFieldText(box, QString::number(v[i]));
    }
  }
  accept();
}

void dlgFuncMap::cmdCancel_Click() { reject(); }
