// Qt's own file dialog as the program shows it: sizes and dates written as a German reader reads
// them, whatever locale the system has, and no column too narrow for its text.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "widgets/FileDialogs.h"

TEST(FileDialogs, SizesAndDatesAreGermanAndEveryColumnShowsItsWholeText) {
  const QLocale kept;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));  // as the program sets it
  QTemporaryDir dir;
  QFile db(dir.filePath("VELKORV3.MDB"));
  ASSERT_TRUE(db.open(QIODevice::WriteOnly));
  db.write(QByteArray(61440, '\0'));
  db.close();
  ASSERT_TRUE(QDir(dir.path()).mkdir("Verzeichnis"));

  QFileDialog dialog(nullptr, "Datenbank öffnen", dir.path(), "Access-Datenbanken (*.mdb *.MDB)");
  velkor::showGerman(dialog);
  dialog.show();
  auto* details = dialog.findChild<QTreeView*>("treeView");
  ASSERT_NE(details, nullptr);
  QAbstractItemModel* files = details->model();
  const QModelIndex root = details->rootIndex();
  ASSERT_TRUE(QTest::qWaitFor([&] { return files->rowCount(root) == 2; }, 5000));

  const QFontMetrics fm(details->font());
  for (int row = 0; row < 2; ++row) {
    const QString name = files->index(row, 0, root).data().toString();
    const QString size = files->index(row, 1, root).data().toString();
    const QString date = files->index(row, 3, root).data().toString();
    SCOPED_TRACE(name.toStdString());
    EXPECT_TRUE(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d$").match(date).hasMatch()) << date.toStdString();
    if (name == "VELKORV3.MDB") {
      EXPECT_EQ(size, "60,00 KiB");
    }
    for (int column = 1; column < 4; ++column) {
      const QString text = files->index(row, column, root).data().toString();
      EXPECT_GE(details->header()->sectionSize(column), fm.horizontalAdvance(text)) << text.toStdString();
    }
  }
  for (int column = 1; column < 4; ++column) {
    const QString heading = files->headerData(column, Qt::Horizontal).toString();
    EXPECT_GE(details->header()->sectionSize(column), fm.horizontalAdvance(heading)) << heading.toStdString();
  }
  EXPECT_GE(details->width(), details->header()->length()) << "the columns do not fit beside the places";
  dialog.reject();
  QLocale::setDefault(kept);
}

// The dialog as the program runs it: the name typed and Return give that file; Esc gives none.
TEST(FileDialogs, TheFileChosenIsReturnedAndNoneWhenCancelled) {
  QTemporaryDir dir;
  QFile db(dir.filePath("VELKORV3.MDB"));
  ASSERT_TRUE(db.open(QIODevice::WriteOnly));
  db.close();
  for (const bool choose : {true, false}) {
    SCOPED_TRACE(choose ? "Return" : "Esc");
    QFileDialog dialog(nullptr, "Datenbank öffnen", dir.path(), "Access-Datenbanken (*.mdb *.MDB)");
    dialog.setFileMode(QFileDialog::ExistingFile);
    QTimer::singleShot(0, &dialog, [&dialog, choose] {
      ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
      if (choose) QTest::keyClicks(QApplication::focusWidget(), "VELKORV3.MDB");
      QTest::keyClick(QApplication::focusWidget(), choose ? Qt::Key_Return : Qt::Key_Escape);
    });
    QTimer::singleShot(10000, &dialog, &QDialog::reject);  // should the keys not reach it
    const QString chosen = velkor::chosenFile(dialog);
    EXPECT_EQ(chosen, choose ? QFileInfo(dir.filePath("VELKORV3.MDB")).absoluteFilePath() : QString());
  }
}
