// The decoder window's pages offscreen, used with keys and the mouse: the number converter, the
// bit editor, the function mapping, the speed curve, the speed-table files and list, the tick
// buttons and the copy of CVs into other vehicles.
#include "test_frmdecoder_fixture.h"

#include "records/QueryFilter.h"
#include "decoder/SpeedCurveBox.h"
#include "decoder/dlgBit.h"
#include "decoder/dlgCalc.h"
#include "decoder/dlgFuncMap.h"
#include "decoder/dlgSpdTab.h"

#include <QGroupBox>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// A drive page with a speed table of 200 steps, a few function rows (an address pair among them),
// a row with named bits and the function mapping.
const QByteArray kDescription =
    "INTERNALSTEPS=200\r\nSPEEDTABLE=J\r\nFUNCMAP=J\r\nCONSADDRESS=J\r\n"
    "CV_2=Anfahrspannung,0-100,0,2\r\nCV_5=Hoechstgeschwindigkeit,2-250,0,2\r\nCV_6=Mitte,0-200,0,2\r\n"
    "CV_3=Anfahren,0-255,2,1\r\n"
    "CV_13=Analogfunktionen,0-255,0,3,Analog,\"1,F1 analog:,aus,ein|1,F2 analog:,aus,ein\"\r\n"
    "CV_33=Licht vorw.,0-255,1,3\r\n"
    "CV_40=Adresse hoch,0-255,192,3,,\"A,Adresse:\"\r\nCV_41=Adresse tief,0-255,0,3\r\n"
    "CV_50=Nur lesen,0-255,256,3\r\n"
    "CV_60=Einzeln,0-255,0,4,,\"A,Adresse:\"\r\n"
    "CV_47=Eigene Zeile,0-255,0,2\r\n";

// Runs `action` on the next modal dialog once it is up; stops when destroyed.
class OnModal {
 public:
  explicit OnModal(std::function<void(QWidget*)> action) {
    QObject::connect(&timer_, &QTimer::timeout, [this, action] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w || qobject_cast<QMessageBox*>(w)) return;
      timer_.stop();
      ++seen;
      QApplication::setActiveWindow(w);
      QCoreApplication::processEvents();
      action(w);
    });
    timer_.start(5);
  }
  int seen = 0;

 private:
  QTimer timer_;
};

template <class T>
T* child(QWidget* w, const QString& name) {
  T* c = w->findChild<T*>(name);
  EXPECT_NE(c, nullptr) << name.toStdString();
  return c;
}

// A click where the user aims: a check or option box on its indicator, a button in its middle.
void click(QWidget* w) {
  const bool box = qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w);
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, box ? QPoint(6, w->height() / 2) : w->rect().center());
  QCoreApplication::processEvents();
}

// Clicks into a line edit, selects its text and types over it.
void typeInto(QLineEdit* e, const QString& text) {
  QTest::mouseClick(e, Qt::LeftButton);
  e->setFocus(Qt::MouseFocusReason);
  QCoreApplication::processEvents();
  e->selectAll();
  keyinput::typeKeys(text);
}

int value(const QByteArray& b, int cv) { return uint8_t(b[cv - 1]); }

}  // namespace

class DecoderPages : public DecoderWindow {
 protected:
  void SetUp() override {
    DecoderWindow::SetUp();
    writeFile("Default.dec", kDescription);
  }
  void TearDown() override {
    frmDecoder::setSpdFileDialog({});
    velkor::setActiveFilter({});
    DecoderWindow::TearDown();
  }
  // The window for vehicle 3 with the working set `values` (states all 0x31: transferred).
  frmDecoder& openWith(const QByteArray& values, const QList<QVariantMap>& more = {}) {
    QList<QVariantMap> v{{{"DC_ADR", 3}, {"ST_SNAME", "Lok"}, {"DC_MANUF", 145}, {"DC_COLL", "A"}}};
    v << more;
    main_win& w = startWith(v);
    state().cvval = values;
    state().cvstat = QByteArray(velkor::kCvSetSize, 0x31);
    frmDecoder& f = open(w);
    QApplication::setActiveWindow(&f);
    return f;
  }
  static QLineEdit* rowOf(frmDecoder& f, frmDecoder::Kind kind, int cv) {
    for (QLineEdit* t : f.rows[kind].txt)
      if (t && frmDecoder::cvOfBox(t) == cv) return t;
    ADD_FAILURE() << "no row for CV" << cv;
    return nullptr;
  }
  static QPushButton* bitOf(frmDecoder& f, frmDecoder::Kind kind, int cv) {
    auto& a = f.rows[kind];
    for (size_t r = 1; r < a.txt.size(); ++r)
      if (frmDecoder::cvOfBox(a.txt[r]) == cv) return a.bit[r];
    return nullptr;
  }
  // The drive page shown with its curve painted.
  static SpeedCurveBox* curveOf(frmDecoder& f) {
    f.ssDecoder->setCurrentWidget(f.picSpeedTable->parentWidget());
    f.picSpeedTable->repaint();
    QCoreApplication::processEvents();
    return static_cast<SpeedCurveBox*>(f.picSpeedTable);
  }
  // A point of the drawing area (2580 x 2580) in the picture's pixels.
  static QPoint pixel(const SpeedCurveBox* box, double x, double y) {
    const QRect r = box->contentsRect();
    return QPoint(r.x() + int(std::lround(x * r.width() / 2580)), r.y() + int(std::lround(y * r.height() / 2580)));
  }
};

