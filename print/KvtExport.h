#pragma once
// "Datenbank nach &KVT exportieren...": merges the vehicles (all, or those of the record form's
// active filter) into the sibling program's vehicle file, which the user picks. The file is
// rebuilt under a temporary name in its folder and put in place with one rename; on any failure
// it stays as it was.
class QWidget;

namespace velkor {

// The command, run from the main window `parent` on the open database (dbFilename).
void mnuExpKVT_Click(QWidget* parent);

}  // namespace velkor
