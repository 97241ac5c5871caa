// Record sets on a small table: moving, adding, editing, deleting, bookmarks, finding, and the
// database's error numbers.
#include <gtest/gtest.h>

#include <QCollator>
#include <QFile>
#include <QTemporaryDir>

#include "platform/dao.h"
#include "platform/dao_rows.h"

namespace {

int errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const dao::Error& e) {
    return e.number();
  }
  return 0;
}

class DaoRecordset : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath("v.db");
    db = dao::Database::create(path);
    db->Execute("CREATE TABLE V (ID INTEGER PRIMARY KEY AUTOINCREMENT, ADR SMALLINT, "
                "COLL VARCHAR(16) COLLATE NOCASE, NAME VARCHAR(6) COLLATE NOCASE, PIC BLOB, PRICE CURRENCY)");
    db->Execute("CREATE UNIQUE INDEX V_ADR ON V (ADR)");
  }
  void add(int adr, const QVariant& coll, const QString& name) {
    db->Execute("INSERT INTO V (ADR, COLL, NAME) VALUES (?, ?, ?)", {adr, coll, name});
  }
  // addresses in record set order from the current position on
  static QList<int> order(dao::Recordset& rs) {
    QList<int> out;
    if (rs.RecordCount() == 0) return out;
    rs.MoveFirst();
    while (!rs.Eof()) {
      out << rs.value("ADR").toInt();
      rs.MoveNext();
    }
    return out;
  }
  qint64 countRows() { return db->scalar("SELECT COUNT(*) FROM V").toLongLong(); }

  QTemporaryDir dir;
  QString path;
  std::shared_ptr<dao::Database> db;
  const QString ordered = "SELECT * FROM V ORDER BY ISNULL(COLL) DESC, COLL, ADR";
};

TEST_F(DaoRecordset, StandardOrderPutsNullLastAndEmptyFirst) {
  add(5, QVariant(), "n5");
  add(4, "b", "b4");
  add(3, QString(""), "e3");
  add(2, "A", "a2");
  add(1, QVariant(), "n1");
  add(6, "a", "a6");
  auto rs = db->OpenRecordset(ordered);
  EXPECT_EQ(order(*rs), (QList<int>{3, 2, 6, 4, 1, 5}));
}

TEST_F(DaoRecordset, MovingAndEnds) {
  add(1, "a", "x");
  add(2, "a", "y");
  add(3, "a", "z");
  auto rs = db->OpenRecordset(ordered);
  EXPECT_EQ(rs->RecordCount(), 3);
  EXPECT_EQ(rs->AbsolutePosition(), 0);
  EXPECT_FALSE(rs->Bof());
  rs->MoveLast();
  EXPECT_EQ(rs->AbsolutePosition(), 2);
  rs->MoveNext();
  EXPECT_TRUE(rs->Eof());
  EXPECT_EQ(rs->AbsolutePosition(), -1);
  EXPECT_EQ(errorOf([&] { rs->value("ADR"); }), dao::errNoCurrentRecord);
  EXPECT_EQ(errorOf([&] { rs->MoveNext(); }), dao::errNoCurrentRecord);
  rs->MovePrevious();
  EXPECT_EQ(rs->value("ADR").toInt(), 3);
  rs->MoveFirst();
  rs->MovePrevious();
  EXPECT_TRUE(rs->Bof());
  EXPECT_EQ(errorOf([&] { rs->MovePrevious(); }), dao::errNoCurrentRecord);

  auto empty = db->OpenRecordset("SELECT * FROM V WHERE ADR > 100");
  EXPECT_TRUE(empty->Bof());
  EXPECT_TRUE(empty->Eof());
  EXPECT_EQ(empty->AbsolutePosition(), -1);
  EXPECT_EQ(errorOf([&] { empty->MoveFirst(); }), dao::errNoCurrentRecord);
}

