// The decoder window offscreen on a program folder with a database: sets, decoder choice,
// rebuild, field checks, colours, tool tips and the record form's Prog path.
#include "test_frmdecoder_fixture.h"

#include <QAbstractItemView>
#include <QAccessible>

TEST_F(DecoderWindow, EmptyNamesOpenAsSetOneToFiveAndOkHandsThemBack) {
  main_win& w = startWith({{{"DC_ADR", 3}, {"ST_SNAME", "Lok"}, {"DC_MANUF", 145}}});
  frmDecoder& f = open(w);
  QStringList items;
  for (int i = 0; i < f.cbDcVer->count(); ++i) items << f.cbDcVer->itemText(i);
  EXPECT_EQ(items, QStringList({"Set 1", "Set 2", "Set 3", "Set 4", "Set 5"}));
  EXPECT_EQ(f.currver, 1);
  EXPECT_FALSE(f.cmdCopy->isEnabled());
  EXPECT_EQ(f.dc_adr->text(), "3");
  // Zimo has no decoder rows: only "Default", and the program folder's Default.dec is read.
  EXPECT_EQ(f.cbDcDecoder->count(), 1);
  EXPECT_EQ(f.cbDcDecoder->currentText(), "Default");
  EXPECT_EQ(state().progOpen, 2);
  f.cmdOK_Click();
  EXPECT_EQ(state().dcOK, 1);
  EXPECT_EQ(state().progOpen, 0);
  EXPECT_EQ(state().cvName, "Set 1");
  EXPECT_EQ(state().cvname_4, "Set 5");
  EXPECT_EQ(state().dcDecVer, "");
  EXPECT_EQ(state().dcManuf, 145);
}

TEST_F(DecoderWindow, SetSwitchesKeepStatesAndEdits) {
  main_win& w = startWith({{{"DC_ADR", 3}, {"DC_MANUF", 145}, {"DC_CV_NAME_1", "Zwei"}, {"DC_DEC_VER", "nicht da"}}});
  QByteArray st2(velkor::kCvSetSize, 0);
  st2[2] = 0x31;  // CV3 transferred in set 2
  state().cvval_1 = cvBytes({{3, 5}, {50, 9}});
  state().cvstat_1 = st2;
  frmDecoder& f = open(w);
  EXPECT_EQ(f.currver, 1);  // an active name that matches no set opens set 1
  f.cbDcVer->setCurrentIndex(1);
  f.cbDcVer_Click(1);
  EXPECT_EQ(f.txtDcComAccTime->text(), "5");
  EXPECT_EQ(frmDecoder::foreColor(f.txtDcComAccTime), kBlue);
  EXPECT_EQ(f.cvstat_tmp[2], 0x31);  // viewing keeps the state
  EXPECT_EQ(f.funcRows().txt[1]->text(), "9");
  EXPECT_TRUE(f.cmdCopy->isEnabled());
  // Edit set 2, view set 4, back to set 2: the edit is there; viewing set 1 kept set 2's colours.
  type(f.funcRows().txt[1], "11");
  f.cbDcVer_Click(3);
  EXPECT_EQ(f.funcRows().txt[1]->text(), "0");
  f.cbDcVer_Click(0);
  f.cbDcVer_Click(1);
  EXPECT_EQ(f.funcRows().txt[1]->text(), "11");
  EXPECT_EQ(frmDecoder::foreColor(f.txtDcComAccTime), kBlue);
  f.cmdOK_Click();
  EXPECT_EQ(state().dcDecVer, "Zwei");
  EXPECT_EQ(state().cvval_1[49], 11);
  EXPECT_EQ(state().cvstat_1[2], 0x31);
}

TEST_F(DecoderWindow, SameNamedSetsAreChosenByPosition) {
  main_win& w = startWith({{{"DC_ADR", 3}, {"DC_CV_NAME", "A"}, {"DC_CV_NAME_1", "A"}, {"DC_DEC_VER", "A"}}});
  state().cvval_1 = cvBytes({{3, 4}});
  frmDecoder& f = open(w);
  EXPECT_EQ(f.currver, 1);
  f.cbDcVer_Click(1);
  EXPECT_EQ(f.currver, 2);
  EXPECT_EQ(f.txtDcComAccTime->text(), "4");
}

