// The vehicle table view: the filtered vehicles in the standard order, opened on the vehicle the
// record form shows, and the record form moved to the vehicle chosen there.
#include "test_recordform_fixture.h"

#include <QFontMetrics>
#include <QTableView>
#include <QTimer>
#include <sqlite3.h>

#include "app/dlgTable.h"
#include "platform/pump.h"

using velkor::mainData;
using velkor::state;

namespace {

class Table : public RecordForm {
 protected:
  main_win& startFleet() {
    return startWith({
        {{"DC_ADR", 7}, {"ST_SNAME", "OHNE"}, {"FZ_FTYPE", "Diesellok"}},  // no collection: last
        {{"DC_ADR", 3}, {"ST_SNAME", "ZWEI"}, {"DC_COLL", "Zug \"B\""}, {"DC_DECODER", "MX64"}},
        {{"DC_ADR", 9}, {"ST_SNAME", "EINS"}, {"DC_COLL", "Bahn A"}, {"FZ_LINE", "DB"}, {"MD_MANUF", "Roco"}},
        {{"DC_ADR", 2}, {"ST_SNAME", "NULL"}, {"DC_COLL", "Bahn A"}},
    });
  }
  // Opens the view with the table button and lets `inView` work in it while it is shown.
  void openTable(main_win& w, std::function<void(dlgTable&)> inView) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* view = qobject_cast<dlgTable*>(QApplication::activeModalWidget());
      ASSERT_TRUE(view);
      seen = true;
      inView(*view);
      if (view->isVisible()) view->reject();
    });
    w.butTable_Click();
    EXPECT_TRUE(seen);
  }
  static QStringList column(dlgTable& v, int col) {
    QStringList out;
    for (int r = 0; r < v.model()->rowCount(); ++r) out << v.model()->index(r, col).data().toString();
    return out;
  }
};

TEST_F(Table, ListsTheVehiclesInTheStandardOrderWithItsColumns) {
  main_win& w = startFleet();
  openTable(w, [](dlgTable& v) {
    EXPECT_EQ(v.windowTitle(), "Fahrzeugliste");
    QStringList headings;
    for (int c = 0; c < v.model()->columnCount(); ++c) headings << v.model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headings, (QStringList{"Samml.", "Adr.", "Kurzbez.", "F.-Type", "Verw.", "Herst.", "Decoder"}));
    EXPECT_EQ(column(v, 2), (QStringList{"NULL", "EINS", "ZWEI", "OHNE"}));
    EXPECT_EQ(column(v, 1), (QStringList{"2", "9", "3", "7"}));
    EXPECT_EQ(v.model()->index(1, 4).data().toString(), "DB");
    EXPECT_EQ(v.model()->index(2, 6).data().toString(), "MX64");
    EXPECT_EQ(v.model()->index(3, 0).data().toString(), "");
    // Opened on the vehicle the form shows (the first).
    EXPECT_EQ(v.currentRow(), 0);
  });
}

struct ChooseCase {
  const char* name;
  const char* startOn;  // short name the form shows when the view opens
  const char* choose;   // short name of the row chosen
};

class Choose : public Table, public ::testing::WithParamInterface<ChooseCase> {};

