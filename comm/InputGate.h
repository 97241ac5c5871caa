#pragma once
// The windows' side of the station link's guard (station/Exchange.h): the input gate that holds
// back clicks, keys and closes given to other windows while an exchange waits and delivers them
// in order once the link is free, the busy cursor meanwhile, the check that no message box opens
// inside a wait, and the progress dialog and message boxes behind the station code's Progress.
// They hook into the exchange queue, which runs without them (and without widgets).
class QWidget;

namespace velkor::exchange {

// Installs the input gate on the application, the check of message boxes and the station code's
// progress dialog and boxes (once; the first window that marks itself or closes does it too).
void installGates();
// Marks a window (or a single control) whose handlers only queue work while an exchange waits:
// a window's input is never held back; a control's only behind earlier input to its window.
void queuesOwnWork(QWidget* widget);
// Deletes a closing window once no exchange and no step runs (at once, as deleteLater, when
// nothing does); a window closed inside a wait must outlive the code below it. Call it from the
// window's closeEvent: it takes over from WA_DeleteOnClose.
void deleteWhenIdle(QWidget* window);

}  // namespace velkor::exchange
