// The wait for the Access reader process under the station link's guard: while a slow reader
// runs, timers and the windows that queue their own work answer, input for the other windows and
// the exchanges raised meanwhile follow the read in the order made, no box opens inside it, and
// the progress dialog's "Abbruch" ends the reader.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <cerrno>
#include <csignal>
#include <future>

#include "platform/jet.h"
#include "platform/msgbox.h"
#include "records/AccessWait.h"
#include "records/ConvertDB.h"
#include "comm/InputGate.h"
#include "station/Exchange.h"
#include "comm/dlg_comm.h"
#include "tests/app/test_progdir_fixture.h"
#include "tests/support/jet_fake.h"

using namespace velkor;

namespace {

// Lets the event loop deliver what waits for the link.
void settle() {
  QTest::qWaitFor([] { return exchange::queued() == 0; }, 10000);
  QCoreApplication::processEvents();
}

// A click through the window system, on the middle of `w`.
void click(QWidget* w) {
  QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, w->mapTo(w->window(), w->rect().center()));
}

// A stand-in process id from the file a reader script wrote it into.
qint64 readPid(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
}

const jettest::Table kLoco{"LOCO_DAT",
                           {jettest::column("DC_RECNO", jet::colLongInt), jettest::column("DC_ADR", jet::colInt),
                            jettest::column("ST_SNAME", jet::colText, 6)},
                           {{1, 3, "E94"}, {2, 4, "V200"}}};

class AccessWait : public apptest::ProgramFolderTest {
 protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    if (HasFatalFailure()) return;
    exchange::reset();
    installAccessWait();
    source = dir.filePath("Loks.mdb");
    jettest::writeJetHeader(source);
    good = dir.filePath("good.sqlite");
    jettest::writeCopy(good, {kLoco});
  }
  void TearDown() override {
    settle();
    jet::setReaderWaitGuard(nullptr);
    exchange::reset();
    ProgramFolderTest::TearDown();
  }
  // A reader that notes its process id and where it writes, and then runs `body`.
  QString reader(const QByteArray& body) {
    return jettest::writeReader(dir.filePath("reader.sh"), "echo $$ > '" + dir.filePath("pid").toUtf8() + "'\necho \"$2\" > '" +
                                                               dir.filePath("target").toUtf8() + "'\n" + body);
  }

  QString source, good;
  msgbox::Recorder boxes;
};

TEST_F(AccessWait, WhileTheReaderRunsCabsAndTimersAnswerAndTheRestFollowsInTheOrderMade) {
  const QString go = dir.filePath("go");
  // The reader ends only once the user has done everything below.
  jettest::ReaderOverride slow(reader("while [ ! -e '" + go.toUtf8() + "' ]; do sleep 0.02; done\ncp '" + good.toUtf8() + "' \"$2\""));

  QStringList log;
  // The main window: its handlers may open boxes and start waits, so its input waits its turn.
  QWidget mainWin;
  auto* field = new QLineEdit(&mainWin);
  auto* remove = new QPushButton(QStringLiteral("Löschen"), &mainWin);
  remove->setFocusPolicy(Qt::NoFocus);  // a click on it leaves the keys to the field
  auto* layout = new QVBoxLayout(&mainWin);
  layout->addWidget(field);
  layout->addWidget(remove);
  QObject::connect(remove, &QPushButton::clicked, [&] {
    log << "Löschen with '" + field->text() + "'";
    msgbox::show(QStringLiteral("Datensatz wirklich löschen?"), msgbox::Buttons::YesNo);
  });
  // A cab: its handlers only queue work.
  QWidget cab;
  auto* f1 = new QPushButton(QStringLiteral("F1"), &cab);
  new QVBoxLayout(&cab);
  cab.layout()->addWidget(f1);
  exchange::queuesOwnWork(&cab);
  QObject::connect(f1, &QPushButton::clicked, [&] {
    log << "F1 lit";
    exchange::run(&cab, [&] { log << "F1 sent"; });
  });
  mainWin.show();
  cab.move(400, 0);
  cab.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWin));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&cab));
  field->setFocus();

  QTimer user;  // inside the wait, ends with the test
  user.setSingleShot(true);
  QObject::connect(&user, &QTimer::timeout, [&] {
    log << QString("timer: link held %1, inside the wait %2").arg(exchange::busy()).arg(exchange::insideWait());
    click(f1);
    click(remove);
    QTest::keyClick(mainWin.windowHandle(), Qt::Key_A, Qt::NoModifier);
    click(remove);
    exchange::run(nullptr, [&] { log << "sibling's cab opened"; });  // as a sibling program's request queues it
    log << "input made";
    QFile done(go);
    EXPECT_TRUE(done.open(QIODevice::WriteOnly));
  });
  user.start(0);
  auto copy = jet::Snapshot::read(source);
  log << "read";
  EXPECT_EQ(copy->rowCount("LOCO_DAT"), 2);
  EXPECT_FALSE(exchange::busy());
  settle();

  // The timer and the cab ran inside the wait; the rest followed it, each window's in its order.
  ASSERT_GE(log.size(), 4);
  EXPECT_EQ(log.mid(0, 4), (QStringList{"timer: link held 1, inside the wait 1", "F1 lit", "input made", "read"}));
  QStringList after = log.mid(4);
  EXPECT_EQ(after.filter("Löschen"), (QStringList{"Löschen with ''", "Löschen with 'a'"}));
  EXPECT_TRUE(after.contains("F1 sent"));
  EXPECT_TRUE(after.contains("sibling's cab opened"));
  EXPECT_LT(after.indexOf("F1 sent"), after.indexOf("sibling's cab opened"));
  EXPECT_EQ(after.size(), 4);
  EXPECT_EQ(field->text(), "a");
  // Both boxes came after the read, none inside it.
  EXPECT_EQ(boxes.texts(), (QStringList{"Datensatz wirklich löschen?", "Datensatz wirklich löschen?"}));
  EXPECT_TRUE(exchange::breaches().isEmpty()) << exchange::breaches().join("|").toStdString();
}

