// The report template reader on arbitrary bytes, for both kinds of template, and the CSV field
// quoting on the same bytes as text: a template read is one the list and the CSV writer can use,
// and every quoted field reads back as its text.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "print/CsvReport.h"
#include "print/ReportTemplate.h"

using namespace velkor::report;

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}

// One field as an RFC 4180 reader takes it; false when it is no valid field.
bool readField(const QString& f, QString* out) {
  if (!f.startsWith(u'"')) {
    for (QChar c : f)
      if (c == u',' || c == u'"' || c == u'\r' || c == u'\n') return false;
    *out = f;
    return true;
  }
  if (f.size() < 2 || !f.endsWith(u'"')) return false;
  QString text;
  for (qsizetype i = 1; i < f.size() - 1; ++i) {
    if (f[i] == u'"') {
      if (i + 1 >= f.size() - 1 || f[i + 1] != u'"') return false;
      ++i;
    }
    text += f[i];
  }
  *out = text;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const ini::Document doc = ini::Document::fromBytes(bytes);
  for (Kind kind : {Kind::List, Kind::Csv}) {
    QString error;
    const auto t = parseTemplate(doc, QStringLiteral("F.rpt"), kind, &error);
    check(t.has_value() == error.isEmpty());
    if (!t) continue;
    check(t->kind == kind && !t->columns.isEmpty() && t->columns.size() <= kMaxColumns);
    check(kind == Kind::List || !t->groupByCollection);
    for (const Column& c : t->columns) {
      check(reportFields().contains(c.field));
      check(kind == Kind::Csv || (c.width >= 1 && c.width <= kMaxColumnWidth));
      QString back;
      check(readField(csvField(c.heading), &back) && back == c.heading);
    }
  }
  const QString text = QString::fromUtf8(bytes);
  QString back;
  check(readField(csvField(text), &back) && back == text);
  return 0;
}
