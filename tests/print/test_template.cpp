// Report templates: what a template says and what it may not say.
#include "print_fixture.h"

#include "print/ReportTemplate.h"

using namespace velkor::report;

namespace {

std::optional<Template> parse(const char* text, Kind kind, QString* error) {
  return parseTemplate(ini::Document::fromBytes(QByteArray(text)), "T.rpt", kind, error);
}

TEST(ReportTemplate, ListTemplateGivesTitleGroupAndColumns) {
  QString error;
  const auto t = parse("[report]\r\nkind=list\r\nTitle=Meine Liste\r\nGroup=dc_coll\r\n"
                       "[Column1]\r\nField=dc_adr\r\nHeading=Adr.\r\nWidth=700\r\nAlign=right\r\n"
                       "[Column2]\r\nField=FZ_LNAME\r\nWidth=3000\r\n"
                       "[Column4]\r\nField=ST_SNAME\r\nWidth=900\r\n",
                       Kind::List, &error);
  ASSERT_TRUE(t) << error.toStdString();
  EXPECT_EQ(t->title, "Meine Liste");
  EXPECT_TRUE(t->groupByCollection);
  // Column3 is missing: the columns end there.
  EXPECT_EQ(t->columns, (QList<Column>{{"DC_ADR", "Adr.", 700, printer::Align::Right},
                                       {"FZ_LNAME", "FZ_LNAME", 3000, printer::Align::Left}}));
}

TEST(ReportTemplate, RefusesWhatItCannotPrint) {
  struct Case {
    const char* text;
    Kind kind;
    const char* message;
  };
  const Case cases[] = {
      {"[Report]\nKind=List\n[Column1]\nField=DC_PREIS\nWidth=800\n", Kind::List,
       "Die Vorlage T.rpt nennt in [Column1] das unbekannte Feld „DC_PREIS“."},
      {"[Report]\nKind=CSV\n[Column1]\nField=ST_SNAME\n[Column2]\nField=DC_CV\n", Kind::Csv,
       "Die Vorlage T.rpt nennt in [Column2] das unbekannte Feld „DC_CV“."},
      {"[Report]\nKind=CSV\n[Column1]\nField=ST_SNAME\n", Kind::List,
       "Die Vorlage T.rpt ist keine Vorlage für die Liste (Kind=List)."},
      {"[Report]\nKind=List\n[Column1]\nField=ST_SNAME\nWidth=800\n", Kind::Csv,
       "Die Vorlage T.rpt ist keine Vorlage für die CSV-Datei (Kind=CSV)."},
      {"[Column1]\nField=ST_SNAME\n", Kind::Csv,
       "Die Vorlage T.rpt ist keine Berichtsvorlage (Kind=List oder Kind=CSV fehlt)."},
      {"[Report]\nKind=List\n[Column1]\nField=ST_SNAME\n", Kind::List,
       "Die Vorlage T.rpt hat in [Column1] keine gültige Breite (Width=1 bis 20000 Twips)."},
      {"[Report]\nKind=List\n[Column1]\nField=ST_SNAME\nWidth=20001\n", Kind::List,
       "Die Vorlage T.rpt hat in [Column1] keine gültige Breite (Width=1 bis 20000 Twips)."},
      {"[Report]\nKind=List\n[Column1]\nField=ST_SNAME\nWidth=8cm\n", Kind::List,
       "Die Vorlage T.rpt hat in [Column1] keine gültige Breite (Width=1 bis 20000 Twips)."},
      {"[Report]\nKind=List\n[Column1]\nField=ST_SNAME\nWidth=800\nAlign=Block\n", Kind::List,
       "Die Vorlage T.rpt hat in [Column1] keine gültige Ausrichtung (Align=Left, Right oder Center)."},
      {"[Report]\nKind=List\nGroup=FZ_ERA\n[Column1]\nField=ST_SNAME\nWidth=800\n", Kind::List,
       "Die Vorlage T.rpt kann nur nach der Sammlung gruppieren (Group=DC_COLL), nicht nach „FZ_ERA“."},
      {"[Report]\nKind=CSV\n", Kind::Csv, "Die Vorlage T.rpt enthält keine Spalten ([Column1] mit Field=...)."},
  };
  for (const Case& c : cases) {
    QString error;
    EXPECT_FALSE(parse(c.text, c.kind, &error)) << c.text;
    EXPECT_EQ(error, QString::fromUtf8(c.message)) << c.text;
  }
}

TEST(ReportTemplate, FilesAndTheShippedDefaults) {
  QString error;
  EXPECT_FALSE(readTemplate("/nonexistent/repl_ger.rpt", Kind::List, &error));
  EXPECT_EQ(error, "Die Vorlage /nonexistent/repl_ger.rpt fehlt oder kann nicht gelesen werden.");
  QTemporaryDir dir;
  EXPECT_FALSE(readTemplate(dir.path(), Kind::List, &error));  // a folder is no template
  // A windows-1252 file reads its umlauts.
  VehicleFolder::write(dir.path() + "/w.rpt", "[Report]\r\nKind=CSV\r\n[Column1]\r\nField=MD_SCALE\r\nHeading=Ma\xDF" "stab\r\n");
  const auto w = readTemplate(dir.path() + "/w.rpt", Kind::Csv, &error);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->columns.at(0).heading, QString::fromUtf8("Maßstab"));

  const QString prog = qEnvironmentVariable("VELKOR_PROG_DIR");
  const auto list = readTemplate(prog + "/repl_ger.rpt", Kind::List, &error);
  ASSERT_TRUE(list) << error.toStdString();
  int width = 0;
  for (const Column& c : list->columns) width += c.width;
  EXPECT_LE(width, 11906 - 1600) << "the default list fits A4 between its margins";
  const auto csv = readTemplate(prog + "/repc_ger.rpt", Kind::Csv, &error);
  ASSERT_TRUE(csv) << error.toStdString();
  EXPECT_GE(csv->columns.size(), 20);
}

}  // namespace
