#pragma once
// The windows' side of the station link's guard (station/Exchange.h): the input gate that holds
// back the user's actions (clicks, keys, the window manager's close and activation of a window)
// while an exchange waits and carries them out in the order made once the link is free, each where
// the window system would have sent it at its turn; the busy cursor meanwhile; the check that no
// message box opens inside a wait; and the progress dialog and message boxes behind the station
// code's Progress. They hook into the exchange queue, which runs without them (and without widgets).
// Where a held action goes is decided without Qt (comm/HeldAction.h, from comm/WindowOrder.h and
// comm/InputTiming.h); the gate feeds those what the window system and the program do, and carries
// each decision out as given.
#include <functional>
#include <memory>

class QObject;
class QWidget;

namespace velkor::exchange {

// Installs the input gate on the application, the check of message boxes and the station code's
// progress dialog and boxes (once; the first window that marks itself or closes does it too).
void installGates();
// Marks a window (or a single control) whose handlers only queue work while an exchange waits:
// a window's input is never held back (but while it opens); a control's only behind input given
// earlier.
void queuesOwnWork(QWidget* widget);
// A window that queues its own work is opening (its first exchange with the station has not
// ended): the input given to it waits until it is open, with the busy cursor over it; the window
// manager's close and controls marked to queue their own work (its "Schließen") still answer.
void opening(QWidget* window, bool opening);
// Whether `window` is still opening.
bool isOpening(const QWidget* window);
// Marks `window` as opening until the last copy of what it returns is gone: the window's opening
// exchange keeps it, so that the mark goes when that exchange has ended or was dropped.
std::shared_ptr<void> openingUntilDone(QWidget* window);
// Brings `window` to the front and makes it active, as the program's own doing (not the user's
// through the window manager): it is the active one for what the user gives from now on.
void bringToFront(QWidget* window);
// As bringToFront, once the event loop gets to it (after the parent of a modal window that has
// just gone is active again), in its place among the user's actions of now: held input given
// after now waits for it.
void bringToFrontSoon(QWidget* window);
// Carries out `request`, asked for from outside (the sibling program's request for a cab), at its
// place in the order of the user's input: while input given before it still waits, or a station
// wait runs, once that input has taken effect and the wait has ended, so that a window it opens
// takes what is given after the request and nothing before (and nothing is made between the bytes
// of a frame that goes out a byte at a time). A modal window up then does not hold it back: the
// request goes at its turn, and a window it shows under that modal window comes to the front once
// the modal window has gone. Returns false, doing nothing, when neither holds (the caller carries
// it out now). Dropped when `owner` is gone by then.
bool inTurn(QObject* owner, std::function<void()> request);
// Deletes a closing window once no exchange and no step runs (at once, as deleteLater, when
// nothing does); a window closed inside a wait must outlive the code below it. Call it from the
// window's closeEvent: it takes over from WA_DeleteOnClose.
void deleteWhenIdle(QWidget* window);

}  // namespace velkor::exchange