TEST_F(DecoderWindow, RenamingCopyAndCancel) {
  main_win& w = startWith({{{"DC_ADR", 3}, {"DC_MANUF", 145}, {"DC_DEC_VER", "Set 3"}}});
  state().cvval = cvBytes({{3, 7}});
  frmDecoder& f = open(w);
  EXPECT_EQ(f.currver, 3);
  // Typing: a ninth character is refused, backspace still works; a pasted name is cut to 8.
  // Keys go to the combo, which has the focus, as the keyboard sends them.
  QLineEdit* e = f.cbDcVer->lineEdit();
  f.cbDcVer->setFocus();
  e->selectAll();
  keyClicks(f.cbDcVer, "Rangierer");
  EXPECT_EQ(f.cbDcVer->currentText(), "Rangiere");
  keyClick(f.cbDcVer, Qt::Key_Backspace, "\b");
  EXPECT_EQ(f.cbDcVer->currentText(), "Rangier");
  e->selectAll();
  e->insert("Sehr langer Name");
  emit e->textEdited(e->text());
  EXPECT_EQ(f.cbDcVer->currentText().size(), 8);
  e->setText("Neu");
  leave(f.cbDcVer);
  EXPECT_EQ(f.cbDcVer->itemText(2), "Neu");
  // "Kopie": Cancel keeps the set; OK takes set 1's values and keeps the name.
  answers.queue(msgbox::Answer::Cancel);
  f.cmdCopy_Click();
  EXPECT_EQ(f.txtDcComAccTime->text(), "0");
  f.cmdCopy_Click();
  EXPECT_EQ(answers.texts().last(), "CVs von Set 1 nach Neu kopieren?");
  EXPECT_EQ(f.txtDcComAccTime->text(), "7");
  f.cmdCancel_Click();
  EXPECT_EQ(state().dcOK, 0);
  EXPECT_EQ(state().cvname_2, "");
  EXPECT_EQ(state().progOpen, 0);
}

TEST_F(DecoderWindow, DecoderChoiceAndDefaults) {
  addDecoders(145, {"MX630", "MX64"});
  writeFile("Zimo/mx64.DEC",
            "CV_40=Mapping,0-255,33,3\nCV_60=Nur lesen,0-255,256,4\nSPEEDTABVALUES=5,6\nEXTADDRESS=Nein\nRAILCOM=J\n");
  writeFile("Tams/dEFAULT.DEC", "CV_70=x\nTYPE=3\nCV_71=Tab71,0-255,3,5\n");
  main_win& w = startWith({{{"DC_ADR", 200}, {"DC_MANUF", 145}, {"DC_DECODER", "mx64"}}});
  frmDecoder& f = open(w);
  EXPECT_EQ(f.cbDcDecoder->count(), 3);
  EXPECT_EQ(f.cbDcDecoder->currentText(), "MX64");  // found without regard to case
  // Opening keeps the stored address and values although the decoder has no long addresses.
  EXPECT_EQ(f.dc_adr->text(), "200");
  EXPECT_EQ(f.funcRows().txt[1]->text(), "0");
  EXPECT_TRUE(f.optDcComRailComNo->isVisible());
  EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join("|").toStdString();
  // Leaving the address box with a long address says so.
  f.dc_adr->setFocus();
  leave(f.dc_adr);
  EXPECT_EQ(answers.texts().value(0), "Adressen über 127 sind bei diesem Decoder nicht erlaubt!");
  // Choosing the type again writes the defaults and the table, and takes the long address.
  f.cbDcDecoder_Click();
  EXPECT_EQ(answers.texts().last(), "Adresse 200 ist für diesen Decoder nicht zulässig!");
  EXPECT_EQ(f.dc_adr->text(), "0");
  EXPECT_EQ(f.cvval_tmp[39], 33);
  EXPECT_EQ(f.cvval_tmp[59], 0);  // default 256: 0
  EXPECT_EQ(f.cvval_tmp[66], 5);
  EXPECT_EQ(f.cvval_tmp[67], 6);
  EXPECT_EQ(f.funcRows().txt[1]->text(), "33");
  EXPECT_FALSE(f.rows[frmDecoder::Manuf].chkWrt[1]->isEnabled());
  // Another manufacturer: the list is refilled, the nine controls wait for a type.
  f.cbDcManuf->setCurrentText("Tams");
  f.cbDcManuf_Click();
  EXPECT_EQ(f.cbDcDecoder->count(), 1);
  EXPECT_FALSE(f.ssDecoder->isEnabled());
  EXPECT_FALSE(f.cmdOK->isEnabled());
  f.cbDcDecoder->setCurrentIndex(0);
  f.cbDcDecoder_Click();
  EXPECT_TRUE(f.ssDecoder->isEnabled());
  EXPECT_FALSE(f.ssDecoder->isTabVisible(1));  // TYPE 3: no drive page
  EXPECT_EQ(f.rows[frmDecoder::Other].lab[1]->text(), "Tab71 (0-255):");
  EXPECT_FALSE(f.funcRows().txt[1]->isVisible());  // the previous decoder's rows are gone
}

