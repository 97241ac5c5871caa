#pragma once
// The decoder window on a vehicle, ready for its transfer runs: a description with fixed, row,
// page-0 and banked CVs, the station settings a run needs, and the user's clicks and keys.
#include "../app/test_recordform_fixture.h"

#include "decoder/frmDecoder.h"
#include "comm/dlg_comm.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

inline const QByteArray kDescription =
    "MAPCVA=31\r\nMAPCVB=32\r\nMAPSTART=257\r\nMAPLENGTH=255\r\nMAPVALA_3=0\r\nMAPVALB_3=3\r\n"
    "CV_2=Anfahrspannung,0-255,0,2\r\nCV_3=Anfahren,0-255,2,1\r\nCV_4=Bremsen,0-255,0,1\r\n"
    "CV_50=Fuenfzig,0-100,7,3\r\nCV_60=Seite0,0-255,0,0\r\nCV_258_3=BankA,0-255,0,4\r\nCV_260_3=BankB,0-255,0,4\r\n";

class DecoderRunFixture : public RecordForm {
 protected:
  void SetUp() override {
    RecordForm::SetUp();
    ProgramFolder::write(folder.path + "/Default.dec", kDescription);
  }
  void TearDown() override {
    frm.reset();
    RecordForm::TearDown();
  }
  // The window on a vehicle with address `address`; the station is type comType on COM `port`.
  frmDecoder& openWindow(int comType, int port, const QString& address) {
    main_win& w = startWith({{{"DC_ADR", address}, {"DC_MANUF", 145}}});
    auto db = dao::Database::open(folder.dbFile());
    db->Execute("INSERT OR REPLACE INTO DCMANUFS (DC_MANUF, DC_MANUF_TEXT) VALUES (99, 'Lenz')");
    db->Close();
    auto& s = velkor::state();
    s.comType = int16_t(comType);
    s.comPort = int16_t(port);
    s.comTimeout = 2;
    s.comDelay = false;
    s.comCont = false;
    s.adrChk = false;
    s.manufChk = false;
    win_ = &w;
    return reopenWindow(address);
  }
  // The window opened once more on the same vehicle (after it was closed), as the main window's
  // programming button does.
  frmDecoder& reopenWindow(const QString& address = "3") {
    velkor::state().progOpen = 1;
    frm = std::make_unique<frmDecoder>(win_);
    frm->initialAddress = address;
    frm->Form_Load();
    frm->show();
    QCoreApplication::processEvents();
    answers.clear();
    return *frm;
  }
  // Clicks a transfer button as the user does; the user presses "OK" when the run leaves its
  // message, which the call returns (empty when the run hid the dialog itself).
  QString click(QAbstractButton* button) {
    auto& dlg = velkor::dlgComm();
    QString shown;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
      if (dlg.isVisible() && dlg.cmdCancel->text() == "OK" && dlg.cmdCancel->isEnabled()) {
        shown = dlg.lblCommStatus->text();
        QTest::mouseClick(dlg.cmdCancel, Qt::LeftButton);
      }
    });
    press.start(5);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(velkor::state().commCnt, 0) << "the link is released";
    EXPECT_FALSE(frm->commActive);
    return shown;
  }
  // The space key on a box, as the user ticks it from the keyboard (also on a page not shown).
  static void tick(QCheckBox* b) {
    if (!b->isChecked()) QTest::keyClick(b, Qt::Key_Space);
  }
  // Types into a field as the user does and leaves it.
  static void type(QLineEdit* box, const QString& text) {
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
    leave(box);
  }
  uint8_t st(int cv) const { return uint8_t(frm->cvstat_tmp[cv - 1]); }
  uint8_t val(int cv) const { return uint8_t(frm->cvval_tmp[cv - 1]); }

  std::unique_ptr<frmDecoder> frm;

 private:
  main_win* win_ = nullptr;
};
