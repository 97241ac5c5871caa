// The Data control: the order of its events, Validate cancelling moves and saves, saving a
// pending edit before a move, and errors of its navigator.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <future>

#include "platform/dao_datacontrol.h"
#include "platform/msgbox.h"

namespace {

// Lives to the end of the program, as the main window's controls do.
dao::DataControl g_livesToTheEnd{"datKept"};

class DataControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.filePath("d.db");
    auto db = dao::Database::create(path);
    db->Execute("CREATE TABLE V (ID INTEGER PRIMARY KEY AUTOINCREMENT, ADR SMALLINT, NAME VARCHAR(6))");
    db->Execute("CREATE UNIQUE INDEX V_ADR ON V (ADR)");
    for (int a : {1, 2, 3}) db->Execute("INSERT INTO V (ADR, NAME) VALUES (?, ?)", {a, QStringLiteral("n%1").arg(a)});
    db->Close();
    data.setDatabaseName(path);
    data.setRecordSource("SELECT * FROM V ORDER BY ADR");
    data.Validate = [this](int& action, bool& save) {
      log << QStringLiteral("Validate %1 %2").arg(action).arg(save);
      if (cancelNext) {
        action = dao::ActionCancel;
        cancelNext = false;
      }
    };
    data.Reposition = [this] {
      log << QStringLiteral("Reposition %1").arg(data.Recordset().AbsolutePosition());
    };
    data.ShowBoundFields = [this] { log << "Show"; };
    data.WriteBoundFields = [this] {
      log << "Write";
      data.Recordset().setValue("NAME", bound);
    };
    data.Error = [this](int err, int& response) {
      log << QStringLiteral("Error %1").arg(err);
      response = errorResponse;
    };
  }
  QString adrNow() { return data.Recordset().value("ADR").toString(); }

  QTemporaryDir dir;
  QString path;
  dao::DataControl data{"Data1"};
  QStringList log;
  bool cancelNext = false;
  QString bound = "typed";
  int errorResponse = dao::DataControl::ErrContinue;
};

TEST_F(DataControlTest, RefreshShowsTheFirstRecord) {
  data.Refresh();
  EXPECT_EQ(log, (QStringList{"Show", "Reposition 0"}));
  EXPECT_EQ(adrNow(), "1");
}

TEST_F(DataControlTest, EventOrderOfAMoveWithAPendingEdit) {
  data.Refresh();
  log.clear();
  data.Recordset().Edit();
  data.setDataChanged(true);
  data.Recordset().MoveNext();
  EXPECT_EQ(log, (QStringList{"Validate 3 1", "Write", "Show", "Reposition 1"}));
  EXPECT_EQ(data.Database()->scalar("SELECT NAME FROM V WHERE ADR = 1").toString(), "typed");
  EXPECT_FALSE(data.DataChanged());
}

TEST_F(DataControlTest, ValidateCancelsMovesAndSaves) {
  data.Refresh();
  log.clear();
  cancelNext = true;
  try {
    data.Recordset().MoveLast();
    FAIL() << "no error";
  } catch (const dao::Error& e) {
    EXPECT_EQ(e.number(), dao::errCancelled);
  }
  EXPECT_EQ(adrNow(), "1");
  EXPECT_EQ(log, (QStringList{"Validate 4 0"}));

  // A refused save leaves the record in edit with its values.
  data.Recordset().Edit();
  data.Recordset().setValue("NAME", QStringLiteral("x"));
  cancelNext = true;
  dao::Error err(0, {});
  EXPECT_FALSE(data.Recordset().tryUpdate(&err));
  EXPECT_EQ(err.number(), dao::errCancelled);
  EXPECT_EQ(data.Recordset().EditMode(), dao::Recordset::EditInProgress);
  EXPECT_EQ(data.Recordset().value("NAME").toString(), "x");
  data.Recordset().Update();
  EXPECT_EQ(data.Database()->scalar("SELECT NAME FROM V WHERE ADR = 1").toString(), "x");
}

TEST_F(DataControlTest, AddNewRepositionsAndUpdateReturnsToThePreviousRecord) {
  data.Refresh();
  data.Recordset().MoveNext();
  log.clear();
  data.Recordset().AddNew();
  EXPECT_EQ(log, (QStringList{"Validate 5 0", "Show", "Reposition -1"}));
  data.Recordset().setValue("ADR", 9);
  log.clear();
  data.Recordset().Update();
  EXPECT_EQ(log, (QStringList{"Validate 6 0", "Show", "Reposition 1"}));
  data.Recordset().MoveLast();
  EXPECT_EQ(adrNow(), "9");
}

TEST_F(DataControlTest, DeleteAndCancelRaiseNoReposition) {
  data.Refresh();
  log.clear();
  data.Recordset().AddNew();
  log.clear();
  data.Recordset().CancelUpdate();
  EXPECT_EQ(log, (QStringList{"Show"}));
  log.clear();
  data.Recordset().Delete();
  EXPECT_EQ(log, (QStringList{"Validate 7 0"}));
}

