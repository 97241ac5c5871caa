// Copy and insert of a vehicle's data, and the vehicle picture: link, delete, fit.
#include "test_recordform_fixture.h"

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMessageBox>
#include <QTimer>

#include "records/RecordRules.h"
#include "platform/ini.h"
#include "platform/vb.h"

using velkor::mainData;
using velkor::state;
using Mode = main_win::RecordFormMode;

namespace {

QByteArray png(int w, int h, QColor colour) { return pictureFile(w, h, colour); }

QByteArray cvSet(char first) {
  QByteArray a(1025, 0);
  a[0] = first;
  a[28] = 6;
  return a;
}

class Copy : public RecordForm {
 protected:
  main_win& startSource() {
    return startWith({{{"DC_ADR", 5},
                       {"ST_SNAME", "QUELLE"},
                       {"DC_COLL", "Bahn A"},
                       {"ST_GROUP", 4},
                       {"DC_TYPE", 2},
                       {"FZ_LNAME", "Quelllok"},
                       {"FZ_FTYPE", "Ellok"},
                       {"MD_INFO", "Bemerkung"},
                       {"FZ_CODE", "E94"},
                       {"FZ_OPCODE", "194 158"},
                       {"FZ_MAXSPEED", 90},
                       {"FZ_LINE", "DB"},
                       {"FZ_ERA", "III"},
                       {"MD_MANUF", "Märklin"},
                       {"MD_CATNO", "3022"},
                       {"MD_SCALE", "1:87"},
                       {"MD_PRICE", 149.5},
                       {"MD_MOTOR", "Glocke"},
                       {"MD_USER_1", "u1"},
                       {"MD_USER_2", "u2"},
                       {"MD_USER_3", "u3"},
                       {"MD_PIC", png(40, 20, Qt::red)},
                       {"DC_MANUF", 145},
                       {"DC_DECODER", "MX64"},
                       {"DC_DEC_VER", "Set B"},
                       {"DC_CV", cvSet(3)},
                       {"DC_CV_ST", QByteArray(1025, 0x31)},
                       {"DC_CV_NAME", "Set A"},
                       {"DC_CV_4", cvSet(9)},
                       {"DC_CV_4_ST", QByteArray(1025, 0x32)},
                       {"DC_CV_NAME_4", "Set E"}},
                      {{"DC_ADR", 6}, {"ST_SNAME", "ZIEL"}, {"DC_COLL", "Bahn Z"}, {"DC_CV_ST", QByteArray(1025, 0x31)}}});
  }
  // Every carried field of the stored row with this address equals the source's.
  void expectCopyOfSource(int adr) {
    const QVariantMap src = stored("DC_ADR = 5"), dst = stored("DC_ADR = ?", {adr});
    ASSERT_FALSE(dst.isEmpty());
    for (const char* f : {"ST_SNAME", "DC_COLL", "ST_GROUP", "DC_TYPE", "FZ_LNAME", "FZ_FTYPE", "MD_INFO", "FZ_CODE",
                          "FZ_OPCODE", "FZ_MAXSPEED", "FZ_LINE", "FZ_ERA", "MD_MANUF", "MD_CATNO", "MD_SCALE",
                          "MD_PRICE", "MD_MOTOR", "MD_USER_1", "MD_USER_2", "MD_USER_3", "DC_MANUF", "DC_DECODER",
                          "DC_DEC_VER", "DC_CV", "DC_CV_4", "DC_CV_NAME", "DC_CV_NAME_4"})
      EXPECT_EQ(dst[f], src[f]) << f;
    // States are not carried: nothing has been transferred to the target's decoder.
    for (const char* f : {"DC_CV_ST", "DC_CV_1_ST", "DC_CV_4_ST"}) EXPECT_EQ(dst[f].toByteArray(), QByteArray(1025, 0)) << f;
    QImage pic;
    ASSERT_TRUE(pic.loadFromData(dst["MD_PIC"].toByteArray()));
    EXPECT_EQ(pic.size(), QSize(40, 20));
    EXPECT_EQ(QColor(pic.pixel(0, 0)), QColor(Qt::red));
  }
};

TEST_F(Copy, CopyNewInsertOkGivesASecondVehicleWithItsOwnAddress) {
  main_win& w = startSource();
  EXPECT_FALSE(w.mnuEditInsert->isEnabled());
  w.mnuEditCopy_Click();
  EXPECT_TRUE(w.mnuEditInsert->isEnabled());
  EXPECT_FALSE(QApplication::clipboard()->image().isNull());
  w.butNew_Click();
  w.mnuEditInsert_Click();
  EXPECT_EQ(w.dc_adr->text(), "");  // the address is not carried
  EXPECT_EQ(w.st_sname->text(), "QUELLE");
  EXPECT_TRUE(w.dc_type_2->isChecked());
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditAdd);
  w.dc_adr->setText("77");
  w.butOK_Click();
  ASSERT_TRUE(answers.texts().isEmpty()) << answers.texts().join('|').toStdString();
  EXPECT_EQ(w.dc_adr->text(), "77");
  expectCopyOfSource(77);
  // Insert may be used again from the same Copy.
  w.butNew_Click();
  w.mnuEditInsert_Click();
  w.dc_adr->setText("78");
  w.butOK_Click();
  expectCopyOfSource(78);
}

