// The record form and the table view on the largest collection, each timed to what the user sees
// (the painted result) and set against a baseline that does the same database work without the
// program, with the same connection settings, in interleaved runs:
//
//   table    the table button until the table view's grid has painted, against a new connection
//            reading through the SQLite API the sorted keys and the key of the form's vehicle, and a
//            plain QTableView over a model that reads a row by its key when the grid asks for it,
//            in a dialog of the view's size and row height, shown until it has painted; and the
//            resident memory with the view open against that before it opened
//   find     Suchen: OK until the form has repainted, against the one statement a find needs (the
//            first match in the standard order, the columns the form shows with the manufacturer's
//            text) on a connection of its own, plus a repaint of the form with the texts found
//   filter   Filtern: the same, against the statement that selects the filter's keys and the read
//            of the first of them
//   move     the navigator's next button until the form has repainted, against one statement of
//            the baseline's own that reads the next vehicle's shown columns by its key, the texts
//            that changed (and the photo) set, and the repaint
//
// Every result is checked against the database read by the baseline: the form shows each field of
// the vehicle found or moved to as it is stored.
//
// usage: velkor_bench_recordform PROGRAM_FOLDER [ROUNDS [MOVES [OPERATION]]]
//   PROGRAM_FOLDER holds DB/VELKORV3.MDB (bench/startup_db writes one); OPERATION runs only the
//   rows whose name begins with it (for profiling). Exit code 0 every goal met, 1 a check failed,
//   3 a goal missed.
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QImageReader>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QDialogButtonBox>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "records/VehicleDb.h"
#include "bench/SimBench.h"
#include "bench/WindowWatch.h"
#include "app/dlgTable.h"
#include "app/main_win.h"
#include "platform/msgbox.h"
#include "state/MainState.h"