TEST_F(DaoRecordset, AddedRowStaysAtTheEndUntilRequery) {
  add(5, "a", "x");
  add(9, "a", "y");
  auto rs = db->OpenRecordset(ordered);
  rs->AddNew();
  EXPECT_EQ(rs->EditMode(), dao::Recordset::EditAdd);
  EXPECT_EQ(rs->AbsolutePosition(), -1);
  EXPECT_FALSE(rs->value("ADR").isValid());
  rs->setValue("ADR", 1);
  rs->setValue("COLL", QStringLiteral("a"));
  rs->Update();
  // The record that was current before AddNew is current again.
  EXPECT_EQ(rs->value("ADR").toInt(), 5);
  EXPECT_EQ(rs->RecordCount(), 3);
  rs->MoveLast();
  EXPECT_EQ(rs->value("ADR").toInt(), 1);
  EXPECT_GT(rs->value("ID").toInt(), 0);  // numbered by the database
  rs->MoveFirst();
  rs->setBookmark(rs->LastModified());
  EXPECT_EQ(rs->value("ADR").toInt(), 1);
  rs->Requery();
  EXPECT_EQ(order(*rs), (QList<int>{1, 5, 9}));
}

TEST_F(DaoRecordset, AddToEmptySetAndCancel) {
  auto rs = db->OpenRecordset(ordered);
  rs->AddNew();
  rs->setValue("ADR", 7);
  rs->CancelUpdate();
  EXPECT_EQ(rs->EditMode(), dao::Recordset::EditNone);
  EXPECT_EQ(countRows(), 0);
  rs->AddNew();
  rs->setValue("ADR", 7);
  rs->Update();
  EXPECT_EQ(rs->RecordCount(), 1);
  EXPECT_FALSE(rs->hasCurrent());  // it stood before the first row, and still does
  rs->MoveLast();
  EXPECT_EQ(rs->value("ADR").toInt(), 7);
}

TEST_F(DaoRecordset, EditUpdateAndCancel) {
  add(1, "a", "x");
  auto rs = db->OpenRecordset(ordered);
  rs->Edit();
  rs->setValue("NAME", QStringLiteral("neu"));
  EXPECT_EQ(rs->value("NAME").toString(), "neu");
  rs->CancelUpdate();
  EXPECT_EQ(rs->value("NAME").toString(), "x");
  rs->Edit();
  rs->setValue("NAME", QStringLiteral("neu"));
  rs->setValue("PRICE", QStringLiteral("12,50"));
  rs->Update();
  EXPECT_EQ(rs->EditMode(), dao::Recordset::EditNone);
  auto other = db->OpenRecordset("V");
  EXPECT_EQ(other->value("NAME").toString(), "neu");
  EXPECT_DOUBLE_EQ(other->value("PRICE").toDouble(), 12.5);
  EXPECT_EQ(errorOf([&] { rs->Update(); }), dao::errUpdateWithoutEdit);
  EXPECT_EQ(errorOf([&] { rs->setValue("NAME", "x"); }), dao::errUpdateWithoutEdit);
}

TEST_F(DaoRecordset, DuplicateAddressIsRefusedAndStaysInEdit) {
  add(1, "a", "x");
  add(2, "a", "y");
  auto rs = db->OpenRecordset(ordered);
  rs->AddNew();
  rs->setValue("ADR", 2);
  rs->setValue("NAME", QStringLiteral("dup"));
  dao::Error err(0, {});
  EXPECT_FALSE(rs->tryUpdate(&err));
  EXPECT_EQ(err.number(), dao::errDuplicateKey);
  EXPECT_EQ(rs->EditMode(), dao::Recordset::EditAdd);
  EXPECT_EQ(rs->value("NAME").toString(), "dup");
  EXPECT_EQ(countRows(), 2);
  rs->setValue("ADR", 3);
  rs->Update();
  EXPECT_EQ(countRows(), 3);

  // The same for an edit of a stored row.
  rs->MoveFirst();
  rs->Edit();
  rs->setValue("ADR", 2);
  EXPECT_EQ(errorOf([&] { rs->Update(); }), dao::errDuplicateKey);
  EXPECT_EQ(rs->EditMode(), dao::Recordset::EditInProgress);
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM V WHERE ADR = 1").toInt(), 1);
}

TEST_F(DaoRecordset, SavingARowDeletedMeanwhileFailsAndKeepsTheEdit) {
  add(1, "A", "EINS");
  add(2, "A", "ZWEI");
  auto rs = db->OpenRecordset("SELECT * FROM V ORDER BY ADR");
  rs->Edit();
  rs->setValue("NAME", "NEU");
  // A second connection (another copy of the program) deletes the row.
  auto other = dao::Database::open(path);
  other->Execute("DELETE FROM V WHERE ADR = 1");
  other->Close();
  EXPECT_EQ(errorOf([&] { rs->Update(); }), dao::errRecordDeleted);
  EXPECT_EQ(rs->EditMode(), dao::Recordset::EditInProgress);
  EXPECT_EQ(rs->value("NAME").toString(), "NEU");
  rs->CancelUpdate();
  // Nothing changed: a save without a changed field says so too.
  rs->MoveNext();
  ASSERT_EQ(rs->value("ADR").toInt(), 2);
  rs->Edit();
  db->Execute("DELETE FROM V WHERE ADR = 2");
  EXPECT_EQ(errorOf([&] { rs->Update(); }), dao::errRecordDeleted);
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM V").toInt(), 0);
}