TEST_F(DecoderPages, ConverterOnTheAccelerationField) {
  frmDecoder& f = openWith(cvBytes({{3, 12}}));
  QLineEdit* cv3 = f.txtDcComAccTime;
  ASSERT_EQ(cv3->text(), "12");
  QString hex, bin;
  bool active = false;
  QPointer<QLineEdit> current;
  {
    OnModal m([&](QWidget* d) {
      auto* c = dynamic_cast<dlgCalc*>(d);
      ASSERT_NE(c, nullptr);
      hex = c->txtHex->text();
      bin = c->txtBin->text();
      active = f.dlgActive;
      current = f.curCtrl;
      typeInto(c->txtBin, "101");
      EXPECT_EQ(c->txtDec->text(), "5");
      EXPECT_EQ(c->txtHex->text(), "05");
      EXPECT_EQ(c->txtBin->text(), "101");
      typeInto(c->txtHex, "ag");  // g refused; a becomes A
      EXPECT_EQ(c->txtHex->text(), "A");
      EXPECT_EQ(c->txtDec->text(), "10");
      typeInto(c->txtDec, "x1");
      EXPECT_EQ(c->txtDec->text(), "1");
      typeInto(c->txtDec, "300");
      EXPECT_EQ(answers.texts().value(0), "Nur Eingaben von 0 bis 255 sind zulässig!");
      // No other number beside the refused one.
      EXPECT_EQ(c->txtHex->text(), "");
      EXPECT_EQ(c->txtBin->text(), "");
      EXPECT_EQ(c->txtDec->selectedText(), "300");
      typeInto(c->txtDec, "77");
      keyinput::press(Qt::Key_Return);
    });
    cv3->setFocus();
    QTest::keyClick(cv3, Qt::Key_F2);
    EXPECT_EQ(m.seen, 1);
  }
  EXPECT_EQ(hex, "0C");
  EXPECT_EQ(bin, "00001100");
  EXPECT_TRUE(active);
  EXPECT_EQ(current, cv3);
  EXPECT_FALSE(f.dlgActive);
  EXPECT_EQ(f.curCtrl, nullptr);
  EXPECT_EQ(cv3->text(), "77");
  EXPECT_EQ(f.cvstat_tmp[2], 0);  // edited, no longer the decoder's
  leave(cv3);
  EXPECT_EQ(value(f.cvval_tmp, 3), 77);

  // Escape leaves the field as it was.
  {
    OnModal m([](QWidget*) { keyinput::press(Qt::Key_Escape); });
    QTest::keyClick(cv3, Qt::Key_F2);
  }
  EXPECT_EQ(cv3->text(), "77");
  // A locked row takes neither F2 nor F3; F3 of a read-only CV (default 256) enters nothing.
  QLineEdit* row = rowOf(f, frmDecoder::Func, 50);
  row->setReadOnly(true);
  {
    OnModal m([](QWidget*) { keyinput::press(Qt::Key_Escape); });
    QTest::keyClick(row, Qt::Key_F2);
    QTest::qWait(30);
    EXPECT_EQ(m.seen, 0);
  }
  row->setReadOnly(false);
  row->setText("9");
  QTest::keyClick(row, Qt::Key_F3);
  EXPECT_EQ(row->text(), "9");
}