TEST_F(DataControlTest, FailedSaveBeforeAMoveGoesToTheErrorEventAndKeepsTheEdit) {
  data.Refresh();
  data.Recordset().Edit();
  data.Recordset().setValue("ADR", 2);  // taken by the next record
  log.clear();
  data.navigate(dao::ActionMoveNext);
  EXPECT_EQ(log, (QStringList{"Validate 3 0", "Error 3022"}));
  EXPECT_EQ(data.Recordset().EditMode(), dao::Recordset::EditInProgress);
  EXPECT_EQ(data.Recordset().AbsolutePosition(), 0);

  // Without an answer of its own the control shows the engine's message.
  errorResponse = dao::DataControl::ErrDisplay;
  msgbox::Recorder boxes(msgbox::Answer::OK);
  data.navigate(dao::ActionMoveNext);
  ASSERT_EQ(boxes.messages().size(), 1);
  EXPECT_TRUE(boxes.messages().first().text.contains("doppelte Werte"));
}

TEST_F(DataControlTest, NavigatorStaysOnTheLastRecord) {
  data.Refresh();
  data.navigate(dao::ActionMoveLast);
  data.navigate(dao::ActionMoveNext);
  EXPECT_EQ(adrNow(), "3");
  data.navigate(dao::ActionMoveFirst);
  data.navigate(dao::ActionMovePrevious);
  EXPECT_EQ(adrNow(), "1");
}

TEST_F(DataControlTest, RepositionMayMoveAgain) {
  // The record form's load moves on when it finds itself before the first record.
  data.Reposition = [this] {
    auto& rs = data.Recordset();
    log << QStringLiteral("Reposition %1").arg(rs.AbsolutePosition());
    if (!rs.hasCurrent() && rs.EditMode() == dao::Recordset::EditNone && rs.Bof() && rs.RecordCount() > 0) rs.MoveNext();
  };
  data.Refresh();
  log.clear();
  data.Recordset().MoveFirst();
  data.Recordset().MovePrevious();
  EXPECT_EQ(log.last(), "Reposition 0");
  EXPECT_EQ(adrNow(), "1");
}

TEST_F(DataControlTest, MissingDatabaseAndNoRecordset) {
  dao::DataControl other("Data2");
  EXPECT_THROW(other.Recordset(), dao::Error);
  other.setDatabaseName(dir.filePath("nope.db"));
  try {
    other.Refresh();
    FAIL();
  } catch (const dao::Error& e) {
    EXPECT_EQ(e.number(), dao::errFileNotFound);
  }
  EXPECT_FALSE(other.hasRecordset());
}

TEST_F(DataControlTest, FilterRecordsetReplacesTheSource) {
  data.Refresh();
  log.clear();
  dao::Condition c;
  c.like("NAME", QStringLiteral("n*"));
  data.setRecordset(data.Database()->OpenRecordset("SELECT * FROM V WHERE ADR > 1 ORDER BY ADR DESC", c));
  EXPECT_EQ(log, (QStringList{"Show", "Reposition 0"}));
  EXPECT_EQ(data.Recordset().RecordCount(), 2);
  EXPECT_EQ(adrNow(), "3");
  EXPECT_EQ(data.Recordset().Params(), QVariantList{QStringLiteral("n%")});
}

// The controls of one file share a connection; it stays open while any of them uses it and
// closes with the last. A write through one shows in the others at once.
TEST_F(DataControlTest, ControlsOfOneFileShareAConnectionUntilTheLastCloses) {
  dao::DataControl lookup{"datLookup"}, other{"datOther"};
  lookup.setDatabaseName(path);
  lookup.setRecordSource("SELECT * FROM V ORDER BY NAME");
  data.Refresh();
  lookup.Refresh();
  EXPECT_EQ(data.Database(), lookup.Database());
  const auto shared = data.Database();

  lookup.Recordset().Edit();
  lookup.Recordset().setValue("NAME", QStringLiteral("neu"));
  lookup.Recordset().Update();
  EXPECT_EQ(data.Recordset().value("NAME").toString(), "n1");  // the record shown is not read again
  data.Recordset().MoveNext();
  data.Recordset().MovePrevious();
  EXPECT_EQ(data.Recordset().value("NAME").toString(), "neu");

  // Another file gets its own connection.
  const QString second = dir.filePath("e.db");
  QFile::copy(path, second);
  other.setDatabaseName(second);
  other.setRecordSource("SELECT * FROM V");
  other.Refresh();
  EXPECT_NE(other.Database(), shared);

  lookup.Close();
  EXPECT_TRUE(shared->isOpen());
  data.Recordset().MoveLast();
  EXPECT_EQ(adrNow(), "3");
  data.Close();
  EXPECT_FALSE(shared->isOpen());
  EXPECT_TRUE(other.Database()->isOpen());

  // Opened again after all had closed: a new connection that works.
  lookup.Refresh();
  data.Refresh();
  EXPECT_EQ(data.Database(), lookup.Database());
  EXPECT_NE(data.Database(), shared);
  EXPECT_EQ(adrNow(), "1");
}

