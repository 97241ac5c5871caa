// The record form's Prog button: opens the decoder window for the current vehicle and keeps what
// its OK hands back in the record (left in edit, marked changed; the record form saves it).
#include <QApplication>
#include <QCursor>

#include "state/MainState.h"
#include "widgets/ToolTip.h"
#include "records/VehicleDb.h"
#include "app/main_win.h"
#include "decoder/frmDecoder.h"
#include "platform/msgbox.h"
#include "platform/resize.h"
#include "platform/vb.h"

using velkor::mainData;
using velkor::state;

void main_win::butProg_Click() {
  ShowToolTip(this, butProg, false);
  if (!vb::IsNumeric(dc_type->text())) {
    msgbox::show("Type nicht festgelegt!", msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
    return;
  }
  if (vb::Val(dc_type->text()) == 2) {
    msgbox::show("Programmierfenster für Funktionsteile nicht verfügbar!", msgbox::Buttons::OK,
                 msgbox::Icon::Exclamation, QString(), this);
    return;
  }
  auto& s = state();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The hourglass shows; the user's clicks and keys given meanwhile wait for the decoder window,
  // which opens for the record shown at this click (a move now would open it for another).
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (s.cvval.isEmpty()) InitDcData();
  if (s.dcManuf == 0) s.dcDecoder.clear();
  s.dcOK = 0;
  s.progOpen = 1;
  {
    // A new window for every opening: nothing of an earlier one survives.
    frmDecoder w(this);
    w.initialAddress = dc_adr->text();
    resize::ResizeWindow(&w);
    w.Form_Load();
    QApplication::restoreOverrideCursor();
    w.exec();
    if (s.dcOK != 1) return;
    s.dbChange = true;
    auto& d1 = mainData().Data1;
    if (d1.hasRecordset()) {
      auto& rs = d1.Recordset();
      try {
        if (rs.EditMode() == dao::Recordset::EditNone) rs.Edit();
        writeDecoderData(rs);
      } catch (const dao::Error& e) {
        msgbox::show(e.description(), msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
      }
    }
    // The decoder boxes show what the window handed back; the address goes in as typed there.
    dc_decoder->setText(w.cbDcDecoder->currentText());
    dc_manuf->setText(w.cbDcManuf->currentText());
    dc_adr->setText(w.dc_adr->text());
  }
  // Through the short name's own change handling the record is marked as changed.
  const QString name = st_sname->text();
  st_sname->setText(" ");
  st_sname->setText(name);
}
