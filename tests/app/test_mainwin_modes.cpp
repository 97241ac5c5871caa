// The record form's modes (browse, new record, find) with their control states, new records,
// Abbruch, delete and the record caption.
#include "test_recordform_fixture.h"

using velkor::mainData;
using velkor::state;
using Mode = main_win::RecordFormMode;

namespace {

class Modes : public RecordForm {};

struct ControlStates {
  bool browseButtonsShown;  // butNew, butFind, butDelete, butTable
  bool picLink;
  bool navEnabled, navShown;
  bool okShown, cancelShown, filterShown;
  const char* okCaption;
  bool menus;  // mnuEditNew, mnuEditCopy, mnuEditDelete, mnuEditFind
};

void expectStates(main_win& w, const ControlStates& c) {
  for (QWidget* b : {(QWidget*)w.butNew, (QWidget*)w.butFind, (QWidget*)w.butDelete, (QWidget*)w.butTable})
    EXPECT_EQ(!b->isHidden(), c.browseButtonsShown) << b->objectName().toStdString();
  EXPECT_EQ(w.butPicLink->isEnabled(), c.picLink);
  EXPECT_EQ(w.Data1->isEnabled(), c.navEnabled);
  EXPECT_EQ(!w.Data1->isHidden(), c.navShown);
  EXPECT_EQ(!w.butOK->isHidden(), c.okShown);
  EXPECT_EQ(!w.butCancel->isHidden(), c.cancelShown);
  EXPECT_EQ(!w.butFilter->isHidden(), c.filterShown);
  EXPECT_EQ(w.butOK->text(), c.okCaption);
  for (QAction* a : {w.mnuEditNew, w.mnuEditCopy, w.mnuEditDelete, w.mnuEditFind})
    EXPECT_EQ(a->isEnabled(), c.menus) << a->objectName().toStdString();
  // Commands of parts not built yet are never offered, in any mode.
  for (QWidget* b : {(QWidget*)w.butProg, (QWidget*)w.butDrive, (QWidget*)w.butSwitch})
    EXPECT_EQ(b->isEnabled(), c.menus && main_win::available(b));
  EXPECT_EQ(w.mnuDbPrint->isEnabled(), c.menus && main_win::available(w.mnuDbPrint));
  // Not changed by the modes.
  EXPECT_TRUE(w.butPicDel->isEnabled());
}

const ControlStates kBrowse{true, true, true, true, false, false, false, "Suchen", true};
const ControlStates kNew{false, false, false, true, true, true, false, "OK", false};
const ControlStates kFind{false, false, false, false, true, true, true, "Suchen", false};

TEST_F(Modes, ControlStatesOfEachModeAndBack) {
  main_win& w = startWithNumbered(3);
  EXPECT_EQ(w.mode(), Mode::Browse);
  expectStates(w, kBrowse);
  EXPECT_TRUE(w.mnuDbPrint->isEnabled() == main_win::available(w.mnuDbPrint));

  w.butNew_Click();
  EXPECT_EQ(w.mode(), Mode::NewRecord);
  expectStates(w, kNew);
  EXPECT_EQ(w.Data1->caption(), "neuer Satz");
  EXPECT_EQ(state().saveCaption, "Suchen");
  w.butCancel_Click();
  expectStates(w, kBrowse);
  EXPECT_TRUE(state().saveCaption.isEmpty());

  // After Abbruch in new-record mode a find shows "Suchen" again.
  w.butFind_Click();
  EXPECT_EQ(w.mode(), Mode::Find);
  expectStates(w, kFind);
  w.butCancel_Click();
  EXPECT_EQ(w.mode(), Mode::Browse);
  expectStates(w, kBrowse);
  EXPECT_EQ(w.st_sname->text(), "V1");
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditNone);
  EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join('|').toStdString();
}

