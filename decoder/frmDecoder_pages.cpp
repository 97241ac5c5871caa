// The decoder window's pages beyond their fields: the speed curve with its mouse editing and
// smoothing, the speed-table files and list, the tick and copy buttons with the copy into other
// vehicles, the bit buttons and the number converter.
#include "decoder/frmDecoder.h"

#include "records/QueryFilter.h"
#include "records/VehicleDb.h"
#include "decoder/BitDesc.h"
#include "decoder/CopyCvs.h"
#include "decoder/SpdFile.h"
#include "decoder/SpeedCurve.h"
#include "decoder/SpeedCurveBox.h"
#include "decoder/dlgBit.h"
#include "decoder/dlgCalc.h"
#include "decoder/dlgSpdTab.h"
#include "platform/msgbox.h"
#include "platform/resize.h"
#include "state/MainState.h"
#include "widgets/FileDialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <cmath>

namespace dec = velkor::dec;
namespace curve = velkor::dec::curve;
namespace ticks = velkor::dec::ticks;
using velkor::state;

namespace {

// Fixed colours in place of the system colours of the grid, the curve and the point borders.
const QColor kGrid(212, 208, 200), kCurve(0, 84, 227), kBorder(122, 150, 223);
// Fills for the point markers. The painting code picks blue or red by the marker's fill and uses
// grey for anything else.
const QColor kGrey(128, 128, 128), kBlue(0, 0, 255), kRed(255, 0, 0);

const QString kSpdFilter = QStringLiteral("Alle Dateien (*)");
const QString kSpdFilterTable = QStringLiteral("Geschwindikeitstabellen (*.spd)");

// Opening accepts only an existing file, saving any name. The file name is used for saving alone,
// so the "*.spd" that cmdLoadTable_Click passes has no effect here.
QString chooseSpdFile(QWidget* parent, bool save, const QString& folder, const QString& fileName) {
  QFileDialog d(parent);
  d.setNameFilters({kSpdFilter, kSpdFilterTable});
  d.selectNameFilter(kSpdFilterTable);
  d.setDirectory(folder);
  d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // An existing file is replaced without a question.
  d.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (save) d.selectFile(fileName);
  return velkor::chosenFile(d);
}

// Holds the one dialog function shared by all decoder windows. It is returned by reference so that
// setSpdFileDialog can replace it, and starts as chooseSpdFile.
frmDecoder::SpdFileDialog& spdFileDialog() {
  static frmDecoder::SpdFileDialog f = chooseSpdFile;
  return f;
}

// The longest first line a speed-table file may have: a real one is under 200 bytes.
constexpr qsizetype kMaxSpdLine = 64 * 1024;

// The first line of a file (up to its first line break), without reading a long file whole;
// nothing when it cannot be read or its first line is longer than any table's (a file that never
// breaks its line, such as a device, is not read on).
std::optional<QByteArray> firstLine(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray line;
  while (true) {
    const QByteArray chunk = f.read(4096);
    // An empty chunk means either the end of the file or a read error; the check of f.error()
    // after the loop tells them apart.
    if (chunk.isEmpty()) break;
    // The line ends at whichever break comes first. "12\r\n34" gives end = 2; a chunk with no
    // break gives its full size, and the loop reads on.
    const qsizetype end = std::min(chunk.indexOf('\r') < 0 ? chunk.size() : chunk.indexOf('\r'),
                                   chunk.indexOf('\n') < 0 ? chunk.size() : chunk.indexOf('\n'));
    line += chunk.left(end);
    // Checked after each chunk, so at most one chunk beyond the limit is ever held in memory.
    if (line.size() > kMaxSpdLine) return std::nullopt;
    if (end < chunk.size()) {
      line += '\n';  // keeps an empty first line apart from an empty file
      break;
    }
  }
  if (f.error() != QFileDevice::NoError) return std::nullopt;
  return line;
}

// A field's number as the curve reads it: rounded, nothing when the text is no number.
std::optional<int> fieldNumber(const QLineEdit* box) {
  // An infinite or undefined number counts as no number. The clamp comes before the cast because
  // converting a double outside int's range is undefined. With the default rounding mode halves go
  // to the even number: 2.5 becomes 2, 3.5 becomes 4.
  const auto n = velkor::formNumber(box->text());
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return int(std::clamp(std::nearbyint(*n), -1.0e9, 1.0e9));
}

}  // namespace

