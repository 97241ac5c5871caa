// The decoder manufacturers dialog: the checks of number and name, and the folders that follow
// the table (created in either order of typing, moved on a rename, removed only when empty).
#include <QPushButton>

#include "app/dlgManufs.h"
#include "tests/app/test_housekeeping_fixture.h"

namespace {

using namespace hktest;
using velkor::dlgDcManuf;

class DcManuf : public HousekeepingTest {
 protected:
  static int rowOf(const velkor::LookupGrid& g, int number) { return HousekeepingTest::rowOf(g, QString::number(number)); }
};

TEST_F(DcManuf, NewManufacturerGetsItsFolderWhicheverCellIsTypedFirst) {
  {
    dlgDcManuf d;
    auto* g = d.DBGrid1;
    EXPECT_EQ(d.windowTitle(), "Decoderhersteller");
    EXPECT_EQ(g->columnCaption(0), "Seq.");
    EXPECT_EQ(g->columnCaption(1), "Nr.");
    EXPECT_EQ(g->columnCaption(2), "Hersteller");
    // number first, then the name
    int line = g->recordCount();
    ASSERT_TRUE(g->editCell(line, 1, "7"));
    ASSERT_TRUE(g->editCell(line, 2, "Bahn-7"));
    ASSERT_TRUE(g->commit());
    EXPECT_TRUE(exists("Bahn-7"));
    // name first, then the number
    line = g->recordCount();
    ASSERT_TRUE(g->editCell(line, 2, QStringLiteral("Ä b_1")));
    ASSERT_TRUE(g->editCell(line, 1, "8"));
    ASSERT_TRUE(g->commit());
    EXPECT_TRUE(exists(QStringLiteral("Ä b_1")));
    // a folder of the name in another case is the manufacturer's folder: no second one
    mkdir("lenz-2");
    line = g->recordCount();
    ASSERT_TRUE(g->editCell(line, 1, "9"));
    ASSERT_TRUE(g->editCell(line, 2, "Lenz-2"));
    ASSERT_TRUE(g->commit());
    EXPECT_FALSE(QDir(dir.path()).entryList().contains("Lenz-2"));
  }
  EXPECT_EQ(scalar("SELECT DC_MANUF_TEXT FROM DCMANUFS WHERE DC_MANUF = 7").toString(), "Bahn-7");
  EXPECT_EQ(scalar("SELECT DC_MANUF_TEXT FROM DCMANUFS WHERE DC_MANUF = 8").toString(), QStringLiteral("Ä b_1"));
  EXPECT_TRUE(rec.texts().isEmpty());
}

TEST_F(DcManuf, NumbersAreCheckedAndFixedOnceStored) {
  dlgDcManuf d;
  auto* g = d.DBGrid1;
  struct Case {
    int row;  // -1: the new line
    QString cell, message;
  };
  const Case cases[] = {
      {-1, "256", QStringLiteral("Die Herstellernummer muß zwischen 0 und 255 liegen!")},
      {-1, "-1", QStringLiteral("Die Herstellernummer muß zwischen 0 und 255 liegen!")},
      {-1, "abc", QStringLiteral("Die Herstellernummer ist ungültig!")},
      {-1, "151", QStringLiteral("Die Herstellernummer exisitiert bereits!")},
      {rowOf(*g, 145), "146", QStringLiteral("Die Herstellernummer kann nicht verändert werden!")},
  };
  for (const auto& c : cases) {
    rec.clear();
    const int row = c.row < 0 ? g->recordCount() : c.row;
    EXPECT_FALSE(g->editCell(row, 1, c.cell)) << c.cell.toStdString();
    EXPECT_EQ(rec.texts(), QStringList{c.message}) << c.cell.toStdString();
    g->cancelEdit();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM DCMANUFS WHERE DC_MANUF = 146"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM DCMANUFS WHERE DC_MANUF = 145"), 1);
}

TEST_F(DcManuf, NamesFollowTheNameRule) {
  dlgDcManuf d;
  auto* g = d.DBGrid1;
  const QString length = QStringLiteral("Die Länge der Herstellerbezeichnung muß zwischen 1 und 8 Zeichen liegen!");
  const QString chars = QStringLiteral("Die Herstellerbezeichnung enthält ungültige Zeichen!");
  const int row = rowOf(*g, 151);
  const std::pair<QString, QString> refused[] = {{"123456789", length}, {"", length}, {"a/b", chars}, {"a\"b", chars}, {"..", chars}};
  for (const auto& [name, message] : refused) {
    rec.clear();
    EXPECT_FALSE(g->editCell(row, 2, name)) << name.toStdString();
    EXPECT_EQ(rec.texts(), QStringList{message});
    EXPECT_TRUE(d.newManufName.isEmpty());
  }
  g->cancelEdit();
  EXPECT_EQ(scalar("SELECT DC_MANUF_TEXT FROM DCMANUFS WHERE DC_MANUF = 151").toString(), "ESU");
}

