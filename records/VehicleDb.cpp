// Opening the vehicle database (InitDB), the menu commands that open or create one, and going
// back to the previous database when that fails.
#include "records/VehicleDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <future>

#include "state/MainState.h"
#include "platform/ini.h"
#include "platform/msgbox.h"

namespace velkor {

namespace {

const QString CR = QStringLiteral("\r");

QList<dao::DataControl*> lookupControls(MainData& md) {
  // In the order in which InitDB binds them.
  return {&md.datFTypes, &md.datLines, &md.datEras, &md.datManufs, &md.datMotors, &md.datDcDecoders, &md.datDcManufs};
}

QString standardSource(MainData& md, dao::DataControl* c) {
  if (c == &md.Data1) return kData1Source;
  if (c == &md.Data2) return kData2Source;
  if (c == &md.datFTypes) return kFTypesSource;
  if (c == &md.datLines) return kLinesSource;
  if (c == &md.datEras) return kErasSource;
  if (c == &md.datManufs) return kManufsSource;
  if (c == &md.datMotors) return kMotorsSource;
  if (c == &md.datDcManufs) return kDcManufsSource;
  return kDcDecodersSource;
}

void defaultDeleteCurrent() {
  auto& rs = mainData().Data1.Recordset();
  if (rs.EditMode() == dao::Recordset::EditAdd) {
    rs.CancelUpdate();
    return;
  }
  if (!state().dbInit &&
      msgbox::show(QStringLiteral("Datensatz wirklich löschen?"), msgbox::Buttons::YesNo) != msgbox::Answer::Yes)
    return;
  try {
    rs.Delete();
    rs.MoveNext();
    if (rs.Eof() && !rs.Bof()) rs.MovePrevious();
  } catch (const dao::Error&) {
  }
  if (!rs.hasCurrent()) recordFormHooks().addNew();
}

void defaultAddNew() { mainData().Data1.Recordset().AddNew(); }

// Set while the new-database command opens its copy of the template: that command reports a
// copy it cannot open with its own message.
bool quietRefusals = false;

bool readable(const QString& path) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
  QFile f(path);
  return f.open(QIODevice::ReadOnly);
}

// Points every data control at `file` and leaves the record form on its first vehicle (or a
// new record). Throws dao::Error.
void bindAll(const QString& file) {
  auto& md = mainData();
  auto& st = state();
  for (auto* c : lookupControls(md)) {
    c->setDatabaseName(file);
    c->setRecordSource(standardSource(md, c));
    c->Refresh();
  }
  md.Data1.Close();
  md.Data2.Close();
  st.glbQuery.clear();
  st.glbQueryRep.clear();
  md.Data1.setDatabaseName(file);
  md.Data2.setDatabaseName(file);
  st.dbRefresh = true;
  md.Data2.setRecordSource(kData2Source);
  md.Data2.Refresh();
  md.Data1.setRecordSource(kData1Source);
  md.Data1.Refresh();
  auto& rs = md.Data1.Recordset();
  if (rs.RecordCount() > 0) {
    // The count is complete at opening; the whole order is read on the first move.
    rs.MoveFirst();
    const QVariant adr = rs.value(QStringLiteral("DC_ADR"));
    if (!adr.isValid() || adr.toDouble() == 0) {
      // A first vehicle without an address is offered for deletion, also at start-up: it is a
      // stored vehicle, and nothing may delete it without asking.
      st.dbInit = false;
      recordFormHooks().deleteCurrent();
    }
  } else {
    recordFormHooks().addNew();
  }
}

// Closes every data control.
void closeAll() {
  auto& md = mainData();
  for (auto* c : lookupControls(md)) c->Close();
  md.Data1.Close();
  md.Data2.Close();
}

// Binds the controls to the snapshot's database again, without touching dbFilename.
bool rebind(const DatabaseSnapshot& s) {
  auto& md = mainData();
  auto& st = state();
  if (s.databaseName.isEmpty()) {
    closeAll();
    return false;
  }
  const bool refresh = st.dbRefresh;
  st.dbRefresh = true;
  bool ok = true;
  try {
    for (auto* c : lookupControls(md)) {
      c->setDatabaseName(s.databaseName);
      c->setRecordSource(standardSource(md, c));
      c->Refresh();
    }
    md.Data2.setDatabaseName(s.databaseName);
    md.Data2.setRecordSource(kData2Source);
    md.Data2.Refresh();
    md.Data1.setDatabaseName(s.databaseName);
    md.Data1.setRecordSource(s.data1RecordSource.isEmpty() ? kData1Source : s.data1RecordSource);
    md.Data1.Refresh();
    if (!s.data1Source.isEmpty() && s.data1Source != md.Data1.RecordSource())
      md.Data1.setRecordset(md.Data1.Database()->OpenRecordset(s.data1Source, dao::RecordsetType::Dynaset, s.data1Params));
    if (!s.data1Bookmark.isEmpty()) {
      try {
        md.Data1.Recordset().setBookmark(s.data1Bookmark);
      } catch (const dao::Error&) {
      }
    }
    st.glbQuery = s.glbQuery;
    st.glbQueryRep = s.glbQueryRep;
  } catch (const dao::Error&) {
    closeAll();
    ok = false;
  }
  st.dbRefresh = refresh;
  return ok;
}

// The previous-version question; the import itself is installed by whoever provides it. The
// import goes into the database that is open; without one (at start-up) there is nothing to
// import into, and the user is told so rather than shown the import's failure.
void askImport(const QString& file, bool haveTarget) {
  const auto answer = msgbox::show(QStringLiteral("Die Datenbank is noch im Format von V.E.l.Kor V2.") + CR +
                                       QStringLiteral("In aktuelle V3-Datenbank importieren?"),
                                   msgbox::Buttons::YesNo);
  if (answer != msgbox::Answer::Yes) return;
  if (!haveTarget) {
    msgbox::show(QStringLiteral("Es ist keine V3-Datenbank geöffnet, in die die Fahrzeuge aus") + CR + file + CR +
                     QStringLiteral("importiert werden könnten. Es wurden keine Daten übernommen.") + CR + CR +
                     QStringLiteral("Bitte öffnen oder erstellen Sie zuerst eine V3-Datenbank") + CR +
                     QStringLiteral("(Menü \"Datei\") und öffnen Sie dann die alte Datenbank") + CR +
                     QStringLiteral("mit \"Datenbank öffnen...\", um sie zu importieren."),
                 msgbox::Buttons::OK, msgbox::Icon::Exclamation);
    return;
  }
  if (convertDbHook()) {
    QString f = file;
    convertDbHook()(f);
  } else {
    msgbox::show(QStringLiteral("Der Import von Datenbanken der Vorversion ist in dieser Programmversion nicht verfügbar.") +
                     CR + QStringLiteral("Es wurden keine Daten übernommen."),
                 msgbox::Buttons::OK, msgbox::Icon::Exclamation);
  }
}

// Why a file cannot be the vehicle database, in the user's words; empty for none.
QString refusal(const QString& file, const DbExamination& ex) {
  switch (ex.kind) {
    case DbKind::Locked:
      return QStringLiteral("Die Datenbankdatei ") + file + CR + QStringLiteral("wird von einem anderen Programm benutzt und ist gesperrt!");
    case DbKind::ReadOnly:
      return QStringLiteral("Die Datenbankdatei ") + file + CR +
             QStringLiteral("ist schreibgeschützt. Eine unterbrochene Änderung kann darum nicht zurückgenommen werden.") + CR +
             QStringLiteral("Bitte erlauben Sie das Schreiben in die Datei und in ihren Ordner.");
    case DbKind::JournalKept:
      return QStringLiteral("Die Datenbankdatei ") + file + CR +
             QStringLiteral("liegt in einem schreibgeschützten Ordner. Eine unterbrochene Änderung wurde zurückgenommen,") + CR +
             QStringLiteral("aber ihre Journaldatei kann dort nicht gelöscht werden.") + CR +
             QStringLiteral("Bitte erlauben Sie das Schreiben in den Ordner der Datei.");
    case DbKind::Damaged:
      if (!ex.access)
        return QStringLiteral("Die Datenbankdatei ") + file + CR + QStringLiteral("ist beschädigt und kann nicht gelesen werden!");
      if (!ex.detail.isEmpty()) return QStringLiteral("Die Datei ") + file + QStringLiteral(" kann nicht gelesen werden:") + CR + ex.detail;
      return QStringLiteral("Die Datei ") + file + QStringLiteral(" ist beschädigt oder keine Access-Datenbank.");
    case DbKind::Other:
      return QStringLiteral("Die Datei ") + file + QStringLiteral(" ist keine Fahrzeug-Datenbank.");
    default:
      return {};
  }
}

// An Access file is never written: its content goes into a new file beside it, which is then
// opened. Returns the new file, or nothing when the user declined or the conversion failed.
std::optional<QString> offerConversion(const QString& file) {
  const auto answer = msgbox::show(
      QStringLiteral("Die Datenbank ") + file + CR + QStringLiteral("ist eine Access-Datenbank. Sie wird nicht verändert;") +
          CR + QStringLiteral("ihr Inhalt kann in eine neue Datenbankdatei übernommen werden.") + CR + CR +
          QStringLiteral("Jetzt umwandeln?"),
      msgbox::Buttons::YesNo, msgbox::Icon::Question);
  if (answer != msgbox::Answer::Yes) return std::nullopt;
  QString target;
  try {
    target = jetConverter()(file);
  } catch (const dao::Error& e) {
    msgbox::show(QStringLiteral("Die Access-Datenbank konnte nicht umgewandelt werden:") + CR + e.description(),
                 msgbox::Buttons::OK, msgbox::Icon::Critical);
    return std::nullopt;
  }
  QString text = QStringLiteral("Die Datenbank wurde umgewandelt in die neue Datei") + CR + target + CR +
                 QStringLiteral("Die Access-Datei bleibt unverändert.");
  // At start-up the new file becomes the configured database, so the next start opens it
  // instead of converting again.
  if (state().dbInit && !modInclude::iniFile.isEmpty() &&
      ini::writeString(modInclude::iniFile, QStringLiteral("VELKOR"), QStringLiteral("DBPath"), target))
    text += CR + QStringLiteral("Sie wird künftig beim Programmstart geöffnet.");
  msgbox::show(text, msgbox::Buttons::OK, msgbox::Icon::Information);
  return target;
}

// What a thread opened ahead of the start-up's InitDB.
struct Ahead {
  QString file;
  std::optional<DbExamination> examination;
  dao::OpenedAhead opened;
};

std::future<Ahead>& aheadOfInitDB() {
  static std::future<Ahead> ahead;
  return ahead;
}

// What was opened ahead, when it was `file` (waiting for the thread); once.
std::optional<Ahead> takeAhead(const QString& file) {
  auto& f = aheadOfInitDB();
  if (!f.valid()) return std::nullopt;
  Ahead a = f.get();
  if (a.file != file) return std::nullopt;  // another file by now: closed as it goes
  return a;
}

}  // namespace