namespace {

// ---- figures ---------------------------------------------------------------------------------

struct Figures {
  QList<double> v;
  void add(double x) { v << x; }
  double at(double q) const {
    QList<double> s = v;
    std::sort(s.begin(), s.end());
    if (s.isEmpty()) return 0;
    const double pos = q * double(s.size() - 1);
    const auto lo = qsizetype(pos);
    const auto hi = std::min(lo + 1, s.size() - 1);
    return s[lo] + (s[hi] - s[lo]) * (pos - double(lo));
  }
  double min() const { return at(0); }
  double median() const { return at(0.5); }
  double max() const { return at(1); }
  QString text(int precision = 2) const {
    return QString("%1 / %2 / %3").arg(min(), 0, 'f', precision).arg(median(), 0, 'f', precision).arg(max(), 0, 'f', precision);
  }
};

long residentKb() {
  QFile f("/proc/self/statm");
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> parts = f.readAll().split(' ');
  return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// The peak resident memory since the last reset (the kernel's high-water mark).
void resetPeak() {
  QFile f("/proc/self/clear_refs");
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

long peakKb() {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return 0;
}

// Lets every pending layout and paint run now (what the event loop does next).
void paintNow() {
  for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents();
}

// The texts the record form shows (boxes, combos, labels, the navigator's caption) and the
// option buttons' states. The baselines of find and filter set them with the boxes' signals
// blocked: the form's own logic sees nothing of it.
// What the form shows: the texts of its fields and labels and the choice of its option buttons;
// beside them which of its named controls are shown and enabled (find mode shows other buttons
// than browsing, so leaving it is part of what the user waits for). Compared by the texts.
struct FormTexts {
  QList<QPair<QPointer<QObject>, QVariant>> values;
  QList<QPair<QPointer<QWidget>, QPair<bool, bool>>> looks;
  bool operator==(const FormTexts& o) const { return values == o.values; }
};

FormTexts formTexts(QWidget& form) {
  FormTexts t;
  for (QObject* o : form.findChildren<QObject*>()) {
    if (auto* e = qobject_cast<QLineEdit*>(o)) t.values.append({o, e->text()});
    else if (auto* p = qobject_cast<QPlainTextEdit*>(o)) t.values.append({o, p->toPlainText()});
    else if (auto* l = qobject_cast<QLabel*>(o)) t.values.append({o, l->text()});
    else if (auto* b = qobject_cast<QRadioButton*>(o)) t.values.append({o, b->isChecked()});
  }
  for (QWidget* c : form.findChildren<QWidget*>())
    if (!c->objectName().isEmpty() && !c->objectName().startsWith("qt_"))
      t.looks.append({c, {!c->isHidden(), !c->testAttribute(Qt::WA_ForceDisabled)}});
  return t;
}

void setFormTexts(QWidget& form, const FormTexts& t) {
  // The widgets' own signals (setting a text replaces objects inside some of them).
  std::vector<std::unique_ptr<QSignalBlocker>> quiet;
  for (QWidget* o : form.findChildren<QWidget*>()) quiet.push_back(std::make_unique<QSignalBlocker>(o));
  for (const auto& [o, v] : t.values) {
    if (!o) continue;
    if (auto* e = qobject_cast<QLineEdit*>(o)) e->setText(v.toString());
    else if (auto* p = qobject_cast<QPlainTextEdit*>(o)) p->setPlainText(v.toString());
    else if (auto* l = qobject_cast<QLabel*>(o)) l->setText(v.toString());
    else if (auto* b = qobject_cast<QRadioButton*>(o)) b->setChecked(v.toBool());
  }
  for (const auto& [c, look] : t.looks) {
    if (!c) continue;
    if (c->isHidden() == look.first) c->setVisible(look.first);
    if (c->testAttribute(Qt::WA_ForceDisabled) == look.second) c->setEnabled(look.second);
  }
}

// ---- statements --------------------------------------------------------------------------------

QStringList* g_trace = nullptr;  // statements with their values
QStringList* g_texts = nullptr;  // statements as prepared (without values)

int traceStatement(unsigned, void*, void* stmt, void*) {
  auto* s = static_cast<sqlite3_stmt*>(stmt);
  if (g_texts) *g_texts << QString::fromUtf8(sqlite3_sql(s));
  if (!g_trace) return 0;
  char* sql = sqlite3_expanded_sql(s);
  if (sql) *g_trace << QString::fromUtf8(sql) + ";";
  sqlite3_free(sql);
  return 0;
}

// Every connection the record form uses (after each rebinding, the new ones too).
void traceConnections() {
  auto& md = velkor::mainData();
  for (dao::DataControl* c : {&md.Data1, &md.Data2, &md.datFTypes, &md.datLines, &md.datEras, &md.datManufs,
                              &md.datMotors, &md.datDcManufs, &md.datDcDecoders})
    if (c->Database() && c->Database()->handle())
      sqlite3_trace_v2(c->Database()->handle(), SQLITE_TRACE_STMT, traceStatement, nullptr);
}

// ---- the baselines' own connections ---------------------------------------------------------------

// A read-only connection with the settings and functions of every connection of the program.
sqlite3* baselineConnection(const QString& file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  for (const QString& pragma : dao::connectionPragmas()) sqlite3_exec(db, pragma.toUtf8().constData(), nullptr, nullptr, nullptr);
  dao::registerFunctions(db);
  return db;
}

// The first column of every row of `sql`, as keys.
std::vector<qint64> readKeys(sqlite3* db, const QString& sql) {
  std::vector<qint64> keys;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) keys.push_back(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  return keys;
}

// The first column of the first row of `sql`.
qint64 scalar(sqlite3* db, const QString& sql) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr);
  const qint64 v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
  sqlite3_finalize(st);
  return v;
}

// What the record form shows of a vehicle, as the schema has it: the columns of its boxes and
// lookup combos (the form names each box after its field), the decoder manufacturer's text from
// DCMANUFS, the photo. Nothing else of the row (the CV sets, the decoder version) is on the form.
const char* const kShownColumns[] = {"DC_ADR",    "ST_SNAME",  "ST_GROUP",  "FZ_LNAME",    "MD_INFO",  "MD_USER_1",
                                     "MD_USER_2", "MD_USER_3", "FZ_CODE",   "FZ_OPCODE",   "FZ_MAXSPEED", "MD_CATNO",
                                     "MD_SCALE",  "MD_PRICE",  "DC_TYPE",   "DC_RECNO",    "DC_DECODER", "DC_COLL",
                                     "FZ_FTYPE",  "FZ_LINE",   "FZ_ERA",    "MD_MANUF",    "MD_MOTOR"};
constexpr int kShownCount = int(std::size(kShownColumns));
constexpr int kTypeColumn = 14;  // DC_TYPE: its option buttons show it too
// The mean difference per colour channel (of 255) up to which the photo shown is the one stored:
// the same photo decoded at the form's size two ways differs by about 1.2, the closest two of the
// twelve generated photos by 10.4.
constexpr double kPhotoTolerance = 5.0;
// The table view's columns, as the schema names them.
const char* const kTableColumns[] = {"DC_COLL", "DC_ADR", "ST_SNAME", "FZ_FTYPE", "FZ_LINE", "MD_MANUF", "DC_DECODER"};
constexpr int kTableColumnCount = int(std::size(kTableColumns));

// The select list of a shown row: the columns above, the manufacturer's text, the photo.
QString shownSelect() {
  QStringList cols;
  for (const char* c : kShownColumns) cols << QString("l.") + c;
  return "SELECT " + cols.join(", ") +
         ", m.DC_MANUF_TEXT, l.MD_PIC FROM LOCO_DAT l LEFT JOIN DCMANUFS m ON m.DC_MANUF = l.DC_MANUF ";
}

// A row of the table view by its key.
QString tableRowSql() {
  QStringList cols;
  for (const char* c : kTableColumns) cols << c;
  return "SELECT " + cols.join(", ") + " FROM LOCO_DAT WHERE rowid = ?";
}

// The texts of a table row as the database holds them, read directly by the row's key.
QStringList tableRow(sqlite3* db, qint64 key) {
  QStringList texts;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, tableRowSql().toUtf8().constData(), -1, &st, nullptr);
  sqlite3_bind_int64(st, 1, key);
  if (sqlite3_step(st) == SQLITE_ROW)
    for (int c = 0; c < kTableColumnCount; ++c)
      texts << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)), sqlite3_column_bytes(st, c));
  sqlite3_finalize(st);
  return texts;
}

// One vehicle as the form shows it: a text per shown column, the manufacturer's text, the photo.
struct ShownRow {
  QStringList texts;  // kShownColumns, then the manufacturer's text
  QByteArray photo;
  int adr = -1;
};

// Steps `st` once and reads the row of shownSelect(); false without a row. Numbers are shown as
// written, with a decimal comma.
bool readShownRow(sqlite3_stmt* st, ShownRow& out) {
  if (sqlite3_step(st) != SQLITE_ROW) return false;
  out.texts.clear();
  for (int c = 0; c <= kShownCount; ++c) {
    switch (sqlite3_column_type(st, c)) {
      case SQLITE_INTEGER: out.texts << QString::number(sqlite3_column_int64(st, c)); break;
      case SQLITE_FLOAT: out.texts << QString::number(sqlite3_column_double(st, c), 'g', 15).replace(u'.', u','); break;
      case SQLITE_NULL: out.texts << QString(); break;
      default:
        out.texts << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                       sqlite3_column_bytes(st, c));
    }
  }
  out.adr = out.texts.value(0).toInt();
  const void* pic = sqlite3_column_blob(st, kShownCount + 1);
  out.photo = pic ? QByteArray(static_cast<const char*>(pic), sqlite3_column_bytes(st, kShownCount + 1)) : QByteArray();
  return true;
}

// The first box that shows something else than the database holds, for a failed check.
QString differingBox(const QStringList& shown, const QStringList& held) {
  for (qsizetype i = 0; i < std::max(shown.size(), held.size()); ++i)
    if (shown.value(i) != held.value(i))
      return QString(" (%1 shows \"%2\", the database holds \"%3\")")
          .arg(i < kShownCount ? kShownColumns[i] : "DC_MANUF_TEXT", shown.value(i), held.value(i));
  return {};
}

