#include "print/ListReport.h"

#include "records/RecordRules.h"
#include "print/Selection.h"

namespace velkor::report {

namespace {
// Collections that the list's order puts together (without regard to case, as the order
// compares them) form one group; Null is a group of its own.
bool sameCollection(const QVariant& a, const QVariant& b) {
  const bool nullA = !a.isValid() || a.isNull(), nullB = !b.isValid() || b.isNull();
  if (nullA || nullB) return nullA == nullB;
  const QByteArray ua = a.toString().toUtf8(), ub = b.toString().toUtf8();
  return dao::germanCompare(nullptr, int(ua.size()), ua.constData(), int(ub.size()), ub.constData()) == 0;
}
}  // namespace

ListLayout listLayout(printer::Printer& p) {
  ListLayout l;
  const bool bold = p.FontBold();
  p.setFontBold(true);
  l.line = p.TextHeight();
  p.setFontBold(false);
  l.line = std::max(l.line, p.TextHeight());
  p.setFontBold(bold);
  l.row = l.line + 40;
  l.right = p.Width() - 800;
  l.footer = p.Height() - 800 - l.line;
  l.bottom = l.footer - l.line;
  return l;
}

QStringList listQueryFields(const Template& t) {
  QStringList fields{QStringLiteral("DC_COLL")};
  for (const Column& c : t.columns) fields << c.field;
  return fields;
}

int printList(printer::Printer& p, const Template& t, dao::RowSource& rows, const QList<dao::FieldInfo>& fields) {
  const ListLayout l = listLayout(p);
  int page = 0;
  int y = 0;
  bool groupOnPage = false;
  bool haveGroup = false;
  QVariant group;

  // A text in column i of the line at y.
  auto cells = [&](const std::function<QString(int)>& text) {
    int x = l.left;
    for (int i = 0; i < t.columns.size() && x < l.right; ++i) {
      const Column& c = t.columns[i];
      const int width = std::min(c.width, l.right - x) - 2 * l.cellPad;
      p.Cell(x + l.cellPad, width, text(i), c.align);
      x += c.width;
    }
  };
  auto startPage = [&] {
    if (page > 0) p.NewPage();
    ++page;
    y = l.top;
    p.setFontBold(true);
    if (!t.title.isEmpty()) {
      p.CurrentY = y;
      p.Cell(l.left, l.right - l.left, t.title);
      y += l.line * 3 / 2;
    }
    p.CurrentY = y;
    cells([&](int i) { return t.columns[i].heading; });
    y += l.line + 20;
    int tableRight = l.left;
    for (const Column& c : t.columns) tableRight += c.width;
    p.Line(l.left, y, std::min(tableRight, l.right), y);
    y += 40;
    p.setFontBold(false);
    p.CurrentY = l.footer;
    p.Cell(l.left, l.right - l.left, QStringLiteral("Seite %1").arg(page), printer::Align::Center);
    groupOnPage = false;
  };
  auto groupText = [](const QVariant& v) {
    if (!v.isValid() || v.isNull()) return QStringLiteral("Ohne Sammlung");
    return QStringLiteral("Sammlung: %1").arg(v.toString());
  };

  int count = 0;
  QVector<QVariant> row;
  while (!p.killed() && rows.next(row)) {
    const bool newGroup = t.groupByCollection && (!haveGroup || !sameCollection(row[0], group));
    bool groupLine = t.groupByCollection && (newGroup || !groupOnPage);
    const int groupHeight = groupLine ? l.row + l.line / 2 : 0;
    if (page == 0 || y + groupHeight + l.row > l.bottom) {
      startPage();
      if (p.killed()) break;
      groupLine = t.groupByCollection;  // a page goes on with its collection named again
    }
    if (newGroup) {
      group = row[0];  // the group is named as its first vehicle spells it
      haveGroup = true;
    }
    if (groupLine) {
      if (groupOnPage) y += l.line / 2;
      p.setFontBold(true);
      p.CurrentY = y;
      p.Cell(l.left, l.right - l.left, groupText(group));
      p.setFontBold(false);
      y += l.row;
      groupOnPage = true;
    }
    p.CurrentY = y;
    cells([&](int i) { return fieldDisplayText(row[i + 1], fields[i + 1].type); });
    y += l.row;
    ++count;
  }
  if (page == 0 && !p.killed()) startPage();  // no vehicles: the headings alone
  return count;
}

int printList(printer::Printer& p, const Template& t, const std::shared_ptr<dao::Database>& db,
              const QueryFilter& where) {
  dao::QueryRows rows(db, selectQuery(listQueryFields(t)), where.condition());
  return printList(p, t, rows, rows.fields());
}

}  // namespace velkor::report
