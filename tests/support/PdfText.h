#pragma once
// The text of a PDF file as pdftotext lays it out, for the tests that print to PDF files.
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

inline QString pdfText(const QString& file) {
  QProcess p;
  p.start("pdftotext", {"-layout", file, "-"});
  EXPECT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return QString::fromUtf8(p.readAllStandardOutput());
}
