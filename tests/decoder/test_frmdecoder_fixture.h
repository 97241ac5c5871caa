#pragma once
// The decoder window offscreen on a program folder with a database, opened for the record form's
// current vehicle; helpers to type into its fields as the user does.
#include "../app/test_recordform_fixture.h"

#include "widgets/ToolTip.h"
#include "decoder/frmDecoder.h"
#include "platform/vb.h"
#include "comm/dlg_comm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

using velkor::mainData;
using velkor::state;

namespace {

[[maybe_unused]] const QColor kBlue(0, 0, 255), kRed(255, 0, 0);

// Keys as the keyboard sends them: press and release through the widget's event handling.
inline void keyClick(QWidget* w, int key, const QString& text = QString()) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &release);
}
inline void keyClicks(QWidget* w, const QString& text) {
  for (QChar c : text) keyClick(w, c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : Qt::Key_unknown, QString(c));
}

inline QByteArray cvBytes(std::initializer_list<std::pair<int, int>> values) {
  QByteArray b(velkor::kCvSetSize, 0);
  for (auto [cv, v] : values) b[cv - 1] = char(v);
  return b;
}

}  // namespace

class DecoderWindow : public RecordForm {
 protected:
  void SetUp() override {
    RecordForm::SetUp();
    writeFile("Default.dec", "CV_50=Fuenfzig,0-100,7,3,Hilfe fuer CV50\r\nCV_3=Anfahren,0-31,2\r\n");
  }
  void TearDown() override {
    frm.reset();
    RecordForm::TearDown();
  }
  void writeFile(const QString& rel, const QByteArray& text) {
    QDir().mkpath(QFileInfo(folder.path + "/" + rel).path());
    ProgramFolder::write(folder.path + "/" + rel, text);
  }
  void addDecoders(int manuf, const QStringList& names) {
    auto db = dao::Database::open(folder.dbFile());
    for (const QString& n : names) db->Execute("INSERT INTO DECODERS (DC_MANUF, DC_DECODER) VALUES (?, ?)", {manuf, n});
    db->Close();
  }
  frmDecoder& open(main_win& w) {
    state().progOpen = 1;
    frm = std::make_unique<frmDecoder>(&w);
    frm->initialAddress = w.dc_adr->text();
    frm->Form_Load();
    frm->show();
    QCoreApplication::processEvents();
    return *frm;
  }
  // Types text into a field as the user does (change handling included) and leaves it.
  void type(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    keyClick(box, Qt::Key_Backspace, "\b");
    keyClicks(box, text);
    leave(box);
    QCoreApplication::processEvents();
  }
  std::unique_ptr<frmDecoder> frm;
};
