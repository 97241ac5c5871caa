#pragma once
// The options dialog ("Optionen"): station, port, baud rate, time-out, the yes/no settings and
// the database path; OK applies them and writes them into VELKOR.INI; "Kommunikation testen"
// runs the status test with the values on screen and restores the settings afterwards.
#include "ui_dlgOptions.h"

#include "station/LinkSettings.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <cstdint>

class QLineEdit;
class QRadioButton;

class dlgOptions : public QDialog, public Ui::dlgOptions {
  Q_OBJECT
 public:
  explicit dlgOptions(QWidget* parent = nullptr);

  // The ten port options, index 0 = COM1.
  QList<QRadioButton*> optComPort;

  void Form_Load();
  void cmdOK_Click();
  void cmdCancel_Click();
  void Command1_Click();
  void txtComTimeout_GotFocus();
  void txtIP_GotFocus(QLineEdit* box);
  // False (and the focus stays) when the box does not hold a whole number 0..255.
  bool txtIP_Validate(QLineEdit* box);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct StationOption {
    QRadioButton* button;
    int16_t comType;
    const char* baseUnit;
    int v36;              // -1 unchanged, 0 False, 1 True
    const char* preset;   // baud entry a click selects, nullptr for none
    bool ipMode;
  };
  void stationClicked(const StationOption& o);
  void scanComPorts();
  void setIpMode();
  void selectBaud(const QString& text);
  // The selected station option, nullptr when none.
  const StationOption* selectedStation() const;
  QString ipFromBoxes() const;
  // `base` with the station, port and baud rate of the dialog (shared by OK and the test); what
  // no option selects stays as in `base`.
  velkor::LinkSettings onScreen(velkor::LinkSettings base, QString* baseUnit) const;
  // True (and the user told which windows) when a cab, panel or run uses the link: the station
  // is not switched or tried under them.
  bool refusedWhileLinkInUse();

  QList<StationOption> stations_;
  bool isLoading = false;
  QPointer<QLineEdit> blockedIp_;  // an IP box left with an invalid value
};

// The main window's menu command "Optionen...": scales and shows the dialog modally.
void mnuParaOptions_Click(QWidget* parent);

// Reads all values of a registry key as "name=value" entries, or all entries of a settings
// file's section when `root` names an existing file. This system has no registry: the key that
// lists the serial ports (HKLM, Hardware\DeviceMap\SerialComm) is answered from the system's
// ports ("path=COMn"), every other key reads as missing.
namespace modRegistry {
int32_t GetRootKey(const QString& name);
int32_t ReadKeyValues(const QString& root, const QString& key, QString& valueText);
}  // namespace modRegistry
