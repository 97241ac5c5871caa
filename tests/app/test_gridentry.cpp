// Typing into the grid dialogs as a user does: refused cells and lines leave the table as it
// was, and Enter, Tab and Down store a line and offer a new empty one, in every grid dialog.
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>

#include "app/dlgDecoders.h"
#include "app/dlgLookup.h"
#include "app/dlgManufs.h"
#include "tests/app/test_housekeeping_fixture.h"

namespace {

using namespace hktest;
using velkor::LookupGrid;

// One step of the user: text typed, or a key pressed.
struct Step {
  QString text;
  int key = 0;
};
Step T(const char* text) { return {QString::fromUtf8(text), 0}; }
Step K(int key) { return {QString(), key}; }

class GridEntry : public HousekeepingTest {
 protected:
  void SetUp() override {
    HousekeepingTest::SetUp();
    exec("INSERT INTO DECODERS (DC_MANUF, DC_DECODER) VALUES (0, 'Gen'), (145, 'MX64'), (145, 'MX620')");
    exec("INSERT INTO LOCO_DAT (DC_ADR, ST_SNAME, DC_MANUF, DC_DECODER) VALUES (3, 'E94', 145, 'MX64')");
    exec("INSERT INTO ERAS (FZ_ERA_SEQ, FZ_ERA) VALUES (1, 'I'), (2, 'II')");
    write("Default.dec", "general");
  }
  static void run(const QList<Step>& steps) {
    for (const Step& s : steps) {
      if (s.key) press(s.key);
      else typeKeys(s.text);
    }
  }
  // The line of a stored row by the text of a cell, or the new line for an empty text.
  static int line(const LookupGrid& g, int col, const QString& text) {
    if (text.isEmpty()) return g.recordCount();
    for (int r = 0; r < g.recordCount(); ++r)
      if (g.text(r, col) == text) return r;
    return -1;
  }
};

enum class Dlg { Manufs, Decoders };

struct RefusalCase {
  const char* name;
  Dlg dialog;
  const char* manuf;  // decoder types: the manufacturer chosen
  const char* row;    // text of column `col` of a stored row; "" the new line
  int col;
  QList<Step> steps;
  QStringList messages;
};

class Refusal : public GridEntry, public ::testing::WithParamInterface<RefusalCase> {};

const QString kNumberRange = QStringLiteral("Die Herstellernummer muß zwischen 0 und 255 liegen!");
const QString kNumberInvalid = QStringLiteral("Die Herstellernummer ist ungültig!");
const QString kNumberExists = QStringLiteral("Die Herstellernummer exisitiert bereits!");
const QString kNumberFixed = QStringLiteral("Die Herstellernummer kann nicht verändert werden!");
const QString kManufLength = QStringLiteral("Die Länge der Herstellerbezeichnung muß zwischen 1 und 8 Zeichen liegen!");
const QString kManufChars = QStringLiteral("Die Herstellerbezeichnung enthält ungültige Zeichen!");
const QString kDecLength = QStringLiteral("Die Länge der Decoderbezeichnung muß zwischen 1 und 8 Zeichen liegen!");
const QString kDecExists = QStringLiteral("Dieser Decoder exisitiert bereits!");
const QString kDecUsed = QStringLiteral("Diese Decoderbezeichnung kann nicht verändert werden!");
const QString kNoDecoders = QStringLiteral("Zu diesem Hersteller können keine Decoder angelegt werden!");

TEST_P(Refusal, IsSaidAndLeavesTheTableAsItWas) {
  const RefusalCase& c = GetParam();
  const QString table = c.dialog == Dlg::Manufs ? "DCMANUFS" : "DECODERS";
  const QStringList before = dump(table);
  std::unique_ptr<velkor::GridDialog> d;
  if (c.dialog == Dlg::Manufs) {
    d = std::make_unique<velkor::dlgDcManuf>();
  } else {
    auto* dec = new velkor::dlgDcDecoder;
    dec->DBCombo1->setCurrentText(c.manuf);
    d.reset(dec);
  }
  showActive(*d);
  LookupGrid& g = *d->DBGrid1;
  const int row = line(g, 1, c.row);
  ASSERT_GE(row, 0);
  const QString shown = g.text(row, c.col);
  const int lines = g.recordCount();
  clickCell(g, row, c.col);
  run(c.steps);
  EXPECT_EQ(rec.texts(), c.messages);
  EXPECT_EQ(dump(table), before);
  EXPECT_EQ(g.recordCount(), lines);
  // The refused cell shows what it showed before; Escape drops whatever the line still holds.
  if (c.row[0] != 0) {
    EXPECT_EQ(g.text(row, c.col), shown);
  }
  for (int i = 0; i < 3 && g.editing(); ++i) press(Qt::Key_Escape);
  EXPECT_FALSE(g.editing());
  EXPECT_EQ(g.text(row, c.col), shown);
  d->close();
  EXPECT_EQ(dump(table), before);
  if (c.dialog == Dlg::Manufs) {
    EXPECT_FALSE(exists("13"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    GridCells, Refusal,
    ::testing::Values(
        RefusalCase{"NumberTooLarge", Dlg::Manufs, "", "", 1, {T("256"), K(Qt::Key_Return)}, {kNumberRange}},
        RefusalCase{"NumberNotANumber", Dlg::Manufs, "", "", 1, {T("abc"), K(Qt::Key_Return)}, {kNumberInvalid}},
        RefusalCase{"NumberTaken", Dlg::Manufs, "", "", 1, {T("151"), K(Qt::Key_Return)}, {kNumberExists}},
        // The name refused after a good number: no row without a name.
        RefusalCase{"NineCharacterName", Dlg::Manufs, "", "", 1,
                    {T("13"), K(Qt::Key_Tab), T("ABCDEFGHI"), K(Qt::Key_Return)}, {kManufLength}},
        RefusalCase{"NameWithSlashLeftByTab", Dlg::Manufs, "", "", 1,
                    {T("13"), K(Qt::Key_Tab), T("a/b"), K(Qt::Key_Tab)}, {kManufChars}},
        RefusalCase{"NumberWithoutName", Dlg::Manufs, "", "", 1, {T("13"), K(Qt::Key_Return)}, {kManufLength}},
        RefusalCase{"NameWithoutNumber", Dlg::Manufs, "", "", 2, {T("Neu"), K(Qt::Key_Down)}, {kNumberInvalid}},
        RefusalCase{"StoredNumberChanged", Dlg::Manufs, "", "145", 1, {T("146"), K(Qt::Key_Return)}, {kNumberFixed}},
        RefusalCase{"StoredNameTooLong", Dlg::Manufs, "", "151", 2, {T("ABCDEFGHI"), K(Qt::Key_Up)}, {kManufLength}},
        RefusalCase{"DecoderTaken", Dlg::Decoders, "Zimo", "", 1, {T("mx64"), K(Qt::Key_Return)}, {kDecExists}},
        RefusalCase{"DecoderNameTooLong", Dlg::Decoders, "Zimo", "", 1, {T("ABCDEFGHI"), K(Qt::Key_Tab)}, {kDecLength}},
        RefusalCase{"DecoderWithoutName", Dlg::Decoders, "Zimo", "", 0, {T("5"), K(Qt::Key_Return)}, {kDecLength}},
        RefusalCase{"DecoderUsedByAVehicle", Dlg::Decoders, "Zimo", "MX64", 1, {T("MX65"), K(Qt::Key_Return)}, {kDecUsed}},
        RefusalCase{"DecoderOfManufacturerZero", Dlg::Decoders, "Default", "", 1, {T("X"), K(Qt::Key_Return)},
                    {kNoDecoders}}),
    [](const auto& info) { return std::string(info.param.name); });

// Several records in one go: the key that leaves the line stores it and a new empty line follows.
struct InOneGoCase {
  const char* name;
  bool decoders;  // the decoder types dialog (else a lookup dialog)
  int key;
};

class InOneGo : public GridEntry, public ::testing::WithParamInterface<InOneGoCase> {};

TEST_P(InOneGo, EachLineIsStoredAndANewOneOffered) {
  const InOneGoCase& c = GetParam();
  std::unique_ptr<velkor::GridDialog> d;
  if (c.decoders) {
    auto* dec = new velkor::dlgDcDecoder;
    dec->DBCombo1->setCurrentText("Lenz");  // a manufacturer without decoder types yet
    d.reset(dec);
  } else {
    d = std::make_unique<velkor::dlgEras>();
  }
  showActive(*d);
  LookupGrid& g = *d->DBGrid1;
  const int before = g.recordCount();
  clickCell(g, g.recordCount(), 1);
  for (const char* name : {"LV100", "LV101"}) {
    typeKeys(name);
    // Tab goes through the rest of the line; the next name is typed in its column again.
    for (bool last = false; !last;) {
      last = c.key != Qt::Key_Tab || g.currentIndex().column() == g.columnCount() - 1;
      press(c.key);
    }
    while (g.currentIndex().column() < 1) press(Qt::Key_Tab);
  }
  EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join('\n').toStdString();
  EXPECT_EQ(g.recordCount(), before + 2);
  EXPECT_FALSE(g.editing());
  EXPECT_EQ(g.currentIndex().row(), g.recordCount());  // the new empty line
  if (c.decoders) {
    EXPECT_EQ(count("SELECT COUNT(*) FROM DECODERS WHERE DC_MANUF = 99 AND DC_DECODER IN ('LV100', 'LV101')"), 2);
    EXPECT_EQ(read("Lenz/LV101.dec"), "general");
  } else {
    EXPECT_EQ(count("SELECT COUNT(*) FROM ERAS WHERE FZ_ERA IN ('LV100', 'LV101')"), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, InOneGo,
                         ::testing::Values(InOneGoCase{"DecodersEnter", true, Qt::Key_Return},
                                           InOneGoCase{"DecodersTab", true, Qt::Key_Tab},
                                           InOneGoCase{"DecodersDown", true, Qt::Key_Down},
                                           InOneGoCase{"ErasEnter", false, Qt::Key_Return},
                                           InOneGoCase{"ErasTab", false, Qt::Key_Tab},
                                           InOneGoCase{"ErasDown", false, Qt::Key_Down}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GridEntry, NamesSortUmlautsWithTheirBaseLetters) {
  exec("INSERT INTO DCMANUFS (DC_MANUF, DC_MANUF_TEXT) VALUES (201, 'Zug'), (202, 'Apfel'), (203, ?)",
       {QStringLiteral("Äpfel")});
  velkor::dlgDcManuf d;
  QStringList shown;
  for (int r = 0; r < d.DBGrid1->recordCount(); ++r) shown << d.DBGrid1->text(r, 2);
  shown = shown.filter(QRegularExpression(QStringLiteral("^(Apfel|Äpfel|Märklin|Massoth|Zug)$")));
  EXPECT_EQ(shown, (QStringList{"Apfel", QStringLiteral("Äpfel"), QStringLiteral("Märklin"), "Massoth", "Zug"}));
}

TEST_F(GridEntry, ClosingWithARefusedLineAsksBeforeDroppingIt) {
  const QStringList before = dump("DCMANUFS");
  velkor::dlgDcManuf d;
  showActive(d);
  LookupGrid& g = *d.DBGrid1;
  clickCell(g, g.recordCount(), 1);
  run({T("13"), K(Qt::Key_Return)});
  ASSERT_EQ(rec.texts(), QStringList{kManufLength});
  rec.clear();
  // No: the dialog stays with the line.
  rec.queue(msgbox::Answer::OK);
  rec.queue(msgbox::Answer::No);
  d.cmdCancel_Click();
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(g.editing());
  EXPECT_EQ(g.text(g.recordCount(), 1), "13");
  // Yes: the line is dropped and the dialog closes.
  rec.queue(msgbox::Answer::OK);
  rec.queue(msgbox::Answer::Yes);
  d.cmdCancel_Click();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(rec.texts().size(), 4);  // the line's message and the question, twice
  EXPECT_EQ(rec.texts().last(), QStringLiteral("Die geänderte Zeile kann nicht gespeichert werden.\rÄnderungen verwerfen und schließen?"));
  EXPECT_EQ(dump("DCMANUFS"), before);
}

}  // namespace