// "Abbruch" in the import's progress dialog while the reader runs: the reader is ended, the import
// says so and takes nothing, and nothing is left of the reader's copy.
TEST_F(AccessWait, AbbruchEndsTheReaderAndTheImportTakesNothing) {
  const QString dbPath = dir.filePath("DB/VELKORV3.MDB");
  ASSERT_TRUE(QFile::copy(dir.filePath("EMPTY.MDB"), dbPath));
  QFile::setPermissions(dbPath, QFile::permissions(dbPath) | QFileDevice::WriteOwner);
  {
    auto db = dao::Database::open(dbPath);
    db->Execute("INSERT INTO LOCO_DAT (DC_RECNO, DC_ADR, ST_SNAME) VALUES (1, 7, 'Alt')");
    db->Close();
  }
  auto& d1 = mainData().Data1;
  d1.setDatabaseName(dbPath);
  d1.setRecordSource(kData1Source);
  d1.Refresh();
  // Left alone, this reader would end after 30 s without a copy: a damaged file, not a cancel.
  jettest::ReaderOverride hanging(reader("exec sleep 30"));

  auto& dialog = dlgComm();
  QStringList seen;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!dialog.isVisible() || readPid(dir.filePath("pid")) <= 0) return;
    poll.stop();
    seen << dialog.cmdCancel->text() << QString::number(exchange::insideWait());
    click(dialog.cmdCancel);
  });
  poll.start();
  ConvertDB(source);
  poll.stop();

  EXPECT_EQ(seen, (QStringList{"Abbruch", "1"}));
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.lblCommStatus->text(), "Fehler bei Import (3)\nDas Lesen der Access-Datei wurde abgebrochen.\n\nAbbruch...\n"
                                          "Es wurden keine Datensätze übernommen.");
  const qint64 pid = readPid(dir.filePath("pid"));
  ASSERT_GT(pid, 0);
  errno = 0;
  EXPECT_EQ(::kill(pid_t(pid), 0), -1);  // the reader is gone
  EXPECT_EQ(errno, ESRCH);
  QFile target(dir.filePath("target"));
  ASSERT_TRUE(target.open(QIODevice::ReadOnly));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(QString::fromUtf8(target.readAll().trimmed())).path()));
  auto db = dao::Database::open(dbPath, dao::OpenMode::ReadOnly);
  EXPECT_EQ(db->scalar("SELECT group_concat(DC_ADR) FROM LOCO_DAT").toString(), "7");
  db->Close();
  EXPECT_TRUE(boxes.texts().isEmpty());
  EXPECT_TRUE(exchange::breaches().isEmpty()) << exchange::breaches().join("|").toStdString();
  dialog.cmdCancel->setText("Abbruch");
}

// The start-up looks at the database on a thread of its own: that read blocks there and leaves
// the guard, which belongs to the event loop's thread, alone.
TEST_F(AccessWait, AReadOnAnotherThreadWaitsWithoutTheLoop) {
  int guarded = 0;
  jet::setReaderWaitGuard([&](const std::function<void()>& wait) {
    ++guarded;
    wait();
  });
  jettest::ReaderOverride sound(reader("cp '" + good.toUtf8() + "' \"$2\""));
  auto ahead = std::async(std::launch::async, [&] { return jet::Snapshot::read(source)->rowCount("LOCO_DAT"); });
  EXPECT_EQ(ahead.get(), 2);
  EXPECT_EQ(guarded, 0);
  EXPECT_EQ(jet::Snapshot::read(source)->rowCount("LOCO_DAT"), 2);
  EXPECT_EQ(guarded, 1);
}

}  // namespace
