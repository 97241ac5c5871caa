#pragma once
// The Data control without its widget: a database name, a record source, a caption, the record
// set it opens on Refresh, and the events the program's forms handle, raised in this order (the
// forms' save and check logic relies on it):
//   before a move, AddNew, Update, Delete, Find, Bookmark or Close:  Validate(action, save)
//     (setting action to ActionCancel cancels it; code that started it gets Error 3426);
//   a pending edit is then saved (WriteBoundFields first when save is set);
//   after a record became current (moves, AddNew, Refresh, Requery): ShowBoundFields, Reposition.
// Errors of the control's own navigator actions (navigate) go to the Error event; errors of
// operations started by code are thrown to that code.
#include "platform/dao.h"

#include <functional>
#include <map>
#include <memory>

namespace dao {

// A file opened ahead of its data controls, on a thread beside the program's start: the
// connection and record sets of the sources the controls will open.
struct OpenedAhead {
  std::shared_ptr<Database> db;
  std::map<QString, std::shared_ptr<Recordset>> recordsets;  // by record source
  qint64 changes = 0;      // this connection's writes when they were opened
  qint64 dataVersion = 0;  // and the file's version, which other connections' writes change
};
// Opens `path` and each of `sources` on it. Runs on any thread; what it returns is handed to
// the thread of the data controls (offerAhead) and used there only. Throws Error.
OpenedAhead openAhead(const QString& path, const QStringList& sources);
// The next data control to open the file takes the connection instead of opening its own; a
// control whose record source was opened ahead takes that record set once, unless the file has
// been written since, through this connection or another.
void offerAhead(OpenedAhead ahead);

class DataControl : public Recordset::Owner {
 public:
  enum ErrorResponse { ErrContinue = 0, ErrDisplay = 1 };

  explicit DataControl(QString name = QString());
  ~DataControl() override;
  DataControl(const DataControl&) = delete;
  DataControl& operator=(const DataControl&) = delete;

  QString Name;
  QString Connect = QStringLiteral("Access");  // kept for the program's texts; not used

  const QString& DatabaseName() const { return databaseName_; }
  void setDatabaseName(const QString& path) { databaseName_ = path; }
  const QString& RecordSource() const { return recordSource_; }
  void setRecordSource(const QString& source) { recordSource_ = source; }
  const QString& Caption() const { return caption_; }
  void setCaption(const QString& caption);

  // (Re)opens the database when its name changed or it is closed, and a new record set from
  // RecordSource; the first record becomes current. Throws Error.
  void Refresh();
  // The open record set; throws Error 91 when there is none.
  dao::Recordset& Recordset();
  std::shared_ptr<dao::Recordset> recordsetPtr() const { return rs_; }
  bool hasRecordset() const { return rs_ && rs_->isOpen(); }
  // Replaces the record set (a filter's result); the control watches the new one.
  void setRecordset(std::shared_ptr<dao::Recordset> rs);
  // Releases the record set without closing its database.
  void releaseRecordset();
  // The database the control opened (nullptr before the first Refresh or after Close).
  std::shared_ptr<dao::Database> Database() const { return db_; }
  // Closes the record set and the database.
  void Close();

  // Bound controls changed since the record was shown (the Save argument of Validate).
  bool DataChanged() const { return dataChanged_; }
  void setDataChanged(bool changed) { dataChanged_ = changed; }
  // Writes the bound controls' values into the record and saves it, without Validate.
  void UpdateRecord();
  // Shows the current record in the bound controls again.
  void UpdateControls();

  // The navigator's buttons (and the other actions a user starts on the control): errors go
  // to the Error event, and are shown unless it answers ErrContinue.
  void navigate(DataAction action);

  // Events.
  std::function<void(int& action, bool& save)> Validate;
  std::function<void()> Reposition;
  std::function<void(int dataErr, int& response)> Error;
  // Copy the bound controls' values into the record set's edit buffer.
  std::function<void()> WriteBoundFields;
  // Show the current record in the bound controls.
  std::function<void()> ShowBoundFields;
  std::function<void(const QString&)> CaptionChanged;

  // Recordset::Owner
  bool beforeAction(dao::Recordset& rs, int action) override;
  void afterMove(dao::Recordset& rs) override;
  void afterCancel(dao::Recordset& rs) override;

 private:
  void report(const dao::Error& e);
  QString databaseName_, recordSource_, caption_;
  std::shared_ptr<dao::Database> db_;
  std::shared_ptr<dao::Recordset> rs_;
  bool dataChanged_ = false;
};

}  // namespace dao