// The Edit menu's keys with the cursor in a field, where a user almost always has it: they are
// the menu's commands, and a disabled command's key does nothing (it takes no text either).
TEST_F(Copy, EditKeysInAFieldAreTheMenusCommands) {
  main_win& w = startSource();
  focusOn(w.fz_lname);
  press(Qt::Key_V, Qt::ControlModifier);  // Insert is off until the first Copy
  EXPECT_EQ(w.fz_lname->text(), "Quelllok");
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditNone);
  press(Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(w.mnuEditInsert->isEnabled());
  EXPECT_EQ(state().cp_st_sname, "QUELLE");

  // New, type the address, Insert, OK.
  QTest::mouseClick(w.butNew, Qt::LeftButton);
  ASSERT_EQ(w.mode(), Mode::NewRecord);
  ASSERT_EQ(QApplication::focusWidget(), w.dc_adr);
  typeKeys("77");
  press(Qt::Key_C, Qt::ControlModifier);  // Copy is off in new-record mode: the buffer stays
  EXPECT_FALSE(w.mnuEditCopy->isEnabled());
  EXPECT_EQ(state().cp_st_sname, "QUELLE");
  press(Qt::Key_Delete, Qt::ShiftModifier);  // so is Delete: no question, the address stays
  EXPECT_TRUE(answers.texts().isEmpty());
  EXPECT_EQ(w.dc_adr->text(), "77");
  press(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(w.dc_adr->text(), "77");
  EXPECT_EQ(w.st_sname->text(), "QUELLE");
  QTest::mouseClick(w.butOK, Qt::LeftButton);
  ASSERT_TRUE(answers.texts().isEmpty()) << answers.texts().join('|').toStdString();
  ASSERT_EQ(w.mode(), Mode::Browse);
  expectCopyOfSource(77);

  // Delete asks its question in a real box; Escape answers No, Enter its default Yes.
  msgbox::setResponder({});
  focusOn(w.st_sname);
  QStringList asked;
  auto answerWith = [&asked](int key) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, key, &asked] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isActiveWindow()) return;
      poll->stop();
      poll->deleteLater();
      asked << box->text();
      keyinput::press(key);
    });
    poll->start(10);
  };
  answerWith(Qt::Key_Escape);
  press(Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_EQ(asked, QStringList{"Datensatz wirklich löschen?"});
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(w.st_sname->text(), "QUELLE");  // not cut
  // Back in the window (here no window manager gives it the keyboard again by itself).
  QApplication::setActiveWindow(&w);
  focusOn(w.st_sname);
  ASSERT_EQ(QApplication::focusWidget(), w.st_sname);
  answerWith(Qt::Key_Return);
  press(Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_EQ(asked.size(), 2);
  EXPECT_EQ(count(), 2);
  EXPECT_TRUE(stored("DC_ADR = 77").isEmpty());
}

TEST_F(Copy, InsertIntoAnExistingRecordKeepsItsAddressAndStaysInEdit) {
  main_win& w = startSource();
  w.mnuEditCopy_Click();
  mainData().Data1.navigate(dao::ActionMoveNext);
  ASSERT_EQ(w.st_sname->text(), "ZIEL");
  w.mnuEditInsert_Click();
  EXPECT_EQ(w.dc_adr->text(), "6");
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditInProgress);
  EXPECT_EQ(stored("DC_ADR = 6")["ST_SNAME"], "ZIEL");  // not saved yet
  EXPECT_EQ(state().cvstat, QByteArray(1025, 0));
  EXPECT_EQ(state().cvval, cvSet(3));
  EXPECT_EQ(state().cvName, "Set A");
  EXPECT_EQ(state().dcManuf, 145);
  // Saved by the record form: moving on.
  mainData().Data1.navigate(dao::ActionMovePrevious);
  ASSERT_TRUE(answers.texts().isEmpty()) << answers.texts().join('|').toStdString();
  expectCopyOfSource(6);
}

