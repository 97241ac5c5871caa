// The main window: construction, start-up, shut-down, caption and the menus that are not about
// the database (those are in main_win_db.cpp).
#include "app/main_win.h"

#include "records/AccessWait.h"
#include "records/ConvertDB.h"
#include "records/DbUpdate.h"
#include "app/DecImport.h"
#include "app/Help.h"
#include "state/MainState.h"
#include "app/Settings.h"
#include "widgets/ToolTip.h"
#include "records/VehicleDb.h"
#include "app/dlgDecoders.h"
#include "app/dlgLookup.h"
#include "app/dlgManufs.h"
#include "app/dlgOptions.h"
#include "app/frmAbout.h"
#include "app/frmSplash.h"
#include "platform/msgbox.h"
#include "comm/InputGate.h"
#include "station/Exchange.h"
#include "platform/resize.h"
#include "platform/vb.h"
#include "platform/winmsg.h"
#include "state/RecordShown.h"
#include "app/Launcher.h"
#include "comm/FirmwareFile.h"
#include "station/firmware.h"
#include "station/modCAN.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QPixmap>
#include <QTimer>
#include <cmath>

using velkor::state;

namespace {
// What a current desktop system reports as its version value in the layout the build indicator
// is computed from (major 6, minor 2, build 9200): the program treats this system as modern.
constexpr int32_t kOsVersion = 0x23F00206;

// The seven picture buttons: bitmap base name and tip text.
struct ImageButtonSpec {
  ImageButton* main_win::*button;
  const char* base;
  const char* tip;
};
const ImageButtonSpec kButtons[] = {
    {&main_win::butFind, "search", "Datensatz suchen"},
    {&main_win::butNew, "new", "Neuer Datensatz"},
    {&main_win::butDelete, "delete", "Datensatz löschen"},
    {&main_win::butTable, "table", "Tabellarische Ansicht"},
    {&main_win::butDrive, "fahr", "Fahrfenster öffnen"},
    {&main_win::butSwitch, "schalt", "Schaltfenster öffnen"},
    {&main_win::butProg, "prog", "Programmierfenster öffnen"},
};

// The bitmaps are the program folder's, or its parent's when that holds them.
QString pictureFolder(const QString& programFolder) {
  return QFileInfo::exists(programFolder + "/../fahr_p.bmp") ? programFolder + "/.." : programFolder;
}
}  // namespace

QString recordCaption(int position, int count) {
  return "Satz " + vb::Str(position + 1) + " von " + vb::Str(count);
}

QString fileNamePart(const QString& path) {
  for (int i = path.size() - 1; i >= 0; --i)
    if (path[i] == ':' || path[i] == '\\' || path[i] == '/') return path.mid(i + 1);
  return path;
}

int32_t computeVer(int32_t osVersion) {
  // Divided by 2^24, rounded half to even, then the remainder with the sign of the dividend.
  const double q = vb::RoundHalfEven(static_cast<double>(osVersion) / 16777216.0);
  return static_cast<int32_t>(std::fmod(q, 256.0));
}

main_win::main_win(QWidget* parent) : QMainWindow(parent) {
  setupUi(this);
  const auto tip = installToolTip(this, 500);
  ToolTip = tip.ToolTip;
  Timer1 = tip.Timer1;
  hideToolTipOverBackground(this, centralwidget);
  setUpImageButtons();
  connectCommands();
  disableCommandsNotYetAvailable();
  setUpFields();
  mnuEditInsert->setEnabled(false);  // until the first Copy
  setMode(RecordFormMode::Browse);
  bindDataControls();
}

main_win::~main_win() {
  // The data controls outlive the window: they must not call back into it.
  auto& d1 = velkor::mainData().Data1;
  d1.ShowBoundFields = nullptr;
  d1.WriteBoundFields = nullptr;
  d1.Reposition = nullptr;
  d1.Validate = nullptr;
  d1.Error = nullptr;
  d1.CaptionChanged = nullptr;
  velkor::resetRecordFormHooks();
  velkor::setRecordShownSource({});
}

