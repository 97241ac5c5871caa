// Reading report templates through the settings-file layer.
#include "print/ReportTemplate.h"

#include <QFileInfo>

#include "records/VehicleDb.h"

namespace velkor::report {

namespace {

const QString kReport = QStringLiteral("Report");

bool isPictureOrCvSet(const QString& field) {
  static const QStringList excluded = {"MD_PIC",   "DC_CV",      "DC_CV_1",    "DC_CV_2",    "DC_CV_3",
                                       "DC_CV_4",  "DC_CV_ST",   "DC_CV_1_ST", "DC_CV_2_ST", "DC_CV_3_ST",
                                       "DC_CV_4_ST"};
  return excluded.contains(field);
}

std::optional<printer::Align> alignFrom(const QString& text) {
  if (text.isEmpty() || !text.compare(QLatin1String("Left"), Qt::CaseInsensitive)) return printer::Align::Left;
  if (!text.compare(QLatin1String("Right"), Qt::CaseInsensitive)) return printer::Align::Right;
  if (!text.compare(QLatin1String("Center"), Qt::CaseInsensitive)) return printer::Align::Center;
  return std::nullopt;
}

// A whole number of at most 5 digits, nothing else.
std::optional<int> widthFrom(const QString& text) {
  if (text.isEmpty() || text.size() > 5) return std::nullopt;
  for (QChar c : text)
    if (c < u'0' || c > u'9') return std::nullopt;
  return text.toInt();
}

}  // namespace

const QStringList& reportFields() {
  static const QStringList fields = [] {
    QStringList out;
    for (const QString& f : vehicleColumns())
      if (!isPictureOrCvSet(f)) out << f;
    return out;
  }();
  return fields;
}

std::optional<Template> parseTemplate(const ini::Document& doc, const QString& name, Kind kind, QString* error) {
  auto refuse = [&](const QString& why) -> std::optional<Template> {
    if (error) *error = QStringLiteral("Die Vorlage %1 %2").arg(name, why);
    return std::nullopt;
  };
  const QString kindText = doc.getString(kReport, QStringLiteral("Kind"), QString());
  const bool list = !kindText.compare(QLatin1String("List"), Qt::CaseInsensitive);
  const bool csv = !kindText.compare(QLatin1String("CSV"), Qt::CaseInsensitive);
  if (!list && !csv) return refuse(QStringLiteral("ist keine Berichtsvorlage (Kind=List oder Kind=CSV fehlt)."));
  if (list != (kind == Kind::List))
    return refuse(kind == Kind::List ? QStringLiteral("ist keine Vorlage für die Liste (Kind=List).")
                                     : QStringLiteral("ist keine Vorlage für die CSV-Datei (Kind=CSV)."));
  Template t;
  t.kind = kind;
  t.title = doc.getString(kReport, QStringLiteral("Title"), QString());
  if (kind == Kind::List) {
    const QString group = doc.getString(kReport, QStringLiteral("Group"), QString());
    if (!group.isEmpty() && group.compare(QLatin1String("DC_COLL"), Qt::CaseInsensitive))
      return refuse(QStringLiteral("kann nur nach der Sammlung gruppieren (Group=DC_COLL), nicht nach „%1“.").arg(group));
    t.groupByCollection = !group.isEmpty();
  }
  for (int i = 1; i <= kMaxColumns; ++i) {
    const QString section = QStringLiteral("Column%1").arg(i);
    if (!doc.hasKey(section, QStringLiteral("Field"))) break;
    Column c;
    const QString field = doc.getString(section, QStringLiteral("Field"), QString()).toUpper();
    if (!reportFields().contains(field))
      return refuse(QStringLiteral("nennt in [%1] das unbekannte Feld „%2“.")
                        .arg(section, doc.getString(section, QStringLiteral("Field"), QString())));
    c.field = field;
    c.heading = doc.getString(section, QStringLiteral("Heading"), field);
    if (kind == Kind::List) {
      const auto width = widthFrom(doc.getString(section, QStringLiteral("Width"), QString()));
      if (!width || *width < 1 || *width > kMaxColumnWidth)
        return refuse(QStringLiteral("hat in [%1] keine gültige Breite (Width=1 bis %2 Twips).").arg(section).arg(kMaxColumnWidth));
      c.width = *width;
      const auto align = alignFrom(doc.getString(section, QStringLiteral("Align"), QString()));
      if (!align) return refuse(QStringLiteral("hat in [%1] keine gültige Ausrichtung (Align=Left, Right oder Center).").arg(section));
      c.align = *align;
    }
    t.columns << c;
  }
  if (t.columns.isEmpty()) return refuse(QStringLiteral("enthält keine Spalten ([Column1] mit Field=...)."));
  return t;
}

std::optional<Template> readTemplate(const QString& path, Kind kind, QString* error) {
  const auto doc = QFileInfo(path).isFile() ? ini::Document::read(path) : std::nullopt;
  if (!doc) {
    if (error) *error = QStringLiteral("Die Vorlage %1 fehlt oder kann nicht gelesen werden.").arg(path);
    return std::nullopt;
  }
  return parseTemplate(*doc, path, kind, error);
}

}  // namespace velkor::report