void openDatabaseAhead(const QString& file) {
  dropDatabaseAhead();
  aheadOfInitDB() = std::async(std::launch::async, [file] {
    Ahead a;
    a.file = file;
    if (!readable(a.file)) return a;  // InitDB says so itself
    a.examination = examineDatabase(a.file);
    if (a.examination->kind != DbKind::Current) return a;
    try {
      a.opened = dao::openAhead(a.file, {kFTypesSource, kLinesSource, kErasSource, kManufsSource, kMotorsSource,
                                         kDcDecodersSource, kDcManufsSource, kData2Source, kData1Source});
    } catch (const dao::Error&) {
      // InitDB opens it again and says why it cannot.
    }
    return a;
  });
}

void dropDatabaseAhead() {
  auto& f = aheadOfInitDB();
  if (f.valid()) f.get();
}

MainData::MainData()
    : Data1("Data1"), Data2("Data2"), datFTypes("datFTypes"), datLines("datLines"), datEras("datEras"),
      datManufs("datManufs"), datMotors("datMotors"), datDcManufs("datDcManufs"), datDcDecoders("datDcDecoders") {
  for (auto* c : {&Data1, &Data2, &datFTypes, &datLines, &datEras, &datManufs, &datMotors, &datDcManufs, &datDcDecoders})
    c->setRecordSource(standardSource(*this, c));
}