void main_win::preloadPictures(const QString& programFolder) {
  const QString folder = pictureFolder(programFolder);
  for (const auto& b : kButtons)
    QPixmap().load(ImageButton::picturePath(folder, ImageButton::pictureName(QLatin1String(b.base))));
}

void main_win::setUpImageButtons() {
  for (const auto& b : kButtons) {
    ImageButton* button = this->*(b.button);
    button->setTag(QString::fromUtf8(b.tip));
    // A click hides the tip, except on the table button, which leaves it alone.
    if (button != butTable) connect(button, &QAbstractButton::clicked, this, [this, button] { ShowToolTip(this, button, false); });
  }
}

void main_win::connectCommands() {
  connect(mnuDbOpen, &QAction::triggered, this, &main_win::mnuDbOpen_Click);
  connect(mnuDbNew, &QAction::triggered, this, &main_win::mnuDbNew_Click);
  connect(mnuFileQuit, &QAction::triggered, this, &main_win::mnuFileQuit_Click);
  connect(mnuParaOptions, &QAction::triggered, this, &main_win::mnuParaOptions_Click);
  connect(mnuParaFirmware, &QAction::triggered, this, &main_win::mnuParaFirmware_Click);
  connect(mnuHelpContents, &QAction::triggered, this, &main_win::mnuHelpContents_Click);
  connect(mnuHelpSearch, &QAction::triggered, this, &main_win::mnuHelpSearch_Click);
  connect(mnuReadMe, &QAction::triggered, this, &main_win::mnuReadMe_Click);
  connect(mnuWeb, &QAction::triggered, this, &main_win::mnuWeb_Click);
  connect(mnuHelpInfo, &QAction::triggered, this, &main_win::mnuHelpInfo_Click);
  connect(mnuImpDec, &QAction::triggered, this, [this] { ::mnuImpDec_Click(this); });
  connect(mnuUpdDB, &QAction::triggered, this, [this] { ::mnuUpdDB_Click(this); });
  connect(mnuDcManufValues, &QAction::triggered, this, [this] { ::mnuDcManufValues_Click(this); });
  connect(mnuDcTypeValues, &QAction::triggered, this, [this] { ::mnuDcTypeValues_Click(this); });
  // The lookup dialogs keep the combo's text and refill its list from the refreshed data control.
  const auto refill = [this] { fillLookupLists(); };
  connect(mnuFzTypeValues, &QAction::triggered, this, [this, refill] { ::mnuFzTypeValues_Click(this, fz_ftype, refill); });
  connect(mnuLineValues, &QAction::triggered, this, [this, refill] { ::mnuLineValues_Click(this, fz_line, refill); });
  connect(mnuEraValues, &QAction::triggered, this, [this, refill] { ::mnuEraValues_Click(this, fz_era, refill); });
  connect(mnuManufValues, &QAction::triggered, this, [this, refill] { ::mnuManufValues_Click(this, md_manuf, refill); });
  connect(mnuMotorValues, &QAction::triggered, this, [this, refill] { ::mnuMotorValues_Click(this, md_motor, refill); });
  connect(mnuEditNew, &QAction::triggered, this, &main_win::mnuEditNew_Click);
  connect(mnuEditFind, &QAction::triggered, this, &main_win::mnuEditFind_Click);
  connect(mnuEditDelete, &QAction::triggered, this, &main_win::mnuEditDelete_Click);
  connect(mnuEditCopy, &QAction::triggered, this, &main_win::mnuEditCopy_Click);
  connect(mnuEditInsert, &QAction::triggered, this, &main_win::mnuEditInsert_Click);
  connect(mnuDbPrint, &QAction::triggered, this, [this] {
    if (printCommand()) printCommand()(*this);
  });
  connect(mnuExpKVT, &QAction::triggered, this, [this] {
    if (exportCommand()) exportCommand()(*this);
  });
  connect(butNew, &QAbstractButton::clicked, this, &main_win::butNew_Click);
  connect(butFind, &QAbstractButton::clicked, this, &main_win::butFind_Click);
  connect(butDelete, &QAbstractButton::clicked, this, &main_win::butDelete_Click);
  connect(butTable, &QAbstractButton::clicked, this, &main_win::butTable_Click);
  connect(butOK, &QAbstractButton::clicked, this, &main_win::butOK_Click);
  connect(butFilter, &QAbstractButton::clicked, this, &main_win::butFilter_Click);
  connect(butCancel, &QAbstractButton::clicked, this, &main_win::butCancel_Click);
  connect(butPicLink, &QAbstractButton::clicked, this, &main_win::butPicLink_Click);
  connect(butPicDel, &QAbstractButton::clicked, this, &main_win::butPicDel_Click);
  connect(butProg, &QAbstractButton::clicked, this, &main_win::butProg_Click);
  connect(butDrive, &QAbstractButton::clicked, this, &main_win::butDrive_Click);
  connect(butSwitch, &QAbstractButton::clicked, this, &main_win::butSwitch_Click);
  // Opening a cab or panel only queues its exchanges: these two stay live while one waits, unless
  // input given to the window before them still waits (a move to another record, an address typed).
  velkor::exchange::queuesOwnWork(butDrive);
  velkor::exchange::queuesOwnWork(butSwitch);
  velkor::setRecordShownSource([this] {
    return velkor::RecordShown{dc_adr->text(), st_sname->text(), dc_recno->text(), dc_type->text()};
  });
  auto& d1 = velkor::mainData().Data1;
  connect(Data1, &RecordNavigator::moveFirst, this, [&d1] { d1.navigate(dao::ActionMoveFirst); });
  connect(Data1, &RecordNavigator::movePrevious, this, [&d1] { d1.navigate(dao::ActionMovePrevious); });
  connect(Data1, &RecordNavigator::moveNext, this, [&d1] { d1.navigate(dao::ActionMoveNext); });
  connect(Data1, &RecordNavigator::moveLast, this, [&d1] { d1.navigate(dao::ActionMoveLast); });
}

