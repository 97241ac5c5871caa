// The vehicle picture (link, delete, fit into its frame) and copy and insert of a vehicle's data.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include "state/MainState.h"
#include "records/RecordRules.h"
#include "records/VehicleDb.h"
#include "app/main_win.h"
#include "app/main_win_internal.h"
#include "platform/ini.h"
#include "platform/msgbox.h"
#include "platform/vb.h"

using velkor::mainData;
using velkor::state;

// ---- picture ---------------------------------------------------------------------------------

void main_win::FitPicture(QLabel& picture, QFrame& container) {
  // The place follows from the picture's own size; the label gets a pixmap of exactly that size,
  // made only when the place changed. Nothing is hidden and shown again when nothing changed.
  std::optional<QRect> at;
  if (picSize_.width() > 0 && picSize_.height() > 0) {
    const QRect inner = container.contentsRect();
    const auto place = velkor::FitPicture(
        QSizeF(vb::PixelsToTwipsX(picSize_.width()), vb::PixelsToTwipsY(picSize_.height())),
        QSizeF(vb::PixelsToTwipsX(inner.width()), vb::PixelsToTwipsY(inner.height())));
    if (place)
      at = QRect(inner.left() + vb::TwipsToPixelsX(place->x()), inner.top() + vb::TwipsToPixelsY(place->y()),
                 vb::TwipsToPixelsX(place->width()), vb::TwipsToPixelsY(place->height()));
  }
  // A window not shown yet decodes nothing: start-up passes over records nobody sees.
  if (at && isVisible() && at->width() > 0 && at->height() > 0 &&
      picture.pixmap().deviceIndependentSize().toSize() != at->size()) {
    picture.setPixmap(shownPicture(at->size()));
    if (picture.pixmap().isNull()) at.reset();  // cannot be decoded: no picture
  }
  if (!at) {
    if (!picture.isHidden()) picture.hide();  // no picture: the control stays hidden
    return;
  }
  picture.setScaledContents(true);
  if (picture.geometry() != *at) picture.setGeometry(*at);
  if (picture.isHidden()) picture.show();
}

QPixmap main_win::shownPicture(const QSize& size) const {
  const qreal dpr = devicePixelRatioF();
  const QSize pixels = size * dpr;
  QImage image;
  if (!picPixmap_.isNull()) {
    image = picPixmap_.toImage().scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  } else if (!picData_.isEmpty()) {
    QByteArray bytes = picData_;
    QBuffer buf(&bytes);
    QImageReader reader(&buf);
    reader.setScaledSize(pixels);
    image = reader.read();
  }
  QPixmap p = QPixmap::fromImage(std::move(image));
  p.setDevicePixelRatio(dpr);
  return p;
}

QImage main_win::wholePicture() const {
  if (!picPixmap_.isNull()) return picPixmap_.toImage();
  return QImage::fromData(picData_);
}

void main_win::markPictureChanged() {
  auto& s = state();
  auto& d1 = mainData().Data1;
  if (!d1.hasRecordset()) return;
  auto& rs = d1.Recordset();
  if (rs.EditMode() == dao::Recordset::EditNone && !s.dbChange) {
    s.dbChange = true;
    if (rs.hasCurrent() && !s.dbRefresh) {
      try {
        rs.Edit();
      } catch (const dao::Error&) {
      }
    }
  }
  d1.setDataChanged(true);  // the picture is written with the record
}

