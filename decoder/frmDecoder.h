#pragma once
// The decoder window "Decodereinstellungen": the vehicle's five CV sets, the decoder choice that
// shapes the fifteen tab pages from a description file, the address box, the general page, the
// drive page's options and fixed fields, and the generic CV rows with their field checks, state
// colours and tool tips.
//
// It is made anew for every opening: the opener creates it, calls Form_Load and shows it modally.
// Control arrays are vectors indexed by row (element 0 unused), so the runs and the later pages
// reach every row by its number.
#include "decoder/DecRules.h"
#include "decoder/TransferPlan.h"
#include "decoder/TickRules.h"

#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <array>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;
class QFrame;
class QPainter;
class ImageButton;
class ToolTipBox;

class frmDecoder : public QDialog {
  Q_OBJECT
 public:
  explicit frmDecoder(QWidget* parent = nullptr);
  ~frmDecoder() override;

  // The generic page kinds with their control arrays.
  enum Kind { Func = 0, Manuf = 1, Other = 2, Sound = 3 };
  struct RowArrays {
    std::vector<QLabel*> lab;
    std::vector<QLineEdit*> txt;
    std::vector<QCheckBox*> chkRd, chkWrt;
    std::vector<QPushButton*> bit;
    std::vector<QPushButton*> cmdRead, cmdWrite, cmdCopy;  // one per tab of the kind
    int page = 3;
  };

  // ---- controls outside the tab control ----
  QLabel* labAdr = nullptr;
  QLineEdit* dc_adr = nullptr;
  QCheckBox *chkDcAdrRead = nullptr, *chkDcAdrWrite = nullptr;
  QComboBox *cbDcManuf = nullptr, *cbDcDecoder = nullptr, *cbDcVer = nullptr;
  QTabWidget* ssDecoder = nullptr;
  ImageButton *cmdDcRead = nullptr, *cmdDcProg = nullptr, *cmdDcProgMain = nullptr;
  QLabel *labAdrChk = nullptr, *labManufChk = nullptr;
  QCheckBox *chkDcAdrChk = nullptr, *chkDcManufChk = nullptr;
  QPushButton *cmdReadAll = nullptr, *cmdReadNone = nullptr, *cmdWriteAll = nullptr, *cmdWriteNone = nullptr;
  QPushButton *cmdCopy = nullptr, *cmdOK = nullptr, *cmdCancel = nullptr;
  ToolTipBox* ToolTip = nullptr;
  QTimer* Timer1 = nullptr;

  // ---- general page ----
  QLabel *lblDcComDir = nullptr, *lblDcComSteps = nullptr, *lblDcComAnalog = nullptr, *lblDcComDetectPulse = nullptr,
         *lblDcComRailCom = nullptr, *lblDcComSpdTbl = nullptr, *lblDcComManBit = nullptr;
  QFrame *Frame1 = nullptr, *Frame2 = nullptr, *Frame3 = nullptr, *Frame4 = nullptr, *Frame5 = nullptr,
         *optDcComDetectPulse = nullptr, *optDcComRailCom = nullptr, *optDcComManBit = nullptr;
  QRadioButton *optDcComDirNormal = nullptr, *optDcComDirReverse = nullptr, *optDcComSteps14 = nullptr,
               *optDcComSteps28 = nullptr, *optDcComAnalogNo = nullptr, *optDcComAnalogYes = nullptr,
               *optDcComDetectPulseNo = nullptr, *optDcComDetectPulseYes = nullptr, *optDcComRailComNo = nullptr,
               *optDcComRailComYes = nullptr, *optDcComSpdTblNo = nullptr, *optDcComSpdTblYes = nullptr,
               *optDcComManBitNo = nullptr, *optDcComManBitYes = nullptr, *optDcConsistDirNormal = nullptr,
               *optDcConsistDirReverse = nullptr;
  QLabel *lblDcComAccTime = nullptr, *lblDcComDecTime = nullptr, *lblDcComConsist = nullptr,
         *lblDcConsistDir = nullptr, *lblDcComVersion = nullptr;
  QLineEdit *txtDcComAccTime = nullptr, *txtDcComDecTime = nullptr, *txtDcComConsist = nullptr,
            *txtDcComVersion = nullptr;
  QCheckBox *chkRd_3 = nullptr, *chkWrt_3 = nullptr, *chkRd_4 = nullptr, *chkWrt_4 = nullptr, *chkRd_19 = nullptr,
            *chkWrt_19 = nullptr, *chkRd_29 = nullptr, *chkWrt_29 = nullptr;
  QPushButton *cmdReadGen = nullptr, *cmdWriteGen = nullptr, *cmdCopyGen = nullptr;