std::function<void(main_win&)>& main_win::printCommand() {
  static std::function<void(main_win&)> command;
  return command;
}

std::function<void(main_win&)>& main_win::exportCommand() {
  static std::function<void(main_win&)> command;
  return command;
}

void main_win::setPrintCommand(std::function<void(main_win&)> command) { printCommand() = std::move(command); }
void main_win::setExportCommand(std::function<void(main_win&)> command) { exportCommand() = std::move(command); }

bool main_win::available(const QObject* o) { return !o->property("notYetAvailable").toBool(); }

void main_win::disableCommandsNotYetAvailable() {
  // A window kind without its factory (app/Launcher.h) is not part of the program yet; printing
  // and the export come with the printing part. Their commands stay visible so the window has its final shape,
  // but they cannot be chosen, and the record form's modes leave them so.
  std::vector<QObject*> off;
  if (!velkor::windowFactory(velkor::WindowKind::Cab)) off.push_back(butDrive);
  if (!velkor::windowFactory(velkor::WindowKind::Panel)) off.push_back(butSwitch);
  if (!printCommand()) off.push_back(mnuDbPrint);
  if (!exportCommand()) off.push_back(mnuExpKVT);
  for (QObject* o : off) {
    o->setProperty("notYetAvailable", true);
    if (auto* a = qobject_cast<QAction*>(o)) a->setEnabled(false);
    else if (auto* w = qobject_cast<QWidget*>(o)) w->setEnabled(false);
  }
}

namespace {
// Runs a function once, at the first paint of a widget.
class FirstPaint : public QObject {
 public:
  FirstPaint(QWidget* watched, std::function<void()> f) : QObject(watched), f_(std::move(f)) {
    watched->installEventFilter(this);
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && f_) {
      auto f = std::move(f_);
      f_ = nullptr;
      o->removeEventFilter(this);
      QTimer::singleShot(0, o, std::move(f));  // after the paint has been drawn
    }
    return false;
  }