// The photo as the form shows it against the stored bytes: the picture control grabbed as drawn
// (its pixmap scaled into its place, wherever the form fits it) against the bytes decoded here,
// independently of the form, and scaled to that place. Without stored bytes the control is
// hidden. Empty when it matches, else what is wrong.
QString photoDiffers(main_win& w, const QByteArray& stored) {
  static QHash<QByteArray, QImage> decoded;
  QLabel* pic = w.md_pic;
  if (stored.isEmpty()) return pic->isHidden() ? QString() : QString(" (a photo shown where the vehicle has none)");
  if (pic->isHidden() || pic->width() <= 0 || pic->height() <= 0) return " (no photo shown where the vehicle has one)";
  auto it = decoded.find(stored);
  if (it == decoded.end()) it = decoded.insert(stored, QImage::fromData(stored).convertToFormat(QImage::Format_RGB32));
  const QImage& whole = *it;
  const QImage shown = pic->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage want = whole.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  qint64 sum = 0;
  for (int y = 0; y < shown.height(); ++y) {
    const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
    const auto* b = reinterpret_cast<const QRgb*>(want.constScanLine(y));
    for (int x = 0; x < shown.width(); ++x)
      sum += std::abs(qRed(a[x]) - qRed(b[x])) + std::abs(qGreen(a[x]) - qGreen(b[x])) + std::abs(qBlue(a[x]) - qBlue(b[x]));
  }
  const double mean = double(sum) / (3.0 * std::max(1, shown.width() * shown.height()));
  if (mean > kPhotoTolerance)
    return QString(" (the photo shown differs from the stored one by %1 of 255 on the average)").arg(mean, 0, 'f', 1);
  return {};
}

// The form's boxes for a shown row, looked up once by their names.
struct ShownBoxes {
  explicit ShownBoxes(main_win& w) : form(w) {
    for (const char* c : kShownColumns) boxes << w.findChild<QWidget*>(QString::fromLatin1(c).toLower());
    boxes << w.dc_manuf;
    for (int k = 1; k <= 3; ++k) types << w.findChild<QRadioButton*>(QString("dc_type_%1").arg(k));
  }
  // Sets the texts that differ from what is shown (their signals blocked: the form's own logic
  // sees nothing), the option buttons of the type, the navigator's caption and the photo, fitted
  // into its frame, when it changed.
  void show(const ShownRow& r, int position, int count) {
    for (qsizetype i = 0; i < boxes.size(); ++i) {
      QWidget* b = boxes[i];
      const QString& t = r.texts.value(i);
      const QSignalBlocker quiet(b);
      if (auto* e = qobject_cast<QLineEdit*>(b)) {
        if (e->text() != t) {
          e->setText(t);
          e->setCursorPosition(0);
        }
      } else if (auto* c = qobject_cast<QComboBox*>(b)) {
        if (c->currentText() != t) c->setEditText(t);
      } else if (auto* p = qobject_cast<QPlainTextEdit*>(b)) {
        if (p->toPlainText() != t) p->setPlainText(t);
      }
    }
    const QString type = r.texts.value(kTypeColumn);
    for (int k = 0; k < 3; ++k) {
      const bool on = type == QString::number(k + 1);
      if (types[k]->isChecked() != on) {
        const QSignalBlocker quiet(types[k]);
        types[k]->setAutoExclusive(false);
        types[k]->setChecked(on);
        types[k]->setAutoExclusive(true);
      }
    }
    const QString caption = QString("Satz  %1 von  %2").arg(position + 1).arg(count);
    if (form.Data1->caption() != caption) form.Data1->setCaption(caption);
    if (r.photo != photo) {
      photo = r.photo;
      QLabel* pic = form.md_pic;
      QBuffer buf(&photo);
      QImageReader reader(&buf);
      const QSize whole = reader.size();
      const QRect inner = form.picContainer->contentsRect();
      if (photo.isEmpty() || !whole.isValid()) {
        pic->hide();
      } else {
        const QSize fitted = whole.scaled(inner.size(), Qt::KeepAspectRatio);
        reader.setScaledSize(fitted);
        pic->setPixmap(QPixmap::fromImage(reader.read()));
        pic->setScaledContents(true);
        pic->setGeometry(QRect(inner.topLeft() + QPoint((inner.width() - fitted.width()) / 2,
                                                        (inner.height() - fitted.height()) / 2),
                               fitted));
        pic->show();
      }
    }
  }
  // What the form shows for each shown column and the manufacturer: to check a side's result.
  QStringList shown() const {
    QStringList t;
    for (QWidget* b : boxes) {
      if (auto* e = qobject_cast<QLineEdit*>(b)) t << e->text();
      else if (auto* c = qobject_cast<QComboBox*>(b)) t << c->currentText();
      else if (auto* p = qobject_cast<QPlainTextEdit*>(b)) t << p->toPlainText();
    }
    return t;
  }
  main_win& form;
  QList<QWidget*> boxes;
  QList<QRadioButton*> types;
  QByteArray photo;  // what the baseline showed last
};

// ---- rows of the report ----------------------------------------------------------------------

struct Row {
  Row(QString n, QString w) : name(std::move(n)), what(std::move(w)) {}
  QString name, what;
  Figures program, baseline, ratio;
  Figures painting;         // of the program's time: delivering the layout and paint that followed
  Figures baselineRepaint;  // of the baseline's time: the repaint with the new texts
  double goal = 0;   // 0: for information
  bool ok() const { return goal <= 0 || ratio.median() <= goal; }
};