TEST_F(Copy, CopyWithoutPictureEmptiesTheClipboardAndTheTargetsPicture) {
  main_win& w = startWith({{{"DC_ADR", 1}, {"ST_SNAME", "OHNE"}},
                           {{"DC_ADR", 2}, {"ST_SNAME", "MIT"}, {"MD_PIC", png(10, 10, Qt::blue)}}});
  QApplication::clipboard()->setImage(QImage(5, 5, QImage::Format_RGB32));
  w.mnuEditCopy_Click();
  EXPECT_TRUE(QApplication::clipboard()->image().isNull());
  mainData().Data1.navigate(dao::ActionMoveNext);
  ASSERT_FALSE(w.pictureData().isEmpty());
  w.mnuEditInsert_Click();
  EXPECT_TRUE(w.pictureData().isEmpty());
  mainData().Data1.navigate(dao::ActionMovePrevious);
  EXPECT_TRUE(stored("DC_ADR = 2")["MD_PIC"].isNull());
}

TEST_F(Copy, ImageCopiedElsewhereAfterCopyIsWhatInsertTakes) {
  main_win& w = startSource();
  w.mnuEditCopy_Click();
  QImage other(8, 4, QImage::Format_RGB32);
  other.fill(Qt::green);
  QApplication::clipboard()->setImage(other);
  mainData().Data1.navigate(dao::ActionMoveNext);
  w.mnuEditInsert_Click();
  QImage pic;
  ASSERT_TRUE(pic.loadFromData(w.pictureData()));
  EXPECT_EQ(pic.size(), QSize(8, 4));
}

TEST_F(Copy, SourceWithoutTypeGivesZeroAndNoOption) {
  main_win& w = startWith({{{"DC_ADR", 1}, {"ST_SNAME", "OHNE"}, {"DC_TYPE", QVariant()}},
                           {{"DC_ADR", 2}, {"ST_SNAME", "ZIEL"}}});
  w.mnuEditCopy_Click();
  EXPECT_EQ(state().cp_dc_type, 0);
  mainData().Data1.navigate(dao::ActionMoveNext);
  w.mnuEditInsert_Click();
  EXPECT_EQ(w.dc_type->text(), "0");
  EXPECT_FALSE(w.dc_type_1->isChecked() || w.dc_type_2->isChecked() || w.dc_type_3->isChecked());
}

TEST_F(Copy, CopiedSetsAreCopiesNotShared) {
  main_win& w = startSource();
  w.mnuEditCopy_Click();
  state().cvval[0] = 99;  // a later edit of the current vehicle
  EXPECT_EQ(state().cp_cvval[0], 3);
}

// ---- picture ---------------------------------------------------------------------------------

class Picture : public RecordForm {
 protected:
  void SetUp() override {
    RecordForm::SetUp();
    main_win::setFileDialog([this](QWidget*, const main_win::FileDialogRequest& r) {
      requests << r;
      return chosen;
    });
  }
  QString writeFile(const QString& name, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(folder.path + "/" + name).path());
    ProgramFolder::write(folder.path + "/" + name, bytes);
    return folder.path + "/" + name;
  }
  QString chosen;
  QList<main_win::FileDialogRequest> requests;
};

