#include "app/PrintCommands.h"

#include "app/main_win.h"
#include "platform/resize.h"
#include "print/KvtExport.h"
#include "print/dlgPrint.h"

namespace velkor {

void mnuDbPrint_Click(main_win& w) {
  dlgPrint dlg(&w, w.dc_adr->text(), w.dc_coll->currentText());
  resize::ResizeWindow(&dlg);
  dlg.exec();
}

void installPrintCommands() {
  main_win::setPrintCommand([](main_win& w) { mnuDbPrint_Click(w); });
  main_win::setExportCommand([](main_win& w) { mnuExpKVT_Click(&w); });
}

}  // namespace velkor
