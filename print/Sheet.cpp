#include "print/Sheet.h"

#include <QFileInfo>
#include <initializer_list>
#include <iterator>

#include "records/NameRule.h"
#include "records/RecordRules.h"
#include "records/VehicleDb.h"
#include "platform/dao_rows.h"
#include "platform/vb.h"
#include "print/Selection.h"

namespace velkor::report {

namespace {

constexpr int kLeft = 800;
constexpr int kRowHeight = 180;
constexpr int kHeadGap = 60;  // between a head value and the next item
constexpr int kBlockLines[] = {0, 690, 3490, 4390};

int roundHalfEven(double v) { return int(vb::RoundHalfEven(v)); }

// A text field as the sheet prints it: one blank for Null.
QString textOf(const QVariant& v) { return (!v.isValid() || v.isNull()) ? QStringLiteral(" ") : v.toString(); }
// A number with its leading blank; one blank for Null.
QString numberOf(const QVariant& v) { return (!v.isValid() || v.isNull()) ? QStringLiteral(" ") : vb::Str(v.toDouble()); }

}  // namespace

SheetLayout sheetLayout(int paperWidth) {
  SheetLayout l;
  l.colW = roundHalfEven((paperWidth - 800 - 1000) / 7.0);
  l.right = l.left + 7 * l.colW;
  l.xMid = roundHalfEven(7.0 * l.colW / 2.0);
  return l;
}

QByteArray activeSetValues(const QString& activeSet, const std::array<QString, 5>& names,
                           const std::array<QVariant, 5>& values) {
  int set = 0;
  for (int i = 0; i < 5; ++i) {
    if (names[i] == activeSet) {
      set = i;
      break;
    }
  }
  QByteArray out;
  chkCVVar(out, values[set]);
  return out;
}

QString sheetDecoderFile(const QString& progDir, const QString& manufacturer, const QString& decoder) {
  if (decoder.isEmpty()) return {};
  const QString file = decoder.left(8) + QStringLiteral(".dec");
  QString folder = progDir;
  if (!manufacturer.isEmpty()) folder = names::existingManufFolder(progDir, manufacturer);
  if (folder.isEmpty()) return {};
  const QString found = names::findEntry(folder, file);
  return (!found.isEmpty() && QFileInfo(found).isFile()) ? found : QString();
}

SheetCvs printDecoderCvs(const QString& progDir, const QString& manufacturer, const QString& decoder,
                         const QString& activeSet, const std::array<QString, 5>& names,
                         const std::array<QVariant, 5>& values, DescriptionCache* cache) {
  SheetCvs out;
  out.values = activeSetValues(activeSet, names, values);
  const QString path = sheetDecoderFile(progDir, manufacturer, decoder);
  if (path.isEmpty()) return out;
  if (cache) {
    if (auto it = cache->constFind(path); it != cache->constEnd()) {
      out.entries = *it;
      return out;
    }
  }
  if (const auto d = dec::readDescriptionFile(path)) out.entries = dec::sheetCvList(*d);
  if (cache) cache->insert(path, out.entries);
  return out;
}

void printBox(printer::Printer& p, int x, int top, int n, int w) {
  const int xs[] = {x, x + 690, x + 3490, x + 4390, x + w, x + w + 690, x + w + 3490, x + w + 4390, x + 7 * n};
  for (int X : xs) {
    p.CurrentX = X;
    p.Line(X, top, X, p.CurrentY);
  }
  p.CurrentX = x;
  p.LineTo(x + 7 * n, p.CurrentY);
}

// ---- the sheet run ------------------------------------------------------------------------------

void SheetRun::closeTable() {
  // Only rows printed on this page have sides to close; a page without rows gets no lines.
  if (rowsOnPage_) printBox(p_, kLeft, boxTop_, layout_.colW, layout_.xMid);
}

void SheetRun::verticalLine(int x) {
  p_.CurrentX = x;
  p_.Line(x, rowTop_, x, p_.CurrentY);
}

void SheetRun::cell(int blockX, const dec::SheetCvEntry& e, const QByteArray& values) {
  verticalLine(blockX);
  p_.CurrentX = blockX + 20;
  p_.PrintOn(QStringLiteral("CV") + vb::Str(e.cv));
  verticalLine(blockX + 690);
  p_.Cell(blockX + 720, 3490 - 720 - 40, e.name);
  verticalLine(blockX + 3490);
  p_.CurrentX = blockX + 3520;
  p_.PrintOn(u'(' + QString::number(e.defaultValue) + u')');
  verticalLine(blockX + 4390);
  p_.CurrentX = blockX + 4420;
  const int index = e.cv - 1;
  const int value = (index >= 0 && index < values.size()) ? quint8(values[index]) : 0;
  const bool differs = value != e.defaultValue;
  if (differs) p_.setFontBold(true);
  p_.PrintOn(vb::Str(value));
  if (differs) p_.setFontBold(false);
}

void SheetRun::add(const SheetVehicle& v) {
  if (sheets_ > 0) {
    closeTable();
    p_.NewPage();
    rowsOnPage_ = false;
  }
  ++sheets_;
  layout_ = sheetLayout(p_.Width());
  const int bottom = p_.Height() - 1000;

  // Head: a rule, then the vehicle's data in bold.
  p_.Print();
  p_.CurrentX = kLeft;
  p_.CurrentY += 20;
  p_.LineTo(layout_.right, p_.CurrentY);
  p_.CurrentY += 50;
  p_.setFontBold(true);
  // Labels, and the values that follow them; a value stops short of the next item, the last one
  // at the right edge, so a long name cannot run into the next label.
  struct Item {
    int x;
    QString text;
    bool value;
  };
  auto printLine = [this](std::initializer_list<Item> items) {
    for (auto it = items.begin(); it != items.end(); ++it) {
      p_.CurrentX = kLeft + it->x;
      const int end = std::next(it) != items.end() ? kLeft + std::next(it)->x - kHeadGap : layout_.right;
      p_.PrintOn(it->value ? p_.Fit(it->text, end - p_.CurrentX) : it->text);
    }
  };
  printLine({{0, QStringLiteral("Sammlung: "), false},
             {1000, textOf(v.coll), true},
             {2000, QStringLiteral("Adresse: "), false},
             {2800, numberOf(v.adr), true},
             {3800, QStringLiteral("Kurzbezeichnung: "), false},
             {5300, textOf(v.sname), true},
             {6300, QStringLiteral("Gruppe: "), false},
             {7000, numberOf(v.group), true},
             {7400, QStringLiteral("Fahrzeugtype: "), false},
             {8600, textOf(v.ftype), true}});
  p_.CurrentY += 200;
  printLine({{0, QStringLiteral("Decoder: "), false},
             {1000, v.manufacturer, true},
             {2000, v.decoder, true},
             {3800, QStringLiteral("Langbezeichnung: "), false},
             {5300, textOf(v.lname), true}});
  p_.Print();
  p_.setFontBold(false);
  p_.CurrentY += 50;

  // The CV table: two blocks side by side, each row's sides drawn with the next row.
  const QList<dec::SheetCvEntry>& e = v.cvs.entries;
  const int count = int(e.size());
  const int half = (count + 1) / 2;
  rowTop_ = p_.CurrentY;
  for (int i = 1; i <= half && !p_.killed(); ++i) {
    cell(kLeft, e[i - 1], v.cvs.values);
    const int rightBlock = kLeft + layout_.xMid;
    if (i + half <= count) {
      cell(rightBlock, e[i + half - 1], v.cvs.values);
    } else {
      for (int off : kBlockLines) verticalLine(rightBlock + off);
    }
    verticalLine(layout_.right);
    boxTop_ = rowTop_;
    rowTop_ = p_.CurrentY;
    p_.CurrentX = kLeft;
    p_.LineTo(layout_.right, p_.CurrentY);
    p_.CurrentY += kRowHeight;
    rowsOnPage_ = true;
    if (p_.CurrentY > bottom) {
      closeTable();
      p_.NewPage();
      rowsOnPage_ = false;
      p_.Print();
      rowTop_ = p_.CurrentY;
    }
  }
}

bool SheetRun::finish() {
  if (sheets_ == 0) return true;
  if (p_.killed()) return false;
  closeTable();
  p_.NewPage();
  return p_.EndDoc();
}

int printSheets(printer::Printer& p, const std::shared_ptr<dao::Database>& db, const QueryFilter& where,
                const QString& progDir, const std::function<void(const QString&)>& showAddress) {
  static const QStringList fields = {
      "DC_TYPE",    "DC_DECODER",   "DC_MANUF",     "DC_COLL",      "DC_ADR",       "ST_SNAME",
      "ST_GROUP",   "FZ_FTYPE",     "FZ_LNAME",     "DC_DEC_VER",   "DC_CV_NAME",   "DC_CV_NAME_1",
      "DC_CV_NAME_2", "DC_CV_NAME_3", "DC_CV_NAME_4", "DC_CV",      "DC_CV_1",      "DC_CV_2",
      "DC_CV_3",    "DC_CV_4"};
  dao::QueryRows rows(db, selectQuery(fields), where.condition());
  auto text = [](const QVariant& v) { return (!v.isValid() || v.isNull()) ? QString() : v.toString(); };
  SheetRun run(p);
  DescriptionCache lists;
  ManufacturerNames manufNames;
  QVector<QVariant> r;
  while (!p.killed() && rows.next(r)) {
    if (!r[0].isValid() || r[0].isNull() || r[0].toInt() != 1 || !r[1].isValid() || r[1].isNull()) continue;
    SheetVehicle v;
    v.coll = r[3];
    v.adr = r[4];
    v.sname = r[5];
    v.group = r[6];
    v.ftype = r[7];
    v.lname = r[8];
    v.decoder = r[1].toString();
    if (r[2].isValid() && !r[2].isNull()) {
      v.manufacturer = manufNames.name(db, r[2]);
    }
    const std::array<QString, 5> names = {text(r[10]), text(r[11]), text(r[12]), text(r[13]), text(r[14])};
    const std::array<QVariant, 5> values = {r[15], r[16], r[17], r[18], r[19]};
    v.cvs = printDecoderCvs(progDir, v.manufacturer, v.decoder, text(r[9]), names, values, &lists);
    if (showAddress) showAddress(text(v.adr));
    run.add(v);
  }
  run.finish();
  return run.sheets();
}

}  // namespace velkor::report