// An empty function brings the built-in file dialog back, so the stored one can always be called.
void frmDecoder::setSpdFileDialog(SpdFileDialog dialog) {
  spdFileDialog() = dialog ? std::move(dialog) : SpdFileDialog(chooseSpdFile);
}

// ---- wiring ------------------------------------------------------------------------------------

void frmDecoder::buildPages() {
  // The buttons and the row arrays must be filled before this runs, as the loops below connect
  // just what they find there.
  connect(cmdSmooth, &QPushButton::clicked, this, [this] { cmdSmooth_Click(); });
  connect(cmdLoadTable, &QPushButton::clicked, this, [this] { cmdLoadTable_Click(); });
  connect(cmdSaveTable, &QPushButton::clicked, this, [this] { cmdSaveTable_Click(); });
  connect(cmdTblList, &QPushButton::clicked, this, [this] { cmdTblList_Click(); });
  const std::pair<QPushButton*, void (frmDecoder::*)()> buttons[] = {
      {cmdReadAll, &frmDecoder::cmdReadAll_Click}, {cmdWriteAll, &frmDecoder::cmdWriteAll_Click},
      {cmdReadNone, &frmDecoder::cmdReadNone_Click}, {cmdWriteNone, &frmDecoder::cmdWriteNone_Click},
      {cmdReadGen, &frmDecoder::cmdReadGen_Click}, {cmdWriteGen, &frmDecoder::cmdWriteGen_Click},
      {cmdCopyGen, &frmDecoder::cmdCopyGen_Click}, {cmdReadDrv, &frmDecoder::cmdReadDrv_Click},
      {cmdWriteDrv, &frmDecoder::cmdWriteDrv_Click}, {cmdCopyDrv, &frmDecoder::cmdCopyDrv_Click}};
  // The handler is copied into each lambda, since the table of buttons is gone once this method
  // returns.
  for (const auto& [b, handler] : buttons) connect(b, &QPushButton::clicked, this, [this, h = handler] { (this->*h)(); });
  // The kinds from Func to Sound must stay consecutive: the loop counts through them and uses each
  // as an index into rows.
  for (int k = Func; k <= Sound; ++k) {
    const Kind kind = Kind(k);
    RowArrays& a = rows[kind];
    for (QPushButton* b : a.cmdRead) connect(b, &QPushButton::clicked, this, [this, kind] { cmdReadRows_Click(kind); });
    for (QPushButton* b : a.cmdWrite) connect(b, &QPushButton::clicked, this, [this, kind] { cmdWriteRows_Click(kind); });
    for (QPushButton* b : a.cmdCopy) connect(b, &QPushButton::clicked, this, [this, kind] { cmdCopyRows_Click(kind); });
    // Rows count from 1, so slot 0 is skipped. A row without a bit button has a null pointer here.
    for (size_t r = 1; r < a.bit.size(); ++r)
      if (a.bit[r]) connect(a.bit[r], &QPushButton::clicked, this, [this, kind, r] { bit_Click(kind, int(r)); });
  }
  for (QWidget* w : std::initializer_list<QWidget*>{cmdTblList, cmdLoadTable, cmdSaveTable}) w->setEnabled(false);
}

// An equal text is left alone, so setFieldText and whatever it sets off run only for a real
// change. A null box is ignored.
void frmDecoder::changeFieldText(QLineEdit* box, const QString& text) {
  if (box && box->text() != text) setFieldText(box, text);
}

