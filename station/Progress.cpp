/*
 * Forwards status, progress and messages to the one installed Progress object; with none installed
 * the calls do nothing, except that the status text is still kept.
 */
#include "station/Progress.h"

namespace velkor {

namespace {
Progress* g_progress = nullptr;
QString g_status;
}

// Nothing here deletes p: it must outlive its installation, and passing the returned pointer back
// restores the earlier one.
Progress* setProgress(Progress* p) {
  Progress* before = g_progress;
  g_progress = p;
  return before;
}

Progress* progress() { return g_progress; }

void setCommStatus(const QString& text) {
  g_status = text;
  if (g_progress) g_progress->status(text);
}

QString commStatus() { return g_status; }

void setCommButtonCaption(const QString& caption) {
  if (g_progress) g_progress->caption(caption);
}

void hideComm() {
  if (g_progress) g_progress->hide();
}

void tellUser(const QString& text) {
  if (g_progress) g_progress->tell(text);
}

void beepUser() {
  if (g_progress) g_progress->beep();
}

void reportStationFound(int type, bool v36) {
  if (g_progress) g_progress->stationFound(type, v36);
}

}  // namespace velkor

namespace modInclude {
// The qualifier velkor:: reaches g_progress through its unnamed namespace, which works only inside
// this source file.
void ShowProgress(float percent) {
  if (velkor::g_progress) velkor::g_progress->percent(percent);
}
}  // namespace modInclude