TEST_F(DecoderPages, BitEditorOnAnAddressPair) {
  frmDecoder& f = openWith(cvBytes({{40, 195}, {41, 16}, {60, 200}}));
  QLineEdit* high = rowOf(f, frmDecoder::Func, 40);
  QLineEdit* low = rowOf(f, frmDecoder::Func, 41);
  QPushButton* bit = bitOf(f, frmDecoder::Func, 40);
  ASSERT_TRUE(bit && !bit->isHidden());
  EXPECT_TRUE(bitOf(f, frmDecoder::Func, 41)->isHidden());
  QString start, caption;
  {
    OnModal m([&](QWidget* d) {
      caption = d->windowTitle();
      auto* box = child<QLineEdit>(d, "bitTxt(1)");
      start = box->text();
      typeInto(box, "3");
      keyinput::press(Qt::Key_Return);  // refused: below 128, the dialog stays
      EXPECT_EQ(QApplication::activeModalWidget(), d);
      EXPECT_EQ(box->selectedText(), "3");
      typeInto(box, "1000");
      keyinput::press(Qt::Key_Return);
    });
    click(bit);
  }
  EXPECT_EQ(caption, "Detaileingabe CV 40");
  EXPECT_EQ(start, "784");
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(high->text(), "195");
  EXPECT_EQ(low->text(), "232");
  // Both halves stored at once.
  EXPECT_EQ(value(f.cvval_tmp, 40), 195);
  EXPECT_EQ(value(f.cvval_tmp, 41), 232);
  EXPECT_EQ(f.cvstat_tmp[39], 0x31);  // the high byte did not change
  EXPECT_EQ(f.cvstat_tmp[40], 0);
  EXPECT_EQ(f.focusWidget(), high);

  // On the last row of its kind the button edits that row alone.
  QLineEdit* single = rowOf(f, frmDecoder::Manuf, 60);
  ASSERT_EQ(f.pageRows[4], 1);
  {
    OnModal m([&](QWidget* d) {
      auto* box = child<QLineEdit>(d, "bitTxt(1)");
      start = box->text();
      typeInto(box, "150");
      keyinput::press(Qt::Key_Return);
    });
    click(bitOf(f, frmDecoder::Manuf, 60));
  }
  EXPECT_EQ(start, "200");
  EXPECT_EQ(single->text(), "150");
}

TEST_F(DecoderPages, BitEditorChangesOneBitAndKeepsTheOthers) {
  frmDecoder& f = openWith(cvBytes({{13, 0xF1}}));
  QLineEdit* row = rowOf(f, frmDecoder::Func, 13);
  int options = 0;
  {
    OnModal m([&](QWidget* d) {
      auto* frame = child<QGroupBox>(d, "bitFrm(2)");
      EXPECT_EQ(frame->title(), "F2 analog:");
      options = int(d->findChildren<QRadioButton*>().size());
      EXPECT_TRUE(child<QRadioButton>(d, "bitOpt(2)")->isChecked());  // F1 "ein"
      click(child<QRadioButton>(d, "bitOpt(4)"));                      // F2 "ein"
      click(child<QPushButton>(d, "butOK"));
    });
    click(bitOf(f, frmDecoder::Func, 13));
  }
  EXPECT_EQ(options, 4);
  EXPECT_EQ(row->text(), "243");
  EXPECT_EQ(f.cvstat_tmp[12], 0);
  // Escape returns -1: nothing changes.
  {
    OnModal m([](QWidget*) { keyinput::press(Qt::Key_Escape); });
    click(bitOf(f, frmDecoder::Func, 13));
  }
  EXPECT_EQ(row->text(), "243");
  // OK without edits returns the value.
  {
    OnModal m([](QWidget* d) { click(child<QPushButton>(d, "butOK")); });
    click(bitOf(f, frmDecoder::Func, 13));
  }
  EXPECT_EQ(row->text(), "243");
}