TEST_F(DaoRecordset, TextsSortInGermanOrderOnEveryConnection) {
  int adr = 1;
  for (const char* name : {"Zug", "Massoth", "apfel", "Märklin", "Äpfel", "Apfel", "Ötztal", "Oz"})
    add(adr++, QString::fromUtf8(name), "X");
  auto names = [](dao::Database& d) {
    QStringList out;
    for (auto rs = d.OpenRecordset("SELECT * FROM V ORDER BY COLL, ADR DESC"); rs->hasCurrent(); rs->MoveNext())
      out << rs->value("COLL").toString();
    return out;
  };
  // Umlauts with their base letters; texts that differ in case only are equal, so the next key
  // decides (Apfel has the higher address).
  const QStringList german = {"Apfel", "apfel", QStringLiteral("Äpfel"), QStringLiteral("Märklin"), "Massoth",
                              QStringLiteral("Ötztal"), "Oz", "Zug"};
  EXPECT_EQ(names(*db), german);
  auto other = dao::Database::open(path, dao::OpenMode::ReadOnly);
  EXPECT_EQ(names(*other), german);
  // The schema still names only SQLite's own collations.
  EXPECT_FALSE(db->scalar("SELECT group_concat(sql) FROM sqlite_master").toString().contains("GERMAN"));
}