// Same as changeFieldText, but the field then counts as edited by hand. An unchanged text does not
// mark it.
void frmDecoder::editFieldText(QLineEdit* box, const QString& text) {
  if (!box || box->text() == text) return;
  setFieldText(box, text);
  box->setModified(true);  // what takeEditedField looks for: setText clears it
}

// ---- speed curve -------------------------------------------------------------------------------

void frmDecoder::setTableEntry(int k, int value) {
  // Entry k lies at index 65 + k, and the arrays hold CV n at index n - 1, so entry 1 is index 66,
  // which is CV 67. Values must fit one byte; anything out of range is dropped.
  if (k < 1 || k > curve::kTableEntries || value < 0 || value > 255) return;
  // The cast matters where char is signed: a stored 200 would otherwise read as -56 and never
  // equal the new value. An equal value keeps the entry's status, so it still counts as the
  // decoder's.
  if (uint8_t(cvval_tmp[65 + k]) == value) return;
  cvval_tmp[65 + k] = char(value);
  cvstat_tmp[65 + k] = 0;
}

// Besides drawing, this stores the marker positions, their count and tableStep. The mouse handlers
// work from those stored values, so they see the curve as last painted.
void frmDecoder::picSpeedTable_Paint(QPainter& painter) {
  const bool tableShown = !optDcDrvSpdTblNo->isChecked();
  const bool steps14 = optDcDrvSteps14->isChecked();
  const int n = curve::divisions(lblDcDrvLeg1->text().toInt(), dFamily(), tableShown, steps14);
  curve::Drawing d;
  if (tableShown) {
    const curve::TableLayout lay = curve::tableLayout(dFamily(), steps14);
    // Set in table mode only, where picSpeedTable_MouseMove needs it to turn a marker number into
    // a table entry.
    tableStep = int16_t(lay.step);
    d = curve::tableCurve(curve::kArea, curve::kArea, lay, n, dInternalSteps(), cvval_tmp, cvstat_tmp, dragPoint == 0);
  } else {
    // Pairs a field's number with the highest value its CV may take; a field without a number is
    // passed on as such.
    auto cv = [this](QLineEdit* box, int number) {
      return curve::CurveCv{fieldNumber(box), desc.cvDesc[number].maxValue};
    };
    // The order CV 2, 6, 5 is the order of the markers 1, 2, 3 in picSpeedTable_MouseMove.
    // Changing it in one place alone would make a drag write into the wrong field.
    d = curve::threePointCurve(curve::kArea, curve::kArea, n, cv(txtDcDrvMinVolt, 2), cv(txtDcDrvMedSpeed, 6),
                               cv(txtDcDrvMaxSpeed, 5), dragPoint == 0);
  }
  curvePointCount = int16_t(d.points.count);
  // All slots are copied, not just those in use. pointsOf copies back over the length of the other
  // array, so both must have the same length.
  for (int i = 0; i < int(curvePointX.size()); ++i) {
    curvePointX[i] = int16_t(d.points.at[i].x());
    curvePointY[i] = int16_t(d.points.at[i].y());
  }
  pointHalfSize = int16_t(d.halfSize);

  painter.fillRect(QRectF(0, 0, curve::kArea, curve::kArea), Qt::white);
  // Width 0 makes a cosmetic pen: lines stay one pixel wide however SpeedCurveBox scales the
  // picture.
  QPen pen(kGrid, 0);
  painter.setPen(pen);
  if (d.grid) {
    const double step = curve::kArea / d.divisions;
    // Inner lines only: 4 divisions give lines at one, two and three quarters, none on the edges.
    for (int i = 1; i < d.divisions; ++i) painter.drawLine(QLineF(i * step, 0, i * step, curve::kArea));
    for (int i = 1; i < d.divisions; ++i) painter.drawLine(QLineF(0, i * step, curve::kArea, i * step));
  }
  pen.setColor(kCurve);
  painter.setPen(pen);
  painter.drawPolyline(d.curve.data(), int(d.curve.size()));
  painter.setPen(QPen(kBorder, 0));
  const int s = d.halfSize;
  // Markers come after the curve so that they lie on top of it. With half size 3, a marker at (50,
  // 40) starts at (47, 37) and is 6 wide.
  for (const curve::Marker& m : d.markers) {
    painter.setBrush(m.fill == curve::Fill::Blue ? kBlue : m.fill == curve::Fill::Red ? kRed : kGrey);
    painter.drawRect(QRect(m.at.x() - s, m.at.y() - s, 2 * s, 2 * s));
  }
}