TEST_F(DecoderPages, BitEditorFitsTheScreenAndShowsLongCaptionsWhole) {
  const QString longCaption = QStringLiteral("Gleichspannung gegen Fahrtrichtung umgeschaltet:");
  // Bit 0 with a long caption, then 59 groups of no width (one setting each).
  QStringList groups{"1," + longCaption + ",aus,ein"};
  for (int g = 2; g <= 60; ++g) groups << QStringLiteral("0,Gruppe %1:,aus,ein").arg(g);
  writeFile("Default.dec", kDescription + "CV_14=Viele,0-255,0,3,,\"" + groups.join('|').toLatin1() + "\"\r\n");
  frmDecoder& f = openWith(cvBytes({{14, 0}}));
  bool checked = false;
  {
    OnModal m([&](QWidget* d) {
      checked = true;
      const QRect screen = d->screen()->availableGeometry();
      EXPECT_LE(d->height(), screen.height());
      auto* ok = child<QPushButton>(d, "butOK");
      auto* cancel = child<QPushButton>(d, "butCancel");
      auto* scroll = child<QScrollArea>(d, "bitScroll");
      for (QWidget* b : {static_cast<QWidget*>(ok), static_cast<QWidget*>(cancel)}) {
        EXPECT_TRUE(d->rect().contains(b->geometry())) << b->objectName().toStdString();
        EXPECT_FALSE(scroll->geometry().intersects(b->geometry())) << b->objectName().toStdString();
      }
      // The groups scroll; the last one is reached.
      EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
      auto* last = child<QRadioButton>(d, "bitOpt(61)");
      scroll->ensureWidgetVisible(last);
      QCoreApplication::processEvents();
      EXPECT_FALSE(last->visibleRegion().isEmpty());
      // A caption too long for its frame shows whole as its tool tip; a short one as it is.
      auto* first = child<QGroupBox>(d, "bitFrm(1)");
      EXPECT_EQ(first->toolTip(), longCaption);
      EXPECT_EQ(first->accessibleName(), longCaption);
      EXPECT_LE(first->fontMetrics().horizontalAdvance(first->title()), first->width());
      auto* second = child<QGroupBox>(d, "bitFrm(2)");
      EXPECT_EQ(second->title(), "Gruppe 2:");
      EXPECT_TRUE(second->toolTip().isEmpty());
      click(child<QRadioButton>(d, "bitOpt(2)"));  // the first group "ein"
      click(ok);
    });
    click(bitOf(f, frmDecoder::Func, 14));
  }
  EXPECT_TRUE(checked);
  EXPECT_EQ(rowOf(f, frmDecoder::Func, 14)->text(), "1");
}

TEST_F(DecoderPages, FunctionMappingStoresByCv) {
  QByteArray v = cvBytes({{34, 2}, {35, 0}});
  frmDecoder& f = openWith(v);
  QLineEdit* row33 = rowOf(f, frmDecoder::Func, 33);
  ASSERT_EQ(row33->text(), "0");
  int rowsShown = 0;
  {
    OnModal m([&](QWidget* d) {
      EXPECT_EQ(d->windowTitle(), "Funktionszuordnung");
      for (int i = 0; i < 14; ++i) rowsShown += child<QLabel>(d, QString("Label_func(%1)").arg(i))->isVisible();
      EXPECT_TRUE(child<QCheckBox>(d, "chkMap(0)")->isChecked());
      EXPECT_TRUE(child<QCheckBox>(d, "chkMap(9)")->isChecked());  // CV34 = 2
      click(child<QCheckBox>(d, "chkMap(2)"));                      // "Licht vorw." also on F1
      click(child<QCheckBox>(d, "chkMap(9)"));                      // CV34: bit 1 off, bit 0 on
      click(child<QCheckBox>(d, "chkMap(8)"));
      click(child<QPushButton>(d, "cmdOK"));
    });
    showPageOf(f.cmdFuncMap[0]);
    ASSERT_TRUE(f.cmdFuncMap[0]->isVisible());
    click(f.cmdFuncMap[0]);
  }
  EXPECT_EQ(rowsShown, 10);
  EXPECT_EQ(value(f.cvval_tmp, 33), 5);
  EXPECT_EQ(row33->text(), "5");
  EXPECT_EQ(f.cvstat_tmp[32], 0);
  // CV34 has no row on the pages: stored by its number, no longer the decoder's.
  EXPECT_EQ(value(f.cvval_tmp, 34), 1);
  EXPECT_EQ(f.cvstat_tmp[33], 0);
  // CV35 left at its default: stays 0 and keeps its state.
  EXPECT_EQ(value(f.cvval_tmp, 35), 0);
  EXPECT_EQ(f.cvstat_tmp[34], 0x31);
  // Cancel stores nothing.
  {
    OnModal m([](QWidget* d) {
      click(child<QCheckBox>(d, "chkMap(0)"));
      click(child<QPushButton>(d, "cmdCancel"));
    });
    click(f.cmdFuncMap[0]);
  }
  EXPECT_EQ(value(f.cvval_tmp, 33), 5);
}

