#include "print/CsvReport.h"

#include <QSaveFile>

#include "records/RecordRules.h"
#include "platform/dao_rows.h"
#include "platform/printer_file.h"
#include "print/Selection.h"

namespace velkor::report {

QString csvField(const QString& text) {
  bool quote = false;
  for (QChar c : text) {
    if (c == u',' || c == u'"' || c == u'\r' || c == u'\n') {
      quote = true;
      break;
    }
  }
  if (!quote) return text;
  QString out = text;
  out.replace(u'"', QStringLiteral("\"\""));
  return u'"' + out + u'"';
}

int writeCsv(const std::shared_ptr<dao::Database>& db, const Template& t, const QueryFilter& where,
             const QString& path) {
  QStringList fields, headings;
  for (const Column& c : t.columns) {
    fields << c.field;
    headings << csvField(c.heading);
  }
  dao::QueryRows rows(db, selectQuery(fields), where.condition());
  const QList<dao::FieldInfo> info = rows.fields();

  // Written beside the old file and put in its place when complete; where no new file can be
  // made beside it (a write-protected folder) the export is refused, the old file stays whole.
  QSaveFile file(path);
  auto unwritable = [&] {
    return ReportError{QStringLiteral("Die Datei %1 kann nicht geschrieben werden.").arg(path)};
  };
  switch (printer::openReplacement(file)) {
    case printer::Opened::Yes: break;
    case printer::Opened::WriteProtected:
      throw ReportError{QStringLiteral("Die Datei %1 ist schreibgeschützt.").arg(path)};
    case printer::Opened::Failed: throw unwritable();
  }
  QByteArray buffer("\xEF\xBB\xBF");
  buffer += headings.join(u',').toUtf8() + "\r\n";
  constexpr qsizetype kChunk = 64 * 1024;
  int count = 0;
  QVector<QVariant> row;
  QString line;
  while (rows.next(row)) {
    line.clear();
    for (int i = 0; i < row.size(); ++i) {
      if (i) line += u',';
      line += csvField(fieldDisplayText(row[i], info[i].type));
    }
    buffer += line.toUtf8();
    buffer += "\r\n";
    ++count;
    if (buffer.size() >= kChunk) {
      if (file.write(buffer) != buffer.size()) throw unwritable();
      buffer.clear();
    }
  }
  if (file.write(buffer) != buffer.size() || !printer::commitReplacement(file)) throw unwritable();
  return count;
}

}  // namespace velkor::report