void main_win::butPicLink_Click() {
  const QString& ini = modInclude::iniFile;
  QString folder = ini::getString(ini, "VELKOR", "PicDir", modInclude::progDir, 127);
  if (folder.isEmpty()) folder = modInclude::progDir;
  const QString name =
      askFileName({"Grafik öffnen", "Bilder(*.bmp,*.jpg)|*.bmp;*.jpg|Alle Dateien (*.*)|*.*", QString(), folder, false});
  if (name.isEmpty()) return;  // cancelled
  const QString dir = velkor::folderOfFile(name);
  if (!dir.isEmpty() && dir.compare(folder, Qt::CaseInsensitive) != 0) ini::writeString(ini, "VELKOR", "PicDir", dir);
  QFile f(name);
  QByteArray bytes;
  if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
  QPixmap p;
  if (bytes.isEmpty() || !p.loadFromData(bytes)) {
    // The vehicle keeps the picture it had.
    msgbox::show("Die Datei\r" + name + "\rkann nicht als Grafik geladen werden.\rDie bisherige Grafik bleibt erhalten.",
                 msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
    return;
  }
  picData_ = bytes;
  picPixmap_ = p;
  picSize_ = p.size();
  picDirty_ = true;
  md_pic->setPixmap(QPixmap());
  FitPicture(*md_pic, *picContainer);
  markPictureChanged();
}

void main_win::butPicDel_Click() {
  picData_.clear();
  picPixmap_ = QPixmap();
  picSize_ = QSize();
  picDirty_ = true;
  md_pic->setPixmap(QPixmap());
  FitPicture(*md_pic, *picContainer);
  markPictureChanged();
}

// ---- copy and insert -------------------------------------------------------------------------

void main_win::mnuEditCopy_Click() {
  auto& s = state();
  s.cp_cvval = QByteArray(s.cvval.constData(), s.cvval.size());  // copies, not shared with the sets
  s.cp_cvval_1 = QByteArray(s.cvval_1.constData(), s.cvval_1.size());
  s.cp_cvval_2 = QByteArray(s.cvval_2.constData(), s.cvval_2.size());
  s.cp_cvval_3 = QByteArray(s.cvval_3.constData(), s.cvval_3.size());
  s.cp_cvval_4 = QByteArray(s.cvval_4.constData(), s.cvval_4.size());
  s.cp_cvname = s.cvName;
  s.cp_cvname_1 = s.cvname_1;
  s.cp_cvname_2 = s.cvname_2;
  s.cp_cvname_3 = s.cvname_3;
  s.cp_cvname_4 = s.cvname_4;
  s.cp_dc_coll = dc_coll->currentText();
  s.cp_st_sname = st_sname->text();
  s.cp_st_group = st_group->text();
  s.cp_dc_type = vb::IsNumeric(dc_type->text()) ? vb::CInt(vb::Val(dc_type->text())).value_or(0) : 0;
  s.cp_fz_lname = fz_lname->text();
  s.cp_fz_ftype = fz_ftype->currentText();
  s.cp_md_info = md_info->toPlainText();
  s.cp_fz_code = fz_code->text();
  s.cp_fz_opcode = fz_opcode->text();
  s.cp_fz_maxspeed = fz_maxspeed->text();
  s.cp_fz_line = fz_line->currentText();
  s.cp_fz_era = fz_era->currentText();
  s.cp_md_manuf = md_manuf->currentText();
  s.cp_md_catno = md_catno->text();
  s.cp_md_scale = md_scale->currentText();
  s.cp_md_price = md_price->text();
  s.cp_md_motor = md_motor->currentText();
  QClipboard* clip = QApplication::clipboard();
  const QImage whole = wholePicture();
  if (!whole.isNull()) clip->setImage(whole);
  else clip->clear();
  s.cp_md_user_1 = md_user_1->text();
  s.cp_md_user_2 = md_user_2->text();
  s.cp_md_user_3 = md_user_3->text();
  s.cp_dcManuf = s.dcManuf;
  s.cp_dcDecoder = s.dcDecoder;
  s.cp_dcDecVer = s.dcDecVer;
  mnuEditInsert->setEnabled(true);
}

void main_win::writeDecoderData(dao::Recordset& rs) {
  auto& s = state();
  for (int set = 0; set < velkor::kCvSets; ++set) {
    rs.setValue(velkor::kCvField[set], s.cvValues(set));
    rs.setValue(velkor::kCvStateField[set], s.cvStates(set));
    rs.setValue(velkor::kCvNameField[set], s.cvSetName(set));
  }
  rs.setValue("DC_MANUF", s.dcManuf);
  rs.setValue("DC_DECODER", s.dcDecoder);
  rs.setValue("DC_DEC_VER", s.dcDecVer);
}

void main_win::mnuEditInsert_Click() {
  auto& s = state();
  const QByteArray* values[] = {&s.cp_cvval, &s.cp_cvval_1, &s.cp_cvval_2, &s.cp_cvval_3, &s.cp_cvval_4};
  const QString* names[] = {&s.cp_cvname, &s.cp_cvname_1, &s.cp_cvname_2, &s.cp_cvname_3, &s.cp_cvname_4};
  for (int set = 0; set < velkor::kCvSets; ++set) {
    s.cvValues(set) = QByteArray(values[set]->constData(), values[set]->size());
    s.cvStates(set) = QByteArray(velkor::kCvSetSize, 0);  // nothing of the target is transferred yet
    s.cvSetName(set) = *names[set];
  }
  // Through the controls' texts, so each control's own change handling runs.
  dc_coll->setEditText(s.cp_dc_coll);
  st_sname->setText(s.cp_st_sname);
  st_group->setText(s.cp_st_group);
  dc_type->setText(QString::number(s.cp_dc_type));
  for (QRadioButton* b : {dc_type_1, dc_type_2, dc_type_3}) b->setAutoExclusive(false);
  dc_type_1->setChecked(s.cp_dc_type == 1);
  dc_type_2->setChecked(s.cp_dc_type == 2);
  dc_type_3->setChecked(s.cp_dc_type == 3);
  for (QRadioButton* b : {dc_type_1, dc_type_2, dc_type_3}) b->setAutoExclusive(true);
  fz_lname->setText(s.cp_fz_lname);
  fz_ftype->setEditText(s.cp_fz_ftype);
  md_info->setPlainText(s.cp_md_info);
  fz_code->setText(s.cp_fz_code);
  fz_opcode->setText(s.cp_fz_opcode);
  fz_maxspeed->setText(s.cp_fz_maxspeed);
  fz_line->setEditText(s.cp_fz_line);
  fz_era->setEditText(s.cp_fz_era);
  md_manuf->setEditText(s.cp_md_manuf);
  md_catno->setText(s.cp_md_catno);
  md_scale->setEditText(s.cp_md_scale);
  md_price->setText(s.cp_md_price);
  md_motor->setEditText(s.cp_md_motor);
  // The picture comes from the clipboard (whatever was copied there last).
  const QImage image = QApplication::clipboard()->image();
  picPixmap_ = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
  picData_.clear();
  if (!image.isNull()) {
    QBuffer buf(&picData_);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
  }
  picSize_ = picPixmap_.size();
  picDirty_ = true;
  md_pic->setPixmap(QPixmap());
  FitPicture(*md_pic, *picContainer);
  md_user_1->setText(s.cp_md_user_1);
  md_user_2->setText(s.cp_md_user_2);
  md_user_3->setText(s.cp_md_user_3);
  s.dcManuf = s.cp_dcManuf;
  s.dcDecoder = s.cp_dcDecoder;
  s.dcDecVer = s.cp_dcDecVer;
  auto& d1 = mainData().Data1;
  if (!d1.hasRecordset()) return;
  auto& rs = d1.Recordset();
  if (s.cvval.isEmpty()) InitDcData();
  if (s.dcManuf == 0) s.dcDecoder.clear();
  try {
    if (rs.EditMode() == dao::Recordset::EditNone) rs.Edit();
    d1.setDataChanged(true);
    writeDecoderData(rs);
  } catch (const dao::Error&) {
    // No record to write into (an empty table outside new-record mode): the form shows the data.
  }
  // The decoder boxes show what the record now holds.
  const bool filling = std::exchange(filling_, true);
  dc_decoder->setText(s.dcDecoder);
  shownText_.insert(dc_decoder, dc_decoder->text());
  filling_ = filling;
  showDcManuf();
}
