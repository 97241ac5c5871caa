#pragma once
// The communication progress dialog ("Datenkommunikation"): one instance, hidden between jobs.
// Showing it runs the job that comDo names (1 status test, 2 read run, 3/4 write runs,
// 5 firmware download); 99 only shows the database import's progress. Windows that bring jobs
// register them with setJob.
#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "station/LinkSettings.h"
#include "station/Progress.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace velkor {

// Link settings a job runs with in place of the program's (the options dialog's test): the job's
// own (OwnLinkSettings), so no other exchange and no other window sees them. Refused while the
// link is in use (linkInUse).
using JobSettings = LinkSettings;

class dlg_comm : public QDialog {
  Q_OBJECT
 public:
  explicit dlg_comm(QWidget* parent = nullptr);

  QLabel* lblCommStatus = nullptr;
  QProgressBar* panProgress = nullptr;
  QPushButton* cmdCancel = nullptr;

  // Shows the dialog modally at its design size (scaled by the window factors when `scaled`) and
  // runs job `job` (sets comDo) in it. The dialog opens only when no exchange holds the link;
  // asked while one does, it opens once that has ended.
  void runJob(int job, bool scaled = true, std::optional<JobSettings> settings = std::nullopt);
  // Runs the job of comDo (what the dialog's activation does): queued as an exchange of the
  // dialog, behind one that may still run.
  void Form_Activate();
  void Form_Deactivate();
  void cmdCancel_Click();
  // The button's caption; "OK" always comes with an enabled button, so the dialog can be closed.
  void setButtonCaption(const QString& caption);
  // Design size recorded for the dialog (the test sets it back before showing).
  QSize designSize() const { return designSize_; }
  // Grows the dialog (never shrinks it) until the status text shows whole.
  void fitStatusText();

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  void showJob(int job, bool scaled, std::optional<JobSettings> settings, QWidget* over);

  QSize designSize_;
  bool activationPending_ = false;
  int jobCode_ = -1;  // the job runJob showed the dialog for; -1: shown otherwise (comDo)
  std::optional<JobSettings> settings_;
};

// The one instance (created on first use; needs a QApplication).
dlg_comm& dlgComm();
// True once the instance exists.
bool dlgCommExists();

// Job code -> job; job 1 (TestComm) is built in. An empty function removes a job.
void setJob(int comDo, std::function<void()> job);

// What the station code's Progress shows, when the dialog exists (no window is created for it):
// status line, button caption, progress bar, hiding at "Abbruch".
void setDialogStatus(const QString& text);
void setDialogButtonCaption(const QString& caption);
void showDialogProgress(float percent);
void hideDialog();
// Clicks the button of station type `type` (for the LI-USB: with or without the 3.6 requests) in
// an open options dialog: the station the status test found.
void selectStationFound(int type, bool v36);

}  // namespace velkor