TEST_P(Choose, RoundTripMovesTheFormToExactlyThatVehicle) {
  const ChooseCase& c = GetParam();
  main_win& w = startFleet();
  data1().FindFirst(dao::Condition("ST_SNAME", QString(c.startOn)));
  ASSERT_EQ(w.st_sname->text(), c.startOn);
  openTable(w, [&](dlgTable& v) {
    // The view stands on the vehicle of the form.
    EXPECT_EQ(v.model()->index(v.currentRow(), 2).data().toString(), c.startOn);
    const int row = int(column(v, 2).indexOf(c.choose));
    ASSERT_GE(row, 0);
    v.DBGrid1->setCurrentIndex(v.model()->index(row, 0));
    v.OKButton_Click();
  });
  EXPECT_EQ(w.st_sname->text(), c.choose);
  EXPECT_TRUE(answers.texts().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Vehicles, Choose,
    ::testing::Values(ChooseCase{"otherCollection", "NULL", "ZWEI"},   // collection with quotes
                      ChooseCase{"withoutCollection", "EINS", "OHNE"},  // collection Null
                      ChooseCase{"fromWithoutCollection", "OHNE", "EINS"},
                      ChooseCase{"sameCollection", "NULL", "EINS"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Table, DoubleClickChoosesAsOK) {
  main_win& w = startFleet();
  openTable(w, [&](dlgTable& v) {
    const QModelIndex i = v.model()->index(2, 1);
    v.DBGrid1->setCurrentIndex(i);
    emit v.DBGrid1->doubleClicked(i);
    EXPECT_FALSE(v.isVisible());
  });
  EXPECT_EQ(w.st_sname->text(), "ZWEI");
  EXPECT_EQ(state().tblQuery, "DC_ADR=3");
}

TEST_F(Table, AbbruchLeavesTheFormWhereItWas) {
  main_win& w = startFleet();
  mainData().Data1.navigate(dao::ActionMoveNext);
  openTable(w, [](dlgTable& v) {
    v.DBGrid1->setCurrentIndex(v.model()->index(3, 0));
    v.CancelButton_Click();
  });
  EXPECT_EQ(w.st_sname->text(), "EINS");
  EXPECT_TRUE(state().tblQuery.isEmpty());
}

TEST_F(Table, OpeningSavesTheTypedEditFirst) {
  main_win& w = startFleet();
  focusOn(w.fz_lname);
  typeKeys("behalten");
  ASSERT_EQ(data1().EditMode(), dao::Recordset::EditInProgress);
  openTable(w, [](dlgTable& v) {
    // The view lists the vehicle as it is now stored.
    EXPECT_EQ(v.model()->index(v.currentRow(), 2).data().toString(), "NULL");
    v.CancelButton_Click();
  });
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditNone);
  EXPECT_EQ(w.fz_lname->text(), "behalten");
  EXPECT_EQ(stored("ST_SNAME = 'NULL'")["FZ_LNAME"], "behalten");
  EXPECT_TRUE(answers.texts().isEmpty());
}

TEST_F(Table, RefusedSaveKeepsTheFormWithItsEdit) {
  main_win& w = startFleet();
  focusOn(w.st_sname);
  press(Qt::Key_A, Qt::ControlModifier);
  press(Qt::Key_Backspace);
  focusOn(w.fz_lname);
  typeKeys("behalten");
  answers.clear();
  bool opened = false;
  QTimer::singleShot(0, [&] {
    if (QApplication::activeModalWidget()) {
      opened = true;
      QApplication::activeModalWidget()->close();
    }
  });
  w.butTable_Click();
  QCoreApplication::processEvents();
  EXPECT_FALSE(opened);
  EXPECT_EQ(answers.texts(), QStringList{"Kurzbezeichnung muß eingegeben werden"});
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditInProgress);
  EXPECT_EQ(w.fz_lname->text(), "behalten");
  EXPECT_EQ(stored("DC_ADR = 2")["ST_SNAME"], "NULL");
}

TEST_F(Table, WithAFilterListsOnlyTheFilteredVehiclesSorted) {
  main_win& w = startFleet();
  w.butFind_Click();
  for (QComboBox* c : {w.dc_coll, w.fz_ftype, w.fz_line, w.fz_era, w.md_manuf, w.md_motor}) c->setEditText("");
  w.st_sname->setText("*E*");  // EINS, ZWEI, OHNE; the filtered record set itself is unordered
  w.butFilter_Click();
  ASSERT_EQ(data1().RecordCount(), 3);
  openTable(w, [](dlgTable& v) { EXPECT_EQ(column(v, 2), (QStringList{"EINS", "ZWEI", "OHNE"})); });
}

TEST_F(Table, VehicleWithoutAddressOpensUnpositionedAndChoosingItMovesNothing) {
  main_win& w = startWith({{{"DC_ADR", 4}, {"ST_SNAME", "VIER"}, {"DC_COLL", "A"}},
                           {{"DC_ADR", QVariant()}, {"ST_SNAME", "LEER"}, {"DC_COLL", "B"}}});
  data1().FindFirst(dao::Condition("ST_SNAME", QString("LEER")));
  ASSERT_EQ(w.st_sname->text(), "LEER");
  openTable(w, [](dlgTable& v) {
    EXPECT_EQ(v.currentRow(), 0);
    v.DBGrid1->setCurrentIndex(v.model()->index(1, 0));  // LEER
    v.OKButton_Click();
  });
  EXPECT_EQ(w.st_sname->text(), "LEER");
  EXPECT_TRUE(answers.texts().isEmpty());
}

// Enough vehicles that the grid reads them in parts and forgets parts it has read: every row,
// read in any order, is the row of the standard order (all vehicles, and filtered).
class LargeTable : public Table {
 protected:
  static constexpr int kVehicles = 1500;
  main_win& startLarge(const QString& lastType = QString()) {
    folder.addHelp();
    auto db = dao::Database::open(folder.dbFile());
    db->BeginTrans();
    // The last vehicle of the order: no collection, the highest address.
    if (!lastType.isEmpty())
      db->Execute("INSERT INTO LOCO_DAT (DC_ADR, ST_SNAME, FZ_FTYPE, DC_TYPE) VALUES (10239, 'LETZT', ?, 1)", {lastType});
    const QVariant colls[] = {QVariant(), QString(""), QString("bahn"), QString("Bahn B"), QString("Zug \"C\""), QString("älter")};
    for (int i = 1; i <= kVehicles; ++i)
      db->Execute("INSERT INTO LOCO_DAT (DC_ADR, ST_SNAME, DC_COLL, FZ_FTYPE, FZ_LINE, MD_MANUF, DC_DECODER, DC_TYPE) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, 1)",
                  {(i * 7919) % 10007, QString("V%1").arg(i), colls[i % 6], i % 5 ? QVariant(QString("Typ %1").arg(i % 5)) : QVariant(),
                   QString("L%1").arg(i % 3), QString("H%1").arg(i % 4), i % 2 ? QVariant(QString("D%1").arg(i)) : QVariant()});
    db->CommitTrans();
    db->Close();
    main_win& w = start(folder);
    EXPECT_TRUE(loaded);
    w.show();
    QCoreApplication::processEvents();
    answers.clear();
    return w;
  }
  // The rows as the view showed them when it read all of them at once, in the standard order.
  QList<QStringList> expectedRows(const QString& where = QString()) {
    auto db = dao::Database::open(folder.dbFile(), dao::OpenMode::ReadOnly);
    auto rs = db->OpenRecordset("SELECT DC_COLL, DC_ADR, ST_SNAME, FZ_FTYPE, FZ_LINE, MD_MANUF, DC_DECODER FROM LOCO_DAT " +
                                    where + " ORDER BY ISNULL(DC_COLL) DESC, DC_COLL, DC_ADR",
                                dao::RecordsetType::Snapshot);
    QList<QStringList> rows;
    for (; !rs->Eof(); rs->MoveNext()) {
      QStringList row;
      for (int c = 0; c < 7; ++c) row << (rs->value(c).isValid() ? rs->value(c).toString() : QString());
      rows << row;
    }
    db->Close();
    return rows;
  }
  static QStringList shownRow(dlgTable& v, int r) {
    QStringList row;
    for (int c = 0; c < 7; ++c) row << v.model()->index(r, c).data().toString();
    return row;
  }
  // Every row read from the end to the start, then every 37th from the start, then all in order.
  static void expectRows(dlgTable& v, const QList<QStringList>& expected) {
    ASSERT_EQ(v.model()->rowCount(), expected.size());
    for (int r = int(expected.size()) - 1; r >= 0; --r) ASSERT_EQ(shownRow(v, r), expected[r]) << r;
    for (int r = 0; r < expected.size(); r += 37) ASSERT_EQ(shownRow(v, r), expected[r]) << r;
    for (int r = 0; r < expected.size(); ++r) ASSERT_EQ(shownRow(v, r), expected[r]) << r;
  }
};

TEST_F(LargeTable, AllAndFilteredRowsInTheStandardOrder) {
  main_win& w = startLarge();
  const auto all = expectedRows();
  ASSERT_EQ(all.size(), kVehicles);
  openTable(w, [&](dlgTable& v) { expectRows(v, all); });
  w.butFind_Click();
  for (QComboBox* c : {w.dc_coll, w.fz_ftype, w.fz_line, w.fz_era, w.md_manuf, w.md_motor}) c->setEditText("");
  w.st_sname->setText("*1*");
  w.butFilter_Click();
  const auto filtered = expectedRows("WHERE ST_SNAME LIKE '%1%'");
  ASSERT_EQ(data1().RecordCount(), filtered.size());
  openTable(w, [&](dlgTable& v) { expectRows(v, filtered); });
}

TEST_F(LargeTable, StandsOnTheFormsVehicleAndADoubleClickFarAwayMovesTheForm) {
  main_win& w = startLarge();
  const auto all = expectedRows();
  const int here = kVehicles - 40, there = 3;
  data1().FindFirst(dao::Condition("DC_ADR", all[here][1].toInt()));
  ASSERT_EQ(w.dc_adr->text(), all[here][1]);
  openTable(w, [&](dlgTable& v) {
    EXPECT_EQ(v.currentRow(), here);
    EXPECT_EQ(shownRow(v, v.currentRow()), all[here]);
    const QModelIndex i = v.model()->index(there, 2);
    v.DBGrid1->scrollTo(i);
    v.DBGrid1->setCurrentIndex(i);
    emit v.DBGrid1->doubleClicked(i);
    EXPECT_FALSE(v.isVisible());
  });
  EXPECT_EQ(w.dc_adr->text(), all[there][1]);
  EXPECT_EQ(w.st_sname->text(), all[there][2]);
  EXPECT_EQ(state().tblQuery, "DC_ADR=" + all[there][1]);
}

// The rows the view's own connections read one by one (the row statement of its seven columns),
// by rowid, while an instance lives.
class RowReads {
 public:
  RowReads() {
    reads_ = &rowids;
    outside_ = &outsideATransaction;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&RowReads::onOpen));
  }
  ~RowReads() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&RowReads::onOpen));
    reads_ = nullptr;
  }
  QList<qint64> rowids;
  int outsideATransaction = 0;  // row reads that took the file's lock on their own

 private:
  static int onOpen(sqlite3* db, const char**, const void*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &RowReads::onStatement, nullptr);
    return SQLITE_OK;
  }
  static int onStatement(unsigned, void*, void* p, void*) {
    auto* stmt = static_cast<sqlite3_stmt*>(p);
    const QString sql = QString::fromUtf8(sqlite3_sql(stmt));
    if (!reads_ || sqlite3_column_count(stmt) != 7 || !sql.contains("WHERE rowid = ?")) return 0;
    char* expanded = sqlite3_expanded_sql(stmt);
    *reads_ << QString::fromUtf8(expanded).section("rowid = ", 1).toLongLong();
    sqlite3_free(expanded);
    if (sqlite3_get_autocommit(sqlite3_db_handle(stmt))) ++*outside_;
    return 0;
  }
  static inline QList<qint64>* reads_ = nullptr;
  static inline int* outside_ = nullptr;
};