TEST_F(DecoderWindow, FaultyDescriptionLeavesTheWindowAsItWas) {
  addDecoders(145, {"Alt", "Kaputt"});
  writeFile("Zimo/Alt.dec", "CV_40=a,,,3\nCV_41=b,,,3\nCV_42=c,,,3\n");
  writeFile("Zimo/Kaputt.dec", "CV_45=Gut,,,3\nMAXADDRESS=50\nFAMILY=99999\nCV_47=Nicht gelesen,,,3\n");
  main_win& w = startWith({{{"DC_ADR", 3}, {"DC_MANUF", 145}, {"DC_DECODER", "Alt"}}});
  frmDecoder& f = open(w);
  EXPECT_EQ(f.pageRows[3], 3);
  f.cvval_tmp[39] = 9;
  f.cbDcDecoder->setCurrentIndex(1);
  f.cbDcDecoder_Click();
  EXPECT_EQ(answers.texts(), QStringList({"Decoderdatei " + QDir::toNativeSeparators(folder.path + "/Zimo/Kaputt.dec") +
                                          " fehlerhaft (Zeile 3)!"}));
  // Nothing of the lines read before the fault: not the address limit, not a row, no default.
  EXPECT_EQ(f.labAdr->text(), "Adresse (1-10239):");
  EXPECT_EQ(f.desc.caps.dMaxAddress, 10239);
  EXPECT_EQ(f.pageRows[3], 3);
  EXPECT_EQ(f.funcRows().lab[1]->text(), "a (0-255):");
  EXPECT_EQ(f.cvval_tmp[39], 9);
  EXPECT_EQ(f.cbDcDecoder->currentText(), "Alt");  // the decoder that shapes the window
}

TEST_F(DecoderWindow, AWindowOpeningOnAFaultyDescriptionTakesDefaultDec) {
  addDecoders(145, {"Kaputt"});
  writeFile("Zimo/Kaputt.dec", "CV_45=Gut,,,3\nMAXADDRESS=50\nFAMILY=99999\n");
  main_win& w = startWith({{{"DC_ADR", 4}, {"DC_MANUF", 145}, {"DC_DECODER", "Kaputt"}}});
  frmDecoder& f = open(w);
  EXPECT_EQ(answers.texts().size(), 1);
  EXPECT_EQ(f.labAdr->text(), "Adresse (1-10239):");
  EXPECT_EQ(f.funcRows().lab[1]->text(), "Fuenfzig (0-100):");
  EXPECT_EQ(f.pageRows[3], 1);
}

