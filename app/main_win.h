#pragma once
// The main window: start-up and shut-down of the program, the menus, and the record form on the
// vehicle table (its data controls are velkor::mainData(), app/VehicleDb.h).
//
// Start-up is Form_Load (it returns false when the program is to end before the window is shown);
// shut-down is Form_Unload, run by every close of the window (close box or File > Quit).
#include "ui_main_win.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>

class QTimer;
class ToolTipBox;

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
  // once, when the window has painted its first record.
  static int runProgram(const QString& programFolder,
                        std::function<void(main_win&)> onFirstRecordShown = {});

  // Start-up with `programFolder` as the program folder. False: the database could not be
  // opened and the program ends without showing the window.
  bool Form_Load(const QString& programFolder);
  // Shut-down steps; false when the close was refused (a pending edit could not be saved).
  bool Form_Unload();
  // Caption: mainCaption, " - " and the file-name part of dbFilename.
  void SetCaption();

  // Record form.
  void Data1_Reposition();
  void Data1_Validate(int& action, bool& save);
  void Data1_Error(int dataErr, int& response);
  void InitDcData();
  void updComboFields();
  void butDelete_Click();

  // Menu commands.
  void mnuDbOpen_Click();
  void mnuDbNew_Click();
  void mnuFileQuit_Click();
  void mnuParaOptions_Click();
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
  void connectCommands();
  void bindDataControls();
  void setUpImageButtons();
  // Commands whose work belongs to later parts of the program are shown but not offered yet.
  void disableCommandsNotYetAvailable();
  // Saves the record being edited before a database command or the shut-down. True when nothing
  // is pending any more; false when the record stays in edit (its message has been shown).
  bool savePendingEdit();
  // The bound text boxes with their fields.
  void ShowBoundFields();
  void WriteBoundFields();
  void startNewRecord();
  void showDcManuf();
  void requeryCollections(bool requery = true);
  void fillLookupLists();
  void showPicture();
  // After a database was bound: the lookup lists and the combos of the current record.
  void afterDatabaseBound();
  QString askFileName(const FileDialogRequest& req);

  bool loaded_ = false;
  QHash<QWidget*, QString> shownText_;  // text of each bound box as the record showed it
};

// Number as the program writes it into a caption: a leading blank for a non-negative number.
QString recordCaption(int position, int count);
// File-name part of a path: behind the last "/", "\" or ":", or the whole text.
QString fileNamePart(const QString& path);
// The build indicator `ver` from a 32-bit operating-system version value.
int32_t computeVer(int32_t osVersion);