TEST_F(DecoderPages, DraggingTheTableCurve) {
  QByteArray v = cvBytes({{29, 0x12}});
  for (int k = 1; k <= 28; ++k) v[65 + k] = char(7 * k);
  frmDecoder& f = openWith(v);
  ASSERT_TRUE(f.optDcDrvSpdTblYes->isChecked());
  SpeedCurveBox* box = curveOf(f);
  ASSERT_EQ(f.curvePointCount, 28);
  // Point 10 up past the top: the top value, then the curve is made non-decreasing.
  const QPoint p10 = pixel(box, f.curvePointX[10], f.curvePointY[10]);
  QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, p10);
  EXPECT_EQ(f.dragPoint, 10);
  QTest::mouseMove(box, QPoint(p10.x(), -5));
  QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, QPoint(p10.x(), -5));
  EXPECT_EQ(f.dragPoint, 0);
  EXPECT_EQ(value(f.cvval_tmp, 76), 200);
  for (int k = 11; k <= 28; ++k) EXPECT_EQ(value(f.cvval_tmp, 66 + k), 200) << k;
  EXPECT_EQ(f.cvstat_tmp[75], 0);
  EXPECT_EQ(f.cvstat_tmp[93], 0);
  EXPECT_EQ(value(f.cvval_tmp, 75), 63);  // point 9 untouched, still transferred
  EXPECT_EQ(f.cvstat_tmp[74], 0x31);
  // A click beside every point changes nothing on a table that rises already.
  const QByteArray before = f.cvval_tmp;
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, pixel(box, 20, 20));
  EXPECT_EQ(f.cvval_tmp, before);
  // A click without a drag makes a table that falls somewhere non-decreasing.
  f.cvval_tmp[72] = 3;  // entry 7 below entry 6
  f.cvstat_tmp[72] = 0x31;
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, pixel(box, 20, 20));
  EXPECT_EQ(value(f.cvval_tmp, 73), value(f.cvval_tmp, 72));
  EXPECT_EQ(f.cvstat_tmp[72], 0);
  f.cvval_tmp = before;
  // Smoothing: the last point stays.
  click(f.cmdSmooth);
  EXPECT_EQ(value(f.cvval_tmp, 75), 128);  // (56 + 200) / 2
  EXPECT_EQ(f.cvstat_tmp[74], 0);
  EXPECT_EQ(value(f.cvval_tmp, 67), 7);  // (0 + 14) / 2: unchanged, still transferred
  EXPECT_EQ(f.cvstat_tmp[66], 0x31);
  EXPECT_EQ(value(f.cvval_tmp, 94), 200);

  // Three-point mode: a drag edits CV5 through its field, and its release, as every click on the
  // picture in this mode too, makes the table non-decreasing.
  click(f.optDcDrvSpdTblNo);
  ASSERT_FALSE(f.cmdTblList->isEnabled());
  f.cvval_tmp[67] = 1;  // entry 2 below entry 1
  f.cvstat_tmp[67] = 0x31;
  type(f.txtDcDrvMaxSpeed, "100");
  box->repaint();
  QCoreApplication::processEvents();
  const QPoint p3 = pixel(box, f.curvePointX[3], f.curvePointY[3]);
  QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, p3 - QPoint(1, 0));
  EXPECT_EQ(f.dragPoint, 3);
  QTest::mouseMove(box, QPoint(p3.x() - 1, box->height() + 20));
  QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, QPoint(p3.x() - 1, box->height() + 20));
  EXPECT_EQ(f.txtDcDrvMaxSpeed->text(), "2");  // the bottom gives the smallest allowed value
  EXPECT_EQ(value(f.cvval_tmp, 5), 2);
  EXPECT_EQ(value(f.cvval_tmp, 68), value(f.cvval_tmp, 67));
  EXPECT_EQ(f.cvstat_tmp[67], 0);
  f.cvval_tmp[69] = 0;  // entry 4 below entry 3
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, pixel(box, 20, 20));
  EXPECT_EQ(value(f.cvval_tmp, 70), value(f.cvval_tmp, 69));
}

TEST_F(DecoderPages, TableCurveSurvivesAPictureWithoutHeight) {
  QByteArray v = cvBytes({{29, 0x12}});
  frmDecoder& f = openWith(v);
  SpeedCurveBox* box = curveOf(f);
  box->setFixedSize(40, 0);
  QTest::mouseClick(box, Qt::LeftButton);
  box->repaint();
  EXPECT_FALSE(box->toArea(QPointF(1, 1)));
}