TEST_F(DecoderWindow, ADescriptionLargerThanAnyIsNotRead) {
  addDecoders(145, {"Riesig"});
  writeFile("Zimo/Riesig.dec", "CV_45=Gut,,,3\n");
  ASSERT_TRUE(QFile::resize(folder.path + "/Zimo/Riesig.dec", qint64(200) * 1024 * 1024));  // sparse
  main_win& w = startWith({{{"DC_ADR", 3}, {"DC_MANUF", 145}, {"DC_DECODER", "Riesig"}}});
  frmDecoder& f = open(w);
  EXPECT_EQ(answers.texts().value(0), "Decoderdatei " + QDir::toNativeSeparators(folder.path + "/Zimo/Riesig.dec") +
                                          " ist zu groß (mehr als 4 MB) und wird nicht gelesen!");
  EXPECT_FALSE(f.desc.cvDesc[45].described());
}

TEST_F(DecoderWindow, MissingDefaultDec) {
  QFile::remove(folder.path + "/Default.dec");
  main_win& w = startWith({{{"DC_ADR", 3}, {"DC_MANUF", 145}}});
  open(w);
  EXPECT_EQ(answers.texts().value(0),
            "Standard-Decoderdatei " + QDir::toNativeSeparators(folder.path + "/Default.dec") + " nicht gefunden!");
}

TEST_F(DecoderWindow, FieldChecksAndTheDefaultKey) {
  main_win& w = startWith({{{"DC_ADR", 3}, {"DC_MANUF", 145}}});
  frmDecoder& f = open(w);
  QLineEdit* row = f.funcRows().txt[1];
  type(row, "12.6");
  EXPECT_EQ(f.cvval_tmp[49], 13);
  type(row, "101");
  EXPECT_EQ(answers.texts().value(0), "Eingabe außerhalb des Wertebereichs!");
  EXPECT_EQ(f.cvval_tmp[49], 13);
  EXPECT_TRUE(row->hasFocus());
  // F3 enters the default; it is stored when the field is left.
  keyClick(row, Qt::Key_F3);
  EXPECT_EQ(row->text(), "7");
  leave(row);
  EXPECT_EQ(f.cvval_tmp[49], 7);
  type(f.txtDcComAccTime, "300");
  EXPECT_EQ(answers.texts().value(1), "Eingabe außerhalb des Wertebereichs!");
  // The consist field keeps the direction bit.
  f.optDcConsistDirReverse->click();
  type(f.txtDcComConsist, "3");
  EXPECT_EQ(uint8_t(f.cvval_tmp[18]), 131);
  type(f.txtDcComConsist, "");
  EXPECT_EQ(uint8_t(f.cvval_tmp[18]), 128);
  // Bad values from outside are refused.
  f.setCvval(1025, 1);
  f.setCvval(5, 256);
  f.setCvval(-1, 1);
  EXPECT_EQ(f.cvval_tmp[5], 0);
  f.setCvval(32, 5);
  EXPECT_EQ(f.cvval_tmp[32], 5);
}