TEST_F(LargeTable, OpeningReadsNoRowTwice) {
  main_win& w = startLarge();
  const auto all = expectedRows();
  // On the first vehicle and on one far down: the rows shown and the one row per column measured
  // for its width are each read once, and nothing more; the opening's reads and a paint's each
  // share one read of the file.
  for (const int here : {0, kVehicles - 40}) {
    data1().FindFirst(dao::Condition("DC_ADR", all[here][1].toInt()));
    RowReads reads;
    openTable(w, [&](dlgTable& v) {
      v.DBGrid1->viewport()->grab();  // painted, shown or not
      EXPECT_EQ(v.currentRow(), here);
      const int first = v.DBGrid1->rowAt(0);
      int last = v.DBGrid1->rowAt(v.DBGrid1->viewport()->height() - 1);
      if (last < 0) last = v.model()->rowCount() - 1;
      ASSERT_GE(first, 0);
      const int shown = last - first + 1;
      EXPECT_GE(reads.rowids.size(), shown) << "on row " << here;
      EXPECT_LE(reads.rowids.size(), shown + v.model()->columnCount()) << "on row " << here;
      const QSet<qint64> distinct(reads.rowids.begin(), reads.rowids.end());
      EXPECT_EQ(distinct.size(), reads.rowids.size()) << "on row " << here;
      EXPECT_EQ(reads.outsideATransaction, 0) << "on row " << here;
    });
  }
}