MainData& mainData() {
  static MainData data;
  return data;
}

RecordFormHooks& recordFormHooks() {
  static RecordFormHooks hooks{defaultDeleteCurrent, defaultAddNew};
  return hooks;
}

void resetRecordFormHooks() { recordFormHooks() = RecordFormHooks{defaultDeleteCurrent, defaultAddNew}; }

std::function<bool(const QString&)>& convertDbHook() {
  static std::function<bool(const QString&)> hook;
  return hook;
}

std::function<DbExamination(const QString&)>& databaseExaminer() {
  static std::function<DbExamination(const QString&)> f = examineDatabase;
  return f;
}

std::function<QString(const QString&)>& jetConverter() {
  static std::function<QString(const QString&)> f = convertJetDatabase;
  return f;
}

std::optional<int> InitDB() {
  auto& st = state();
  QString file = st.dbFilename;
  std::optional<Ahead> ahead = takeAhead(file);
  if (!readable(file)) {
    msgbox::show(QStringLiteral("Datenbankdatei ") + file + QStringLiteral(" nicht gefunden") + CR +
                 QStringLiteral("oder Zugriff nicht möglich!") + CR +
                 QStringLiteral("Programmneuinstallation kann erforderlich sein."));
    return 1;
  }
  const DatabaseSnapshot before = snapshotDatabase();

  // Every refusal is said. At start-up the file is the configured one: the user also learns
  // where to choose another.
  const bool haveDatabase = mainData().Data1.hasRecordset();
  const bool startUp = st.dbInit && !haveDatabase;
  auto refuse = [&](QString text, msgbox::Icon icon) {
    if (startUp)
      text += CR + CR + QStringLiteral("Die Datenbank wird in der Datei") + CR + modInclude::iniFile + CR +
              QStringLiteral("mit dem Eintrag DBPath gewählt. Bitte tragen Sie dort") + CR +
              QStringLiteral("eine Fahrzeug-Datenbank ein.");
    if (!quietRefusals) msgbox::show(text, msgbox::Buttons::OK, icon);
    return 1;
  };

  // What the file is, told by its header and its tables. A locked or damaged vehicle database
  // is not taken for one of the previous version.
  const DbExamination ex = ahead && ahead->examination ? *ahead->examination : databaseExaminer()(file);
  switch (ex.kind) {
    case DbKind::Current:
      break;
    case DbKind::JetCurrent: {
      const auto converted = offerConversion(file);
      if (!converted) return 1;
      file = *converted;
      st.dbFilename = file;
      break;
    }
    case DbKind::PreviousVersion:
      if (ex.vehicles <= 0)
        return refuse(QStringLiteral("Die Datei ") + file + QStringLiteral(" ist eine Datenbank von V.E.l.Kor V2") + CR +
                          QStringLiteral("ohne Fahrzeuge: es gibt nichts zu importieren."),
                      msgbox::Icon::Exclamation);
      askImport(file, haveDatabase);
      st.dbFilename = haveDatabase ? before.databaseName : QString();
      return std::nullopt;
    case DbKind::Locked:
    case DbKind::ReadOnly:
    case DbKind::JournalKept:
    case DbKind::Damaged:
    case DbKind::Other:
      return refuse(refusal(file, ex), ex.kind == DbKind::Other ? msgbox::Icon::Exclamation : msgbox::Icon::Critical);
  }

  try {
    if (ahead) dao::offerAhead(std::move(ahead->opened));  // nothing opened unless it is a current database
    bindAll(file);
  } catch (const dao::Error& e) {
    // Half a binding helps nobody: the controls go back to the database that was open.
    st.dbRefresh = false;
    rebind(before);
    return refuse(QStringLiteral("Die Datenbank ") + file + QStringLiteral(" kann nicht geöffnet werden:") + CR + e.description(),
                  msgbox::Icon::Critical);
  }
  st.dbRefresh = false;
  st.dbInit = false;
  return 0;
}