TEST_F(Picture, LinkStoresTheFileWithTheRecordAndRemembersTheFolder) {
  main_win& w = startWith({{{"DC_ADR", 1}, {"ST_SNAME", "EINS"}}, {{"DC_ADR", 2}, {"ST_SNAME", "ZWEI"}}});
  const QByteArray bytes = png(30, 10, Qt::blue);
  chosen = writeFile("Bilder/lok.png", bytes);
  w.butPicLink_Click();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].title, "Grafik öffnen");
  EXPECT_EQ(requests[0].filter, "Bilder(*.bmp,*.jpg)|*.bmp;*.jpg|Alle Dateien (*.*)|*.*");
  EXPECT_EQ(requests[0].startDir, folder.path);  // no PicDir yet: the program folder
  EXPECT_EQ(ini::getString(folder.iniFile(), "VELKOR", "PicDir", ""), folder.path + "/Bilder");
  EXPECT_FALSE(w.md_pic->isHidden());
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditInProgress);
  mainData().Data1.navigate(dao::ActionMoveNext);
  EXPECT_EQ(stored("DC_ADR = 1")["MD_PIC"].toByteArray(), bytes);
  // The next dialog opens in that folder; a file from it (letter case aside) does not rewrite it.
  chosen = writeFile("Bilder/zwei.png", png(5, 5, Qt::red));
  ini::writeString(folder.iniFile(), "VELKOR", "PicDir", folder.path + "/BILDER");
  w.butPicLink_Click();
  EXPECT_EQ(requests[1].startDir, folder.path + "/BILDER");
  EXPECT_EQ(ini::getString(folder.iniFile(), "VELKOR", "PicDir", ""), folder.path + "/BILDER");
}

TEST_F(Picture, UnreadableFileKeepsTheOldPictureAndSaysSo) {
  const QByteArray old = png(20, 20, Qt::red);
  main_win& w = startWith({{{"DC_ADR", 1}, {"ST_SNAME", "EINS"}, {"MD_PIC", old}}, {{"DC_ADR", 2}, {"ST_SNAME", "ZWEI"}}});
  chosen = writeFile("kaputt.jpg", "kein Bild");
  w.butPicLink_Click();
  ASSERT_EQ(answers.texts().size(), 1);
  EXPECT_TRUE(answers.texts()[0].contains("kann nicht als Grafik geladen werden"));
  EXPECT_EQ(w.pictureData(), old);
  EXPECT_FALSE(w.md_pic->isHidden());
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditNone);
  mainData().Data1.navigate(dao::ActionMoveNext);
  EXPECT_EQ(stored("DC_ADR = 1")["MD_PIC"].toByteArray(), old);
}

TEST_F(Picture, CancelledDialogChangesNothing) {
  main_win& w = startWith({{{"DC_ADR", 1}, {"ST_SNAME", "EINS"}}});
  chosen.clear();
  w.butPicLink_Click();
  EXPECT_FALSE(ini::hasKey(folder.iniFile(), "VELKOR", "PicDir"));
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditNone);
  EXPECT_TRUE(answers.texts().isEmpty());
}

TEST_F(Picture, DeleteRemovesItWithTheNextSave) {
  main_win& w = startWith({{{"DC_ADR", 1}, {"ST_SNAME", "EINS"}, {"MD_PIC", png(20, 20, Qt::red)}},
                           {{"DC_ADR", 2}, {"ST_SNAME", "ZWEI"}}});
  EXPECT_FALSE(w.md_pic->isHidden());
  w.butPicDel_Click();
  EXPECT_TRUE(w.md_pic->isHidden());
  EXPECT_TRUE(answers.texts().isEmpty());
  mainData().Data1.navigate(dao::ActionMoveNext);
  EXPECT_TRUE(stored("DC_ADR = 1")["MD_PIC"].isNull());
}

TEST_F(Picture, FitsItsFrameKeepingTheRatio) {
  main_win& w = startWith({{{"DC_ADR", 1}, {"ST_SNAME", "EINS"}, {"MD_PIC", png(400, 100, Qt::red)}}});
  w.picContainer->resize(w.picContainer->width(), w.picContainer->height() + 10);  // fitted again
  QCoreApplication::processEvents();
  const QRect inner = w.picContainer->contentsRect();
  const auto place = velkor::FitPicture(QSizeF(6000, 1500), QSizeF(vb::PixelsToTwipsX(inner.width()),
                                                                   vb::PixelsToTwipsY(inner.height())));
  ASSERT_TRUE(place);
  EXPECT_EQ(w.md_pic->geometry(),
            QRect(inner.left() + vb::TwipsToPixelsX(place->x()), inner.top() + vb::TwipsToPixelsY(place->y()),
                  vb::TwipsToPixelsX(place->width()), vb::TwipsToPixelsY(place->height())));
  EXPECT_FALSE(w.md_pic->isHidden());
  // A frame without height hides the picture instead of failing.
  w.picContainer->setMinimumSize(0, 0);
  w.picContainer->setFixedHeight(0);
  QCoreApplication::processEvents();
  EXPECT_TRUE(w.md_pic->isHidden());
}

}  // namespace
