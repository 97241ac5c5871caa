// The Data control without its widget: opening, the events around each action, the navigator.
#include "platform/dao_datacontrol.h"

#include "platform/msgbox.h"

#include <sqlite3.h>

#include <map>

namespace dao {

namespace {
dao::Error notSet() {
  return dao::Error(errObjectNotSet, QStringLiteral("Objektvariable oder With-Blockvariable nicht festgelegt."));
}

// The data controls of one file share one connection: one opening, one schema read and one
// page cache instead of one per control. The last control to let go closes it.
struct SharedConnection {
  std::weak_ptr<dao::Database> db;
  int controls = 0;
  OpenedAhead ahead;  // offered, until the controls take it
};

std::map<QString, SharedConnection>& sharedConnections() {
  // Never destroyed: controls that live to the end of the program let go of it last.
  static auto* connections = new std::map<QString, SharedConnection>;
  return *connections;
}

std::shared_ptr<dao::Database> acquireConnection(const QString& path) {
  SharedConnection& c = sharedConnections()[path];
  std::shared_ptr<dao::Database> db = c.db.lock();
  if ((!db || !db->isOpen()) && c.ahead.db && c.ahead.db->isOpen()) {
    db = c.ahead.db;
    c.db = db;
    c.controls = 0;
    // Written by another connection since: the connection is as good as a new one, its
    // record sets are not.
    if (db->scalar(QStringLiteral("PRAGMA data_version")).toLongLong() != c.ahead.dataVersion) c.ahead.recordsets.clear();
  } else if (!db || !db->isOpen()) {
    c.ahead = {};
    try {
      db = dao::Database::open(path);
    } catch (...) {
      sharedConnections().erase(path);
      throw;
    }
    c.db = db;
    c.controls = 0;
  }
  c.ahead.db.reset();  // held by the controls from here on, like any shared connection
  ++c.controls;
  return db;
}

// The record set of `source` opened ahead on the connection, once.
std::shared_ptr<dao::Recordset> takeAhead(const std::shared_ptr<dao::Database>& db, const QString& source) {
  auto& connections = sharedConnections();
  const auto it = connections.find(db->Name());
  if (it == connections.end() || it->second.db.lock() != db) return nullptr;
  OpenedAhead& ahead = it->second.ahead;
  if (ahead.recordsets.empty()) return nullptr;
  // A write of the controls since makes every one of them stale.
  if (sqlite3_total_changes64(db->handle()) != ahead.changes) {
    ahead.recordsets.clear();
    return nullptr;
  }
  const auto rs = ahead.recordsets.extract(source);
  return rs && rs.mapped()->isOpen() ? rs.mapped() : nullptr;
}

// A control lets go of its connection. Closing it once no control uses it is what Close does;
// a control that is destroyed leaves that to the connection's last holder, as it always did.
void releaseConnection(std::shared_ptr<dao::Database>& db, bool closeWhenUnused = true) {
  if (!db) return;
  auto& connections = sharedConnections();
  const auto it = connections.find(db->Name());
  const bool shared = it != connections.end() && it->second.db.lock() == db;
  const bool unused = !shared || --it->second.controls <= 0;
  if (shared && unused) connections.erase(it);
  if (unused && closeWhenUnused) db->Close();  // one opened again meanwhile is no longer shared
  db.reset();
}
}  // namespace

OpenedAhead openAhead(const QString& path, const QStringList& sources) {
  OpenedAhead ahead;
  ahead.db = Database::open(path);
  for (const QString& source : sources) ahead.recordsets[source] = ahead.db->OpenRecordset(source);
  ahead.changes = sqlite3_total_changes64(ahead.db->handle());
  ahead.dataVersion = ahead.db->scalar(QStringLiteral("PRAGMA data_version")).toLongLong();
  return ahead;
}

void offerAhead(OpenedAhead ahead) {
  if (!ahead.db || !ahead.db->isOpen()) return;
  SharedConnection& c = sharedConnections()[ahead.db->Name()];
  const auto inUse = c.db.lock();
  if (inUse && inUse->isOpen()) {
    // The controls have a connection to the file already: the one opened ahead is not needed.
    ahead.recordsets.clear();
    ahead.db->Close();
    return;
  }
  c.ahead = std::move(ahead);
}

DataControl::DataControl(QString name) : Name(std::move(name)) {}

DataControl::~DataControl() {
  if (rs_ && rs_->owner() == this) rs_->setOwner(nullptr);
  releaseConnection(db_, false);
}

void DataControl::setCaption(const QString& caption) {
  caption_ = caption;
  if (CaptionChanged) CaptionChanged(caption_);
}

void DataControl::Refresh() {
  if (databaseName_.isEmpty())
    throw dao::Error(errFileNotFound, QStringLiteral("Datei '' nicht gefunden."));
  releaseRecordset();
  if (!db_ || !db_->isOpen() || db_->Name() != databaseName_) {
    releaseConnection(db_);
    db_ = acquireConnection(databaseName_);
  }
  if (recordSource_.trimmed().isEmpty()) return;
  auto ahead = takeAhead(db_, recordSource_);
  setRecordset(ahead ? std::move(ahead) : db_->OpenRecordset(recordSource_));
}

dao::Recordset& DataControl::Recordset() {
  if (!rs_ || !rs_->isOpen()) throw notSet();
  return *rs_;
}

void DataControl::setRecordset(std::shared_ptr<dao::Recordset> rs) {
  if (rs_ && rs_ != rs && rs_->owner() == this) rs_->setOwner(nullptr);
  rs_ = std::move(rs);
  dataChanged_ = false;
  if (!rs_) return;
  rs_->setOwner(this);
  afterMove(*rs_);
}

void DataControl::releaseRecordset() {
  if (!rs_) return;
  auto rs = std::move(rs_);
  rs_.reset();
  if (rs->owner() == this) rs->setOwner(nullptr);
  rs->Close();
  dataChanged_ = false;
}

void DataControl::Close() {
  releaseRecordset();
  releaseConnection(db_);
}

void DataControl::UpdateRecord() {
  auto& rs = Recordset();
  if (WriteBoundFields) {
    if (rs.EditMode() == dao::Recordset::EditNone && rs.hasCurrent()) rs.Edit();
    WriteBoundFields();
  }
  if (rs.EditMode() != dao::Recordset::EditNone) rs.UpdateNoValidate(true);
  dataChanged_ = false;
}

void DataControl::UpdateControls() {
  dataChanged_ = false;
  if (ShowBoundFields) ShowBoundFields();
}

bool DataControl::beforeAction(dao::Recordset& rs, int action) {
  int a = action;
  bool save = dataChanged_;
  if (Validate) Validate(a, save);
  if (a == ActionCancel) return false;
  switch (action) {
    case ActionUpdate:
      if (save && WriteBoundFields) WriteBoundFields();
      return true;
    case ActionDelete:
    case ActionClose:
    case ActionUnload:
      return true;
    default:
      // A record is left (or a new one begun): a pending edit is saved first; a failed save
      // throws to whoever started the action, which then does not happen.
      if (save && WriteBoundFields) {
        if (rs.EditMode() == dao::Recordset::EditNone && rs.hasCurrent()) rs.Edit();
        if (rs.EditMode() != dao::Recordset::EditNone) WriteBoundFields();
      }
      if (rs.EditMode() != dao::Recordset::EditNone) rs.UpdateNoValidate(false);
      dataChanged_ = false;
      return true;
  }
}

void DataControl::afterMove(dao::Recordset&) {
  dataChanged_ = false;
  if (ShowBoundFields) ShowBoundFields();
  if (Reposition) Reposition();
}

void DataControl::afterCancel(dao::Recordset&) {
  dataChanged_ = false;
  if (ShowBoundFields) ShowBoundFields();
}

void DataControl::navigate(DataAction action) {
  try {
    auto& rs = Recordset();
    switch (action) {
      case ActionMoveFirst:
        if (rs.RecordCount() > 0) rs.MoveFirst();
        break;
      case ActionMoveLast:
        if (rs.RecordCount() > 0) rs.MoveLast();
        break;
      case ActionMoveNext:
        // At the last record the navigator stays there (the control's end action).
        if (rs.RecordCount() == 0) break;
        if (rs.hasCurrent() && rs.AbsolutePosition() == rs.RecordCount() - 1) rs.MoveLast();
        else if (!rs.Eof() || rs.EditMode() == dao::Recordset::EditAdd) rs.MoveNext();
        if (rs.Eof() && rs.RecordCount() > 0) rs.MoveLast();
        break;
      case ActionMovePrevious:
        if (rs.RecordCount() == 0) break;
        if (rs.hasCurrent() && rs.AbsolutePosition() == 0) rs.MoveFirst();
        else if (!rs.Bof() || rs.EditMode() == dao::Recordset::EditAdd) rs.MovePrevious();
        if (rs.Bof() && rs.RecordCount() > 0) rs.MoveFirst();
        break;
      case ActionAddNew:
        rs.AddNew();
        break;
      case ActionUpdate:
        if (rs.EditMode() != dao::Recordset::EditNone) rs.Update();
        break;
      case ActionDelete:
        rs.Delete();
        break;
      default:
        break;
    }
  } catch (const dao::Error& e) {
    if (e.number() == errCancelled) return;  // Validate refused; it has said why
    report(e);
  }
}

void DataControl::report(const dao::Error& e) {
  int response = ErrDisplay;
  if (Error) Error(e.number(), response);
  if (response == ErrDisplay) msgbox::show(e.description(), msgbox::Buttons::OK, msgbox::Icon::Exclamation);
}

}  // namespace dao