TEST_F(Modes, NewRecordEmptiesEverythingAndAbbruchBringsTheRecordBack) {
  QByteArray cv(1025, 0);
  cv[0] = 3;
  main_win& w = startWith({{{"DC_ADR", 5}, {"ST_SNAME", "ERST"}, {"DC_COLL", "Bahn"}, {"FZ_FTYPE", "Dampflok"},
                            {"DC_CV", cv}, {"DC_TYPE", 3}, {"DC_MANUF", 145}}});
  ASSERT_EQ(state().cvval[0], 3);
  ASSERT_EQ(w.dc_manuf->text(), "Zimo");
  w.butNew_Click();
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditAdd);
  EXPECT_EQ(w.dc_adr->text(), "");
  EXPECT_EQ(w.st_sname->text(), "");
  EXPECT_EQ(w.dc_type->text(), "1");
  EXPECT_TRUE(w.dc_type_1->isChecked());
  for (QComboBox* c : {w.dc_coll, w.fz_ftype, w.fz_line, w.fz_era, w.md_manuf, w.md_motor}) EXPECT_EQ(c->currentText(), "");
  EXPECT_EQ(state().cvval, QByteArray(1025, 0));
  EXPECT_EQ(state().dcManuf, 0);
  EXPECT_EQ(w.dc_manuf->text(), "");  // not the manufacturer of the vehicle shown before

  w.butCancel_Click();
  EXPECT_EQ(w.dc_manuf->text(), "Zimo");
  EXPECT_EQ(w.st_sname->text(), "ERST");
  EXPECT_EQ(w.dc_coll->currentText(), "Bahn");
  EXPECT_EQ(w.fz_ftype->currentText(), "Dampflok");
  EXPECT_TRUE(w.dc_type_3->isChecked());
  // The CV data belong to the record shown again.
  EXPECT_EQ(state().cvval[0], 3);
  EXPECT_EQ(w.Data1->caption(), "Satz  1 von  1");
  EXPECT_EQ(count(), 1);

  // A new database starts without any vehicle's decoder data.
  const QString fresh = folder.tmp.path() + "/NEU.MDB";
  main_win::setFileDialog([fresh](QWidget*, const main_win::FileDialogRequest&) { return fresh; });
  w.mnuDbNew->trigger();
  main_win::setFileDialog({});
  ASSERT_EQ(state().dbFilename, fresh);
  EXPECT_EQ(w.dc_manuf->text(), "");
  EXPECT_EQ(state().dcManuf, 0);
}

TEST_F(Modes, FindModeEmptiesTheBoxesButKeepsTheLookupCombos) {
  main_win& w = startWith({{{"DC_ADR", 5}, {"ST_SNAME", "ERST"}, {"DC_COLL", "Bahn"}, {"FZ_LINE", "DB"}, {"DC_TYPE", 2}}});
  w.butFind_Click();
  EXPECT_EQ(w.dc_adr->text(), "");
  EXPECT_EQ(w.st_sname->text(), "");
  EXPECT_EQ(w.dc_type->text(), "");
  EXPECT_FALSE(w.dc_type_1->isChecked() || w.dc_type_2->isChecked() || w.dc_type_3->isChecked());
  EXPECT_EQ(w.dc_coll->currentText(), "Bahn");
  EXPECT_EQ(w.fz_line->currentText(), "DB");
  // Closing the window in find mode stores nothing.
  w.st_sname->setText("SUCH");
  EXPECT_TRUE(w.close());
  EXPECT_EQ(count(), 1);
}

// ---- new records -----------------------------------------------------------------------------

TEST_F(Modes, NewRecordIsSavedAtTheEndWithAnEmptyCollection) {
  main_win& w = startWithNumbered(2);
  w.butNew_Click();
  w.dc_adr->setText("44");
  w.st_sname->setText("NEU");
  w.fz_lname->setText("Neue Lok");
  w.butOK_Click();
  EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join('|').toStdString();
  EXPECT_EQ(w.mode(), Mode::Browse);
  EXPECT_EQ(w.butOK->text(), "Suchen");
  EXPECT_TRUE(state().saveCaption.isEmpty());
  // It stays at the end of the record set, though a collection "" sorts first.
  EXPECT_EQ(w.Data1->caption(), "Satz  3 von  3");
  EXPECT_EQ(w.st_sname->text(), "NEU");
  const QVariantMap row = stored("DC_ADR = 44");
  ASSERT_FALSE(row.isEmpty());
  EXPECT_EQ(row["DC_COLL"], QString(""));
  EXPECT_TRUE(row["DC_COLL"].isValid());
  EXPECT_EQ(row["DC_TYPE"].toInt(), 1);
  EXPECT_EQ(row["FZ_LNAME"], "Neue Lok");
}

struct NewRecordCase {
  const char* name;
  const char* adr;
  const char* sname;
  const char* message;  // "" accepted
  int dbValErr;
};

class NewRecordCheck : public Modes, public ::testing::WithParamInterface<NewRecordCase> {};