// A sorted table opens with its first record and its count; the whole order is read later. It
// must still be the order at opening, whatever changed the rows before the first move.
TEST_F(DaoRecordset, OrderIsTheOneAtOpeningWhateverChangesBeforeTheFirstMove) {
  struct Case {
    const char* what;
    std::function<void(dao::Recordset&)> change;
    QList<int> visited;  // addresses from the first record on
  };
  const Case cases[] = {
      {"nothing", [](dao::Recordset&) {}, {1, 2, 3, 4}},
      {"the first record's collection changed through the same connection",
       [&](dao::Recordset&) { db->Execute("UPDATE V SET COLL = 'zz' WHERE ADR = 1"); }, {1, 2, 3, 4}},
      {"the first record edited in the record set",
       [](dao::Recordset& rs) {
         rs.Edit();
         rs.setValue("COLL", QStringLiteral("zz"));
         rs.Update();
       },
       {1, 2, 3, 4}},
      {"a record added through the same connection",
       [&](dao::Recordset&) { db->Execute("INSERT INTO V (ADR, COLL) VALUES (0, 'a')"); }, {1, 2, 3, 4}},
      {"the first record deleted by another connection",
       [&](dao::Recordset&) { dao::Database::open(path)->Execute("DELETE FROM V WHERE ADR = 1"); }, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db->Execute("DELETE FROM V");
    add(3, "b", "x");
    add(1, "a", "x");
    add(4, QVariant(), "x");
    add(2, "A", "x");
    auto rs = db->OpenRecordset(ordered);
    EXPECT_EQ(rs->RecordCount(), 4);
    EXPECT_EQ(rs->AbsolutePosition(), 0);
    EXPECT_EQ(rs->value("ADR").toInt(), 1);
    c.change(*rs);
    QList<int> visited{1};
    for (rs->MoveNext(); !rs->Eof(); rs->MoveNext()) visited << rs->value("ADR").toInt();
    EXPECT_EQ(visited, c.visited);
    EXPECT_EQ(rs->RecordCount(), 4);
  }
}

// The German comparison keeps the answers of recent pairs: they must be the collator's, also
// when many pairs share a slot and when the same pair comes again.
TEST(DaoGerman, ComparisonsAnswerAsTheCollator) {
  QCollator collator(QLocale(QLocale::German, QLocale::Germany));
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  QList<QByteArray> texts = {"", "a", "A", "Apfel", "apfel", "Äpfel", "Märklin", "Massoth", "Ötztal", "Oz", "Zug", "zug "};
  for (int i = 0; i < 60; ++i) texts << "Sammlung " + QByteArray::number(i * 7 % 23) + (i % 2 ? "ß" : "ss");
  for (int round = 0; round < 2; ++round)
    for (const QByteArray& a : texts)
      for (const QByteArray& b : texts) {
        const int expected = collator.compare(QString::fromUtf8(a), QString::fromUtf8(b));
        const int got = dao::germanCompare(nullptr, int(a.size()), a.constData(), int(b.size()), b.constData());
        ASSERT_EQ((got > 0) - (got < 0), (expected > 0) - (expected < 0)) << a.constData() << " / " << b.constData();
      }
}

TEST_F(DaoRecordset, DeleteOnlyFirstAndLastRow) {
  struct Case {
    QList<int> rows;
    int deleteAt;
    int expectAfterNext;  // -1: end reached
  } cases[] = {{{1, 2, 3}, 0, 2}, {{1, 2, 3}, 1, 3}, {{1, 2, 3}, 2, -1}, {{1}, 0, -1}};
  for (const auto& c : cases) {
    db->Execute("DELETE FROM V");
    for (int a : c.rows) add(a, "a", "n");
    auto rs = db->OpenRecordset(ordered);
    for (int i = 0; i < c.deleteAt; ++i) rs->MoveNext();
    const int deleted = rs->value("ADR").toInt();
    rs->Delete();
    EXPECT_FALSE(rs->hasCurrent());
    EXPECT_EQ(errorOf([&] { rs->value("ADR"); }), dao::errRecordDeleted);
    EXPECT_EQ(rs->RecordCount(), c.rows.size() - 1);
    rs->MoveNext();
    if (c.expectAfterNext >= 0) {
      EXPECT_EQ(rs->value("ADR").toInt(), c.expectAfterNext);
    } else {
      EXPECT_TRUE(rs->Eof());
      if (rs->RecordCount() > 0) {
        rs->MovePrevious();
        EXPECT_EQ(rs->value("ADR").toInt(), c.rows[c.deleteAt - 1]);
      } else {
        EXPECT_TRUE(rs->Bof());
      }
    }
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM V WHERE ADR = ?", {deleted}).toInt(), 0);
  }
}

TEST_F(DaoRecordset, Bookmarks) {
  add(1, "a", "x");
  add(2, "a", "y");
  add(3, "a", "z");
  auto rs = db->OpenRecordset(ordered);
  rs->MoveNext();
  const QByteArray second = rs->Bookmark();
  rs->MoveLast();
  const QByteArray third = rs->Bookmark();
  rs->setBookmark(second);
  EXPECT_EQ(rs->value("ADR").toInt(), 2);
  EXPECT_EQ(errorOf([&] { rs->setBookmark("nonsense"); }), dao::errInvalidBookmark);
  rs->setBookmark(third);
  rs->Delete();
  EXPECT_EQ(errorOf([&] { rs->setBookmark(third); }), dao::errInvalidBookmark);
}

TEST_F(DaoRecordset, PositionsAndFieldIndexes) {
  add(3, "a", "z");
  add(1, "a", "x");
  add(2, "a", "y");
  auto rs = db->OpenRecordset(ordered);
  const int adr = rs->fieldIndex("adr");  // names compare without regard to case
  ASSERT_GE(adr, 0);
  EXPECT_EQ(rs->Fields()[adr].name, "ADR");
  EXPECT_EQ(rs->fieldIndex("NOPE"), -1);
  for (int pos : {2, 0, 1}) {
    rs->setAbsolutePosition(pos);
    EXPECT_EQ(rs->AbsolutePosition(), pos);
    EXPECT_EQ(rs->value(adr).toInt(), pos + 1);
  }
  for (int outside : {-1, 3}) {
    EXPECT_EQ(errorOf([&] { rs->setAbsolutePosition(outside); }), dao::errInvalidArgument);
    EXPECT_EQ(rs->value(adr).toInt(), 2);  // stays where it was
  }
}

TEST_F(DaoRecordset, PreparedQueryRunsWithEachValueUntilItsDatabaseCloses) {
  add(1, "a", "eins");
  add(2, "b", "zwei");
  dao::Query q(db, "SELECT NAME FROM V WHERE ADR = ?");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(q.scalar({2}).toString(), "zwei");
    EXPECT_EQ(q.scalar({1}).toString(), "eins");
    EXPECT_FALSE(q.scalar({3}).isValid());
  }
  db->Execute("UPDATE V SET NAME = 'neu' WHERE ADR = 1");  // it reads what is stored now
  EXPECT_EQ(q.scalar({1}).toString(), "neu");

  // Whole rows typed as a record set's fields, and a prepared change run again and again.
  dao::Query write(db, "UPDATE V SET PIC = ?, PRICE = ? WHERE ADR = ?");
  dao::Query read(db, "SELECT ADR, PIC, PRICE FROM V WHERE ADR = ?");
  EXPECT_EQ(write.execute({QByteArray("\0\1", 2), 2.5, 2}), 1);
  EXPECT_EQ(write.execute({QByteArray(), 1, 9}), 0);
  QVector<QVariant> row;
  ASSERT_TRUE(read.row({2}, row));
  EXPECT_EQ(row, (QVector<QVariant>{2, QByteArray("\0\1", 2), 2.5}));
  EXPECT_EQ(row[0].typeId(), QMetaType::Int);
  EXPECT_FALSE(read.row({9}, row));
  db->Execute("CREATE TRIGGER no_three BEFORE UPDATE ON V WHEN NEW.PRICE = 3 BEGIN SELECT RAISE(ABORT, 'gesperrt'); END");
  EXPECT_EQ(errorOf([&] { write.execute({QVariant(), 3, 1}); }), 3317);  // the trigger refused it
  EXPECT_EQ(write.execute({QVariant(), 4, 1}), 1);  // usable again after a refusal

  db->Close();
  EXPECT_EQ(errorOf([&] { q.scalar({1}); }), dao::errObjectClosed);
  EXPECT_EQ(errorOf([&] { read.row({1}, row); }), dao::errObjectClosed);
  EXPECT_EQ(errorOf([&] { write.execute({QVariant(), 1, 1}); }), dao::errObjectClosed);
}

