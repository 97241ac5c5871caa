// Which vehicles a print run takes, in which order, and how the dialog's addresses are read.
#include "print_fixture.h"

#include "platform/dao_rows.h"
#include "print/Selection.h"
#include "state/MainState.h"

using namespace velkor::report;

namespace {

class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    velkor::resetState();
    velkor::setActiveFilter({});
    folder.add({
        {{"DC_ADR", 1}, {"ST_SNAME", "A1"}, {"DC_COLL", "Bahn A"}},
        {{"DC_ADR", 7}, {"ST_SNAME", "A7"}, {"DC_COLL", "Bahn A"}},
        {{"DC_ADR", 3}, {"ST_SNAME", "B3"}, {"DC_COLL", "O'Brien"}},
        {{"DC_ADR", 4}, {"ST_SNAME", "N4"}, {"DC_COLL", QVariant()}},
        {{"DC_ADR", 2}, {"ST_SNAME", "E2"}, {"DC_COLL", ""}},
        {{"DC_ADR", 12}, {"ST_SNAME", "B12"}, {"DC_COLL", "O'Brien"}},
        {{"DC_ADR", 5}, {"ST_SNAME", "C5"}, {"DC_COLL", "Zug*"}},
    });
  }
  void TearDown() override { velkor::setActiveFilter({}); }
  // The addresses an output reads for the selection, in its order.
  QList<int> addresses(const Selection& s) {
    dao::QueryRows rows(folder.open(), selectQuery({"DC_ADR"}), selectionFilter(s).condition());
    QList<int> out;
    QVector<QVariant> r;
    while (rows.next(r)) out << r[0].toInt();
    return out;
  }
  VehicleFolder folder;
};

TEST_F(SelectionTest, RowsAndStandardOrder) {
  struct Case {
    const char* name;
    Selection sel;
    QList<int> expected;
  };
  // Standard order: the empty collection, then by name, Null last; by address within each.
  const Case cases[] = {
      {"all", {Choice::All, "", 1, 10239}, {2, 1, 7, 3, 12, 5, 4}},
      {"empty entry, whole range", {Choice::Collection, "", 1, 10239}, {2, 1, 7, 3, 12, 5, 4}},
      {"empty entry, range", {Choice::Collection, "", 3, 7}, {7, 3, 5, 4}},
      {"collection", {Choice::Collection, "O'Brien", 1, 10239}, {3, 12}},
      {"collection and range", {Choice::Collection, "O'Brien", 4, 12}, {12}},
      {"a star is no wildcard", {Choice::Collection, "Zug*", 1, 10239}, {5}},
      {"case does not count", {Choice::Collection, "bahn a", 1, 10239}, {1, 7}},
      {"start above end", {Choice::Collection, "", 9, 3}, {}},
      {"filter without one active", {Choice::Filter, "", 1, 10239}, {2, 1, 7, 3, 12, 5, 4}},
  };
  for (const Case& c : cases) EXPECT_EQ(addresses(c.sel), c.expected) << c.name;

  velkor::QueryFilter f;
  f.addTyped("ST_SNAME", "B*", true);
  velkor::setActiveFilter(f);
  EXPECT_EQ(addresses({Choice::Filter, "", 1, 10239}), (QList<int>{3, 12}));
  // The dialog's own range is not part of the filter selection.
  EXPECT_EQ(addresses({Choice::Filter, "", 5, 6}), (QList<int>{3, 12}));
}

TEST_F(SelectionTest, RangeTermsAreBoundAndRenderedAsFormula) {
  const velkor::QueryFilter f = selectionFilter({Choice::Collection, "O'Brien \"X\"", 5, 9});
  const dao::Condition c = f.condition();
  EXPECT_EQ(c.sql(), "DC_COLL = ? COLLATE NOCASE AND DC_ADR >= ? AND DC_ADR <= ?");
  EXPECT_EQ(c.params(), (QVariantList{"O'Brien \"X\"", 5LL, 9LL}));
  EXPECT_EQ(f.jetText(), "DC_COLL=\"O'Brien \"\"X\"\"\" AND DC_ADR>=5 AND DC_ADR<=9");
  EXPECT_EQ(f.reportFormula(), "{LOCO_DAT.DC_COLL}='O''Brien \"X\"' AND {LOCO_DAT.DC_ADR}>=5 AND {LOCO_DAT.DC_ADR}<=9");
  EXPECT_TRUE(selectionFilter({Choice::All, "x", 5, 9}).isEmpty());
}

TEST(DialogAddress, OnlyWholeNumbersInRange) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  const Case cases[] = {{"1", 1},          {"10239", 10239}, {" 42 ", 42},        {"00012", 12},
                        {"0", std::nullopt}, {"10240", std::nullopt}, {"12a", std::nullopt}, {"", std::nullopt},
                        {"-5", std::nullopt}, {"1.5", std::nullopt}, {"1,5", std::nullopt}, {"+7", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(dialogAddress(c.text), c.value) << c.text;
}

}  // namespace