TEST_F(DecoderWindow, OptionsFoldBitsAndColours) {
  main_win& w = startWith({{{"DC_ADR", 100}, {"DC_MANUF", 145}}});
  QByteArray st(velkor::kCvSetSize, 0);
  st[28] = 0x32;
  st[0] = 0x31;
  st[16] = 0x31;
  state().cvval = cvBytes({{29, 0xA0}});
  state().cvstat = st;
  frmDecoder& f = open(w);
  EXPECT_EQ(frmDecoder::foreColor(f.optDcComDirNormal), kRed);
  EXPECT_EQ(frmDecoder::foreColor(f.dc_adr), kBlue);  // 100: by CV1
  // The speed-step twins follow each other; bits 5 and 7 stay.
  f.optDcComSteps28->click();
  EXPECT_TRUE(f.optDcDrvSteps28->isChecked());
  EXPECT_EQ(f.lblDcDrvLeg1->text(), "28");
  f.optDcDrvSpdTblYes->click();
  EXPECT_TRUE(f.optDcComSpdTblYes->isChecked());
  f.optDcComDetectPulseYes->click();
  EXPECT_EQ(uint8_t(f.cvval_tmp[28]), 0xA0 | 0x02 | 0x10 | 0x08);
  EXPECT_EQ(f.cvstat_tmp[28], 0);
  EXPECT_EQ(frmDecoder::foreColor(f.optDcComDirNormal), QApplication::palette(f.optDcComDirNormal).color(QPalette::Text));
  // 200 is a long address: coloured by CV17 and CV18 while loading, reset by an edit.
  f.loadActive = true;
  f.setFieldText(f.dc_adr, "200");
  EXPECT_NE(frmDecoder::foreColor(f.dc_adr), kBlue);
  f.cvstat_tmp[17] = 0x31;
  f.ColorAdr();
  EXPECT_EQ(frmDecoder::foreColor(f.dc_adr), kBlue);
  f.loadActive = false;
  f.ColorAdr();
  EXPECT_EQ(f.cvstat_tmp[0] | f.cvstat_tmp[16] | f.cvstat_tmp[17], 0);
}

TEST_F(DecoderWindow, StaleTicksAreCleared) {
  addDecoders(145, {"A", "B"});
  writeFile("Zimo/A.dec", "CV_40=a,,,3\n");
  writeFile("Zimo/B.dec", "CV_40=a,,256,3\n");
  main_win& w = startWith({{{"DC_ADR", 3}, {"DC_MANUF", 145}, {"DC_DECODER", "A"}}});
  frmDecoder& f = open(w);
  f.funcRows().chkWrt[1]->setChecked(true);
  f.cbDcDecoder->setCurrentIndex(1);
  f.cbDcDecoder_Click();
  EXPECT_FALSE(f.funcRows().chkWrt[1]->isEnabled());
  EXPECT_FALSE(f.funcRows().chkWrt[1]->isChecked());
}

TEST_F(DecoderWindow, ToolTipsAtTheEdges) {
  main_win& w = startWith({{{"DC_ADR", 3}, {"DC_MANUF", 145}}});
  frmDecoder& f = open(w);
  f.resize(900, 700);
  QCoreApplication::processEvents();
  // A CV field's tip is its description's help text, under the field unless at the bottom edge.
  QLineEdit* row = f.funcRows().txt[1];
  f.ssDecoder->setCurrentIndex(2);
  QCoreApplication::processEvents();
  f.DcToolTips(&f, row, true);
  EXPECT_EQ(f.ToolTip->text(), " Hilfe fuer CV50 ");
  const QRect r(row->mapTo(&f, QPoint(0, 0)), row->size());
  const int overlap = vb::TwipsToPixelsY(55);
  EXPECT_EQ(f.ToolTip->y(), r.bottom() + 1 - overlap);
  EXPECT_EQ(f.ToolTip->x(), r.left());
  EXPECT_TRUE(f.Timer1->isActive());
  EXPECT_FALSE(f.ToolTip->isVisible());
  setToolTipText(f.cmdCancel, "Ein recht langer Hilfetext am rechten Rand");
  f.DcToolTips(&f, f.cmdCancel, true);  // bottom right: above the control, right edges aligned
  const QRect ok(f.cmdCancel->mapTo(&f, QPoint(0, 0)), f.cmdCancel->size());
  EXPECT_EQ(f.ToolTip->y(), ok.top() - f.ToolTip->height() + overlap);
  EXPECT_EQ(f.ToolTip->x() + f.ToolTip->width(), ok.right() + 1);
  f.DcToolTips(&f, f.cmdDcRead, true);
  EXPECT_EQ(f.ToolTip->text(), " Decoder auslesen ");
  // Typing hides it.
  keyClicks(row, "1");
  EXPECT_FALSE(f.Timer1->isActive());
  // A CV without help text in its description shows no box, and takes down the one shown.
  f.DcToolTips(&f, f.cmdDcRead, true);
  ToolTipTimer(&f);
  ASSERT_TRUE(f.ToolTip->isVisible());
  setToolTipText(row, "1023");
  f.DcToolTips(&f, row, true);
  EXPECT_FALSE(f.ToolTip->isVisible());
  EXPECT_FALSE(f.Timer1->isActive());
}

