// The main window offers printing and the export once they are installed, and opens the print
// dialog for the record it shows.
#include "tests/app/test_mainwin_fixture.h"

#include <QTimer>

#include "app/PrintCommands.h"
#include "print/dlgPrint.h"

TEST_F(MainWinTest, MenusOfferPrintingAndTheExport) {
  velkor::installPrintCommands();
  ProgramFolder folder;
  folder.addVehicles({{5, "BR5", "Bahn", {}, {}}});
  main_win& w = start(folder);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(w.mnuDbPrint->isEnabled());
  EXPECT_TRUE(w.mnuExpKVT->isEnabled());
  QString adr, coll;
  QTimer::singleShot(0, [&] {
    for (QWidget* t : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<dlgPrint*>(t); d && d->isVisible()) {
        adr = d->txtAdrFrom->text();
        coll = d->cb_printColl->currentText();
        d->butCancel->click();
      }
    }
  });
  w.mnuDbPrint->trigger();
  EXPECT_EQ(adr, "5");
  EXPECT_EQ(coll, "Bahn");
  main_win::setPrintCommand({});
  main_win::setExportCommand({});
}