namespace {
// Rebuilds the point set from what the last painting stored, with the count held between 0 and 28.
curve::Points pointsOf(const frmDecoder& w) {
  curve::Points p;
  p.count = std::clamp<int>(w.curvePointCount, 0, 28);
  for (int i = 0; i < int(p.at.size()); ++i) p.at[i] = QPoint(w.curvePointX[i], w.curvePointY[i]);
  return p;
}
}  // namespace

// Begins a drag. A dragPoint below 1 means that no marker is held, and picSpeedTable_MouseMove
// then does nothing.
void frmDecoder::picSpeedTable_MouseDown(double x, double y) {
  dragPoint = int16_t(curve::pickPoint(pointsOf(*this), x, y, dragPoint));
}

void frmDecoder::picSpeedTable_MouseMove(double x, double y) {
  if (dragPoint < 1) return;
  if (optDcDrvSpdTblYes->isEnabled() && !optDcDrvSpdTblNo->isChecked()) {
    // The marker is picked anew by x on every move, so a single stroke across the picture can set
    // several entries.
    dragPoint = int16_t(curve::pickByX(pointsOf(*this), x, dragPoint));
    // With a tableStep of 2, marker 5 stands for entry 10.
    const int k = tableStep * dragPoint;
    if (k < 1 || k > curve::kTableEntries) return;
    cvval_tmp[65 + k] = char(curve::valueAt(curve::kArea, y, dInternalSteps()));
    cvstat_tmp[65 + k] = 0;
    // Paints at once instead of queueing, so the stored marker positions are up to date before the
    // next move picks by them.
    picSpeedTable->repaint();
    return;
  }
  QLineEdit* box = nullptr;
  int cv = 0;
  // In the three-point curve the marker stays the one picked at the press; only its height
  // changes.
  switch (dragPoint) {
    case 1: box = txtDcDrvMinVolt, cv = 2; break;
    case 2: box = txtDcDrvMedSpeed, cv = 6; break;
    case 3: box = txtDcDrvMaxSpeed, cv = 5; break;
    default: return;
  }
  const dec::CvDescription& e = desc.cvDesc[cv];
  // The height is turned into a value between the CV's own limits, then the field is coloured and
  // checked as any other entry.
  setFieldText(box, QString::number(curve::valueAt(curve::kArea, y, e.maxValue, e.minValue)));
  ColorCVx(cv, box);
  CheckDcField(box, cv, e.values);
}

void frmDecoder::picSpeedTable_MouseUp() {
  // Every click on the picture, in either curve mode, makes the shown table entries
  // non-decreasing; an entry this changes is no longer the decoder's.
  const curve::TableLayout lay = curve::tableLayout(dFamily(), optDcDrvSteps14->isChecked());
  // The table is changed in place, and the call returns the numbers of the entries it altered;
  // only those lose their status.
  for (const int k : curve::makeNonDecreasing(cvval_tmp, lay)) cvstat_tmp[65 + k] = 0;
  // Must come before the repaint, which draws differently while a marker is held.
  dragPoint = 0;
  picSpeedTable->repaint();
}

