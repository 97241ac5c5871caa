#include "app/ProgramWindows.h"

#include "app/Launcher.h"
#include "cab/frmPanel.h"

namespace velkor {

void registerWindowKinds() {
  setWindowFactory(WindowKind::Panel, {[] { return new frmPanel; },
                                       [](QWidget* w) { static_cast<frmPanel*>(w)->Form_Load(); },
                                       frmPanel::designTwips()});
}

}  // namespace velkor
