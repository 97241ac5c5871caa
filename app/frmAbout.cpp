#include "app/frmAbout.h"

#include "state/MainState.h"
#include "app/Help.h"
#include "app/frmSplash.h"
#include "platform/resize.h"

frmAbout::frmAbout(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  Image1->setPixmap(splashPicture());
  labWeb->setText("Webseite: " + webPageAddress());
  connect(butOK, &QPushButton::clicked, this, &frmAbout::butOK_Click);
}

void ShowAbout(QWidget* parent) {
  frmAbout about(parent);
  about.labTitle->setText(velkor::state().mainCaption);
  resize::ResizeWindow(&about);
  about.exec();
}