  // ---- drive page ----
  QLabel *lblDcDrvSpdTbl = nullptr, *lblDcDrvSteps = nullptr, *lblDcDrvMinVolt = nullptr, *lblDcDrvMaxSpeed = nullptr,
         *lblDcDrvMedSpeed = nullptr, *lblDcDrvSpeedTbl = nullptr, *lblDcDrvUser = nullptr, *lblDcDrvLeg1 = nullptr,
         *lblDcDrvLeg2 = nullptr, *Label19 = nullptr, *Label20 = nullptr;
  QRadioButton *optDcDrvSpdTblNo = nullptr, *optDcDrvSpdTblYes = nullptr, *optDcDrvSteps14 = nullptr,
               *optDcDrvSteps28 = nullptr;
  QLineEdit *txtDcDrvMinVolt = nullptr, *txtDcDrvMaxSpeed = nullptr, *txtDcDrvMedSpeed = nullptr,
            *txtDcDrvUser = nullptr;
  QCheckBox *chkRd_2 = nullptr, *chkWrt_2 = nullptr, *chkRd_5 = nullptr, *chkWrt_5 = nullptr, *chkRd_6 = nullptr,
            *chkWrt_6 = nullptr, *chkRd_9 = nullptr, *chkWrt_9 = nullptr, *chkRd_Tbl = nullptr, *chkWrt_Tbl = nullptr,
            *chkDrvRd_29 = nullptr, *chkDrvWrt_29 = nullptr;
  QWidget* picSpeedTable = nullptr;  // the speed curve's place; drawn by the curve editor
  QPushButton *cmdSmooth = nullptr, *cmdLoadTable = nullptr, *cmdSaveTable = nullptr, *cmdTblList = nullptr;
  QPushButton *cmdReadDrv = nullptr, *cmdWriteDrv = nullptr, *cmdCopyDrv = nullptr;

  // ---- generic pages ----
  std::array<RowArrays, 4> rows;  // Func, Manuf, Other, Sound
  RowArrays& funcRows() { return rows[Func]; }
  std::vector<QPushButton*> cmdFuncMap;  // one per function tab

  // ---- data (public as the other windows and dialogs use it) ----
  int16_t currver = 1;
  QByteArray cvval_tmp, cvstat_tmp;
  QString decver_tmp;
  int16_t orimanuf = 0;
  // The record form's address text, shown in dc_adr on opening; after OK the opener takes the
  // address, the decoder type and the manufacturer back from dc_adr, cbDcDecoder and cbDcManuf.
  QString initialAddress;
  QPointer<QLineEdit> curCtrl;
  // The description and what the rebuild made of it.
  velkor::dec::Description desc;
  velkor::dec::LayoutPlan plan;
  const velkor::dec::Capabilities& caps() const { return desc.caps; }
  int16_t dProg() const { return desc.caps.dProg; }
  int16_t dFamily() const { return desc.caps.dFamily; }
  int16_t dFunctions() const { return desc.caps.dFunctions; }
  int16_t dFuncShift() const { return desc.caps.dFuncShift; }
  int16_t dFuncCount() const { return desc.caps.dFuncCount; }
  std::array<int16_t, 7> pageRows{};
  bool loadActive = false, commActive = false, dlgActive = false;

