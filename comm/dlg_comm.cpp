#include "comm/dlg_comm.h"

#include "comm/InputGate.h"
#include "state/MainState.h"
#include "station/Exchange.h"
#include "station/LinkUsers.h"
#include "station/StationOps.h"
#include "station/firmware.h"
#include "platform/resize.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>

namespace velkor {

namespace {
QPointer<dlg_comm> g_dialog;

std::map<int, std::function<void()>>& jobs() {
  static std::map<int, std::function<void()>> j{{JobTest, [] { TestComm(); }}, {JobFirmware, [] { SendFirm(); }}};
  return j;
}
}  // namespace

dlg_comm::dlg_comm(QWidget* parent) : QDialog(parent) {
  setObjectName("dlg_comm");
  setWindowTitle("Datenkommunikation");
  lblCommStatus = new QLabel(this);
  lblCommStatus->setObjectName("lblCommStatus");
  lblCommStatus->setWordWrap(true);
  lblCommStatus->setMinimumSize(320, 60);
  lblCommStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  panProgress = new QProgressBar(this);
  panProgress->setObjectName("panProgress");
  panProgress->setRange(0, 100);
  panProgress->setVisible(false);
  cmdCancel = new QPushButton("Abbruch", this);
  cmdCancel->setObjectName("cmdCancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdCancel);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblCommStatus, 1);
  layout->addWidget(panProgress);
  layout->addLayout(buttons);
  connect(cmdCancel, &QPushButton::clicked, this, &dlg_comm::cmdCancel_Click);
  // "Abbruch" must reach the job while it waits for the station.
  exchange::queuesOwnWork(this);
  designSize_ = sizeHint();
  resize(designSize_);
}

void dlg_comm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The job runs once the dialog is up (inside the modal loop of the caller's show).
  if (activationPending_) return;
  activationPending_ = true;
  QTimer::singleShot(0, this, [this] {
    activationPending_ = false;
    if (isVisible()) Form_Activate();
  });
}

void dlg_comm::hideEvent(QHideEvent* e) {
  Form_Deactivate();
  QDialog::hideEvent(e);
}

void dlg_comm::runJob(int job, bool scaled, std::optional<JobSettings> settings) {
  // Above the window that asked for the job, for as long as it runs: a question that window's run
  // asks (a box of its own) must not leave the dialog, and its "Abbruch", behind it.
  QWidget* over = QApplication::activeModalWidget();
  if (!over) over = QApplication::activeWindow();
  if (over == this) over = nullptr;
  // The dialog is a step: it opens when no exchange holds the link (a modal loop on top of a held
  // link would never let its job run) and no other box or window is showing, unless the window
  // that asks is that window itself.
  QPointer<dlg_comm> self(this);
  QPointer<QWidget> asker(over);
  exchange::whenFree(over ? static_cast<QObject*>(over) : this, [self, asker, job, scaled, settings] {
    if (self) self->showJob(job, scaled, settings, asker);
  });
}

void dlg_comm::showJob(int job, bool scaled, std::optional<JobSettings> settings, QWidget* over) {
  state().comDo = int16_t(job);
  jobCode_ = job;
  settings_ = std::move(settings);
  const Qt::WindowFlags flags = windowFlags();
  setParent(over, flags);
  resize(designSize_);
  if (scaled) resize::ResizeWindow(this);
  exec();
  setParent(nullptr, flags);
  jobCode_ = -1;
  settings_.reset();
}

void dlg_comm::Form_Activate() {
  auto& s = state();
  panProgress->setVisible(false);
  cmdCancel->setEnabled(true);
  const int job = jobCode_ >= 0 ? jobCode_ : s.comDo;
  auto it = jobs().find(job);
  if (job >= JobTest && job <= JobFirmware) {
    if (it != jobs().end() && it->second) {
      // What the dialog showed last is gone; until a cab's or panel's exchange has ended, the
      // job waits for the link here, with its own first words.
      lblCommStatus->setText("Beginne Kommunikation ...");
      setButtonCaption("Abbruch");
      QPointer<dlg_comm> self(this);
      exchange::run(this, [self, job, work = it->second, settings = settings_] {
        if (!self || !self->isVisible()) return;
        state().comDo = int16_t(job);
        if (!settings) {
          work();
          return;
        }
        // A cab or panel may have taken the link since the job was asked for: the tried settings
        // never go out on its port.
        if (linkInUse()) {
          beepUser();
          setCommStatus(linkHeldText("\r\n", linkWindows()));
          self->setButtonCaption("OK");
          return;
        }
        const OwnLinkSettings own(*settings);
        work();
      });
      return;
    }
    // The window that brings this job is not part of the program yet.
    lblCommStatus->setText("Funktion nicht verfügbar!");
    setButtonCaption("OK");
  }
}

void dlg_comm::Form_Deactivate() { panProgress->setVisible(false); }

void dlg_comm::fitStatusText() {
  // A status test's text runs to several lines; the design size holds fewer.
  layout()->activate();
  const int w = std::max(width(), minimumSizeHint().width());
  const int h = std::max(height(), heightForWidth(w));
  if (w != width() || h != height()) resize(w, h);
}

void dlg_comm::cmdCancel_Click() {
  auto& s = state();
  cmdCancel->setEnabled(false);
  if (cmdCancel->text() == "OK") {
    hide();  // the job has ended; nothing is left to cancel
  } else if ((jobCode_ >= 0 ? jobCode_ : s.comDo) == JobDisplay) {
    exchange::requestCancel();  // the database import polls it and stops
    hide();
  } else if (exchange::pending(this)) {
    exchange::drop(this);  // still waiting for the link: the job never starts
    hide();
  } else {
    exchange::cancel(this);  // its waits end; the job says how it ended
  }
}

void dlg_comm::setButtonCaption(const QString& caption) {
  cmdCancel->setText(caption);
  if (caption == "OK") cmdCancel->setEnabled(true);
}

void dlg_comm::closeEvent(QCloseEvent* e) {
  // The window's close box acts like the button, never unloads the dialog.
  e->ignore();
  if (cmdCancel->isEnabled()) cmdCancel_Click();
}

void dlg_comm::reject() {
  if (cmdCancel->isEnabled()) cmdCancel_Click();
}

dlg_comm& dlgComm() {
  if (!g_dialog) g_dialog = new dlg_comm();
  return *g_dialog;
}

bool dlgCommExists() { return !g_dialog.isNull(); }

void setJob(int comDo, std::function<void()> job) {
  if (job)
    jobs()[comDo] = std::move(job);
  else
    jobs().erase(comDo);
}

void setDialogStatus(const QString& text) {
  if (!g_dialog) return;
  g_dialog->lblCommStatus->setText(text);
  g_dialog->fitStatusText();
}

void setDialogButtonCaption(const QString& caption) {
  if (g_dialog) g_dialog->setButtonCaption(caption);
}

void showDialogProgress(float percent) {
  if (!g_dialog) return;
  auto* bar = g_dialog->panProgress;
  bar->setVisible(true);
  // The bar repaints itself at once whenever the new value changes what it shows.
  bar->setValue(static_cast<int>(std::floor(percent)));
  g_dialog->raise();
}

void hideDialog() {
  if (g_dialog) g_dialog->hide();
}

void selectStationFound(int type, bool v36) {
  // The interfaces the status test tells apart (XpressNet), as the options dialog names them.
  const char* name = type == LI100     ? "optComTypeLenzV2"
                     : type == LI100V3 ? "optComTypeLenzV3"
                     : type == LIUSB   ? (v36 ? "optComTypeLenzV36" : "optComTypeLenzUSB")
                                       : nullptr;
  if (!name || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() != QLatin1String("dlgOptions")) continue;
    if (auto* button = w->findChild<QAbstractButton*>(QLatin1String(name))) button->click();
    return;
  }
}

}  // namespace velkor
