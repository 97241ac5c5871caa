#pragma once
// The splash window shown while the program starts: title, three lines of text and a picture.
// It closes itself after five seconds or at the first click on it.
#include "ui_frmSplash.h"

#include <QPixmap>
#include <QWidget>

class QTimer;

class frmEntry : public QWidget, public Ui::frmEntry {
  Q_OBJECT
 public:
  explicit frmEntry(QWidget* parent = nullptr);

  QTimer* timEntry;  // 5000 ms; closes the splash

  void Form_Load();
  void Form_Click();
  void Form_Unload();
  void timEntry_Timer() { Form_Click(); }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
};

// Shows the splash modeless, titled with mainCaption and centred on `mainWin`. A splash that is
// still open is reused. The splash deletes itself when it closes.
frmEntry* showSplash(QWidget* mainWin);
// The splash while it exists, else nullptr.
frmEntry* currentSplash();
// Centres a shown splash on `mainWin` again (the main window's paint); makes no splash.
void centreSplash(QWidget* mainWin);
// Top-left corner that centres a window of `size` on `frame`.
QPoint centredOn(const QRect& frame, const QSize& size);

// The program's picture (a locomotive on its track), used by the splash and the about box.
QPixmap splashPicture();
// Starts drawing the picture on a thread of its own, for the splash of the start-up to take; once
// the application exists (a pixmap is made from it on the user-interface thread).
void drawSplashPictureAhead();
