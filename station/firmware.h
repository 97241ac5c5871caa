#pragma once
// The MX1 firmware download (station types 1 and 5): LoadFirmwareFile reads an Intel HEX file
// into the firmware image and starts job 5 of dlg_comm, which runs SendFirm: the base unit is
// asked for its boot loader over Comm1, then the image goes out line by line on a port of its
// own on the same COM number.
#include <QByteArray>
#include <QString>
#include <functional>

class QWidget;

namespace velkor {

namespace firmware {
// The image to send (byte of address a at index a) and its size in blocks of 16 for the progress.
QByteArray& romImage();
extern int romBlocks;
}  // namespace firmware

// Refuses other station types and a link held by another window; lets the user choose a file
// (`chooseFile` returns its path, empty for Cancel), reads it whole, asks "Firmware-Datei <name>
// einspielen?" and on Yes runs the download in dlg_comm.
void LoadFirmwareFile(const std::function<QString()>& chooseFile, QWidget* parent = nullptr);

// Job 5 of dlg_comm: the download of romImage.
void SendFirm();

}  // namespace velkor
