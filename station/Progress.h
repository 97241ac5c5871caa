#pragma once
// What the station code shows the user while it works, and what it tells: the progress dialog's
// status line, bar and button caption, a message with OK, the bell, and the station type the
// status test found. The station code stands on QtCore only: the window layer above it (comm/)
// installs the dialog and the message boxes behind this, tests a recording one. With none
// installed nothing shows, as when the dialog does not exist.
#include <QString>

namespace velkor {

class Progress {
 public:
  virtual ~Progress() = default;
  virtual void status(const QString& text) = 0;       // the status line
  virtual void caption(const QString& caption) = 0;   // the button: "Abbruch", or "OK" when done
  virtual void percent(float percent) = 0;            // the progress bar, shown at the whole part
  virtual void hide() = 0;                            // the job ended by "Abbruch"
  virtual void tell(const QString& text) = 0;         // a message box with OK
  virtual void beep() = 0;
  // The status test identified the station: its type and, for the LI-USB, whether it takes the
  // requests of version 3.6 (comV36). Only the XpressNet test tells the interfaces apart.
  virtual void stationFound(int type, bool v36) = 0;
};

// Installs `p` (nullptr: none) and returns the one it replaces.
Progress* setProgress(Progress* p);
Progress* progress();

// Status line and button caption of the progress dialog.
void setCommStatus(const QString& text);
// The text last put into the status line through setCommStatus.
QString commStatus();
void setCommButtonCaption(const QString& caption);
void hideComm();
// A message with OK, and the bell.
void tellUser(const QString& text);
void beepUser();
// The station type the status test found.
void reportStationFound(int type, bool v36);

}  // namespace velkor

namespace modInclude {
// Shows the progress bar at the whole part of `percent`.
void ShowProgress(float percent);
}  // namespace modInclude