TEST_P(NewRecordCheck, IsCheckedLikeAnExistingRecord) {
  const NewRecordCase& c = GetParam();
  main_win& w = startWithNumbered(2);  // addresses 1 and 2
  w.butNew_Click();
  w.dc_adr->setText(c.adr);
  w.st_sname->setText(c.sname);
  w.butOK_Click();
  const bool accepted = QString(c.message).isEmpty();
  EXPECT_EQ(answers.texts(), accepted ? QStringList() : QStringList{QString::fromUtf8(c.message)});
  EXPECT_EQ(state().dbValErr, c.dbValErr);
  EXPECT_EQ(w.mode(), accepted ? Mode::Browse : Mode::NewRecord);
  EXPECT_EQ(count(), accepted ? 3 : 2);
  if (!accepted) {
    // The entries stay for the user to put right.
    EXPECT_EQ(w.dc_adr->text(), c.adr);
    EXPECT_EQ(w.st_sname->text(), c.sname);
    EXPECT_EQ(data1().EditMode(), dao::Recordset::EditAdd);
    EXPECT_EQ(w.Data1->caption(), "neuer Satz");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NewRecordCheck,
    ::testing::Values(NewRecordCase{"adr0", "0", "X", "Adresse ungültig", 1},
                      NewRecordCase{"adrEmpty", "", "X", "Adresse ungültig", 1},
                      NewRecordCase{"adr1Taken", "1", "X", "Datensatz mit dieser Adresse bereits vorhanden!", 1},
                      NewRecordCase{"adr3", "3", "X", "", 0},
                      NewRecordCase{"adr10239", "10239", "X", "", 0},
                      NewRecordCase{"adr10240", "10240", "X", "Adresse ungültig", 1},
                      NewRecordCase{"noShortName", "3", "", "Kurzbezeichnung muß eingegeben werden", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Modes, RefusedNewRecordCanBePutRightAndSaved) {
  main_win& w = startWithNumbered(1);
  w.butNew_Click();
  w.dc_adr->setText("1");
  w.st_sname->setText("ZWEI");
  w.butOK_Click();
  ASSERT_EQ(w.mode(), Mode::NewRecord);
  w.dc_adr->setText("2");
  w.butOK_Click();
  EXPECT_EQ(w.mode(), Mode::Browse);
  EXPECT_EQ(stored("DC_ADR = 2")["ST_SNAME"], "ZWEI");
}

TEST_F(Modes, EmptyTableOpensInNewRecordMode) {
  main_win& w = startWith({});
  EXPECT_EQ(w.mode(), Mode::NewRecord);
  EXPECT_EQ(w.Data1->caption(), "neuer Satz");
  // Abbruch leaves an empty record set.
  w.butCancel_Click();
  EXPECT_EQ(w.mode(), Mode::Browse);
  EXPECT_EQ(w.Data1->caption(), "keine Daten");
  w.butNew_Click();
  w.dc_adr->setText("3");
  w.st_sname->setText("ERST");
  w.butOK_Click();
  EXPECT_EQ(w.Data1->caption(), "Satz  1 von  1");
  EXPECT_EQ(count(), 1);
}

// ---- delete ----------------------------------------------------------------------------------

struct DeleteCase {
  const char* name;
  int vehicles;
  int deleteAt;          // 0-based position in the standard order
  const char* shownAfter;  // short name; "" for a new record
  const char* caption;
};

class Delete : public Modes, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(Delete, MovesToTheNextOrThePreviousRecord) {
  const DeleteCase& c = GetParam();
  main_win& w = startWithNumbered(c.vehicles);
  for (int i = 0; i < c.deleteAt; ++i) velkor::mainData().Data1.navigate(dao::ActionMoveNext);
  answers.queue(msgbox::Answer::Yes);
  w.butDelete_Click();
  EXPECT_EQ(answers.texts(), QStringList{"Datensatz wirklich löschen?"});
  EXPECT_EQ(answers.messages()[0].buttons, msgbox::Buttons::YesNo);
  EXPECT_EQ(count(), c.vehicles - 1);
  EXPECT_EQ(w.st_sname->text(), c.shownAfter);
  EXPECT_EQ(w.Data1->caption(), c.caption);
  EXPECT_EQ(w.mode(), c.vehicles == 1 ? Mode::NewRecord : Mode::Browse);
}

INSTANTIATE_TEST_SUITE_P(Positions, Delete,
                         ::testing::Values(DeleteCase{"only", 1, 0, "", "neuer Satz"},
                                           DeleteCase{"first", 3, 0, "V2", "Satz  1 von  2"},
                                           DeleteCase{"middle", 3, 1, "V3", "Satz  2 von  2"},
                                           DeleteCase{"last", 3, 2, "V2", "Satz  2 von  2"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Modes, DeleteAnsweredNoKeepsTheRecord) {
  main_win& w = startWithNumbered(2);
  answers.queue(msgbox::Answer::No);
  w.butDelete_Click();
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(w.st_sname->text(), "V1");
}

TEST_F(Modes, DeleteDuringANewRecordDiscardsItWithoutAQuestion) {
  main_win& w = startWithNumbered(3);
  velkor::mainData().Data1.navigate(dao::ActionMoveNext);
  w.butNew_Click();
  w.dc_adr->setText("77");
  w.st_sname->setText("WEG");
  w.butDelete_Click();
  EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join('|').toStdString();
  EXPECT_EQ(w.mode(), Mode::Browse);
  EXPECT_EQ(w.st_sname->text(), "V2");
  EXPECT_EQ(w.Data1->caption(), "Satz  2 von  3");
  EXPECT_EQ(count(), 3);
}

// ---- the splash while the main window comes up ----------------------------------------------

TEST_F(Modes, SplashComesBackOverTheMainWindowWhenThatIsActivated) {
  main_win& w = startWithNumbered(1);
  frmEntry* splash = currentSplash();
  ASSERT_NE(splash, nullptr);
  ASSERT_TRUE(splash->isVisible());
  // The window manager stacks the main window on top as it shows it and makes it active (with a
  // saved layout also at another place): the splash is brought back over it, centred.
  splash->move(0, 0);
  QApplication::setActiveWindow(nullptr);
  QApplication::setActiveWindow(&w);
  QCoreApplication::processEvents();
  EXPECT_EQ(splash->pos(), centredOn(w.frameGeometry(), splash->size()));
}

// ---- German order -----------------------------------------------------------------------------

TEST_F(Modes, RecordOrderAndCollectionListSortUmlautsWithTheirBaseLetters) {
  main_win& w = startWith({{{"DC_ADR", 1}, {"ST_SNAME", "Z"}, {"DC_COLL", "Zug"}},
                           {{"DC_ADR", 2}, {"ST_SNAME", "MA"}, {"DC_COLL", "Massoth"}},
                           {{"DC_ADR", 3}, {"ST_SNAME", "MAE"}, {"DC_COLL", QStringLiteral("Märklin")}},
                           {{"DC_ADR", 4}, {"ST_SNAME", "AE"}, {"DC_COLL", QStringLiteral("Äpfel")}},
                           {{"DC_ADR", 5}, {"ST_SNAME", "A"}, {"DC_COLL", "Apfel"}}});
  const QStringList german = {"Apfel", QStringLiteral("Äpfel"), QStringLiteral("Märklin"), "Massoth", "Zug"};
  QStringList shown;
  for (int i = 0; i < 5; ++i) {
    shown << w.dc_coll->currentText();
    w.Data1->btnNext()->click();
  }
  EXPECT_EQ(shown, german);
  QStringList listed;
  for (int i = 0; i < w.dc_coll->count(); ++i) listed << w.dc_coll->itemText(i);
  EXPECT_EQ(listed, german);
}

// ---- a record deleted meanwhile by a second copy of the program -------------------------------

struct VanishedCase {
  const char* name;
  msgbox::Answer answer;
  bool byNavigator;  // the save comes from a move (else from a mode change)
};

class Vanished : public Modes, public ::testing::WithParamInterface<VanishedCase> {};

TEST_P(Vanished, SaveSaysSoAndOffersANewRecord) {
  const VanishedCase& c = GetParam();
  main_win& w = startWith({{{"DC_ADR", 4}, {"ST_SNAME", "ALT"}, {"DC_COLL", "A"}, {"MD_CATNO", "4711"},
                            {"DC_MANUF", 145}, {"DC_CV", QByteArray(1025, 7)}},
                           {{"DC_ADR", 8}, {"ST_SNAME", "ANDERE"}, {"DC_COLL", "A"}},
                           {{"DC_ADR", 9}, {"ST_SNAME", "OHNE"}, {"DC_COLL", "B"}}});
  ASSERT_EQ(w.st_sname->text(), "ALT");
  focusOn(w.fz_lname);
  typeKeys("getippt");
  {
    auto other = dao::Database::open(folder.dbFile());
    other->Execute("DELETE FROM LOCO_DAT WHERE DC_ADR = 4");
    other->Close();
  }
  answers.queue(c.answer);
  if (c.byNavigator) w.Data1->btnNext()->click();
  else w.butFind_Click();
  ASSERT_GE(answers.texts().size(), 1);
  EXPECT_EQ(answers.texts()[0], QStringLiteral("Der Datensatz existiert nicht mehr: er wurde inzwischen gelöscht.\r"
                                               "Die Eingaben als neuen Datensatz speichern?"));
  EXPECT_EQ(answers.messages()[0].buttons, msgbox::Buttons::YesNoCancel);
  EXPECT_EQ(answers.texts().size(), 1);
  switch (c.answer) {
    case msgbox::Answer::Yes: {
      // Stored anew with everything the form showed, the decoder data included.
      const QVariantMap row = stored("DC_ADR = 4");
      EXPECT_EQ(row["FZ_LNAME"], "getippt");
      EXPECT_EQ(row["MD_CATNO"], "4711");
      EXPECT_EQ(row["DC_COLL"], "A");
      EXPECT_EQ(row["DC_MANUF"].toInt(), 145);
      EXPECT_EQ(row["DC_CV"].toByteArray(), QByteArray(1025, 7));
      EXPECT_EQ(count(), 3);
      // Then what the user asked for goes on: the move shows the new record, Suchen finds.
      EXPECT_EQ(w.mode(), c.byNavigator ? Mode::Browse : Mode::Find);
      if (c.byNavigator) {
        EXPECT_EQ(data1().EditMode(), dao::Recordset::EditNone);
        EXPECT_EQ(w.fz_lname->text(), "getippt");
      }
      break;
    }
    case msgbox::Answer::No:
      EXPECT_EQ(count(), 2);
      EXPECT_TRUE(stored("DC_ADR = 4").isEmpty());
      EXPECT_NE(w.fz_lname->text(), "getippt");
      break;
    default:
      // The typed values stay in the form, still in edit; nothing was stored.
      EXPECT_EQ(w.fz_lname->text(), "getippt");
      EXPECT_EQ(w.st_sname->text(), "ALT");
      EXPECT_EQ(w.mode(), Mode::Browse);
      EXPECT_EQ(count(), 2);
      break;
  }
}

TEST_F(Modes, VehicleWithoutManufacturerIsStoredAnewWithoutOne) {
  main_win& w = startWith({{{"DC_ADR", 4}, {"ST_SNAME", "ALT"}}, {{"DC_ADR", 8}, {"ST_SNAME", "ANDERE"}}});
  focusOn(w.fz_lname);
  typeKeys("neu");
  {
    auto other = dao::Database::open(folder.dbFile());
    other->Execute("DELETE FROM LOCO_DAT WHERE DC_ADR = 4");
    other->Close();
  }
  answers.queue(msgbox::Answer::Yes);
  w.Data1->btnNext()->click();
  const QVariantMap row = stored("DC_ADR = 4");
  EXPECT_EQ(row["FZ_LNAME"], "neu");
  EXPECT_TRUE(row["DC_MANUF"].isNull());
  EXPECT_EQ(w.dc_manuf->text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Vanished,
    ::testing::Values(VanishedCase{"YesByNavigator", msgbox::Answer::Yes, true},
                      VanishedCase{"YesByFind", msgbox::Answer::Yes, false},
                      VanishedCase{"NoByFind", msgbox::Answer::No, false},
                      VanishedCase{"CancelByNavigator", msgbox::Answer::Cancel, true},
                      VanishedCase{"CancelByFind", msgbox::Answer::Cancel, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- captions and moving ---------------------------------------------------------------------

TEST_F(Modes, CaptionsAndMovingSaveThroughTheRecordCheck) {
  main_win& w = startWithNumbered(12);
  EXPECT_EQ(w.Data1->caption(), "Satz  1 von  12");
  auto& d1 = velkor::mainData().Data1;
  d1.navigate(dao::ActionMoveLast);
  EXPECT_EQ(w.Data1->caption(), "Satz  12 von  12");
  d1.navigate(dao::ActionMoveNext);  // stays on the last
  EXPECT_EQ(w.Data1->caption(), "Satz  12 von  12");
  d1.navigate(dao::ActionMovePrevious);
  EXPECT_EQ(w.st_sname->text(), "V11");
  // An edit is saved by moving on, after the record check.
  w.st_sname->setText("ELF");
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditInProgress);
  w.Data1->btnFirst()->click();
  EXPECT_EQ(w.Data1->caption(), "Satz  1 von  12");
  EXPECT_EQ(stored("DC_ADR = 11")["ST_SNAME"], "ELF");
  // A refused record stays where it is.
  w.st_sname->clear();
  w.Data1->btnNext()->click();
  EXPECT_EQ(answers.texts(), QStringList{"Kurzbezeichnung muß eingegeben werden"});
  EXPECT_EQ(w.Data1->caption(), "Satz  1 von  12");
  EXPECT_EQ(stored("DC_ADR = 1")["ST_SNAME"], "V1");
}

}  // namespace