// The columns fit every text shown: those of the opening screen, and a longer one far down once
// it is scrolled into view (a column never narrows again).
TEST_F(LargeTable, ColumnsFitTextsFarDownTheList) {
  const QString longType = "Dampflokomotive mit Schlepptender";
  main_win& w = startLarge(longType);
  openTable(w, [&](dlgTable& v) {
    const QFontMetrics metrics = v.DBGrid1->fontMetrics();
    const auto fitsShownRows = [&](const char* when) {
      v.DBGrid1->viewport()->grab();  // painted, shown or not
      const int first = v.DBGrid1->rowAt(0);
      int last = v.DBGrid1->rowAt(v.DBGrid1->viewport()->height() - 1);
      if (last < 0) last = v.model()->rowCount() - 1;
      ASSERT_GE(first, 0) << when;
      for (int r = first; r <= last; ++r)
        for (int c = 0; c < v.model()->columnCount(); ++c) {
          const QString text = v.model()->index(r, c).data().toString();
          EXPECT_GE(v.DBGrid1->columnWidth(c), metrics.horizontalAdvance(text)) << when << ": row " << r << " " << text.toStdString();
        }
    };
    fitsShownRows("opened");
    const int widthBefore = v.DBGrid1->columnWidth(3);
    const int last = v.model()->rowCount() - 1;
    ASSERT_EQ(v.model()->index(last, 3).data().toString(), longType);
    v.DBGrid1->scrollToBottom();
    fitsShownRows("at the end");
    EXPECT_GE(v.DBGrid1->columnWidth(3), metrics.horizontalAdvance(longType));
    EXPECT_GE(v.DBGrid1->columnWidth(1), metrics.horizontalAdvance("10239"));
    v.DBGrid1->scrollToTop();
    fitsShownRows("back at the start");
    EXPECT_GE(v.DBGrid1->columnWidth(3), std::max(widthBefore, metrics.horizontalAdvance(longType)));
  });
}

