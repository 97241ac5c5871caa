#pragma once
// The start of the MX1 firmware download ("MX1-Firmware einspielen..."): the file is chosen and
// read, the user asked, and the download (station/firmware.h) runs in the progress dialog.
#include <QString>
#include <functional>

class QWidget;

namespace velkor {

// Refuses other station types and a link held by another window; lets the user choose a file
// (`chooseFile` returns its path, empty for Cancel), reads it whole, asks "Firmware-Datei <name>
// einspielen?" and on Yes runs the download in dlg_comm.
void LoadFirmwareFile(const std::function<QString()>& chooseFile, QWidget* parent = nullptr);

}  // namespace velkor
