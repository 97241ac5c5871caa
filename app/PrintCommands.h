#pragma once
// The main window's commands of printing and the export: "Datei > &Drucken..." and
// "Datenbank nach &KVT exportieren...". Installed before the main window is made.
class main_win;

namespace velkor {

void installPrintCommands();
// "&Drucken...": the print dialog for the record shown, scaled and shown modally.
void mnuDbPrint_Click(main_win& w);

}  // namespace velkor