TEST_F(DaoRecordset, EveryConnectionRunsWithTheSameSettings) {
  auto other = dao::Database::open(path, dao::OpenMode::ReadOnly);
  for (const auto& c : {db, other}) {
    EXPECT_EQ(c->scalar("PRAGMA journal_mode").toString(), "delete");
    EXPECT_EQ(c->scalar("PRAGMA cache_size").toInt(), -2000);
    EXPECT_EQ(c->scalar("PRAGMA mmap_size").toInt(), 0);
    EXPECT_EQ(c->scalar("PRAGMA foreign_keys").toInt(), 0);
  }
}

TEST_F(DaoRecordset, FindFirst) {
  add(1, "Bahn", "Ae 6/6");
  add(2, "bahn", "Ce 6/8");
  add(3, QVariant(), "O'Hara");
  auto rs = db->OpenRecordset(ordered);
  rs->MoveLast();
  rs->FindFirst(dao::Condition("COLL", QStringLiteral("BAHN")));  // text compares ignore case
  EXPECT_FALSE(rs->NoMatch());
  EXPECT_EQ(rs->value("ADR").toInt(), 1);
  rs->FindFirst(dao::Condition().like("NAME", QStringLiteral("ce*")));
  EXPECT_EQ(rs->value("ADR").toInt(), 2);
  rs->FindFirst(dao::Condition("NAME", QStringLiteral("O'Hara")));
  EXPECT_EQ(rs->value("ADR").toInt(), 3);
  rs->FindFirst(dao::Condition("ADR", 99));
  EXPECT_TRUE(rs->NoMatch());
  EXPECT_EQ(rs->value("ADR").toInt(), 3);  // stays where it was
  rs->FindFirst(dao::Condition("ADR", QStringLiteral("kein Wert")));  // no number: no match, no error
  EXPECT_TRUE(rs->NoMatch());
}

