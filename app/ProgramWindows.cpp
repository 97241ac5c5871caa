#include "app/ProgramWindows.h"

#include "app/Launcher.h"
#include "cab/frmCab.h"
#include "cab/frmPanel.h"

namespace velkor {

void registerWindowKinds() {
  setWindowFactory(WindowKind::Cab, {[] { return new frmCab; },
                                     [](QWidget* w) { static_cast<frmCab*>(w)->Form_Load(); },
                                     frmCab::kDesignTwips});
  setWindowFactory(WindowKind::Panel, {[] { return new frmPanel; },
                                       [](QWidget* w) { static_cast<frmPanel*>(w)->Form_Load(); },
                                       frmPanel::designTwips()});
}

}  // namespace velkor