// ---- the record form's Prog button ------------------------------------------------------------

TEST_F(DecoderWindow, ProgOkWritesTheEighteenFieldsAndCancelNothing) {
  addDecoders(145, {"MX64"});
  main_win& w = startWith({{{"DC_ADR", 5}, {"ST_SNAME", "Lok"}, {"DC_MANUF", 145}, {"DC_DECODER", "MX64"}}});
  // Runs `f` in the modal window once it is shown.
  auto inWindow = [](std::function<void(frmDecoder&)> f) {
    auto* t = new QTimer;
    t->setInterval(10);
    QObject::connect(t, &QTimer::timeout, [t, f] {
      auto* d = qobject_cast<frmDecoder*>(QApplication::activeModalWidget());
      if (!d || !d->isVisible()) return;
      t->stop();
      t->deleteLater();
      f(*d);
    });
    t->start();
  };
  inWindow([](frmDecoder& d) {
    d.funcRows().txt[1]->setText("42");
    d.CheckDcField(d.funcRows().txt[1], 50, "0-100");
    d.cbDcVer->setEditText("Rangier");
    d.cbDcVer_LostFocus();
    d.cmdCancel->click();
  });
  w.butProg_Click();
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditNone);
  EXPECT_NE(state().cvName, "Rangier");
  EXPECT_TRUE(stored("ST_SNAME = 'Lok'")["DC_CV_NAME"].isNull());

  inWindow([](frmDecoder& d) {
    d.funcRows().txt[1]->setText("42");
    d.CheckDcField(d.funcRows().txt[1], 50, "0-100");
    d.cbDcVer->setEditText("Rangier");
    d.cbDcVer_LostFocus();
    d.cbDcVer_Click(1);
    d.cmdOK->click();
  });
  w.butProg_Click();
  EXPECT_NE(data1().EditMode(), dao::Recordset::EditNone);  // left in edit, the form saves it
  mainData().Data1.navigate(dao::ActionMoveNext);
  const QVariantMap row = stored("ST_SNAME = 'Lok'");
  EXPECT_EQ(row["DC_CV_NAME"].toString(), "Rangier");
  EXPECT_EQ(row["DC_DEC_VER"].toString(), "Set 2");
  EXPECT_EQ(row["DC_CV"].toByteArray().at(49), 42);
  EXPECT_EQ(row["DC_CV_1"].toByteArray().size(), velkor::kCvSetSize);
  EXPECT_EQ(row["DC_MANUF"].toInt(), 145);
  EXPECT_EQ(row["DC_DECODER"].toString(), "MX64");
  for (const char* f : {"DC_CV_ST", "DC_CV_1_ST", "DC_CV_2_ST", "DC_CV_3_ST", "DC_CV_4_ST", "DC_CV_2", "DC_CV_3",
                        "DC_CV_4", "DC_CV_NAME_1", "DC_CV_NAME_2", "DC_CV_NAME_3", "DC_CV_NAME_4"})
    EXPECT_FALSE(row[f].isNull()) << f;
  // Back on the vehicle, the window opens with set 2 current.
  mainData().Data1.navigate(dao::ActionMovePrevious);
  EXPECT_EQ(w.dc_manuf->text(), "Zimo");
  frmDecoder& f = open(w);
  EXPECT_EQ(f.currver, 2);
  EXPECT_EQ(f.cbDcVer->itemText(0), "Rangier");
  f.cbDcVer_Click(0);
  EXPECT_EQ(f.funcRows().txt[1]->text(), "42");
}