 private:
  std::function<void()> f_;
};
}  // namespace

namespace {
// For measuring a start-up: runs a function once both the first record and the splash shown
// beside it have been painted, whichever comes first. It watches the application's events from
// before the splash is shown.
class StartupPainted : public QObject {
 public:
  StartupPainted(QObject* parent, QWidget* record, std::function<void()> f)
      : QObject(parent), record_(record), f_(std::move(f)) {
    qApp->installEventFilter(this);
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Paint || !f_) return false;
    if (o == record_) recordPainted_ = true;
    else if (qobject_cast<frmEntry*>(o)) splashPainted_ = true;
    if (recordPainted_ && (splashPainted_ || !currentSplash())) {
      qApp->removeEventFilter(this);
      QTimer::singleShot(0, this, std::move(f_));  // after the paint has been drawn
      f_ = nullptr;
    }
    return false;
  }

 private:
  QWidget* record_;
  std::function<void()> f_;
  bool recordPainted_ = false, splashPainted_ = false;
};
}  // namespace

bool main_win::Form_Load(const QString& programFolder) {
  // 1-2: built-in values, empty window tables.
  velkor::resetState();
  modInclude::clearWindowTables();
  auto& s = state();
  // 3-4: build indicator, title, place (800 / 640 twips from the top-left corner).
  s.ver = computeVer(kOsVersion);
  s.mainCaption = "V.E.l.Kor. V3.50";
  setWindowTitle(s.mainCaption);
  move(vb::TwipsToPixelsX(800), vb::TwipsToPixelsY(640));
  // 5: folders.
  modInclude::progDir = programFolder;
  modInclude::iniFile = velkor::settingsFileIn(programFolder);
  modInclude::bmpDir = pictureFolder(programFolder);
  for (const auto& b : kButtons) (this->*(b.button))->setBitmapBase(QLatin1String(b.base));
  // 6: help file.
  if (!initHelpFile(programFolder)) {
    mnuHelpContents->setEnabled(false);
    mnuHelpSearch->setEnabled(false);
  }
  // 7: database defaults.
  s.dbFilename = velkor::defaultDatabaseIn(programFolder);
  s.dbInit = true;
  s.dbRefresh = false;
  s.dbChange = false;
  Data1->setCaption("neuer Satz");
  s.glbQuery.clear();
  s.glbQueryRep.clear();
  // 8: window scaling.
  velkor::readResizeSetting(s, modInclude::iniFile);
  resize::initMainWindow(this);
  // 9-12: splash, database path, CAN module, the other settings. The splash is shown before the
  // database work; it is drawn with the main window's first paint.
  showSplash(this);
  velkor::readDbPathSetting(s, modInclude::iniFile);
  velkor::InitCanModule();
  velkor::readStationSettings(s, modInclude::iniFile, programFolder);
  // 13: the database; without it the program ends here.
  velkor::installConvertDB();
  velkor::installAccessWait();
  const std::optional<int> db = velkor::InitDB();
  if (db && *db > 0) {
    if (frmEntry* splash = currentSplash()) splash->close();
    return false;
  }
  s.dbInit = false;  // start-up's open is done, whatever it found
  // 14-17: a failing step does not stop the start-up.
  try {
    // The lookup lists are needed once a list is opened, not for the first paint: they are
    // filled once the window has painted and the events of that paint are done.
    afterDatabaseBound(isVisible());
    if (!isVisible()) new FirstPaint(this, [this] { QTimer::singleShot(0, this, [this] { fillLookupLists(); }); });
    showDatabaseState();
    SetCaption();
  } catch (...) {
  }
  skipValidate = 0;
  s.dbValErr = 0;
  // The sibling program's requests for a cab (a copy that already serves them keeps them).
  if (!channel_)
    channel_ = new winmsg::Channel([this](const winmsg::Request& r) { return MainWndProc(r.msg, r.param); }, this);
  channel_->start();
  Timer1->start();
  ShowToolTip(this, ToolTip, false);
  loaded_ = true;
  return true;
}

