// A record save that meets the file-size limit (ulimit -f) the program was started under: it is
// told as a disk error, and the program goes on, as with a full disk; the limit does not end it.
#include "test_mainwin_fixture.h"

#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <sys/resource.h>

namespace {

constexpr rlim_t kLimit = 200 * 1024;  // ulimit -f 200

TEST(SaveAtFileSizeLimit, IsADiskErrorAndTheProgramLives) {
  ProgramFolder folder;
  folder.addHelp();
  {
    // The vehicle shown first (collection "A") is stored last, behind pictures that put it far
    // beyond the limit in the file.
    auto db = dao::Database::open(folder.dbFile());
    db->BeginTrans();
    const QByteArray picture(32 * 1024, 'p');
    for (int adr = 100; adr < 140; ++adr)
      db->Execute("INSERT INTO LOCO_DAT (DC_ADR, ST_SNAME, DC_COLL, DC_TYPE, MD_PIC) VALUES (?, 'FUELL', 'Z', 1, ?)",
                  {adr, picture});
    db->Execute("INSERT INTO LOCO_DAT (DC_ADR, ST_SNAME, DC_COLL, DC_TYPE) VALUES (1, 'ERST', 'A', 1)");
    db->CommitTrans();
    db->Close();
  }
  ASSERT_GT(QFileInfo(folder.dbFile()).size(), qint64(4 * kLimit));

  QProcess program;
  program.setProgram(QStringLiteral(VELKOR_SAVE_AT_LIMIT));
  program.setArguments({folder.path});
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  program.setProcessEnvironment(env);
  program.setChildProcessModifier([] {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = kLimit;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // As a shell starts it: the signal's default action, which ends a process.
    ::signal(SIGXFSZ, SIG_DFL);
  });
  program.start();
  ASSERT_TRUE(program.waitForFinished(120000));
  const QString out = QString::fromUtf8(program.readAllStandardOutput());
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "signal " << program.exitCode() << "\n" << out.toStdString();
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  EXPECT_TRUE(out.contains(QString::fromUtf8("box: Datenträger- oder Netzwerkfehler."))) << out.toStdString();
  // The record stays in the form, being edited; the file holds it as it was.
  EXPECT_TRUE(out.contains("record: ERSTX")) << out.toStdString();
  auto db = dao::Database::open(folder.dbFile());
  EXPECT_EQ(db->scalar("SELECT ST_SNAME FROM LOCO_DAT WHERE DC_ADR = 1").toString(), "ERST");
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM LOCO_DAT").toInt(), 41);
  db->Close();
}

}  // namespace