DatabaseSnapshot snapshotDatabase() {
  auto& md = mainData();
  auto& st = state();
  DatabaseSnapshot s;
  s.dbFilename = st.dbFilename;
  s.databaseName = md.Data1.DatabaseName();
  s.glbQuery = st.glbQuery;
  s.glbQueryRep = st.glbQueryRep;
  s.data1RecordSource = md.Data1.RecordSource();
  if (md.Data1.hasRecordset()) {
    auto& rs = md.Data1.Recordset();
    s.data1Source = rs.Source();
    s.data1Params = rs.Params();
    if (rs.hasCurrent()) s.data1Bookmark = rs.Bookmark();
  }
  return s;
}

bool restoreDatabase(const DatabaseSnapshot& snapshot) {
  const bool ok = rebind(snapshot);
  auto& st = state();
  st.dbFilename = snapshot.dbFilename;
  st.glbQuery = snapshot.glbQuery;
  st.glbQueryRep = snapshot.glbQueryRep;
  return ok;
}

bool savePendingEdit() {
  auto& md = mainData();
  if (!md.Data1.hasRecordset()) return true;
  auto& rs = md.Data1.Recordset();
  if (rs.EditMode() == dao::Recordset::EditNone) return true;
  state().dbValErr = 0;
  try {
    rs.Update();
  } catch (const dao::Error&) {
  }
  if (state().dbValErr > 0) return false;
  state().dbChange = false;
  return true;
}