int main_win::runProgram(const QString& programFolder, std::function<void(main_win&)> onFirstRecordShown) {
  main_win w;
  if (onFirstRecordShown) new StartupPainted(&w, w.dc_adr, [&w, f = std::move(onFirstRecordShown)] { f(w); });
  if (!w.Form_Load(programFolder)) return 1;
  w.show();
  return QApplication::exec();
}

void main_win::SetCaption() {
  setWindowTitle(state().mainCaption + " - " + fileNamePart(state().dbFilename));
}

bool main_win::Form_Unload() {
  // 1: a pending edit is saved; when it cannot be, the window stays open with the record in edit.
  if (!savePendingEdit()) return false;
  try {
    auto& d1 = velkor::mainData().Data1;
    if (d1.hasRecordset()) d1.Recordset().Close();
  } catch (const dao::Error&) {
  }
  // 2: timers. (Station pauses wait in the event loop, each with its own deadline; nothing to stop.)
  Timer1->stop();
  // 3: no more requests of the sibling program.
  if (channel_) channel_->stop();
  // 4: every other window of the program closes; cab, panel and decoder windows release their
  //    station link while they close.
  for (const QPointer<QWidget> w : QApplication::topLevelWidgets()) {
    if (w && w != this && w->isWindow()) w->close();
  }
  // What those windows left to the link (releasing it) is done before the program ends.
  velkor::exchange::runPending();
  return true;
}

void main_win::closeEvent(QCloseEvent* e) {
  if (!loaded_) {
    e->accept();
    return;
  }
  if (!Form_Unload()) {
    e->ignore();
    return;
  }
  e->accept();
  loaded_ = false;
  // 5: the program ends.
  QCoreApplication::quit();
}

void main_win::mnuFileQuit_Click() {
  if (state().allowResize == 1) resize::saveLayout(this, "main_win");
  close();
}

void main_win::showEvent(QShowEvent* e) {
  // First paint: the saved layout of the main window comes back (only with resizing on).
  if (!state().initSize) {
    if (state().allowResize == 1) resize::restoreLayout(this, "main_win");
    state().initSize = true;
  }
  QMainWindow::showEvent(e);
  FitPicture(*md_pic, *picContainer);  // the picture of the record shown, decoded now
  centreSplash(this);
}

void main_win::moveEvent(QMoveEvent* e) {
  QMainWindow::moveEvent(e);
  centreSplash(this);
}

void main_win::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  if (!loaded_) return;
  resize::mainWindowResized(size());
  if (!isMinimized()) SetCaption();
}

void main_win::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (loaded_ && e->type() == QEvent::WindowStateChange && !isMinimized()) SetCaption();
  // The window manager stacks the main window on top when it shows (or restores the place of)
  // it and makes it active: the splash comes to the front again while it is up.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) centreSplash(this);
}

void main_win::mnuParaOptions_Click() { ::mnuParaOptions_Click(this); }

void main_win::mnuParaFirmware_Click() {
  velkor::LoadFirmwareFile(
      [this] {
        return askFileName({"Firmware-Datei öffnen", "Intel-HEX-Dateien (*.hex)|*.hex|Alle Dateien (*.*)|*.*",
                            "Mx1_2k.hex", modInclude::progDir, false});
      },
      this);
}

void main_win::mnuHelpContents_Click() { HelpContents(state().helpFile); }
void main_win::mnuHelpSearch_Click() { HelpSearch(state().helpFile); }
void main_win::mnuReadMe_Click() { ShowReadMe(modInclude::progDir); }
void main_win::mnuWeb_Click() { ShowWebPage(); }
void main_win::mnuHelpInfo_Click() { ShowAbout(this); }