void frmDecoder::cmdSmooth_Click() {
  const curve::TableLayout lay = curve::tableLayout(dFamily(), optDcDrvSteps14->isChecked());
  // Smoothing also works directly on the window's values, and only the entries it returns lose
  // their status.
  for (const int k : curve::smooth(cvval_tmp, lay)) cvstat_tmp[65 + k] = 0;
  picSpeedTable->repaint();
}

// ---- speed-table files and list ----------------------------------------------------------------

void frmDecoder::cmdSaveTable_Click() {
  const QString folder = modInclude::progDir + QStringLiteral("/SpeedTab");
  // Address 3 proposes "Tab3.spd".
  QString path = spdFileDialog()(this, true, folder, "Tab" + dc_adr->text().trimmed() + ".spd");
  if (path.isEmpty()) return;
  path = dec::spd::withExtension(path);
  std::array<uint8_t, curve::kTableEntries> entries{};
  for (int k = 1; k <= curve::kTableEntries; ++k) entries[k - 1] = uint8_t(cvval_tmp[65 + k]);
  const QByteArray bytes = dec::spd::format(entries);
  QSaveFile f(path);
  // QSaveFile writes to a temporary file and replaces the target only in commit(). The conditions
  // stop at the first failure, so after a short write commit() is not reached and an existing
  // table stays as it was.
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
    msgbox::show("Fehler beim Schreiben von " + QDir::toNativeSeparators(path) + "!", msgbox::Buttons::OK,
                 msgbox::Icon::None, QString(), this);
}

void frmDecoder::cmdLoadTable_Click() {
  const QString folder = modInclude::progDir + QStringLiteral("/SpeedTab");
  QString path = spdFileDialog()(this, false, folder, QStringLiteral("*.spd"));
  if (path.isEmpty()) return;
  path = dec::spd::withExtension(path);
  std::optional<std::vector<uint8_t>> entries;
  // An unreadable file and a line that parse refuses both leave entries empty, so one message
  // covers both.
  if (const auto line = firstLine(path))
    entries = dec::spd::parse(*line, dInternalSteps(), dec::speedTableLength(caps()));
  // All or nothing: a file that cannot be loaded changes no entry.
  if (!entries) {
    msgbox::show("Datei " + QDir::toNativeSeparators(path) + " nicht ladbar!", msgbox::Buttons::OK,
                 msgbox::Icon::None, QString(), this);
    return;
  }
  // Goes through setTableEntry, so entries that already hold the file's value keep their status.
  // Position 0 of the list is entry 1.
  for (size_t i = 0; i < entries->size(); ++i) setTableEntry(int(i) + 1, (*entries)[i]);
  picSpeedTable->repaint();
}

void frmDecoder::cmdTblList_Click() {
  dlgSpdTab d(*this);
  resize::ResizeWindow(&d);
  d.exec();
}

// ---- tick and copy buttons ---------------------------------------------------------------------

QCheckBox* frmDecoder::tickBox(ticks::Box box, bool read) const {
  switch (box) {
    case ticks::Box::Adr: return read ? chkDcAdrRead : chkDcAdrWrite;
    case ticks::Box::Gen29: return read ? chkRd_29 : chkWrt_29;
    case ticks::Box::Cv19: return read ? chkRd_19 : chkWrt_19;
    case ticks::Box::Cv3: return read ? chkRd_3 : chkWrt_3;
    case ticks::Box::Cv4: return read ? chkRd_4 : chkWrt_4;
    case ticks::Box::Drv29: return read ? chkDrvRd_29 : chkDrvWrt_29;
    case ticks::Box::Cv2: return read ? chkRd_2 : chkWrt_2;
    case ticks::Box::Cv5: return read ? chkRd_5 : chkWrt_5;
    case ticks::Box::Cv6: return read ? chkRd_6 : chkWrt_6;
    // This box belongs to txtDcDrvUser, the user field; transferTicks reports it as page 2, row 1.
    case ticks::Box::User: return read ? chkRd_9 : chkWrt_9;
    case ticks::Box::Table: return read ? chkRd_Tbl : chkWrt_Tbl;
    default: return nullptr;
  }
}