// A row's verdict: "met" only when every check of the run passed.
void printRow(const Row& r, bool checksOk) {
  const QString verdict = r.goal <= 0 ? QString("info")
                                      : QString("%1 (<= %2)").arg(simbench::verdict(checksOk, r.ok()), -6).arg(r.goal);
  std::printf("%-12s %-26s %-26s %-20s %s\n", qPrintable(r.name), qPrintable(r.program.text(1)),
              qPrintable(r.baseline.text(1)), qPrintable(r.ratio.text(2)), qPrintable(verdict));
  if (!r.painting.v.isEmpty())
    std::printf("%-12s of the program's ms, layout and paint after the work: %s\n", "", qPrintable(r.painting.text(1)));
  if (!r.baselineRepaint.v.isEmpty())
    std::printf("%-12s of the baseline's ms, the repaint with the new texts: %s\n", "", qPrintable(r.baselineRepaint.text(1)));
  std::printf("%-12s %s\n", "", qPrintable(r.what));
  std::fflush(stdout);
}

// After the table view's grid has painted: runs `painted` with the view (once).
class TablePainted : public QObject {
 public:
  std::function<void(dlgTable&)> painted;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && painted) {
      auto* w = qobject_cast<QWidget*>(o);
      auto* grid = w ? w->parentWidget() : nullptr;
      auto* view = w ? qobject_cast<dlgTable*>(w->window()) : nullptr;
      if (view && grid == view->DBGrid1) {
        auto f = std::move(painted);
        painted = nullptr;
        QTimer::singleShot(0, view, [f, view] { f(*view); });  // once the paint has been drawn
      }
    }
    return false;
  }
};

// The baseline's grid: after its viewport has painted, runs `painted` (once).
class GridPainted : public QObject {
 public:
  std::function<void()> painted;
  QWidget* viewport = nullptr;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == viewport && e->type() == QEvent::Paint && painted) {
      auto f = std::move(painted);
      painted = nullptr;
      QTimer::singleShot(0, viewport, f);  // once the paint has been drawn
    }
    return false;
  }
};

