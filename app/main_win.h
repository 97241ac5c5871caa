#pragma once
// The main window: start-up and shut-down of the program, the menus, and the record form on the
// vehicle table (its data controls are velkor::mainData(), records/VehicleDb.h).
//
// Start-up is Form_Load (it returns false when the program is to end before the window is shown);
// shut-down is Form_Unload, run by every close of the window (close box or File > Quit).
#include "ui_main_win.h"

#include "records/QueryFilter.h"
#include "records/VehicleDb.h"

#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>

#include "platform/dao.h"
#include "platform/msgbox.h"

class QTimer;
namespace dao {
class Recordset;
}
class QKeyEvent;
class ToolTipBox;
namespace winmsg {
class Channel;
}

class main_win : public QMainWindow, public Ui::main_win {
  Q_OBJECT
 public:
  explicit main_win(QWidget* parent = nullptr);
  ~main_win() override;

  // The file dialogs of the database commands. A test installs its own answer; an empty result
  // means Cancel.
  struct FileDialogRequest {
    QString title, filter, fileName, startDir;
    bool save = false;  // the Save dialog (else Open)
  };
  using FileDialog = std::function<QString(QWidget* parent, const FileDialogRequest&)>;
  // Installs the dialog (an empty function: the platform's QFileDialog); returns the previous one.
  static FileDialog setFileDialog(FileDialog dialog);

  // The whole program run in `programFolder`: start-up, the window, the event loop, and the exit
  // code (1 when the database could not be opened). `onFirstRecordShown` (for measuring) runs
  // once, when the window has painted its first record and the splash its first paint.
  static int runProgram(const QString& programFolder,
                        std::function<void(main_win&)> onFirstRecordShown = {});

  // Reads the picture buttons' bitmaps of a start-up in `programFolder` into Qt's pixmap cache,
  // where the buttons find them, loading Qt's image plugins on the way (for a moment in which
  // the start-up would otherwise wait).
  static void preloadPictures(const QString& programFolder);

  // Start-up with `programFolder` as the program folder. False: the database could not be
  // opened and the program ends without showing the window.
  bool Form_Load(const QString& programFolder);
  // The start-up is over: the lookup lists, filled after the window's first paint, are there.
  bool lookupListsFilled() const { return lookupListsFilled_; }
  // Shut-down steps; false when the close was refused (a pending edit could not be saved).
  bool Form_Unload();
  // Caption: mainCaption, " - " and the file-name part of dbFilename.
  void SetCaption();

  // Record form (its modes: main_win_form.cpp).
  enum class RecordFormMode { Browse, NewRecord, Find };
  RecordFormMode mode() const { return mode_; }
  void Data1_Reposition();
  void Data1_Validate(int& action, bool& save);
  void Data1_Error(int dataErr, int& response);
  void InitDcData();
  void updComboFields();
  void butNew_Click();
  void butFind_Click();
  void butOK_Click();
  void butFilter_Click();
  void butCancel_Click();
  void butDelete_Click();
  void butTable_Click();
  void butPicLink_Click();
  void butPicDel_Click();
  // Opens the decoder window for the current vehicle and keeps what its OK hands back.
  void butProg_Click();
  // Cab window for the vehicle shown (its address 1..10239), switch panel for a function decoder
  // (main_win_cab.cpp; the window kinds of app/Launcher.h).
  void butDrive_Click();
  void butSwitch_Click();
  // Opens a cab for `address` (1..10239) or brings its open cab forward. fromKVT: asked for by the
  // sibling program (the cab then takes nothing of the record shown).
  void OpenCab(int32_t address, bool fromKVT);
  // The sibling program's request: 0x432 with an address opens a cab and answers -1 (0 while the
  // decoder window is shown); any other message answers 0.
  int32_t MainWndProc(uint32_t msg, int32_t wParam);
  // OpenCab's refusals that were answered without a box of their own: the same refusal's box was
  // showing or waiting to show (a burst of requests gets one box).
  int cabRefusalsUnshown() const { return cabRefusalsUnshown_; }
  void mnuEditNew_Click() { butNew_Click(); }
  void mnuEditFind_Click() { butFind_Click(); }
  void mnuEditDelete_Click() { butDelete_Click(); }
  void mnuEditCopy_Click();
  void mnuEditInsert_Click();
  // Field rules (main_win_fields.cpp); public as the other windows use them through the form.
  void chngComboField(QComboBox* combo, const QString& field);
  // The picture of the current record as stored (empty: none).
  const QByteArray& pictureData() const { return picData_; }

  // The print command and the vehicle-file export belong to the printing part of the program;
  // until it installs them their menu commands stay disabled.
  static void setPrintCommand(std::function<void(main_win&)> command);
  static void setExportCommand(std::function<void(main_win&)> command);
  // Whether a command is offered at all (see disableCommandsNotYetAvailable).
  static bool available(const QObject* o);

  // Menu commands.
  void mnuDbOpen_Click();
  void mnuDbNew_Click();
  void mnuFileQuit_Click();
  void mnuParaOptions_Click();
  void mnuParaFirmware_Click();
  void mnuHelpContents_Click();
  void mnuHelpSearch_Click();
  void mnuReadMe_Click();
  void mnuWeb_Click();
  void mnuHelpInfo_Click();

  // Tool tip (made at construction): the box and its 500 ms timer.
  ToolTipBox* ToolTip = nullptr;
  QTimer* Timer1 = nullptr;