TEST_F(DecoderWindow, ProgRefusesUnsetTypeAndFunctionParts) {
  main_win& w = startWith({{{"DC_ADR", 5}, {"ST_SNAME", "Funktion"}, {"DC_TYPE", 2}}});
  w.butProg_Click();
  EXPECT_EQ(answers.texts(), QStringList({"Programmierfenster für Funktionsteile nicht verfügbar!"}));
  w.dc_type->setText("");
  answers.clear();
  w.butProg_Click();
  EXPECT_EQ(answers.texts(), QStringList({"Type nicht festgelegt!"}));
  EXPECT_EQ(state().progOpen, 0);
}

TEST_F(DecoderWindow, MainTrackRefusedWhileTheAddressIsToBeWritten) {
  main_win& w = startWith({{{"DC_ADR", 3}, {"DC_MANUF", 145}}});
  frmDecoder& f = open(w);
  f.chkDcAdrWrite->setChecked(true);
  f.cmdDcProgMain_Click();
  EXPECT_EQ(answers.texts(), QStringList({"Decoderadresse kann nur am Programmiergleis verändert werden!"}));
  EXPECT_EQ(state().comDo, velkor::JobWriteMain);
  EXPECT_FALSE(velkor::dlgCommExists() && velkor::dlgComm().isVisible());
  // The address and manufacturer controls change the program's setting at once.
  f.chkDcAdrChk->setChecked(false);
  f.cmdCancel_Click();
  EXPECT_FALSE(state().adrChk);
}

// ---- what is typed is what is stored -------------------------------------------------------------

TEST_F(DecoderWindow, EnterTakesTheTypedValueAndARefusedOneKeepsTheWindow) {
  main_win& w = startWith({{{"DC_ADR", 3}, {"DC_MANUF", 145}}});
  state().cvval = cvBytes({{3, 9}});
  frmDecoder& f = open(w);
  QApplication::setActiveWindow(&f);
  ASSERT_EQ(f.txtDcComAccTime->text(), "9");
  // 40 is outside 0-31: Enter gives the field's message and the window stays.
  focusOn(f.txtDcComAccTime);
  f.txtDcComAccTime->selectAll();
  typeKeys("40");
  press(Qt::Key_Return);
  EXPECT_EQ(answers.texts(), QStringList({"Eingabe außerhalb des Wertebereichs!"}));
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(state().dcOK, 0);
  EXPECT_TRUE(f.txtDcComAccTime->hasFocus());
  // 11 typed and Enter at once: OK takes it, as the value on screen.
  f.txtDcComAccTime->selectAll();
  typeKeys("11");
  press(Qt::Key_Return);
  EXPECT_EQ(state().dcOK, 1);
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(uint8_t(state().cvval[2]), 11);
  EXPECT_EQ(answers.texts().size(), 1);
}

TEST_F(DecoderWindow, AbbruchByMouseClosesAtOnceAndDiscards) {
  main_win& w = startWith({{{"DC_ADR", 3}, {"DC_MANUF", 145}}});
  state().cvval = cvBytes({{3, 9}});
  frmDecoder& f = open(w);
  QApplication::setActiveWindow(&f);
  focusOn(f.txtDcComAccTime);
  f.txtDcComAccTime->selectAll();
  typeKeys("-3");
  // Press and release as the hand does, the button held down a moment with the event loop running.
  QTest::mousePress(f.cmdCancel, Qt::LeftButton);
  ASSERT_TRUE(f.cmdCancel->isDown());
  QTest::qWait(30);
  QTest::mouseRelease(f.cmdCancel, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.isVisible(); }, 5000)) << "Abbruch did not close the window";
  EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join('|').toStdString();
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(f.result(), QDialog::Rejected);
  EXPECT_EQ(state().dcOK, 0);
  EXPECT_EQ(uint8_t(state().cvval[2]), 9);
  // From the keyboard, Tab onto "Abbruch" still leaves the field with its check.
  frmDecoder& g = open(w);
  QApplication::setActiveWindow(&g);
  focusOn(g.txtDcComAccTime);
  g.txtDcComAccTime->selectAll();
  typeKeys("-3");
  tabTo(g.cmdCancel);
  EXPECT_EQ(answers.texts(), QStringList({"Eingabe außerhalb des Wertebereichs!"}));
}