// The table baseline's rows: the seven texts of a row, read by its key when the grid first asks
// for them, and kept.
class LazyRows : public QAbstractTableModel {
 public:
  LazyRows(sqlite3* db, std::vector<qint64> keys) : keys_(std::move(keys)) {
    sqlite3_prepare_v2(db, tableRowSql().toUtf8().constData(), -1, &row_, nullptr);
  }
  ~LazyRows() override { sqlite3_finalize(row_); }
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(keys_.size()); }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kTableColumnCount; }
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    auto it = read_.find(index.row());
    if (it == read_.end()) {
      QStringList texts;
      sqlite3_bind_int64(row_, 1, keys_[size_t(index.row())]);
      if (sqlite3_step(row_) == SQLITE_ROW)
        for (int c = 0; c < kTableColumnCount; ++c) {
          bytes += sqlite3_column_bytes(row_, c) + (sqlite3_column_text(row_, c) != nullptr);
          texts << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(row_, c)));
        }
      sqlite3_reset(row_);
      ++rowsRead;
      it = read_.emplace(index.row(), texts).first;
    }
    return it->second.value(index.column());
  }
  QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override {
    if (o == Qt::Horizontal && role == Qt::DisplayRole) return VehicleTableModel::headings().value(section);
    return {};
  }
  mutable qint64 bytes = 0;
  mutable int rowsRead = 0;

 private:
  std::vector<qint64> keys_;
  sqlite3_stmt* row_ = nullptr;
  mutable std::map<int, QStringList> read_;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  simbench::quietPlatformNotes();
  QApplication app(argc, argv);
  benchcli::usageLine() = "velkor_bench_recordform PROGRAM_FOLDER [ROUNDS [MOVES [OPERATION]]]";
  benchcli::arguments(argc, argv, 1, 4);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const int rounds = benchcli::numberAt(argc, argv, 2, "ROUNDS", 1, 9);
  const int moveCount = benchcli::numberAt(argc, argv, 3, "MOVES", 1, 2000);
  const QString only = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
  // OPERATION begins a row's name.
  const QStringList rowNames{"table", "find", "filter coll", "filter manuf", "filter lname", "filter info",
                             "filter type", "move"};
  if (!only.isEmpty() && std::none_of(rowNames.begin(), rowNames.end(), [&](const QString& n) { return n.startsWith(only); }))
    benchcli::usage(QString("no row begins with the operation '%1' (rows: %2)").arg(only, rowNames.join(", ")).toStdString());
  bool checksOk = true;
  // A row runs when OPERATION names it, and only while every check has passed: a failed check
  // ends the run.
  const auto wanted = [&](const QString& name) {
    return checksOk && (only.isEmpty() || name.startsWith(only) || only.startsWith(name));
  };

  msgbox::Recorder answers;  // a message box is answered, counted and printed
  main_win w;
  if (!w.Form_Load(folder)) {
    benchcli::cannotRun("the database in " + folder.toStdString() + " cannot be opened");
  }
  w.show();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  // A box on opening means the folder lacks the program's files (help, bitmaps, templates).
  if (!answers.messages().isEmpty())
    benchcli::cannotRun("the program showed '" +
                        msgbox::displayText(answers.messages().first().text).replace('\n', ' ').toStdString() +
                        "' on opening " + folder.toStdString() + ": not a program folder with the program's files");
  auto& d1 = velkor::mainData().Data1;
  const QString dbFile = velkor::state().dbFilename;
  // The baselines' connection for find and filter, opened once as the program's is.
  sqlite3* warm = baselineConnection(dbFile);
  const int n = d1.Recordset().RecordCount();
  // Back to all vehicles in the standard order, as after opening the database.
  const auto allVehicles = [&] {
    velkor::setActiveFilter({});
    d1.Refresh();
    traceConnections();
    paintNow();
  };
  traceConnections();
  const QString order = simbench::standardOrder(dao::kGermanCollation);

  benchcli::cfprintf(
      stdout, "%d vehicles in %s (%.1f MB), %s photos; platform %s; %d rounds, %d moves\n", n, qPrintable(dbFile),
      QFileInfo(dbFile).size() / 1e6,
      QString::number(scalar(warm, "SELECT count(*) FROM LOCO_DAT WHERE MD_PIC IS NOT NULL")).toUtf8().constData(),
      qPrintable(QGuiApplication::platformName()), rounds, moveCount);
  std::printf("settings of every connection, the program's and the baselines': %s\n",
              qPrintable(dao::connectionPragmas().join("; ")));
  std::printf("SQLite library %s\n", sqlite3_libversion());
  std::printf("the same order and comparisons on both sides: %s, the program's German collation and its LIKE\n"
              "  (case of every letter folded) registered on the baselines' connections\n",
              qPrintable(order));
  std::printf("where each side ends: the program at its painted result; the table baseline once its lazy grid has\n"
              "  painted; the find and filter baselines once their statement has run on a connection of their own,\n"
              "  the record found read, and the form repainted with the texts of the record found; the move baseline\n"
              "  at the repainted form. Which side runs first alternates from round to round (from move to move)\n\n");
  std::printf("%-12s %-26s %-26s %-20s %s\n", "", "program ms", "baseline ms", "ratio (by pairs)", "goal");
  std::printf("%-12s %-26s %-26s %-20s\n", "", "min / median / max", "min / median / max", "min / median / max");

  QList<Row> rows;
  // A window left up waiting for the user (the table view that never paints, a message box) is
  // closed after 10 s and fails the next check.
  simbench::WindowWatch windows(10000);
  const auto check = [&](bool ok, const QString& what) {
    if (windows.report()) checksOk = false;
    if (!ok) {
      checksOk = false;
      std::printf("  CHECK FAILED: %s\n", qPrintable(what));
    }
  };

  // ---- table view ----
  if (wanted("table")) {
    allVehicles();
    Row r{"table", "table button until the grid has painted / on a new connection through the SQLite API: the sorted\n" +
                       QString(13, ' ') + "keys and the key of the form's vehicle, then a QTableView over a model that reads a row by\n" +
                       QString(13, ' ') + "its key when the grid asks for it, in a dialog of the view's size and row height, until painted"};
    Row mem{"table RSS", "resident kB with the view open / before it opened (ratio); the program's kB min/med/max"};
    Row peak{"table peak", "peak resident kB while the view opened / before it opened (ratio)"};
    // What the view needs, written independently of it: the keys in the standard order and the
    // key of the form's vehicle; the rows themselves as the grid asks for them.
    const QString keySql = "SELECT rowid FROM LOCO_DAT " + order;
    int shown = 0, shownAbove = 0;  // rows the grid shows, and how many of them above the current one
    qint64 baselineBytes = 0;
    QSize viewSize;     // the view's window, as the program shows it
    int rowHeight = 0;  // and its rows' height
    Figures baselineRows;  // rows the baseline's grid read
    // The baseline: on a new connection, the sorted keys and the key of the form's vehicle; then
    // a plain QTableView over a model that reads a row's seven texts by its key when the grid
    // first asks for it, standing on the vehicle, in a modal dialog of the view's size with the
    // same row height and the same two buttons, until its grid has painted.
    const auto baseline = [&](int adr) {
      QElapsedTimer t;
      t.start();
      sqlite3* db = baselineConnection(dbFile);
      const std::vector<qint64> keys = readKeys(db, keySql);
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, "SELECT rowid FROM LOCO_DAT WHERE DC_ADR = ?", -1, &st, nullptr);
      sqlite3_bind_int(st, 1, adr);
      const qint64 key = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
      sqlite3_finalize(st);
      const int at = int(std::find(keys.begin(), keys.end(), key) - keys.begin());
      double ms = -1;
      {
        LazyRows model(db, keys);
        QDialog win(&w);
        auto* grid = new QTableView(&win);
        grid->setModel(&model);
        grid->verticalHeader()->setDefaultSectionSize(rowHeight);
        grid->horizontalHeader()->setStretchLastSection(true);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        auto* buttons = new QDialogButtonBox(&win);
        buttons->addButton("OK", QDialogButtonBox::AcceptRole);
        buttons->addButton("Abbruch", QDialogButtonBox::RejectRole);
        auto* layout = new QVBoxLayout(&win);
        layout->addWidget(grid);
        layout->addWidget(buttons);
        win.resize(viewSize);
        if (at < int(keys.size())) {
          grid->selectRow(at);
          grid->setCurrentIndex(model.index(at, 0));
          grid->scrollTo(model.index(at, 0), QAbstractItemView::PositionAtCenter);
        }
        GridPainted seen;
        seen.viewport = grid->viewport();
        seen.painted = [&] {
          ms = double(t.nsecsElapsed()) / 1e6;
          check(grid->currentIndex().row() == at && model.index(at, 1).data().toString() == QString::number(adr),
                "the baseline's grid stands on the vehicle " + QString::number(adr));
          win.reject();
        };
        grid->viewport()->installEventFilter(&seen);
        win.exec();
        baselineBytes += model.bytes;
        baselineRows.add(model.rowsRead);
      }
      sqlite3_close(db);
      check(ms > 0, "the baseline's grid painted");
      return ms;
    };
    // Every cell of the rows the view's grid shows, as it shows them (taken while it is open),
    // against the database read directly once the view has gone and its memory been measured: the
    // keys in the standard order, each row's columns by its key.
    const std::vector<qint64> orderKeys = readKeys(warm, keySql);
    struct GridShown {
      int first = -1, rows = 0, columns = 0;
      QStringList hidden;        // columns hidden or of no width
      QList<QStringList> cells;  // the rows shown, each cell's text
    };
    const auto gridShown = [](dlgTable& view) {
      GridShown g;
      QTableView* grid = view.DBGrid1;
      const QAbstractItemModel* model = grid->model();
      g.rows = model->rowCount();
      g.columns = model->columnCount();
      g.first = grid->rowAt(0);
      const int lastShown = grid->rowAt(grid->viewport()->height() - 1);
      const int last = lastShown < 0 ? g.rows - 1 : lastShown;
      for (int c = 0; c < g.columns; ++c)
        if (grid->isColumnHidden(c) || grid->columnWidth(c) <= 0) g.hidden << QString::number(c + 1);
      for (int row = std::max(g.first, 0); row <= last; ++row) {
        QStringList texts;
        for (int c = 0; c < g.columns; ++c) texts << model->index(row, c).data(Qt::DisplayRole).toString();
        g.cells << texts;
      }
      return g;
    };
    const auto checkGrid = [&](const GridShown& g) {
      check(g.columns == kTableColumnCount && g.hidden.isEmpty() && g.first >= 0 && !g.cells.isEmpty() &&
                size_t(g.rows) == orderKeys.size(),
            QString("the table view shows %1 columns (hidden: %2), rows %3 to %4 of %5")
                .arg(g.columns).arg(g.hidden.join(", ")).arg(g.first + 1).arg(g.first + g.cells.size()).arg(g.rows));
      for (qsizetype i = 0; i < g.cells.size() && size_t(g.first + i) < orderKeys.size(); ++i) {
        const QStringList held = tableRow(warm, orderKeys[size_t(g.first + i)]);
        for (int c = 0; c < kTableColumnCount; ++c)
          if (g.cells[i].value(c) != held.value(c)) {
            check(false, QString("the table view's row %1, column %2 (%3) shows \"%4\", the database holds \"%5\"")
                             .arg(g.first + i + 1).arg(c + 1).arg(kTableColumns[c], g.cells[i].value(c), held.value(c)));
            return;
          }
      }
    };
    TablePainted watch;
    app.installEventFilter(&watch);
    // Shows the view on the form's vehicle; `program` is called with it once its grid has painted.
    const auto openView = [&](const std::function<void(dlgTable&)>& painted) {
      watch.painted = [&](dlgTable& view) {
        painted(view);
        view.reject();
      };
      w.butTable_Click();
    };
    // The screenful the grid shows, once, untimed (a vehicle in the middle of the list).
    d1.Recordset().setAbsolutePosition(n / 2);
    paintNow();
    openView([&](dlgTable& view) {
      const QWidget* vp = view.DBGrid1->viewport();
      const int first = view.DBGrid1->rowAt(0), last = view.DBGrid1->rowAt(vp->height() - 1);
      shown = (last < 0 ? view.model()->rowCount() - 1 : last) - first + 1;
      shownAbove = view.currentRow() - first;
      viewSize = view.size();
      rowHeight = view.DBGrid1->verticalHeader()->defaultSectionSize();
    });
    check(shown > 0, "the table view shows rows");
    for (int round = 0; round < rounds && checksOk; ++round) {
      // A different vehicle each round, from the end of the order to the start.
      d1.Recordset().setAbsolutePosition(std::max(0, n - 1 - round * (n / rounds)));
      paintNow();
      const QString adr = w.dc_adr->text();
      const auto program = [&] {
        const long before = residentKb();
        resetPeak();
        double ms = -1;
        long open = 0;
        GridShown grid;
        QElapsedTimer t;
        t.start();
        openView([&](dlgTable& view) {
          ms = double(t.nsecsElapsed()) / 1e6;
          open = residentKb();
          const int cur = view.currentRow();
          check(view.model()->rowCount() == n, "the table view lists every vehicle");
          check(cur >= 0 && view.model()->index(cur, 1).data().toString() == adr,
                "the table view stands on the form's vehicle " + adr);
          const int first = view.DBGrid1->rowAt(0);
          check(first == std::max(0, std::min(cur - shownAbove, n - shown)),
                QString("the baseline reads the rows the grid shows (from %1)").arg(first));
          grid = gridShown(view);
        });
        const long high = peakKb();
        check(ms > 0, "the table view painted");
        checkGrid(grid);
        r.program.add(ms);
        mem.program.add(open);
        mem.ratio.add(double(open) / double(before));
        peak.program.add(high);
        peak.ratio.add(double(high) / double(before));
        mem.baseline.add(before);
        peak.baseline.add(before);
        return ms;
      };
      double p = 0, b = 0;
      // A new connection each time, on both sides: the view opens its own.
      simbench::inTurn(round, [&] { p = program(); }, [&] { b = baseline(adr.toInt()); });
      r.baseline.add(b);
      r.ratio.add(p / b);
    }
    app.removeEventFilter(&watch);
    check(baselineBytes > 0, "the table baseline read rows");
    r.what += QString("; %1 rows shown; rows the baseline's grid read: %2").arg(shown).arg(baselineRows.text(0));
    r.goal = 1.2;
    mem.goal = 1.2;
    rows << r << mem << peak;
  }

  // ---- find and filter: the form filled in, then OK or Filtern, timed to the repainted form ----
  // What the baselines of find and filter read: the shown columns of the vehicle found.
  ShownRow found;
  ShownBoxes boxes(w);
  const auto emptyCombos = [&] {
    for (QComboBox* c : {w.dc_coll, w.fz_ftype, w.fz_line, w.fz_era, w.md_manuf, w.md_motor}) c->setEditText("");
  };
  const auto typeInto = [&](QWidget* box, const QString& text) {
    if (auto* c = qobject_cast<QComboBox*>(box)) c->setEditText(text);
    else if (auto* e = qobject_cast<QLineEdit*>(box)) e->setText(text);
    else if (auto* p = qobject_cast<QPlainTextEdit*>(box)) p->setPlainText(text);
  };
  // Runs `press` (OK or Filtern) after `fill`, timed to the painted form, against `work` (the
  // baseline's statement on its own connection, returning the address of the record found) plus
  // a repaint of the form from the texts it showed before to the texts of the record found;
  // `result` checks what the form shows. Each round first runs the same find once untimed, which
  // gives both sets of texts and the statements the program ran (printed, for information); the
  // baseline runs its statement once untimed too.
  const auto queryRow = [&](Row& r, int round, const std::function<void()>& fill,
                            const std::function<void()>& press, const std::function<int()>& work,
                            const std::function<void()>& result) {
    const auto prepare = [&] {
      w.butFind_Click();
      emptyCombos();
      fill();
      paintNow();
    };
    QStringList trace;
    prepare();
    const FormTexts before = formTexts(w);
    g_trace = &trace;
    press();
    paintNow();
    g_trace = nullptr;
    const FormTexts after = formTexts(w);
    const int shownAdr = w.dc_adr->text().toInt();
    check(work() == shownAdr, r.name + ": the baseline finds the record the program shows");
    const QString photoWrong = photoDiffers(w, found.photo);
    check(boxes.shown() == found.texts && photoWrong.isEmpty(),
          r.name + QString(": the form shows every field and the photo of the vehicle found (address %1) as the "
                           "database holds them").arg(found.adr) +
              differingBox(boxes.shown(), found.texts) + photoWrong);
    const auto program = [&] {
      prepare();
      QElapsedTimer t;
      t.start();
      press();
      const qint64 worked = t.nsecsElapsed();
      paintNow();
      const double ms = double(t.nsecsElapsed()) / 1e6;
      r.painting.add(ms - double(worked) / 1e6);
      return ms;
    };
    const auto baseline = [&] {
      setFormTexts(w, before);
      paintNow();
      QElapsedTimer t;
      t.start();
      const int adr = work();
      const qint64 worked = t.nsecsElapsed();
      setFormTexts(w, after);
      paintNow();
      const double ms = double(t.nsecsElapsed()) / 1e6;
      r.baselineRepaint.add(ms - double(worked) / 1e6);
      check(adr == shownAdr, r.name + ": the baseline's timed run finds the record");
      return ms;
    };
    double p = 0, b = 0;
    simbench::inTurn(round, [&] { p = program(); }, [&] { b = baseline(); });
    check(formTexts(w) == after, r.name + ": the timed run shows what the untimed one showed");
    result();
    r.program.add(p);
    r.baseline.add(b);
    r.ratio.add(p / b);
    if (round == 0) {
      r.what += QString("; the program ran %1 statements:").arg(trace.size());
      for (const QString& t : trace) r.what += "\n" + QString(13, ' ') + t.left(100) + (t.size() > 100 ? "..." : "");
    }
  };
  // What a find needs: the first vehicle in the standard order that matches, with its
  // manufacturer's text, in one statement.
  const auto findFirst = [&](const QString& condition, const QString& value) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(warm, (shownSelect() + "WHERE " + condition + " " + order + " LIMIT 1").toUtf8().constData(), -1,
                       &st, nullptr);
    const QByteArray v = value.toUtf8();
    sqlite3_bind_text(st, 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    const int adr = readShownRow(st, found) ? found.adr : -1;
    sqlite3_finalize(st);
    return adr;
  };
  // What a filter needs: the matching vehicles' keys, in one statement (no order asked: a filtered
  // list comes in the table's own order); then the first of them read for the form, with its
  // manufacturer's text.
  int filterCount = 0;
  const auto filterFirst = [&](const QString& condition) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(warm, ("SELECT rowid FROM LOCO_DAT WHERE " + condition).toUtf8().constData(), -1, &st, nullptr);
    std::vector<qint64> keys;
    while (sqlite3_step(st) == SQLITE_ROW) keys.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    filterCount = int(keys.size());
    if (keys.empty()) return -1;
    sqlite3_prepare_v2(warm, (shownSelect() + "WHERE l.rowid = ?").toUtf8().constData(), -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, keys.front());
    const int adr = readShownRow(st, found) ? found.adr : -1;
    sqlite3_finalize(st);
    return adr;
  };

  if (wanted("find")) {
    allVehicles();
    Row exact{"find", "Suchen by long name (exact), OK until painted / the first match in order with its manufacturer, one\n" +
                          QString(13, ' ') + "statement, + repaint"};
    Row wild{"find*", "Suchen by remark with a wildcard, OK until painted / the first match in order with its manufacturer,\n" +
                          QString(13, ' ') + "one statement, + repaint"};
    for (int round = 0; round < rounds && checksOk; ++round) {
      const QString name = QString("Lokomotive Nummer %1").arg(n - 3 * round);
      queryRow(exact, round, [&] { w.fz_lname->setText(name); }, [&] { w.butOK_Click(); },
               [&] { return findFirst("l.FZ_LNAME = ?1 COLLATE NOCASE", name); },
               [&] { check(w.fz_lname->text() == name, "find shows " + name); });
      const QString remark = QString("zu Fahrzeug %1").arg(n - 7 * round);
      queryRow(wild, round, [&] { w.md_info->setPlainText("*" + remark); }, [&] { w.butOK_Click(); },
               [&] { return findFirst("l.MD_INFO LIKE ?1", "%" + remark); },
               [&] { check(w.md_info->toPlainText().endsWith(remark), "find shows the remark " + remark); });
    }
    exact.goal = wild.goal = 1.5;
    rows << exact << wild;
  }

  if (wanted("filter")) {
    struct FilterCase {
      const char* name;
      QWidget* box;
      const char* text;
      const char* expectedSql;  // the same selection written by hand, to check the count
    };
    const FilterCase cases[] = {
        {"filter coll", w.dc_coll, "Museum", "DC_COLL = 'Museum'"},
        {"filter manuf", w.md_manuf, "märklin", "MD_MANUF = 'Märklin'"},
        {"filter lname", w.fz_lname, "*Nummer 99*", "FZ_LNAME LIKE '%Nummer 99%'"},
        {"filter info", w.md_info, "*Fahrzeug 12*", "MD_INFO LIKE '%Fahrzeug 12%'"},
        {"filter type", w.dc_type, "2", "DC_TYPE = 2"},
    };
    for (const FilterCase& c : cases) {
      if (!wanted(c.name)) continue;
      allVehicles();
      const int expected = int(scalar(warm, QString("SELECT count(*) FROM LOCO_DAT WHERE %1").arg(c.expectedSql)));
      Row r{c.name, QString("Filtern %1 \"%2\" (%3 vehicles), until painted / the keys, one statement, and the\n" +
                            QString(13, ' ') + "first record read with its manufacturer, + repaint")
                        .arg(c.box->objectName(), QString::fromUtf8(c.text))
                        .arg(expected)};
      for (int round = 0; round < rounds && checksOk; ++round) {
        queryRow(r, round, [&] { typeInto(c.box, QString::fromUtf8(c.text)); }, [&] { w.butFilter_Click(); },
                 [&] { return filterFirst(QString::fromUtf8(c.expectedSql)); },
                 [&] {
                   check(filterCount == expected, QString("the baseline's %1 keys").arg(filterCount));
                   check(d1.Recordset().RecordCount() == expected,
                         QString("%1 gives %2 vehicles, not %3").arg(c.name).arg(d1.Recordset().RecordCount()).arg(expected));
                 });
      }
      r.goal = 1.5;
      rows << r;
    }
  }

  // ---- moving with the navigator ----
  if (wanted("move")) {
    allVehicles();
    auto& rs = d1.Recordset();
    // The record set opened with its first record and its count; its first move reads the whole
    // order, once. The moves measured are the ones after it.
    rs.MoveNext();
    rs.MoveFirst();
    paintNow();
    // The baseline's own connection, with the same settings: the order's keys once, as the
    // navigator needs them, and one statement that reads a vehicle's shown columns by its key.
    sqlite3* db = baselineConnection(dbFile);
    const std::vector<qint64> keys = readKeys(db, "SELECT rowid FROM LOCO_DAT " + order);
    sqlite3_stmt* row = nullptr;
    sqlite3_prepare_v2(db, (shownSelect() + "WHERE l.rowid = ?").toUtf8().constData(), -1, &row, nullptr);
    // The statements a move of the program runs, for information (the baseline never runs them).
    QStringList ran;
    {
      QStringList texts;
      g_texts = &texts;
      w.Data1->btnNext()->click();
      paintNow();
      g_texts = nullptr;
      rs.MoveFirst();
      paintNow();
      for (const QString& t : texts) ran << t.left(60) + (t.size() > 60 ? "..." : "");
    }
    Row all{"move", "navigator's next button until painted / one statement of its own reading the shown columns of\n" +
                        QString(13, ' ') + "the next vehicle by its key, the changed texts (and photo) set, painted; the program's\n" +
                        QString(13, ' ') + "statements of a move: " + ran.join(" | ")};
    Row photo{"move photo", "the same, moves onto a vehicle with a photo only"};
    Row plain{"move plain", "the same, moves onto a vehicle without a photo only"};
    ShownRow next;
    const auto baseline = [&](int pos) {
      QElapsedTimer t;
      t.start();
      sqlite3_bind_int64(row, 1, keys[size_t(pos)]);
      const bool got = readShownRow(row, next);
      sqlite3_reset(row);
      if (got) boxes.show(next, pos, int(keys.size()));
      paintNow();
      return double(t.nsecsElapsed()) / 1e6;
    };
    const auto program = [&] {
      QElapsedTimer t;
      t.start();
      w.Data1->btnNext()->click();
      const qint64 worked = t.nsecsElapsed();
      paintNow();
      const double ms = double(t.nsecsElapsed()) / 1e6;
      all.painting.add(ms - double(worked) / 1e6);
      return ms;
    };
    // The form as the program showed it, put back untimed (the texts, the photo as shown).
    struct Shown {
      FormTexts texts;
      QPixmap pic;
      QRect picAt;
      bool picShown;
      QByteArray photo;
    };
    const auto shownNow = [&] {
      return Shown{formTexts(w), w.md_pic->pixmap(), w.md_pic->geometry(), !w.md_pic->isHidden(), w.pictureData()};
    };
    const auto putBack = [&](const Shown& s) {
      setFormTexts(w, s.texts);
      w.md_pic->setPixmap(s.pic);
      w.md_pic->setGeometry(s.picAt);
      w.md_pic->setVisible(s.picShown);
      boxes.photo = s.photo;
      paintNow();
    };
    for (int m = 0; m < moveCount && rs.AbsolutePosition() + 1 < n; ++m) {
      const int to = rs.AbsolutePosition() + 1;
      const Shown before = shownNow();
      FormTexts programShows, baselineShows;
      double p = 0, b = 0;
      // The baseline starts from the form the program showed before its move and leaves the form
      // as it found it: as before the move when it goes first, as the program left it otherwise.
      simbench::inTurn(
          m,
          [&] {
            p = program();
            programShows = formTexts(w);
          },
          [&] {
            const Shown was = shownNow();
            putBack(before);
            b = baseline(to);
            baselineShows = formTexts(w);
            putBack(was);
          });
      check(rs.AbsolutePosition() == to, QString("the navigator moved to %1").arg(to + 1));
      const QString photoWrong = photoDiffers(w, next.photo);
      check(programShows == baselineShows && boxes.shown() == next.texts && photoWrong.isEmpty(),
            QString("vehicle %1 of the order (address %2): the form shows what the database holds for it%3%4")
                .arg(to + 1)
                .arg(next.adr)
                .arg(differingBox(boxes.shown(), next.texts), photoWrong));
      const bool hasPhoto = !next.photo.isEmpty();
      for (Row* r : {&all, hasPhoto ? &photo : &plain}) {
        r->program.add(p);
        r->baseline.add(b);
        r->ratio.add(p / b);
      }
      if (!checksOk) break;
    }
    sqlite3_finalize(row);
    sqlite3_close(db);
    all.goal = 2.0;
    rows << all << photo << plain;
  }

  sqlite3_close(warm);
  std::printf("\nmessages shown: %lld\n", static_cast<long long>(answers.messages().size()));
  for (const auto& m : answers.messages()) std::printf("  %s\n", qPrintable(m.text));
  if (windows.report()) checksOk = false;
  // Every row once every check has run: none is called met when a check failed.
  for (const Row& r : rows) printRow(r, checksOk);
  bool ok = checksOk;
  for (const Row& r : rows) ok = ok && r.ok();
  const int status = simbench::finish(checksOk, ok);
  w.close();
  return status;
}