  // Private state of the record form.
  int16_t skipValidate = 0;
  QByteArray lastBookmark;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  // The common start of Drive and Switch: true when refused (type not numeric, or type 2 is
  // (wantTypeTwo false) / is not (true) the vehicle's; `typeTwoText` says so).
  bool refuseByType(const QString& typeTwoText, bool wantTypeTwo);
  // OpenCab's refusal: its box, unless the same refusal's box is showing or waiting to show;
  // for a sibling request (`afterAnswer`) the box follows the request's answer.
  void refuseCab(const QString& text, msgbox::Icon icon, bool afterAnswer);
  void connectCommands();
  void bindDataControls();
  void setUpImageButtons();
  // Commands whose work belongs to other parts of the program are shown but not offered yet.
  void disableCommandsNotYetAvailable();
  static std::function<void(main_win&)>& printCommand();
  static std::function<void(main_win&)>& exportCommand();
  // Saves the record being edited before a mode change, a database command or the shut-down
  // (a blank find record is dropped). True when nothing is pending any more; false when the
  // record stays in edit (its message has been shown).
  bool savePendingEdit();
  // The bound text boxes with their fields.
  void ShowBoundFields();
  void WriteBoundFields();
  void startNewRecord();
  void showDcManuf();
  void requeryCollections(bool requery = true);
  void fillLookupLists();
  // Shows the stored picture of a record (MD_PIC; Null: none).
  void showPicture(const QVariant& stored);
  // After a save or a discarded edit: nothing is pending any more.
  void clearPending();
  // Back to browse mode from new-record or find mode (nothing when already there).
  void leaveMode();
  // The six lookup combos' texts into the record being added.
  void writeComboFields();
  // The current vehicle's CV sets and decoder data (shared state) into the record's edit buffer.
  void writeDecoderData(dao::Recordset& rs);
  // The record being edited was deleted meanwhile (by a second copy of the program): the user
  // stores the values as a new record, drops them, or keeps them in the form. True when nothing
  // is pending any more.
  bool recordVanished();
  void FitPicture(QLabel& picture, QFrame& container);
  // After a database was bound: the lookup lists (unless `lookupLists` is false: start-up fills
  // them once the window has painted) and the combos of the current record.
  void afterDatabaseBound(bool lookupLists = true);
  // Enables what needs an open database, or only the commands that work without one.
  void showDatabaseState();
  QString askFileName(const FileDialogRequest& req);

  // Modes (main_win_form.cpp).
  void setMode(RecordFormMode m);
  void FinishEntry(bool filter);
  void colourNavigator();
  // The query by form: the values typed into the blank record.
  velkor::QueryFilter queryFromForm() const;

  // Field rules (main_win_fields.cpp).
  void setUpFields();
  bool eventFilter(QObject* o, QEvent* e) override;
  void chngDbField(QWidget* control);
  void selFld(QWidget* control);
  void dc_adr_Change();
  void dc_type_Change();
  // The leave check's message for a control (empty: nothing to say).
  QString chkDbField(QWidget* control) const;
  void fieldLeft(QWidget* control);
  void runLeaveCheck();
  void commitCombo(QComboBox* combo);
  bool keyFiltered(QWidget* control, QKeyEvent* e);
  // Marks the record changed as a picture change does.
  void markPictureChanged();

  bool loaded_ = false;
  winmsg::Channel* channel_ = nullptr;  // the sibling program's requests (a child of the window)
  QSet<QString> cabRefusalUp_;          // OpenCab's refusals whose box is showing or waiting to show
  int cabRefusalsUnshown_ = 0;
  RecordFormMode mode_ = RecordFormMode::Browse;
  QHash<QWidget*, QString> shownText_;  // text of each bound box as the record showed it
  bool filling_ = false;                // the program is showing a record in the boxes
  bool lookupListsFilled_ = false;
  bool comboSavePending_ = false;       // a combo changed an existing record: save at commit
  // The leave check that waits to be shown; at most one, and none while one is shown.
  QPointer<QWidget> leaveControl_;
  QString leaveMessage_;
  bool leaveCheckShown_ = false;
  // The picture of the record: its bytes as stored, the whole picture when it has been decoded
  // (linked or inserted; a stored one is decoded only at the size it is shown), its size in
  // pixels, and whether it changed.
  QByteArray picData_;
  QPixmap picPixmap_;
  QSize picSize_;
  bool picDirty_ = false;
  // The picture at the size shown (decoded from picData_ when there is no whole picture).
  QPixmap shownPicture(const QSize& size) const;
  // The whole picture (for the clipboard).
  QImage wholePicture() const;
  // The collection list as last read: from which record set, at which database version.
  const void* collectionsRead_ = nullptr;
  qint64 collectionsVersion_ = -1;

  // Where the record form's fields stand in the record set it shows, looked up once per record
  // set rather than by name on every move (-1: the record set has no such field).
  struct FieldPositions {
    std::weak_ptr<dao::Recordset> rs;
    struct Box {
      QWidget* box;
      QString field;
      int index;
      dao::FieldType type;
    };
    QList<Box> boxes;   // the bound boxes, in the order of the form
    QList<Box> combos;  // the lookup combos
    int cv[5], st[5], name[5];
    int manuf = -1, decoder = -1, decVer = -1, pic = -1;
  };
  FieldPositions fieldPos_;
  const FieldPositions& fieldPositions(const std::shared_ptr<dao::Recordset>& rs);
  // The decoder manufacturer's name, looked up by a statement prepared once per database.
  velkor::ManufacturerNames dcManufNames_;
};

// Number as the program writes it into a caption: a leading blank for a non-negative number.
QString recordCaption(int position, int count);
// File-name part of a path: behind the last "/", "\" or ":", or the whole text.
QString fileNamePart(const QString& path);
// The build indicator `ver` from a 32-bit operating-system version value.
int32_t computeVer(int32_t osVersion);
