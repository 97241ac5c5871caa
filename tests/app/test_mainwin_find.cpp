// Query by form on the record form: Suchen finds the first matching vehicle, Filtern limits the
// record set; the filter texts glbQuery and glbQueryRep; find inside a filter.
#include "test_recordform_fixture.h"

#include "records/QueryFilter.h"

using velkor::mainData;
using velkor::state;
using Mode = main_win::RecordFormMode;

namespace {

class Find : public RecordForm {
 protected:
  main_win& startFleet() {
    return startWith({
        {{"DC_ADR", 1}, {"ST_SNAME", "BR01"}, {"DC_COLL", "Bahn A"}, {"FZ_LNAME", "Lok \"Adler\""}, {"MD_PRICE", 12.5}},
        {{"DC_ADR", 2}, {"ST_SNAME", "BR02"}, {"DC_COLL", "Bahn A"}, {"FZ_LNAME", "100% Elektro"}, {"DC_TYPE", 2}},
        {{"DC_ADR", 3}, {"ST_SNAME", "E94"}, {"DC_COLL", "DC_ADR"}, {"FZ_LNAME", "Krokodil"}, {"MD_MANUF", "Märklin"}},
        {{"DC_ADR", 4}, {"ST_SNAME", "V200"}, {"FZ_LNAME", "Diesel"}},
        {{"DC_ADR", 5}, {"ST_SNAME", "V201"}, {"DC_COLL", "O'Brien \"X\""}, {"FZ_LNAME", "abc"}},
    });
  }
  // Enters find mode and empties the lookup combos, which otherwise keep the current values.
  void findMode(main_win& w) {
    w.butFind_Click();
    for (QComboBox* c : {w.dc_coll, w.fz_ftype, w.fz_line, w.fz_era, w.md_manuf, w.md_motor}) c->setEditText("");
  }
  // The vehicles of the record form's record set, read through a second record set on the same
  // query (the form's own one turns back at its end).
  QStringList shortNames() {
    QStringList out;
    auto& form = data1();
    auto rs = form.database()->OpenRecordset(form.Source(), dao::RecordsetType::Snapshot, form.Params());
    for (; !rs->Eof(); rs->MoveNext()) out << rs->value("ST_SNAME").toString();
    return out;
  }
};

TEST_F(Find, SuchenFindsTheFirstMatch) {
  main_win& w = startFleet();  // standard order: BR01 BR02 E94 V201 V200
  findMode(w);
  w.fz_lname->setText("Krokodil");
  w.butOK_Click();
  EXPECT_TRUE(answers.texts().isEmpty());
  EXPECT_EQ(w.mode(), Mode::Browse);
  EXPECT_EQ(w.st_sname->text(), "E94");
  EXPECT_EQ(w.md_manuf->currentText(), "Märklin");
  EXPECT_EQ(w.Data1->caption(), "Satz  3 von  5");
  // A find changes no filter.
  EXPECT_TRUE(state().glbQuery.isEmpty());
}

TEST_F(Find, SuchenWithoutMatchReturnsToTheRecordBefore) {
  main_win& w = startFleet();
  mainData().Data1.navigate(dao::ActionMoveNext);
  findMode(w);
  w.st_sname->setText("XYZ");
  w.butOK_Click();
  EXPECT_EQ(answers.texts(), QStringList{"Keine passenden Daten gefunden!"});
  EXPECT_EQ(w.st_sname->text(), "BR02");
  EXPECT_EQ(w.dc_coll->currentText(), "Bahn A");
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditNone);
}

TEST_F(Find, SuchenWithEmptyFormMovesToTheFirstRecord) {
  main_win& w = startFleet();
  mainData().Data1.navigate(dao::ActionMoveLast);
  findMode(w);
  w.butOK_Click();
  EXPECT_EQ(w.st_sname->text(), "BR01");
  EXPECT_TRUE(answers.texts().isEmpty());
}

TEST_F(Find, LookupCombosKeptFromTheCurrentRecordTakePart) {
  main_win& w = startFleet();  // on BR01, collection "Bahn A"
  w.butFind_Click();
  w.dc_type->setText("2");
  w.butOK_Click();
  EXPECT_EQ(w.st_sname->text(), "BR02");
}

TEST_F(Find, FilternLimitsTheRecordSet) {
  main_win& w = startFleet();
  findMode(w);
  w.dc_coll->setEditText("Bahn A");
  w.butFilter_Click();
  EXPECT_TRUE(answers.texts().isEmpty());
  EXPECT_EQ(w.mode(), Mode::Browse);
  EXPECT_EQ(w.Data1->caption(), "Satz  1 von  2");
  EXPECT_EQ(w.Data1->backgroundRole(), QPalette::ToolTipBase);
  EXPECT_EQ(state().glbQuery, R"(DC_COLL="Bahn A")");
  EXPECT_EQ(state().glbQueryRep, "{LOCO_DAT.DC_COLL}='Bahn A'");
  EXPECT_EQ(velkor::activeFilter().terms().size(), 1);
  EXPECT_EQ(shortNames(), (QStringList{"BR01", "BR02"}));
}

struct FilterCase {
  const char* name;
  const char* box;
  const char* text;
  QStringList found;
};

