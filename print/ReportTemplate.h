#pragma once
// Report templates: small settings files that say what the vehicle list and the CSV file show.
// The format is documented in resources/report/README.md; the program folder holds the defaults
// repl_ger.rpt (list) and repc_ger.rpt (CSV file), named by the settings keys ListReport and
// CSVReport.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/ini.h"
#include "platform/printer.h"

namespace velkor::report {

enum class Kind { List, Csv };

struct Column {
  QString field;     // a field of LOCO_DAT
  QString heading;
  int width = 0;     // twips (list only)
  printer::Align align = printer::Align::Left;
  bool operator==(const Column&) const = default;
};

struct Template {
  Kind kind = Kind::List;
  QString title;
  bool groupByCollection = false;  // list only
  QList<Column> columns;
};

constexpr int kMaxColumns = 99;
constexpr int kMaxColumnWidth = 20000;

// The fields of LOCO_DAT a template may name: every field except pictures and CV sets.
const QStringList& reportFields();

// Reads the template at `path` for `kind`. Without a template: nullopt and `error` says why in
// German (missing or unreadable file, a template of the other kind, an unknown field, a bad width
// or alignment, no columns).
std::optional<Template> readTemplate(const QString& path, Kind kind, QString* error);
// The same from a document already read; `name` stands for the file in the messages.
std::optional<Template> parseTemplate(const ini::Document& doc, const QString& name, Kind kind, QString* error);

}  // namespace velkor::report