// Ticks or unticks one column, read or write, as the button's list of steps says. None is the only
// button that unticks.
void frmDecoder::runTicks(ticks::Button button, bool read) {
  const bool on = button != ticks::Button::None;
  // A box's own enabled state: a page that is not shown does not count.
  auto set = [on](QCheckBox* c, bool ifEnabled) {
    if (c && (!ifEnabled || c->isEnabledTo(c->parentWidget()))) c->setChecked(on);
  };
  for (const ticks::Step& s : ticks::steps(button)) {
    // The four row kinds stand for a whole page of boxes and become an index into rows; -1 marks a
    // single box, which tickBox finds.
    const int kind = s.box == ticks::Box::FuncRows    ? Func
                     : s.box == ticks::Box::ManufRows ? Manuf
                     : s.box == ticks::Box::OtherRows ? Other
                     : s.box == ticks::Box::SoundRows ? Sound
                                                      : -1;
    if (kind < 0) {
      set(tickBox(s.box, read), s.ifEnabled);
      continue;
    }
    const RowArrays& a = rows[kind];
    // Bounded both by the rows in use on the page and by the array, whose slot 0 is unused.
    for (int r = 1; r <= pageRows[a.page] && r < int(a.chkRd.size()); ++r) set(read ? a.chkRd[r] : a.chkWrt[r], s.ifEnabled);
  }
}

void frmDecoder::cmdReadAll_Click() { runTicks(ticks::Button::All, true); }
void frmDecoder::cmdWriteAll_Click() { runTicks(ticks::Button::All, false); }
void frmDecoder::cmdReadNone_Click() { runTicks(ticks::Button::None, true); }
void frmDecoder::cmdWriteNone_Click() { runTicks(ticks::Button::None, false); }
void frmDecoder::cmdReadGen_Click() { runTicks(ticks::Button::Gen, true); }
void frmDecoder::cmdWriteGen_Click() { runTicks(ticks::Button::Gen, false); }
void frmDecoder::cmdReadDrv_Click() { runTicks(ticks::Button::Drv, true); }
void frmDecoder::cmdWriteDrv_Click() { runTicks(ticks::Button::Drv, false); }

namespace {
ticks::Button buttonOf(frmDecoder::Kind kind) {
  switch (kind) {
    case frmDecoder::Func: return ticks::Button::Func;
    case frmDecoder::Manuf: return ticks::Button::Manuf;
    case frmDecoder::Other: return ticks::Button::Other;
    case frmDecoder::Sound: return ticks::Button::Sound;
  }
  return ticks::Button::Func;
}
}  // namespace

void frmDecoder::cmdReadRows_Click(Kind kind) { runTicks(buttonOf(kind), true); }
void frmDecoder::cmdWriteRows_Click(Kind kind) { runTicks(buttonOf(kind), false); }

void frmDecoder::copyFixed(ticks::Button page) {
  QList<int> list;
  // The user field's CV can differ, so its present number is handed in. The write ticks choose
  // what is copied; with none set, no question is asked.
  for (const ticks::CopyEntry& e : ticks::copyEntries(page, cvOfBox(txtDcDrvUser)))
    if (QCheckBox* c = tickBox(e.box, false); c && c->isChecked()) list << e.cv;
  if (!list.isEmpty()) CopyCvToLocos(list);
}

void frmDecoder::cmdCopyGen_Click() { copyFixed(ticks::Button::Gen); }
void frmDecoder::cmdCopyDrv_Click() { copyFixed(ticks::Button::Drv); }

void frmDecoder::cmdCopyRows_Click(Kind kind) {
  const RowArrays& a = rows[kind];
  QList<int> list;
  for (int r = 1; r <= pageRows[a.page] && r < int(a.chkWrt.size()); ++r)
    if (a.chkWrt[r]->isChecked())
      if (const int cv = cvOfBox(a.txt[r]); cv > 0) list << cv;
  if (!list.isEmpty()) CopyCvToLocos(list);
}