// ---- the decoder choice with an address the type cannot take -------------------------------------

namespace {
// Chooses entry `index` of a drop-down list with the mouse: a click opens the list (the list
// takes the focus), a click on the entry chooses it.
void chooseByMouse(QComboBox* box, int index) {
  QTest::mouseClick(box, Qt::LeftButton);
  QAbstractItemView* view = box->view();
  ASSERT_TRUE(QTest::qWaitFor([view] { return view->isVisible(); }, 60'000)) << "the list did not open";
  QTest::qWait(QApplication::doubleClickInterval() + 50);  // the list takes no release at once
  const QRect r = view->visualRect(view->model()->index(index, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
  // The list closes and the box takes the entry (and says so to the window) when the event loop
  // gets to it.
  ASSERT_TRUE(QTest::qWaitFor([=] { return !view->isVisible() && box->currentIndex() == index; }, 60'000))
      << "entry " << index << " was not chosen";
}
}  // namespace

TEST_F(DecoderWindow, TypeChoiceWithAnAddressTheTypeCannotTake) {
  addDecoders(145, {"Gross", "Klein", "Kurz"});
  writeFile("Zimo/Gross.dec", "CV_40=a,,,3\n");
  writeFile("Zimo/Klein.dec", "MAXADDRESS=99\n");
  writeFile("Zimo/Kurz.dec", "EXTADDRESS=N\n");
  main_win& w = startWith({{{"DC_ADR", 200}, {"DC_MANUF", 145}, {"DC_DECODER", "Gross"}}});
  frmDecoder& f = open(w);
  QApplication::setActiveWindow(&f);
  ASSERT_EQ(f.cbDcDecoder->currentText(), "Gross");
  // The lists say what they hold, not only their current entry.
  for (auto [box, name] : {std::pair{f.cbDcManuf, "Decoderhersteller"}, std::pair{f.cbDcDecoder, "Decodertyp"}}) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), name);
    EXPECT_EQ(a->role(), QAccessible::ComboBox);
    EXPECT_EQ(a->text(QAccessible::Value), box->currentText());
  }
  // 200 is above Klein's highest address: one message, the focus back in the address box.
  ASSERT_NO_FATAL_FAILURE(chooseByMouse(f.cbDcDecoder, 1));
  EXPECT_EQ(f.cbDcDecoder->currentText(), "Klein");
  EXPECT_EQ(answers.texts(), QStringList({"Adresse für diesen Decodertyp ungültig!"}));
  EXPECT_TRUE(f.dc_adr->hasFocus());
  // Another type is chosen at once: going from the address box to the list is no leaving.
  answers.clear();
  ASSERT_NO_FATAL_FAILURE(chooseByMouse(f.cbDcDecoder, 0));
  EXPECT_EQ(f.cbDcDecoder->currentText(), "Gross");
  EXPECT_EQ(f.labAdr->text(), "Adresse (1-10239):");
  EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join('|').toStdString();
  // A type without long addresses: one message, the box becomes 0 without a word about the 0.
  f.dc_adr->setFocus();
  ASSERT_NO_FATAL_FAILURE(chooseByMouse(f.cbDcDecoder, 2));
  EXPECT_EQ(f.cbDcDecoder->currentText(), "Kurz");
  EXPECT_EQ(f.dc_adr->text(), "0");
  EXPECT_EQ(answers.texts(), QStringList({"Adresse 200 ist für diesen Decoder nicht zulässig!"}));
  // Klein with 200 and without long addresses at once gives one message too.
  writeFile("Zimo/Klein.dec", "MAXADDRESS=99\nEXTADDRESS=N\n");
  f.setFieldText(f.dc_adr, "200");
  answers.clear();
  ASSERT_NO_FATAL_FAILURE(chooseByMouse(f.cbDcDecoder, 1));
  EXPECT_EQ(answers.texts(), QStringList({"Adresse 200 ist für diesen Decoder nicht zulässig!"}));
}
