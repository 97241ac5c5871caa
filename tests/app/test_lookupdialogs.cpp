// The five lookup-table dialogs: rows in the standard order, an emptied position stored as Null,
// renaming that leaves vehicles alone, adding and deleting, and the menu commands that refresh
// the record form's lists and keep its text.
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "app/dlgLookup.h"
#include "tests/app/test_housekeeping_fixture.h"

namespace {

using namespace hktest;
using velkor::dlgEras;

class Lookup : public HousekeepingTest {
 protected:
  void SetUp() override {
    HousekeepingTest::SetUp();
    exec("INSERT INTO ERAS (FZ_ERA_SEQ, FZ_ERA) VALUES (1, 'I'), (2, 'II'), (NULL, 'III'), (3, 'IV')");
  }
};

TEST_F(Lookup, EachDialogShowsItsTableInTheStandardOrder) {
  exec("INSERT INTO MANUFS (MD_MANUF_SEQ, MD_MANUF) VALUES (NULL, 'Roco'), (2, 'Fleischmann'), (1, 'Piko'), (NULL, 'Brawa')");
  exec("INSERT INTO FTYPES (FZ_FTYPE_SEQ, FZ_FTYPE) VALUES (NULL, 'E-Lok')");
  exec("INSERT INTO LINES (FZ_LINE_SEQ, FZ_LINE) VALUES (5, 'DB')");
  exec("INSERT INTO MOTORS (MD_MOTOR_SEQ, MD_MOTOR) VALUES (NULL, 'Glocke')");
  struct Case {
    std::function<velkor::LookupDialog*()> make;
    QString objectName, caption, nameCaption;
    QStringList rows;
  };
  const Case cases[] = {
      {[] { return new velkor::dlgManuf; }, "dlgManuf", "Modellbahn-Hersteller", "Hersteller", {"Piko", "Fleischmann", "Brawa", "Roco"}},
      {[] { return new velkor::dlgFTypes; }, "dlgFTypes", "Fahrzeugtypen", "Type", {"E-Lok"}},
      {[] { return new velkor::dlgLines; }, "dlgLines", "Bahnverwaltungen", "Bahnverwaltung", {"DB"}},
      {[] { return new velkor::dlgEras; }, "dlgEras", "Modellbahn-Epochen", "Epoche", {"I", "II", "IV", "III"}},
      {[] { return new velkor::dlgMotor; }, "dlgMotor", "Motortypen", "Motortype", {"Glocke"}},
  };
  for (const auto& c : cases) {
    std::unique_ptr<velkor::LookupDialog> d(c.make());
    EXPECT_EQ(d->objectName(), c.objectName);
    EXPECT_EQ(d->windowTitle(), c.caption);
    EXPECT_EQ(d->DBGrid1->columnCaption(0), "Seq.");
    EXPECT_EQ(d->DBGrid1->columnCaption(1), c.nameCaption);
    EXPECT_EQ(d->cmdCancel->text(), QStringLiteral("Schließen"));
    EXPECT_EQ(names(*d->DBGrid1), c.rows) << c.objectName.toStdString();
  }
  EXPECT_TRUE(rec.texts().isEmpty());
}

TEST_F(Lookup, NameColumnWidthFollowsTheScale) {
  velkor::state().resizeFactorX = 1.25;
  dlgEras d;
  d.show();
  QApplication::processEvents();
  EXPECT_EQ(d.DBGrid1->columnWidthTwips(1), 1925);
}

TEST_F(Lookup, ClearedPositionIsStoredAsNullAndTheRowMovesBack) {
  {
    dlgEras d;
    auto* g = d.DBGrid1;
    const int r = rowOf(*g, "II");
    ASSERT_TRUE(g->editCell(r, 0, ""));
    ASSERT_TRUE(g->commit());
    EXPECT_EQ(g->text(r, 0), "");
    EXPECT_EQ(g->text(r, 1), "II");
    EXPECT_EQ(rowOf(*g, "II"), r);  // it stays put until the next refresh
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM ERAS WHERE FZ_ERA = 'II' AND FZ_ERA_SEQ IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ERAS WHERE FZ_ERA_SEQ = 0"), 0);
  dlgEras again;
  EXPECT_EQ(names(*again.DBGrid1), (QStringList{"I", "IV", "II", "III"}));
  EXPECT_TRUE(rec.texts().isEmpty());
}

TEST_F(Lookup, NewRowsAndTypedPositions) {
  {
    dlgEras d;
    auto* g = d.DBGrid1;
    const int newLine = g->recordCount();
    ASSERT_TRUE(g->editCell(newLine, 1, "V"));
    ASSERT_TRUE(g->editCell(newLine, 0, "5"));
    ASSERT_TRUE(g->setCurrentRow(0));  // leaving the line writes it
    EXPECT_EQ(g->recordCount(), 5);
    EXPECT_EQ(g->text(4, 1), "V");
    // A position typed and cleared again in a new row is stored as Null as well.
    const int next = g->recordCount();
    ASSERT_TRUE(g->editCell(next, 0, "7"));
    ASSERT_TRUE(g->editCell(next, 1, "VI"));
    ASSERT_TRUE(g->editCell(next, 0, ""));
    ASSERT_TRUE(g->commit());
  }
  EXPECT_EQ(scalar("SELECT FZ_ERA_SEQ FROM ERAS WHERE FZ_ERA = 'V'").toInt(), 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ERAS WHERE FZ_ERA = 'VI' AND FZ_ERA_SEQ IS NULL"), 1);
  // The row that was current when the new one was written keeps its position.
  EXPECT_EQ(scalar("SELECT FZ_ERA_SEQ FROM ERAS WHERE FZ_ERA = 'I'").toInt(), 1);
}

TEST_F(Lookup, RenamingLeavesVehiclesAloneAndDeletingIsPlain) {
  exec("INSERT INTO LOCO_DAT (DC_ADR, ST_SNAME, FZ_ERA) VALUES (3, 'E94', 'III')");
  {
    dlgEras d;
    auto* g = d.DBGrid1;
    ASSERT_TRUE(g->editCell(rowOf(*g, "III"), 1, "3"));
    ASSERT_TRUE(g->commit());
    ASSERT_TRUE(g->deleteRow(rowOf(*g, "IV")));
    EXPECT_EQ(names(*g), (QStringList{"I", "II", "3"}));
  }
  EXPECT_EQ(scalar("SELECT FZ_ERA FROM LOCO_DAT WHERE DC_ADR = 3").toString(), "III");
  EXPECT_EQ(count("SELECT COUNT(*) FROM ERAS WHERE FZ_ERA = 'IV'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ERAS WHERE FZ_ERA = '3' AND FZ_ERA_SEQ IS NULL"), 1);
}

TEST_F(Lookup, RefusedSaveKeepsTheLineInEdit) {
  dlgEras d;
  auto* g = d.DBGrid1;
  ASSERT_TRUE(g->editCell(0, 0, "abc"));
  EXPECT_FALSE(g->setCurrentRow(1));  // the line cannot be left
  ASSERT_EQ(rec.messages().size(), 1);
  EXPECT_TRUE(rec.texts()[0].contains("Datentypenkonvertierungsfehler"));
  EXPECT_TRUE(g->editing());
  EXPECT_EQ(g->text(0, 0), "abc");
  g->cancelEdit();
  EXPECT_EQ(g->text(0, 0), "1");
  EXPECT_EQ(scalar("SELECT FZ_ERA_SEQ FROM ERAS WHERE FZ_ERA = 'I'").toInt(), 1);
}

TEST_F(Lookup, TypingMovingEscapeAndDeleteInTheGrid) {
  dlgEras d;
  showActive(d);
  auto* g = d.DBGrid1;
  // A new line is written when the user moves off it.
  clickCell(*g, g->recordCount(), 1);
  typeKeys("V");
  EXPECT_TRUE(g->editing());
  EXPECT_EQ(count("SELECT COUNT(*) FROM ERAS WHERE FZ_ERA = 'V'"), 0);
  press(Qt::Key_Up);
  EXPECT_FALSE(g->editing());
  EXPECT_EQ(count("SELECT COUNT(*) FROM ERAS WHERE FZ_ERA = 'V' AND FZ_ERA_SEQ IS NULL"), 1);
  EXPECT_EQ(g->model()->headerData(g->recordCount(), Qt::Vertical, Qt::DisplayRole).toString(), "*");
  // Escape drops the line's edit: a position typed, the line marked, then dropped.
  clickCell(*g, 0, 0);
  typeKeys("9");
  press(Qt::Key_Tab);  // to the name, in the same line: nothing is written yet
  EXPECT_EQ(g->text(0, 0), "9");
  EXPECT_EQ(g->model()->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("✎"));
  press(Qt::Key_Escape);  // closes the cell's editor
  press(Qt::Key_Escape);  // drops the line's edit
  EXPECT_FALSE(g->editing());
  EXPECT_EQ(g->text(0, 0), "1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM ERAS WHERE FZ_ERA = 'I' AND FZ_ERA_SEQ = 1"), 1);
  // Del deletes the selected line.
  const int iv = rowOf(*g, "IV");
  g->selectRow(iv);
  press(Qt::Key_Delete);
  EXPECT_EQ(rowOf(*g, "IV"), -1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ERAS WHERE FZ_ERA = 'IV'"), 0);
  EXPECT_TRUE(rec.texts().isEmpty());
}

TEST_F(Lookup, MenuCommandRefreshesTheListAndKeepsTheText) {
  auto& md = velkor::mainData();
  md.datEras.setDatabaseName(dbPath);
  md.datEras.Refresh();
  QComboBox combo;
  combo.setEditable(true);
  combo.setEditText("III");
  QStringList refilled;
  onModal([](QWidget* w) {
    auto* d = qobject_cast<velkor::dlgEras*>(w);
    ASSERT_NE(d, nullptr);
    for (int r = 0; r < d->DBGrid1->recordCount(); ++r)
      if (d->DBGrid1->text(r, 1) == "III") d->DBGrid1->editCell(r, 1, "Epoche 3");
    d->cmdCancel->click();  // closing writes the pending line
  });
  mnuEraValues_Click(nullptr, &combo, [&] {
    auto& rs = md.datEras.Recordset();
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) refilled << rs.value("FZ_ERA").toString();
  });
  EXPECT_TRUE(refilled.contains("Epoche 3"));
  EXPECT_FALSE(refilled.contains("III"));
  EXPECT_EQ(combo.currentText(), "III");
}

}  // namespace