TEST_F(DcManuf, RenamingMovesTheFolderOrIsRefused) {
  write("Zimo/MX620.dec", "[MX620]\r\n");
  mkdir("ESU");
  mkdir("Tams");
  {
    dlgDcManuf d;
    auto* g = d.DBGrid1;
    ASSERT_TRUE(g->editCell(rowOf(*g, 145), 2, "Zimo2"));
    ASSERT_TRUE(g->commit());
    EXPECT_TRUE(exists("Zimo2/MX620.dec"));
    EXPECT_FALSE(exists("Zimo"));
    // A folder of the new name is in the way: refused, nothing changes.
    rec.clear();
    EXPECT_FALSE(g->editCell(rowOf(*g, 151), 2, "tams"));
    ASSERT_EQ(rec.texts().size(), 1);
    EXPECT_TRUE(rec.texts()[0].startsWith("Es gibt bereits einen Ordner"));
    g->cancelEdit();
    // A manufacturer without a folder gets one under its new name.
    ASSERT_TRUE(g->editCell(rowOf(*g, 99), 2, "Lenz-X"));
    ASSERT_TRUE(g->commit());
    EXPECT_TRUE(exists("Lenz-X"));
  }
  EXPECT_TRUE(exists("ESU"));
  EXPECT_EQ(scalar("SELECT DC_MANUF_TEXT FROM DCMANUFS WHERE DC_MANUF = 145").toString(), "Zimo2");
  EXPECT_EQ(scalar("SELECT DC_MANUF_TEXT FROM DCMANUFS WHERE DC_MANUF = 151").toString(), "ESU");
}

TEST_F(DcManuf, AFolderAnotherManufacturerNamesNeverMoves) {
  // Two rows name one folder (names match folders without regard to case).
  exec("INSERT INTO DCMANUFS (DC_MANUF, DC_MANUF_TEXT) VALUES (200, 'ZIMO')");
  write("Zimo/MX620.dec", "zimo");
  {
    dlgDcManuf d;
    auto* g = d.DBGrid1;
    ASSERT_TRUE(g->editCell(rowOf(*g, 200), 2, "Zimo-B"));
    ASSERT_TRUE(g->commit());
    // The renamed manufacturer gets a folder of its own; the other keeps its files.
    EXPECT_EQ(read("Zimo/MX620.dec"), "zimo");
    EXPECT_TRUE(exists("Zimo-B"));
    // Once no other row names it, a rename takes the folder along again.
    ASSERT_TRUE(g->editCell(rowOf(*g, 145), 2, "Zimo-A"));
    ASSERT_TRUE(g->commit());
    EXPECT_EQ(read("Zimo-A/MX620.dec"), "zimo");
    EXPECT_FALSE(exists("Zimo"));
  }
  EXPECT_TRUE(rec.texts().isEmpty());
}

TEST_F(DcManuf, DeletingRemovesOnlyAnEmptyFolderAfterTheRow) {
  exec("INSERT INTO DECODERS (DC_MANUF, DC_DECODER) VALUES (145, 'MX620')");
  mkdir("ESU");
  write("Tams/notes.txt", "keep");
  dlgDcManuf d;
  auto* g = d.DBGrid1;
  EXPECT_FALSE(g->deleteRow(rowOf(*g, 0)));
  EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("Hersteller 0 darf nicht gelöscht werden!")});
  rec.clear();
  EXPECT_FALSE(g->deleteRow(rowOf(*g, 145)));
  EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("Es gibt noch Decoder zu dieser Herstellernummer!")});
  rec.clear();
  ASSERT_TRUE(g->deleteRow(rowOf(*g, 151)));
  EXPECT_FALSE(exists("ESU"));
  ASSERT_TRUE(g->deleteRow(rowOf(*g, 62)));
  EXPECT_TRUE(exists("Tams/notes.txt"));
  EXPECT_TRUE(rec.texts().isEmpty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM DCMANUFS WHERE DC_MANUF IN (151, 62)"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM DCMANUFS WHERE DC_MANUF IN (0, 145)"), 2);
}

TEST_F(DcManuf, ClearedPositionIsStoredAsNull) {
  exec("UPDATE DCMANUFS SET DC_MANUF_SEQ = 1 WHERE DC_MANUF = 145");
  {
    dlgDcManuf d;
    auto* g = d.DBGrid1;
    ASSERT_EQ(g->text(0, 2), "Zimo");  // positioned rows first
    ASSERT_TRUE(g->editCell(0, 0, ""));
    ASSERT_TRUE(g->commit());
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM DCMANUFS WHERE DC_MANUF = 145 AND DC_MANUF_SEQ IS NULL"), 1);
  dlgDcManuf again;
  EXPECT_EQ(again.DBGrid1->text(0, 2), "Default");
}

TEST_F(DcManuf, MenuCommandShowsTheDialogModally) {
  bool shown = false;
  onModal([&](QWidget* w) {
    auto* d = qobject_cast<dlgDcManuf*>(w);
    ASSERT_NE(d, nullptr);
    shown = d->isModal();
    d->cmdCancel->click();
  });
  mnuDcManufValues_Click(nullptr);
  EXPECT_TRUE(shown);
}

}  // namespace