  // ---- lifecycle and sets ----
  void Form_Load();
  void Form_Activate();
  void cmdOK_Click();
  void cmdCancel_Click();
  // The field being edited (the one with the focus, typed into) is taken through its check as
  // leaving it would, before OK or a run uses the working set; false when a value is refused: its
  // message has been shown then and the field has the focus again.
  bool takeEditedField();
  void cmdCopy_Click();
  void cbDcVer_Click(int index);
  void cbDcVer_LostFocus();
  // Shows the working set in the fixed controls and (unless onlyFixed) in every page row.
  void ShowCvSet(bool onlyFixed);
  // cvval_tmp(index) = value; refuses an index outside 0..1024 or a value outside 0..255.
  void setCvval(int index, int value);

  // ---- decoder choice and address ----
  void cbDcManuf_Click();
  void cbDcDecoder_Click();
  void ChangeDecoder();
  // The description file for the chosen manufacturer and type (Default.dec as fallback).
  QString descriptionPath() const;
  static QString defaultDescriptionPath();
  void dc_adr_Change();
  void dc_adr_LostFocus();
  void chkDcAdrChk_Click();
  void chkDcManufChk_Click();
  void cmdDcRead_Click();
  void cmdDcProg_Click();
  void cmdDcProgMain_Click();
  void cmdFuncMap_Click(int index);

  // ---- transfer runs (jobs 2, 3 and 4 of dlg_comm while the window exists) ----
  // The read run: every ticked CV from the decoder into the working set.
  void RdComm();
  // The write runs (comDo 3 programming track, 4 main track): every ticked CV into the decoder,
  // each write checked against what the station reports back.
  void WriteComm();
  // The ticked and enabled boxes of one direction, as the transfer plan takes them.
  velkor::dec::TransferTicks transferTicks(bool write) const;
  // The status text of a failed transfer: the station's result code, or for a value the decoder
  // did not take (code 0..255) the value written and the one reported.
  static QString transferMessage(int code, int valueWritten);

  // ---- fields, colours and tips ----
  void CheckDcField(QLineEdit* box, int cv, const QString& allowedValues);
  void ColorCV29();
  void ColorCV19();
  void ColorAdr();
  void ColorCVx(int cv, QLineEdit* box);
  void DcToolTips(QWidget* form, QWidget* control, bool show);
  // Selects an option from code with a click's effect, also when it is selected already.
  void selectOption(QRadioButton* option);
  // Sets a field's text from code and runs its change handling, also when the text is the same.
  void setFieldText(QLineEdit* box, const QString& text);
  // The internal CV number in a text box's Tag (0 when none).
  static int cvOfBox(const QLineEdit* box);
  // Text colour of a control as the colour rules left it.
  static QColor foreColor(const QWidget* w);

  // ---- drive page: speed curve, table files and list (frmDecoder_pages.cpp) ----
  int16_t dInternalSteps() const { return desc.caps.dInternalSteps; }
  // The points of the last paint (1..curvePointCount), in the curve's drawing area (2580 x 2580).
  std::array<int16_t, 29> curvePointX{}, curvePointY{};
  int16_t curvePointCount = 0, dragPoint = 0, pointHalfSize = 0, tableStep = 1;
  void picSpeedTable_MouseDown(double x, double y);
  void picSpeedTable_MouseMove(double x, double y);
  void picSpeedTable_MouseUp();
  void picSpeedTable_Paint(QPainter& painter);
  void cmdSmooth_Click();
  void cmdSaveTable_Click();
  void cmdLoadTable_Click();
  void cmdTblList_Click();
  // Table entry k (1..28, CV 66 + k) takes `value`; a value that changes is no longer the
  // decoder's (state 0).
  void setTableEntry(int k, int value);
  // The open and save dialogs of the table buttons: the chosen path, empty when cancelled.
  using SpdFileDialog =
      std::function<QString(QWidget* parent, bool save, const QString& folder, const QString& fileName)>;
  static void setSpdFileDialog(SpdFileDialog dialog);