std::optional<int> openDatabase(const QString& fileName) {
  if (fileName.isEmpty()) return std::nullopt;
  const DatabaseSnapshot before = snapshotDatabase();
  state().dbFilename = fileName;
  const auto result = InitDB();
  if (result && *result != 0) restoreDatabase(before);
  return result;
}

QString newDatabaseName(const QString& chosenName) {
  if (QFileInfo(chosenName).fileName().contains(u'.')) return chosenName;
  return chosenName + QStringLiteral(".MDB");
}

bool newDatabase(const QString& chosenName) {
  if (chosenName.isEmpty()) return false;
  const QString tpl = QDir(modInclude::progDir).filePath(QStringLiteral("EMPTY.MDB"));
  if (!readable(tpl)) {
    msgbox::show(QStringLiteral("Datenbankdatei ") + tpl + QStringLiteral(" nicht gefunden") + CR +
                 QStringLiteral("oder Zugriff nicht möglich!"));
    return false;
  }
  const QString name = newDatabaseName(chosenName);
  if (QFileInfo::exists(name)) {
    msgbox::show(QStringLiteral("Datenbankdatei ") + name + QStringLiteral(" exisitiert bereits") + CR +
                 QStringLiteral("oder Zugriff nicht möglich!"));
    return false;
  }
  const DatabaseSnapshot before = snapshotDatabase();
  bool ok = QFile::copy(tpl, name);
  if (ok) {
    // The copy is a new file of ours, writable whatever the template's permissions.
    QFile::setPermissions(name, QFile::permissions(name) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    state().dbFilename = name;
    quietRefusals = true;
    const auto result = InitDB();
    quietRefusals = false;
    ok = !result || *result == 0;
    if (!ok) QFile::remove(name);  // our own copy, unusable: leave no half-made database
  }
  if (!ok) {
    restoreDatabase(before);
    msgbox::beep();
    msgbox::show(QStringLiteral("Fehler beim Kopieren der Datenbank!"));
    return false;
  }
  mainData().Data1.setCaption(QStringLiteral("neuer Satz"));
  return true;
}

QString ManufacturerNames::name(const std::shared_ptr<dao::Database>& db, const QVariant& number) {
  if (!query_ || query_->database() != db.get())
    query_ = std::make_unique<dao::Query>(db, QStringLiteral("SELECT DC_MANUF_TEXT FROM DCMANUFS WHERE DC_MANUF = ?"));
  const QVariant v = query_->scalar({number});
  return v.isValid() && !v.isNull() ? v.toString() : QString();
}

}  // namespace velkor