TEST_F(DecoderPages, SpeedTableFiles) {
  QByteArray v = cvBytes({{29, 0x12}});
  for (int k = 1; k <= 28; ++k) v[65 + k] = char(10 + 5 * k);
  frmDecoder& f = openWith(v);
  QString proposed, folderSeen, chosen;
  frmDecoder::setSpdFileDialog([&](QWidget*, bool, const QString& folder, const QString& name) {
    proposed = name;
    folderSeen = folder;
    return chosen;
  });
  const QString dir = folder.path + "/SpeedTab";
  QDir().mkpath(dir);
  chosen = dir + "/Tab3";
  click(f.cmdSaveTable);
  EXPECT_EQ(proposed, "Tab3.spd");
  EXPECT_EQ(folderSeen, dir);
  QFile saved(dir + "/Tab3.spd");
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QByteArray text = saved.readAll();
  EXPECT_TRUE(text.startsWith("15,20,25,"));
  EXPECT_TRUE(text.endsWith(",150"));
  EXPECT_EQ(text.count(','), 27);

  // Change a point, load the file back: the point returns and is no longer the decoder's.
  f.setTableEntry(4, 99);
  chosen = dir + "/Tab3.spd";
  click(f.cmdLoadTable);
  EXPECT_EQ(proposed, "*.spd");
  EXPECT_EQ(value(f.cvval_tmp, 70), 30);
  EXPECT_EQ(f.cvstat_tmp[69], 0);
  EXPECT_EQ(f.cvstat_tmp[70], 0x31);  // unchanged entries keep their state
  EXPECT_TRUE(answers.texts().isEmpty());

  // A file that fails changes no entry; an empty file says so; an empty first line does nothing.
  // A first line longer than any table's is not read on: a device that never ends a line (a link
  // to /dev/zero) and a file of 70 000 bytes without a break, whose numbers would load, alike.
  const QByteArray table = f.cvval_tmp;
  ProgramFolder::write(dir + "/bad.spd", "1,2,40000");
  ProgramFolder::write(dir + "/empty.spd", "");
  ProgramFolder::write(dir + "/blank.spd", "\r\n1,2");
  ASSERT_TRUE(QFile::link("/dev/zero", dir + "/zero.spd"));
  QByteArray ones;
  for (int i = 0; i < 35000; ++i) ones += "1,";
  ProgramFolder::write(dir + "/long.spd", ones);
  QStringList refused;
  for (const char* name : {"bad.spd", "empty.spd", "blank.spd", "zero.spd", "long.spd"}) {
    chosen = dir + "/" + name;
    click(f.cmdLoadTable);
    if (QByteArray(name) != "blank.spd") refused << "Datei " + QDir::toNativeSeparators(chosen) + " nicht ladbar!";
  }
  EXPECT_EQ(f.cvval_tmp, table);
  EXPECT_EQ(answers.texts(), refused);
  answers.clear();
  // A cancelled dialog does nothing; a folder that cannot take the file gives the message.
  chosen.clear();
  click(f.cmdSaveTable);
  chosen = dir + "/gibt/es/nicht";
  click(f.cmdSaveTable);
  EXPECT_EQ(answers.texts(), QStringList({"Fehler beim Schreiben von " +
                                          QDir::toNativeSeparators(dir + "/gibt/es/nicht.spd") + "!"}));
}