TEST_F(DaoRecordset, FieldWidthsTypesAndCounter) {
  add(1, "a", "x");
  auto rs = db->OpenRecordset(ordered);
  ASSERT_TRUE(rs->field("NAME"));
  EXPECT_EQ(rs->field("NAME")->type, dao::FieldType::Text);
  EXPECT_EQ(rs->field("name")->size, 6);
  EXPECT_EQ(db->Column("V", "COLL")->size, 16);
  EXPECT_TRUE(rs->field("ID")->counter);
  rs->Edit();
  EXPECT_EQ(errorOf([&] { rs->setValue("NAME", QStringLiteral("siebenX")); }), dao::errFieldTooSmall);
  EXPECT_EQ(errorOf([&] { rs->setValue("ADR", QStringLiteral("abc")); }), dao::errTypeConversion);
  EXPECT_EQ(errorOf([&] { rs->setValue("ADR", 40000); }), dao::errNumericOverflow);
  EXPECT_EQ(errorOf([&] { rs->setValue("ID", 77); }), dao::errFieldReadOnly);
  EXPECT_EQ(errorOf([&] { rs->value("NOPE"); }), dao::errItemNotFound);
  rs->setValue("ADR", QStringLiteral(""));  // an empty number is Null
  EXPECT_FALSE(rs->value("ADR").isValid());
  rs->CancelUpdate();
  // A new row may get its number explicitly.
  rs->AddNew();
  rs->setValue("ID", 500);
  rs->setValue("ADR", 2);
  rs->Update();
  EXPECT_EQ(db->scalar("SELECT ADR FROM V WHERE ID = 500").toInt(), 2);
}

TEST_F(DaoRecordset, BinaryValuesAndNull) {
  add(1, "a", "x");
  add(2, "a", "y");
  QByteArray bytes(256, '\0');
  for (int i = 0; i < 256; ++i) bytes[i] = char(i);
  auto rs = db->OpenRecordset(ordered);
  rs->Edit();
  rs->setValue("PIC", bytes);
  rs->Update();
  rs->MoveNext();
  rs->Edit();
  rs->setValue("PIC", QByteArray(""));
  rs->Update();
  auto check = db->OpenRecordset(ordered);
  EXPECT_EQ(check->value("PIC").toByteArray(), bytes);
  check->MoveNext();
  EXPECT_TRUE(check->value("PIC").isValid());
  EXPECT_TRUE(check->value("PIC").toByteArray().isEmpty());
  db->Execute("UPDATE V SET PIC = NULL WHERE ADR = 2");
  check->MoveFirst();
  check->MoveNext();  // a dynaset reads the row again when it becomes current
  EXPECT_FALSE(check->value("PIC").isValid());
}

TEST_F(DaoRecordset, SnapshotsAreReadOnly) {
  add(1, "b", "x");
  add(2, "A", "y");
  add(3, "a", "z");
  add(4, QVariant(), "n");
  auto rs = db->OpenRecordset("SELECT DISTINCT(COLL) FROM V ORDER BY COLL");
  EXPECT_FALSE(rs->Updatable());
  EXPECT_EQ(rs->RecordCount(), 3);  // Null, "A" (= "a"), "b"
  EXPECT_FALSE(rs->value("COLL").isValid());
  EXPECT_EQ(errorOf([&] { rs->AddNew(); }), dao::errReadOnly);
  auto max = db->OpenRecordset("SELECT MAX(ID) FROM V", dao::RecordsetType::ForwardOnly);
  EXPECT_EQ(max->Fields().first().name, "MAX(ID)");
}

TEST_F(DaoRecordset, SaveInsideATransactionRollsBack) {
  add(1, "a", "x");
  auto rs = db->OpenRecordset(ordered);
  db->BeginTrans();
  rs->Edit();
  rs->setValue("NAME", QStringLiteral("tmp"));
  rs->Update();
  db->Rollback();
  EXPECT_EQ(db->scalar("SELECT NAME FROM V").toString(), "x");
}

TEST_F(DaoRecordset, ClosingTheDatabaseClosesItsRecordsets) {
  add(1, "a", "x");
  auto rs = db->OpenRecordset(ordered);
  db->Close();
  EXPECT_FALSE(rs->isOpen());
  EXPECT_EQ(errorOf([&] { rs->MoveNext(); }), dao::errObjectClosed);
}