// A file opened ahead on another thread: the controls take its connection, and a control takes
// the record set of its source once, standing on its first record as if it had opened it.
TEST_F(DataControlTest, ControlsTakeWhatWasOpenedAheadOnAnotherThread) {
  const QString byName = "SELECT * FROM V ORDER BY NAME DESC";
  dao::OpenedAhead ahead =
      std::async(std::launch::async, [&] { return dao::openAhead(path, {data.RecordSource(), byName}); }).get();
  const auto aheadDb = ahead.db;
  const auto aheadRs = ahead.recordsets.at(data.RecordSource());
  dao::offerAhead(std::move(ahead));

  dao::DataControl lookup{"datLookup"}, plain{"datPlain"};
  lookup.setDatabaseName(path);
  lookup.setRecordSource("SELECT * FROM V ORDER BY NAME");  // not opened ahead
  plain.setDatabaseName(path);
  plain.setRecordSource(byName);
  data.Refresh();
  lookup.Refresh();
  plain.Refresh();
  EXPECT_EQ(data.Database(), aheadDb);
  EXPECT_EQ(lookup.Database(), aheadDb);
  EXPECT_EQ(data.recordsetPtr(), aheadRs);
  EXPECT_EQ(log, (QStringList{"Show", "Reposition 0"}));
  EXPECT_EQ(adrNow(), "1");
  EXPECT_EQ(data.Recordset().RecordCount(), 3);
  EXPECT_EQ(plain.Recordset().value("ADR").toString(), "3");
  EXPECT_EQ(lookup.Recordset().value("ADR").toString(), "1");
  data.Recordset().MoveLast();
  EXPECT_EQ(adrNow(), "3");
  // Once only: opened again, the source is read anew.
  data.Refresh();
  EXPECT_NE(data.recordsetPtr(), aheadRs);
  EXPECT_EQ(adrNow(), "1");
}

// What was opened ahead is not shown once the file has been written since, whoever wrote it.
TEST_F(DataControlTest, RecordsetsOpenedAheadAreDroppedAfterAWrite) {
  for (const bool byOtherConnection : {true, false}) {
    SCOPED_TRACE(byOtherConnection ? "another connection" : "the controls' connection");
    dao::OpenedAhead ahead = dao::openAhead(path, {data.RecordSource()});
    const auto aheadRs = ahead.recordsets.at(data.RecordSource());
    dao::offerAhead(std::move(ahead));
    dao::DataControl writer{"datWriter"};
    if (byOtherConnection) {
      auto other = dao::Database::open(path);
      other->Execute("INSERT INTO V (ADR, NAME) VALUES (0, 'null')");
      other->Close();
    } else {
      writer.setDatabaseName(path);
      writer.setRecordSource("");
      writer.Refresh();
      writer.Database()->Execute("INSERT INTO V (ADR, NAME) VALUES (0, 'null')");
    }
    data.Refresh();
    EXPECT_NE(data.recordsetPtr(), aheadRs);
    EXPECT_EQ(data.Recordset().RecordCount(), 4);
    EXPECT_EQ(adrNow(), "0");
    data.Recordset().Delete();
    writer.Close();
    data.Close();
  }
}

// A file the controls have open already keeps their connection; the one opened ahead is closed.
TEST_F(DataControlTest, OpenedAheadIsClosedWhenTheControlsHaveTheFileOpen) {
  data.Refresh();
  const auto inUse = data.Database();
  dao::OpenedAhead ahead = dao::openAhead(path, {data.RecordSource()});
  const auto aheadDb = ahead.db;
  dao::offerAhead(std::move(ahead));
  EXPECT_FALSE(aheadDb->isOpen());
  data.Refresh();
  EXPECT_EQ(data.Database(), inUse);
  EXPECT_EQ(data.Recordset().RecordCount(), 3);
}

// A control still bound when the program ends lets go of its connection without harm.
TEST_F(DataControlTest, AControlStillBoundAtTheEndOfTheProgramEndsCleanly) {
  g_livesToTheEnd.setDatabaseName(path);
  g_livesToTheEnd.setRecordSource("SELECT * FROM V ORDER BY ADR");
  g_livesToTheEnd.Refresh();
  data.Refresh();
  EXPECT_EQ(g_livesToTheEnd.Database(), data.Database());
  EXPECT_EQ(g_livesToTheEnd.Recordset().RecordCount(), 3);
}

}  // namespace
