#pragma once
// "Datenbank nach &KVT exportieren...": merges the vehicles (all, or those of the record form's
// active filter) into the sibling program's vehicle file, which the user picks. The file is
// rebuilt under a temporary name of its own in its folder and put in place with one rename
// (through a symbolic link: the link's target); on any failure, a write-protected file among them,
// it stays as it was and nothing is left behind.
class QWidget;

namespace velkor {

// The command, run from the main window `parent` on the open database (dbFilename).
void mnuExpKVT_Click(QWidget* parent);

}  // namespace velkor