class FilterForm : public Find, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterForm, TypedValuesSelect) {
  const FilterCase& c = GetParam();
  main_win& w = startFleet();
  findMode(w);
  auto* box = w.findChild<QWidget*>(c.box);
  ASSERT_TRUE(box);
  velkor::setTextOf(box, QString::fromUtf8(c.text));
  w.butFilter_Click();
  ASSERT_TRUE(answers.texts().isEmpty()) << answers.texts().join('|').toStdString();
  QStringList names = shortNames();
  names.sort();
  EXPECT_EQ(names, c.found);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FilterForm,
    ::testing::Values(FilterCase{"collectionNamedLikeAColumn", "dc_coll", "DC_ADR", {"E94"}},
                      FilterCase{"collectionWithQuotes", "dc_coll", "O'Brien \"X\"", {"V201"}},
                      FilterCase{"quotesInText", "fz_lname", "Lok \"Adler\"", {"BR01"}},
                      FilterCase{"star", "st_sname", "BR*", {"BR01", "BR02"}},
                      FilterCase{"percentIsACharacter", "fz_lname", "*%*", {"BR02"}},
                      FilterCase{"caseIgnored", "st_sname", "e94", {"E94"}},
                      FilterCase{"umlautCaseIgnored", "md_manuf", "MÄRKLIN", {"E94"}},
                      FilterCase{"germanDecimal", "md_price", "12,5", {"BR01"}},
                      FilterCase{"address", "dc_adr", "4", {"V200"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Find, FilterWithoutMatchShowsAllVehiclesAndEndsTheFilter) {
  main_win& w = startFleet();
  findMode(w);
  w.dc_coll->setEditText("Bahn A");
  w.butFilter_Click();
  ASSERT_FALSE(state().glbQuery.isEmpty());
  findMode(w);
  w.st_sname->setText("NIX");
  w.butFilter_Click();
  EXPECT_EQ(answers.texts(), QStringList{"Keine passenden Daten gefunden!"});
  EXPECT_TRUE(state().glbQuery.isEmpty());
  EXPECT_TRUE(state().glbQueryRep.isEmpty());
  EXPECT_EQ(w.Data1->backgroundRole(), QPalette::Base);
  EXPECT_EQ(data1().RecordCount(), 5);
  EXPECT_EQ(w.Data1->caption(), "Satz  1 von  5");
}

TEST_F(Find, FilterWithEmptyFormShowsAllVehicles) {
  main_win& w = startFleet();
  findMode(w);
  w.butFilter_Click();
  EXPECT_TRUE(answers.texts().isEmpty());
  EXPECT_TRUE(state().glbQuery.isEmpty());
  EXPECT_EQ(data1().RecordCount(), 5);
  EXPECT_EQ(w.Data1->backgroundRole(), QPalette::Base);
}

TEST_F(Find, FindInsideAFilterSearchesOnlyTheFilteredVehicles) {
  main_win& w = startFleet();
  findMode(w);
  w.dc_coll->setEditText("Bahn A");
  w.butFilter_Click();
  findMode(w);
  w.st_sname->setText("V*");
  w.butOK_Click();
  EXPECT_EQ(answers.texts(), QStringList{"Keine passenden Daten gefunden!"});
  EXPECT_EQ(w.st_sname->text(), "BR01");
  answers.clear();
  findMode(w);
  w.st_sname->setText("br02");
  w.butOK_Click();
  EXPECT_TRUE(answers.texts().isEmpty());
  EXPECT_EQ(w.st_sname->text(), "BR02");
  EXPECT_EQ(w.Data1->caption(), "Satz  2 von  2");
  EXPECT_EQ(state().glbQuery, R"(DC_COLL="Bahn A")");
}

TEST_F(Find, EditingInAFilteredRecordSetIsSaved) {
  main_win& w = startFleet();
  findMode(w);
  w.dc_coll->setEditText("Bahn A");
  w.butFilter_Click();
  w.fz_lname->setText("Geändert");
  mainData().Data1.navigate(dao::ActionMoveNext);
  EXPECT_EQ(stored("DC_ADR = 1")["FZ_LNAME"], "Geändert");
}

TEST_F(Find, OpeningADatabaseEndsTheFilter) {
  main_win& w = startFleet();
  findMode(w);
  w.dc_coll->setEditText("Bahn A");
  w.butFilter_Click();
  main_win::setFileDialog([this](QWidget*, const main_win::FileDialogRequest&) { return folder.dbFile(); });
  w.mnuDbOpen_Click();
  EXPECT_TRUE(state().glbQuery.isEmpty());
  EXPECT_TRUE(velkor::activeFilter().isEmpty());
  EXPECT_EQ(w.Data1->backgroundRole(), QPalette::Base);
  EXPECT_EQ(data1().RecordCount(), 5);
}

TEST_F(Find, DatabaseCommandInFindModeReturnsToBrowseMode) {
  main_win& w = startFleet();
  findMode(w);
  w.st_sname->setText("SUCH");
  main_win::setFileDialog([](QWidget*, const main_win::FileDialogRequest&) { return QString(); });
  w.mnuDbOpen_Click();
  EXPECT_EQ(w.mode(), Mode::Browse);
  EXPECT_EQ(w.st_sname->text(), "BR01");
  EXPECT_EQ(count(), 5);
}

}  // namespace
