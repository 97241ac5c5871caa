#pragma once
// The about box ("Info"): the program's title and version, and the maker's web page.
#include "ui_frmAbout.h"

#include <QDialog>

class frmAbout : public QDialog, public Ui::frmAbout {
  Q_OBJECT
 public:
  explicit frmAbout(QWidget* parent = nullptr);
  void butOK_Click() { accept(); }
};

// The menu command "Info zu V.E.l.Kor.": title = mainCaption, scaled by ResizeWindow, shown modally.
void ShowAbout(QWidget* parent);