// The widths are those of the rows shown before the view's first paint: a double click given as
// the view opens lands on the row the user then sees there, not beside columns as narrow as their
// headings.
TEST_F(Table, ColumnsFitTheFirstRowsBeforeTheFirstPaint) {
  main_win& w = startWith({{{"DC_ADR", 3}, {"ST_SNAME", "LANG"}, {"DC_COLL", "Sammlung mit langem Namen"},
                            {"FZ_FTYPE", "Dampflokomotive mit Schlepptender"}}});
  dlgTable v(&w);
  v.Form_Load();
  v.show();  // no event is handled before the checks: nothing is painted yet
  const QFontMetrics metrics = v.DBGrid1->fontMetrics();
  for (int c : {0, 3}) {
    const QString text = v.model()->index(0, c).data().toString();
    EXPECT_GE(v.DBGrid1->columnWidth(c), metrics.horizontalAdvance(text)) << text.toStdString();
  }
  v.reject();
}

TEST_F(Table, NoCurrentRecordDoesNothing) {
  main_win& w = startWith({});
  ASSERT_EQ(w.mode(), main_win::RecordFormMode::NewRecord);
  w.butCancel_Click();
  w.butTable_Click();  // would block in the modal view if it opened
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The table button's tip goes when the view opens over the window, and the pointer still resting
// on the button once the view is closed brings none back.
TEST_F(Table, TheButtonsTipGoesWithTheView) {
  main_win& w = startFleet();
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), w.butTable->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w.butTable, &move);
  ASSERT_TRUE(pump::waitFor([&] { return w.ToolTip->isVisible(); }, 5000));
  ASSERT_EQ(w.ToolTip->text(), " Tabellarische Ansicht ");
  bool tipWithView = true;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* view = qobject_cast<dlgTable*>(QApplication::activeModalWidget());
    if (!view || !view->isActiveWindow()) return;
    poll.stop();
    tipWithView = w.ToolTip->isVisible();
    press(Qt::Key_Escape);
  });
  poll.start(10);
  QTest::mouseClick(w.butTable, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_FALSE(poll.isActive());
  EXPECT_FALSE(tipWithView);
  EXPECT_FALSE(w.ToolTip->isVisible());
  EXPECT_FALSE(w.Timer1->isActive());
}

}  // namespace