  // ---- tick and copy buttons ----
  void cmdReadAll_Click();
  void cmdWriteAll_Click();
  void cmdReadNone_Click();
  void cmdWriteNone_Click();
  void cmdReadGen_Click();
  void cmdWriteGen_Click();
  void cmdCopyGen_Click();
  void cmdReadDrv_Click();
  void cmdWriteDrv_Click();
  void cmdCopyDrv_Click();
  // The row pages' buttons (one per tab; the index is not looked at).
  void cmdReadRows_Click(Kind kind);
  void cmdWriteRows_Click(Kind kind);
  void cmdCopyRows_Click(Kind kind);
  // Copies the listed CVs of the five sets into every vehicle of the main window's selection.
  void CopyCvToLocos(const QList<int>& cvList);

  // ---- bit buttons, number converter, function mapping ----
  void bit_Click(Kind kind, int row);
  // The bit editor for one CV: the new value, or -1 when it was left without OK.
  int bitDialog(int value, const QString& bitText, int cv);
  // F2 in a CV field: the number converter for the field.
  void openConverter(QLineEdit* box);
  // Sets a field's text from code with its change handling when the text changes.
  void changeFieldText(QLineEdit* box, const QString& text);
  // Puts a key's or a CV dialog's result into a field as the user's edit: its change handling
  // runs, and the field is checked and stored when it is left or a button takes it, as a typed
  // entry is. Nothing when the text is the same.
  void editFieldText(QLineEdit* box, const QString& text);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void done(int r) override;

 private:
  void buildWindow();
  QWidget* buildGeneralPage();
  QWidget* buildDrivePage();
  void buildRowPages(Kind kind, const QStringList& captions);
  void rebuild(const velkor::dec::LayoutPlan& p);
  void hideFurtherTabs();
  void setTabShown(int tab, bool shown);
  void fillDecoderList();
  void selectDecoder(int index);
  void Form_Unload();
  // Option handling: the bit of CV29 or CV19 an option stands for.
  struct OptionSpec {
    QRadioButton* option = nullptr;
    int cv = 29;
    uint8_t mask = 0;
    bool sets = false;
    QRadioButton* twin = nullptr;
  };
  void optionClicked(QRadioButton* option);
  const OptionSpec* specOf(QRadioButton* option) const;
  void driveSpeedTable(bool yes);
  void driveSteps(bool steps28);
  void selectTwin(QRadioButton* twin);
  void fieldChanged(QLineEdit* box);
  void fieldLeft(QLineEdit* box);
  QString allowedValuesOf(QLineEdit* box) const;
  void queueLeaveMessage(QWidget* control, const QString& message);
  void runLeaveMessage();
  bool messagesHeldBack() const;
  void repaintCurve();
  void applyColour(QWidget* w, velkor::dec::CvColour c);
  void copySlotToWorking(int slot);
  // Selects the CV29 options by the bits of `v` (each folds its bit into the working CV29).
  void selectCv29Options(uint8_t v);
  friend class TransferRun;
  void copyWorkingToSlot(int slot);
  // The pages' own wiring (frmDecoder_pages.cpp).
  void buildPages();
  QCheckBox* tickBox(velkor::dec::ticks::Box box, bool read) const;
  void runTicks(velkor::dec::ticks::Button button, bool read);
  void copyFixed(velkor::dec::ticks::Button page);

  std::array<QByteArray, 6> cvval_set, cvstat_set;
  std::array<QString, 6> cvname_set;
  std::vector<OptionSpec> options_;
  std::vector<QLineEdit*> fixedBoxes_;  // every CV text field that takes the field rules
  bool optionFromCode_ = false;
  bool closed_ = false;
  // The manufacturer and decoder texts of the description that shaped the window last.
  std::optional<std::pair<QString, QString>> shapedBy_;
  // The leave message that waits to be shown; at most one, and none while one is shown.
  QPointer<QWidget> leaveControl_;
  QString leaveMessage_;
  bool leaveShown_ = false;
};