TEST_F(DaoRecordset, OpeningFailuresHaveTheirNumbers) {
  EXPECT_EQ(errorOf([&] { dao::Database::open(dir.filePath("missing.db")); }), dao::errFileNotFound);
  QFile text(dir.filePath("text.db"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write(QByteArray(4096, 'x'));
  text.close();
  EXPECT_EQ(errorOf([&] { dao::Database::open(text.fileName()); }), dao::errNotADatabase);
  EXPECT_EQ(errorOf([&] { dao::Database::create(path); }), dao::errCannotOpen);

  // A file another connection holds exclusively.
  const int before = dao::Database::busyTimeout();
  dao::Database::setBusyTimeout(50);
  db->Execute("PRAGMA locking_mode = EXCLUSIVE");
  db->Execute("BEGIN EXCLUSIVE");
  db->Execute("INSERT INTO V (ADR) VALUES (1)");
  EXPECT_EQ(errorOf([&] { dao::Database::open(path); }), dao::errLocked);
  db->Execute("COMMIT");
  dao::Database::setBusyTimeout(before);

  EXPECT_EQ(errorOf([&] { db->OpenRecordset("NOPE"); }), dao::errNoSuchTable);
}

TEST_F(DaoRecordset, QueryRowsStreamInOrderWithTypedValues) {
  add(5, QVariant(), "n5");
  add(4, "b", "b4");
  add(3, QString(""), "e3");
  db->Execute("UPDATE V SET PRICE = 12.5 WHERE ADR = 4");
  dao::QueryRows rows(db, "SELECT ADR, NAME, PRICE, COLL FROM V ORDER BY ISNULL(COLL) DESC, COLL, ADR",
                      dao::Condition().atLeast("ADR", 4));
  EXPECT_EQ(rows.columns(), (QStringList{"ADR", "NAME", "PRICE", "COLL"}));
  EXPECT_EQ(rows.fields()[2].type, dao::FieldType::Currency);
  QVector<QVariant> r;
  ASSERT_TRUE(rows.next(r));
  EXPECT_EQ(r, (QVector<QVariant>{4, "b4", 12.5, "b"}));
  EXPECT_EQ(r[0].typeId(), QMetaType::Int);
  ASSERT_TRUE(rows.next(r));
  EXPECT_EQ(r[0], 5);
  EXPECT_FALSE(r[3].isValid());  // Null
  EXPECT_FALSE(rows.next(r));
  EXPECT_FALSE(rows.next(r));
  // The read is over: another connection may write.
  auto other = dao::Database::open(path);
  other->Execute("DELETE FROM V WHERE ADR = 5");

  dao::QueryRows broken(db, "SELECT ADR FROM V");
  db->Close();
  EXPECT_EQ(errorOf([&] { broken.next(r); }), dao::errObjectClosed);
  EXPECT_EQ(errorOf([&] { dao::QueryRows(other, "SELECT NOPE FROM V"); }), dao::errItemNotFound);
}

}  // namespace

namespace {
QStringList namesOf(const QList<dao::FieldInfo>& fields) {
  QStringList out;
  for (const auto& f : fields) out << f.name;
  return out;
}
}  // namespace

// The schema a connection has looked up is kept, but every change of it is seen: by this
// connection, by another one on the same file, undone by a rollback, and a table that only an
// attached file has.
TEST_F(DaoRecordset, AKeptSchemaFollowsEveryChange) {
  add(1, "a", "n1");
  ASSERT_EQ(db->OpenRecordset("SELECT * FROM V")->Fields().size(), 6);
  EXPECT_FALSE(db->hasTable("W"));

  db->Execute("ALTER TABLE V ADD COLUMN EXTRA VARCHAR(8)");
  EXPECT_TRUE(namesOf(db->Columns("V")).contains("EXTRA"));
  EXPECT_EQ(db->OpenRecordset("SELECT * FROM V")->Fields().size(), 7);

  {
    auto other = dao::Database::open(path);
    other->Execute("ALTER TABLE V ADD COLUMN MORE SMALLINT");
    other->Execute("CREATE TABLE W (A INTEGER)");
    other->Close();
  }
  auto rs = db->OpenRecordset("SELECT * FROM V");
  EXPECT_EQ(rs->Fields().size(), 8);
  EXPECT_TRUE(db->hasTable("w"));

  db->BeginTrans();
  db->Execute("DROP TABLE W");
  EXPECT_FALSE(db->hasTable("W"));
  db->Rollback();
  EXPECT_TRUE(db->hasTable("W"));
  EXPECT_EQ(errorOf([&] { db->OpenRecordset("SELECT * FROM W"); }), 0);

  const QString otherFile = dir.filePath("o.db");
  dao::Database::create(otherFile)->Execute("CREATE TABLE ONLYTHERE (B INTEGER, C INTEGER)");
  EXPECT_TRUE(db->Columns("ONLYTHERE").isEmpty());
  db->Execute("ATTACH DATABASE ? AS o", {otherFile});
  EXPECT_EQ(namesOf(db->Columns("ONLYTHERE")), (QStringList{"B", "C"}));
  db->Execute("DETACH DATABASE o");
  EXPECT_TRUE(db->Columns("ONLYTHERE").isEmpty());
}