void frmDecoder::CopyCvToLocos(const QList<int>& cvList) {
  const QString question = QString::number(cvList.size()) + " CV-Wert(e) auf andere Fahrzeuge kopieren?";
  if (msgbox::show(question, msgbox::Buttons::OKCancel, msgbox::Icon::None, "CVs kopieren", this) !=
      msgbox::Answer::OK)
    return;
  auto& data1 = velkor::mainData().Data1;
  const auto db = data1.Database();
  if (!db) return;
  std::array<QByteArray, 5> sets;
  // The version being edited comes from cvval_tmp, so changes not yet stored are copied too. With
  // currver 2, sets[1] is the working copy and the other four come from cvval_set, which counts
  // from 1.
  for (int k = 1; k <= 5; ++k) sets[k - 1] = k == currver ? cvval_tmp : cvval_set[k];
  dec::CopyOutcome done;
  try {
    done = dec::copyCvsToVehicles(*db, velkor::activeFilter().condition(), cvList, sets);
  } catch (const dao::Error& e) {
    msgbox::show(e.description(), msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
    return;
  }
  // The main window keeps the current vehicle's sets: they take what was stored, so that its next
  // save does not write the old values back.
  try {
    if (!data1.hasRecordset() || !data1.Recordset().hasCurrent()) return;
    const qint64 key = data1.Recordset().value(QStringLiteral("DC_RECNO")).toLongLong();
    // Only when the main window's current vehicle was among those written do its values in memory
    // need to follow.
    if (!done.keys.contains(key)) return;
    auto& s = state();
    for (int k = 0; k < 5; ++k) {
      QByteArray& values = s.cvValues(k);
      for (const int cv : cvList) {
        // CV n sits at index n - 1, so CV 29 is byte 28. A CV beyond the end of either set is
        // skipped, never appended.
        if (cv < 1 || cv > values.size() || cv > sets[k].size()) continue;
        values[cv - 1] = sets[k][cv - 1];
      }
    }
  } catch (const dao::Error&) {
  }
}

// ---- bit buttons and number converter ----------------------------------------------------------

void frmDecoder::bit_Click(Kind kind, int row) {
  RowArrays& a = rows[kind];
  if (row < 1 || row >= int(a.txt.size())) return;
  QLineEdit* x = a.txt[row];
  const int cv = cvOfBox(x);
  const QString bitText = cv > 0 ? desc.cvDesc[cv].bitText : QString();
  if (bitText.isEmpty()) return;
  // A long-address pair needs the next row of the same kind in use; on the last row the button
  // edits its own row alone.
  QLineEdit* next = row + 1 < int(a.txt.size()) && row + 1 <= pageRows[a.page] && cvOfBox(a.txt[row + 1]) > 0
                        ? a.txt[row + 1]
                        : nullptr;
  // With a pair, this row holds the high byte and the next row the low byte of one address.
  const bool pair = next && dec::bits::isAddressPair(bitText);
  // No number counts as 0, and the value is held within 16 bits.
  auto number = [](const QLineEdit* b) { return std::clamp(fieldNumber(b).value_or(0), -32768, 32767); };
  // Both are set only while the dialog is open and reset before any field is written.
  curCtrl = x;
  dlgActive = true;
  // The high byte carries 192 on top of the address. 195 and 232 give 3 * 256 + 232 = 1000; on the
  // way back 1000 / 256 = 3, with 192 again 195, and 1000 & 255 = 232.
  const int start = pair ? number(next) + 256 * (number(x) & 63) : number(x);
  const int result = bitDialog(start, bitText, cv);
  curCtrl = nullptr;
  dlgActive = false;
  // A negative result leaves both fields untouched.
  if (result < 0) return;
  if (pair) {
    // Both halves are stored at once, so the pair never holds a new high byte with an old low byte.
    const int low = cvOfBox(next);
    changeFieldText(x, QString::number((result / 256) | 192));
    changeFieldText(next, QString::number(result & 255));
    // Checked only once both texts are in place. A single value is instead marked as edited and
    // left to takeEditedField.
    CheckDcField(x, cv, desc.cvDesc[cv].values);
    CheckDcField(next, low, desc.cvDesc[low].values);
  } else {
    editFieldText(x, QString::number(result));
  }
  x->setFocus();
}

// Runs the bit dialog modally and returns its result; bit_Click takes a negative one as nothing to
// enter.
int frmDecoder::bitDialog(int value, const QString& bitText, int cv) {
  dlgBit d(this);
  d.vl = value;
  d.param = bitText;
  d.setWindowTitle("Detaileingabe CV " + QString::number(cv));
  // Called by hand, after vl and param are set and before the dialog is shown.
  d.Form_Load();
  d.exec();
  return d.bitRetval();
}

void frmDecoder::openConverter(QLineEdit* box) {
  dlgActive = true;
  curCtrl = box;
  {
    // The inner block destroys the dialog before curCtrl is cleared, so its callback cannot run
    // with the field already gone.
    dlgCalc d(this);
    // Uses curCtrl as it stands when the callback runs, which is why it is set before the dialog
    // is made.
    d.writeBack = [this](const QString& text) { editFieldText(curCtrl, text); };
    d.txtDec->setText(box->text());
    resize::ResizeWindow(&d);
    d.exec();
  }
  curCtrl = nullptr;
  dlgActive = false;
}

// ---- the curve's picture box -------------------------------------------------------------------

SpeedCurveBox::SpeedCurveBox(frmDecoder* owner, QWidget* parent) : QFrame(parent), owner_(owner) {
  setFrameShape(QFrame::Box);
  setAccessibleName(QStringLiteral("Geschwindigkeitskurve"));
}

std::optional<QPointF> SpeedCurveBox::toArea(QPointF p) const {
  // Maps a widget position into the square the curve is calculated in, leaving out the frame. With
  // contents 200 wide starting at 1, x = 101 lands in the middle. Positions outside the contents
  // are not clamped; an empty box yields nothing.
  const QRect r = contentsRect();
  if (r.width() <= 0 || r.height() <= 0) return std::nullopt;
  return QPointF((p.x() - r.x()) * curve::kArea / r.width(), (p.y() - r.y()) * curve::kArea / r.height());
}

void SpeedCurveBox::paintEvent(QPaintEvent* e) {
  QFrame::paintEvent(e);
  const QRect r = contentsRect();
  if (r.width() <= 0 || r.height() <= 0) return;
  QPainter p(this);
  // Viewport and window together scale the square onto the contents, the reverse of toArea, so
  // drawing and mouse agree at any size.
  p.setViewport(r);
  p.setWindow(0, 0, int(curve::kArea), int(curve::kArea));
  // Given in the square's coordinates, so it has to follow setWindow.
  p.setClipRect(QRect(0, 0, int(curve::kArea), int(curve::kArea)));
  owner_->picSpeedTable_Paint(p);
}

void SpeedCurveBox::mousePressEvent(QMouseEvent* e) {
  if (const auto a = toArea(e->position())) owner_->picSpeedTable_MouseDown(a->x(), a->y());
}

void SpeedCurveBox::mouseMoveEvent(QMouseEvent* e) {
  // During a drag Qt keeps sending moves even outside the box, so x and y may lie beyond the
  // square.
  if (const auto a = toArea(e->position())) owner_->picSpeedTable_MouseMove(a->x(), a->y());
}

// Needs no position: the drag ends wherever the button is let go.
void SpeedCurveBox::mouseReleaseEvent(QMouseEvent*) { owner_->picSpeedTable_MouseUp(); }