TEST_F(DecoderPages, SpeedTableListCancelAndOk) {
  QByteArray v = cvBytes({{29, 0x12}});
  for (int k = 1; k <= 28; ++k) v[65 + k] = char(k);
  frmDecoder& f = openWith(v);
  // Step 5 changed and left: in the working set at once; Cancel puts it back.
  int shown = 0;
  {
    OnModal m([&](QWidget* d) {
      for (int i = 0; i < 28; ++i) shown += child<QLineEdit>(d, QString("txtSpdVl(%1)").arg(i))->isVisibleTo(d);
      typeInto(child<QLineEdit>(d, "txtSpdVl(4)"), "99");
      keyinput::press(Qt::Key_Tab);
      EXPECT_EQ(value(f.cvval_tmp, 71), 99);
      EXPECT_EQ(f.cvstat_tmp[70], 0);
      keyinput::press(Qt::Key_Escape);
    });
    click(f.cmdTblList);
  }
  EXPECT_EQ(shown, 28);
  EXPECT_EQ(value(f.cvval_tmp, 71), 5);
  EXPECT_EQ(f.cvstat_tmp[70], 0x31);

  // OK checks every field again, also the one not yet left; decimals as the window reads them.
  {
    OnModal m([&](QWidget* d) {
      typeInto(child<QLineEdit>(d, "txtSpdVl(0)"), "12.5");
      keyinput::press(Qt::Key_Tab);
      typeInto(child<QLineEdit>(d, "txtSpdVl(1)"), "13,5");
      keyinput::press(Qt::Key_Tab);
      typeInto(child<QLineEdit>(d, "txtSpdVl(2)"), "300");
      keyinput::press(Qt::Key_Return);
      EXPECT_EQ(answers.texts().value(0), "Eingabe außerhalb des Wertebereichs!");
      EXPECT_EQ(QApplication::activeModalWidget(), d);
      EXPECT_EQ(value(f.cvval_tmp, 69), 3);
      typeInto(child<QLineEdit>(d, "txtSpdVl(2)"), "200");
      keyinput::press(Qt::Key_Return);
    });
    click(f.cmdTblList);
  }
  EXPECT_EQ(value(f.cvval_tmp, 67), 12);
  EXPECT_EQ(value(f.cvval_tmp, 68), 14);
  EXPECT_EQ(value(f.cvval_tmp, 69), 200);

  // 14 steps: field 1 edits CV68; 201 is above the top of 200.
  click(f.optDcDrvSteps14);
  {
    OnModal m([&](QWidget* d) {
      shown = 0;
      for (int i = 0; i < 28; ++i) shown += child<QLineEdit>(d, QString("txtSpdVl(%1)").arg(i))->isVisibleTo(d);
      auto* first = child<QLineEdit>(d, "txtSpdVl(0)");
      EXPECT_EQ(first->text(), "14");
      typeInto(first, "201");
      keyinput::press(Qt::Key_Tab);
      QCoreApplication::processEvents();
      EXPECT_EQ(answers.texts().value(1), "Eingabe außerhalb des Wertebereichs!");
      typeInto(first, "20");
      keyinput::press(Qt::Key_Return);
    });
    click(f.cmdTblList);
  }
  EXPECT_EQ(shown, 14);
  EXPECT_EQ(value(f.cvval_tmp, 68), 20);
  EXPECT_EQ(value(f.cvval_tmp, 67), 12);
}

TEST_F(DecoderPages, TickButtons) {
  frmDecoder& f = openWith(cvBytes({}));
  f.chkRd_19->setEnabled(false);
  click(f.cmdReadAll);
  EXPECT_FALSE(f.chkRd_19->isChecked());
  EXPECT_TRUE(f.chkRd_29->isChecked());
  EXPECT_TRUE(f.chkDrvRd_29->isChecked());
  EXPECT_TRUE(f.chkDcAdrRead->isChecked());
  EXPECT_TRUE(f.chkRd_3->isChecked());
  // "Keine schreiben" clears also a disabled row box.
  QCheckBox* readOnlyWrite = f.funcRows().chkWrt[1];
  for (size_t r = 1; r < f.funcRows().txt.size(); ++r)
    if (frmDecoder::cvOfBox(f.funcRows().txt[r]) == 50) readOnlyWrite = f.funcRows().chkWrt[r];
  ASSERT_FALSE(readOnlyWrite->isEnabled());
  readOnlyWrite->setChecked(true);
  click(f.cmdWriteNone);
  EXPECT_FALSE(readOnlyWrite->isChecked());
  // "Lesen" on a function page ticks only the enabled read boxes, those of every tab.
  click(f.cmdReadNone);
  QCheckBox* disabledRead = f.funcRows().chkRd[1];
  disabledRead->setEnabled(false);
  click(f.funcRows().cmdRead[1]);
  EXPECT_FALSE(disabledRead->isChecked());
  EXPECT_TRUE(f.funcRows().chkRd[2]->isChecked());
  click(f.funcRows().cmdWrite[0]);
  EXPECT_FALSE(readOnlyWrite->isChecked());
  EXPECT_TRUE(f.funcRows().chkWrt[1]->isChecked());
}

TEST_F(DecoderPages, CopyIntoTheFilteredVehicles) {
  const QVariant null;
  QByteArray shortSet(10, 1);
  const QByteArray states(1025, 0x31);  // each CV known to be in the decoder
  frmDecoder& f = openWith(cvBytes({{3, 4}, {47, 40}}),
                           {{{"DC_ADR", 4}, {"ST_SNAME", "Zwei"}, {"DC_TYPE", 2}, {"DC_COLL", "A"}, {"DC_CV_ST", states},
                             {"DC_CV_1_ST", states}},
                            {{"DC_ADR", 5}, {"ST_SNAME", "Wagen"}, {"DC_TYPE", 3}, {"DC_COLL", "A"}},
                            {{"DC_ADR", 6}, {"ST_SNAME", "Ohne"}, {"DC_TYPE", null}, {"DC_COLL", "A"}},
                            {{"DC_ADR", 7}, {"ST_SNAME", "Kurz"}, {"DC_CV", shortSet}, {"DC_COLL", "A"}},
                            {{"DC_ADR", 8}, {"ST_SNAME", "Fremd"}, {"DC_COLL", "B"}}});
  velkor::QueryFilter filter;
  filter.addTyped("DC_COLL", "A", true);
  velkor::setActiveFilter(filter);
  // Set 2 being edited holds CV3 = 9; the other sets hold what was stored (0).
  f.cbDcVer->setCurrentIndex(1);
  f.cbDcVer_Click(1);
  type(f.txtDcComAccTime, "9");
  click(f.chkWrt_3);
  answers.queue(msgbox::Answer::Cancel);
  click(f.cmdCopyGen);
  EXPECT_EQ(answers.messages().value(0).text, "1 CV-Wert(e) auf andere Fahrzeuge kopieren?");
  EXPECT_EQ(answers.messages().value(0).title, "CVs kopieren");
  EXPECT_TRUE(stored("ST_SNAME = 'Zwei'")["DC_CV_1"].isNull());
  auto set = [&](const QString& name, const char* field) { return stored("ST_SNAME = '" + name + "'")[field].toByteArray(); };
  const QByteArray ownStates = state().cvStates(1), ownStored = set("Lok", "DC_CV_1_ST");
  click(f.cmdCopyGen);
  for (const char* name : {"Zwei", "Kurz", "Lok"}) {
    const QByteArray s2 = set(name, "DC_CV_1");
    ASSERT_EQ(s2.size(), 1025) << name;
    EXPECT_EQ(value(s2, 3), 9);
    EXPECT_EQ(value(set(name, "DC_CV_2"), 3), 0);
    EXPECT_EQ(set(name, "DC_CV_2").size(), 1025);
  }
  const QByteArray extended = set("Kurz", "DC_CV");
  EXPECT_EQ(extended.size(), 1025);
  EXPECT_EQ(extended.left(2) + extended.mid(3, 7), QByteArray(9, 1));  // the short array kept, zeros after it
  EXPECT_EQ(extended.mid(10), QByteArray(1015, 0));
  EXPECT_EQ(value(extended, 3), 4);  // set 1's value replaces the short array's byte
  for (const char* name : {"Wagen", "Ohne", "Fremd"}) EXPECT_TRUE(set(name, "DC_CV_1").isNull()) << name;
  // The states are not touched: those there stay as they were, none are made.
  EXPECT_EQ(set("Zwei", "DC_CV_ST"), states);
  EXPECT_EQ(set("Zwei", "DC_CV_1_ST"), states);
  for (const char* name : {"Zwei", "Kurz"})
    for (const char* field : {"DC_CV_2_ST", "DC_CV_3_ST", "DC_CV_4_ST"}) EXPECT_TRUE(set(name, field).isNull()) << name << field;
  EXPECT_EQ(set("Lok", "DC_CV_1_ST"), ownStored);
  // The main window takes what was stored for its own vehicle, its states as well.
  EXPECT_EQ(value(state().cvValues(1), 3), 9);
  EXPECT_EQ(state().cvStates(1), ownStates);

  // The drive page's own row lists its own CV; a database error rolls everything back.
  f.cbDcVer->setCurrentIndex(0);
  f.cbDcVer_Click(0);
  ASSERT_EQ(frmDecoder::cvOfBox(f.txtDcDrvUser), 47);
  f.chkWrt_9->setEnabled(true);
  f.chkWrt_9->setChecked(true);
  {
    auto db = dao::Database::open(folder.dbFile());
    db->Execute("CREATE TRIGGER stop_kurz BEFORE UPDATE ON LOCO_DAT WHEN NEW.DC_ADR = 7 "
                "BEGIN SELECT RAISE(ABORT, 'Datensatz gesperrt'); END");
    db->Close();
  }
  // Records that already hold the values are not written again: the lock does not bite.
  answers.clear();
  click(f.cmdCopyGen);
  EXPECT_EQ(answers.texts().size(), 1);
  answers.clear();
  click(f.cmdCopyDrv);
  ASSERT_EQ(answers.texts().size(), 2);
  EXPECT_TRUE(answers.texts()[1].contains("Datensatz gesperrt"));
  EXPECT_EQ(value(set("Zwei", "DC_CV"), 47), 0);
}
