// Query texts and conditions: the Jet forms rendered for SQLite, field types from declared
// types, conditions with bound parameters, and telling file formats apart by their header.
#include "platform/dao.h"

#include <QFile>
#include <QRegularExpression>

namespace dao {

Error::Error(int number, QString description)
    : number_(number), description_(std::move(description)) {
  what_ = QStringLiteral("%1: %2").arg(number_).arg(description_).toUtf8();
}

FieldInfo fieldInfoFromDecl(const QString& name, const QString& declaredType) {
  FieldInfo f;
  f.name = name;
  const QString t = declaredType.trimmed().toUpper();
  static const QRegularExpression sized(QStringLiteral(R"(^([A-Z ]+?)\s*\(\s*(\d+)\s*(?:,\s*\d+\s*)?\)$)"));
  QString base = t;
  int width = 0;
  if (auto m = sized.match(t); m.hasMatch()) {
    base = m.captured(1).trimmed();
    width = m.captured(2).toInt();
  }
  struct Kind { const char* name; FieldType type; int size; };
  static const Kind kinds[] = {
      {"BOOLEAN", FieldType::Boolean, 1}, {"BIT", FieldType::Boolean, 1}, {"YESNO", FieldType::Boolean, 1},
      {"TINYINT", FieldType::Byte, 1}, {"BYTE", FieldType::Byte, 1},
      {"SMALLINT", FieldType::Integer, 2}, {"SHORT", FieldType::Integer, 2},
      {"INTEGER", FieldType::Long, 4}, {"INT", FieldType::Long, 4}, {"LONG", FieldType::Long, 4},
      {"BIGINT", FieldType::Long, 8},
      {"CURRENCY", FieldType::Currency, 8}, {"MONEY", FieldType::Currency, 8},
      {"DECIMAL", FieldType::Double, 8}, {"NUMERIC", FieldType::Double, 8},
      {"FLOAT", FieldType::Single, 4}, {"SINGLE", FieldType::Single, 4}, {"REAL", FieldType::Double, 8},
      {"DOUBLE", FieldType::Double, 8}, {"DOUBLE PRECISION", FieldType::Double, 8},
      {"DATETIME", FieldType::Date, 8}, {"DATE", FieldType::Date, 8}, {"TIMESTAMP", FieldType::Date, 8},
      {"VARBINARY", FieldType::Binary, 0}, {"BINARY", FieldType::Binary, 0},
      {"BLOB", FieldType::LongBinary, 0}, {"LONGBINARY", FieldType::LongBinary, 0},
      {"VARCHAR", FieldType::Text, 0}, {"CHAR", FieldType::Text, 0}, {"NVARCHAR", FieldType::Text, 0},
      {"TEXT", FieldType::Memo, 0}, {"MEMO", FieldType::Memo, 0}, {"CLOB", FieldType::Memo, 0},
  };
  for (const auto& k : kinds) {
    if (base == QLatin1String(k.name)) {
      f.type = k.type;
      f.size = k.size;
      break;
    }
  }
  if (f.type == FieldType::Text || f.type == FieldType::Binary) f.size = width;
  if (f.type == FieldType::Memo && width > 0) {  // TEXT(n) is a sized text column too
    f.type = FieldType::Text;
    f.size = width;
  }
  return f;
}

namespace {

// Marks the characters that stand inside a quoted literal or identifier.
QVector<bool> quotedMask(const QString& s) {
  QVector<bool> mask(s.size(), false);
  QChar open;
  for (int i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (open.isNull()) {
      if (c == u'\'' || c == u'"') open = c;
      else if (c == u'[') open = u']';
      else continue;
      mask[i] = true;
    } else {
      mask[i] = true;
      if (c == open) open = QChar();
    }
  }
  return mask;
}

int lastOrderBy(const QString& s, const QVector<bool>& mask) {
  static const QRegularExpression orderBy(QStringLiteral(R"(\bORDER\s+BY\b)"),
                                          QRegularExpression::CaseInsensitiveOption);
  int found = -1;
  auto it = orderBy.globalMatch(s);
  while (it.hasNext()) {
    auto m = it.next();
    if (!mask[m.capturedStart()]) found = m.capturedStart();
  }
  return found;
}

}  // namespace

namespace {
// The column terms of the ORDER BY that starts at `orderAt` get the German collation.
QString collateOrderBy(const QString& sql, int orderAt) {
  static const QRegularExpression orderBy(QStringLiteral(R"(^ORDER\s+BY\s*)"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression column(
      QStringLiteral(R"(^(\s*)((?:[A-Za-z_][A-Za-z0-9_]*\.)?(?:[A-Za-z_][A-Za-z0-9_]*|\[[^\]]+\]|"[^"]+"))(\s+(?:ASC|DESC))?(\s*)$)"),
      QRegularExpression::CaseInsensitiveOption);
  const auto head = orderBy.match(sql.mid(orderAt));
  if (!head.hasMatch()) return sql;
  const int start = orderAt + head.capturedLength();
  // The terms end at the end of the text, or at a LIMIT or a closing parenthesis outside them.
  const QVector<bool> mask = quotedMask(sql);
  int end = sql.size();
  int depth = 0;
  QList<std::pair<int, int>> terms;
  int termStart = start;
  for (int i = start; i < sql.size(); ++i) {
    if (mask[i]) continue;
    const QChar c = sql[i];
    if (c == u'(') ++depth;
    else if (c == u')' && depth-- == 0) { end = i; break; }
    else if (c == u',' && depth == 0) { terms << std::pair{termStart, i}; termStart = i + 1; }
    else if (depth == 0 && sql.mid(i, 5).compare(QLatin1String("LIMIT"), Qt::CaseInsensitive) == 0 &&
             (i == 0 || sql[i - 1].isSpace())) { end = i; break; }
    else if (c == u';' && depth == 0) { end = i; break; }
  }
  terms << std::pair{termStart, end};
  QString out = sql.left(start);
  for (int t = 0; t < terms.size(); ++t) {
    const QString term = sql.mid(terms[t].first, terms[t].second - terms[t].first);
    const auto m = column.match(term);
    if (m.hasMatch())
      out += m.captured(1) + m.captured(2) + QStringLiteral(" COLLATE ") + QLatin1String(kGermanCollation) + m.captured(3) + m.captured(4);
    else
      out += term;
    if (t + 1 < terms.size()) out += u',';
  }
  out += sql.mid(end);
  return out;
}
}  // namespace

static QString renderIsNull(const QString& jetSql);

QString toSqlite(const QString& jetSql) {
  if (!jetSql.contains(QLatin1String("ORDER"), Qt::CaseInsensitive)) {
    if (!jetSql.contains(QLatin1String("ISNULL"), Qt::CaseInsensitive)) return jetSql;  // nothing to render
  }
  const QString rendered = renderIsNull(jetSql);
  const int orderAt = lastOrderBy(rendered, quotedMask(rendered));
  return orderAt < 0 ? rendered : collateOrderBy(rendered, orderAt);
}

static QString renderIsNull(const QString& jetSql) {
  if (!jetSql.contains(QLatin1String("ISNULL"), Qt::CaseInsensitive)) return jetSql;  // nothing to render
  // Jet's ISNULL(x) is -1 for Null and 0 otherwise; SQLite's (x IS NULL) is 1 and 0. So in an
  // ORDER BY, "ISNULL(x) DESC" (values first) is "(x IS NULL)" ascending and vice versa; in an
  // expression the Jet value is -(x IS NULL).
  static const QRegularExpression isNull(
      QStringLiteral(R"(\bISNULL\s*\(\s*([^()]*?)\s*\)(?:\s+(ASC|DESC)\b)?)"),
      QRegularExpression::CaseInsensitiveOption);
  const QVector<bool> mask = quotedMask(jetSql);
  const int orderAt = lastOrderBy(jetSql, mask);
  QString out;
  int copied = 0;
  auto it = isNull.globalMatch(jetSql);
  while (it.hasNext()) {
    const auto m = it.next();
    const int at = m.capturedStart();
    if (mask[at]) continue;
    out += jetSql.mid(copied, at - copied);
    const QString expr = m.captured(1);
    const QString dir = m.captured(2).toUpper();
    if (orderAt >= 0 && at > orderAt) {
      out += QStringLiteral("(%1 IS NULL)").arg(expr);
      if (dir != QLatin1String("DESC")) out += QStringLiteral(" DESC");
    } else {
      out += QStringLiteral("(-(%1 IS NULL))").arg(expr);
      if (!dir.isEmpty()) out += u' ' + dir;
    }
    copied = m.capturedEnd();
  }
  out += jetSql.mid(copied);
  return out;
}

QString likePattern(const QString& jetPattern) {
  QString out;
  out.reserve(jetPattern.size());
  for (const QChar c : jetPattern) {
    if (c == u'\\' || c == u'%' || c == u'_') {
      out += u'\\';
      out += c;
    } else if (c == u'*') {
      out += u'%';
    } else if (c == u'?') {
      out += u'_';
    } else {
      out += c;
    }
  }
  return out;
}

QString likeLiteral(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c == u'\\' || c == u'%' || c == u'_') out += u'\\';
    out += c;
  }
  return out;
}

Condition& Condition::add(const QString& field, Op op, const QVariant& value) {
  static const QRegularExpression ident(QStringLiteral(R"(^[A-Za-z_][A-Za-z0-9_]*$)"));
  if (!ident.match(field).hasMatch())
    throw Error(errItemNotFound, QStringLiteral("Ungültiger Feldname: %1").arg(field));
  terms_.append(Term{field, op, value});
  return *this;
}

namespace {
// ASCII text compares without regard to case by NOCASE, which an index can serve; other text
// needs the LIKE that folds every letter.
bool isAscii(const QString& s) {
  for (const QChar c : s)
    if (c.unicode() >= 0x80) return false;
  return true;
}
}  // namespace

QString Condition::sql() const {
  QStringList parts;
  for (const auto& t : terms_) {
    if (!t.value.isValid()) parts << QStringLiteral("%1 IS NULL").arg(t.field);
    else if (t.op == Op::AtLeast) parts << QStringLiteral("%1 >= ?").arg(t.field);
    else if (t.op == Op::AtMost) parts << QStringLiteral("%1 <= ?").arg(t.field);
    else if (t.op == Op::EqualText && isAscii(t.value.toString())) parts << QStringLiteral("%1 = ? COLLATE NOCASE").arg(t.field);
    else if (t.op != Op::Equal) parts << QStringLiteral("%1 LIKE ? ESCAPE '\\'").arg(t.field);
    else parts << QStringLiteral("%1 = ?").arg(t.field);
  }
  return parts.join(QStringLiteral(" AND "));
}

QVariantList Condition::params() const {
  QVariantList p;
  for (const auto& t : terms_) {
    if (!t.value.isValid()) continue;
    if (t.op == Op::Like) p << QVariant(likePattern(t.value.toString()));
    else if (t.op == Op::EqualText && !isAscii(t.value.toString())) p << QVariant(likeLiteral(t.value.toString()));
    else p << t.value;
  }
  return p;
}

namespace {
bool isText(const QVariant& v) {
  return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QChar;
}
QString numberText(const QVariant& v) {
  if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
    return QString::number(v.toDouble(), 'g', 15);
  return v.toString();
}
QString quoted(const QString& s, QChar q) {
  QString doubled = s;
  doubled.replace(q, QString(2, q));
  return q + doubled + q;
}
}  // namespace

QString Condition::appliedTo(const QString& source) const {
  if (isEmpty()) return source;
  static const QRegularExpression re(
      QStringLiteral(R"(^(.*?)(?:\s+WHERE\s+(.*?))?(\s+ORDER\s+BY\s+.*)?\s*;?\s*$)"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  QString base = source.trimmed();
  // A table name alone (in brackets when it has blanks), not a query of plain words.
  static const QRegularExpression ident(QStringLiteral(R"(^(\[[A-Za-z_][A-Za-z0-9_ ]*\]|[A-Za-z_][A-Za-z0-9_]*)$)"));
  if (ident.match(base).hasMatch()) base = QStringLiteral("SELECT * FROM ") + base;
  const auto m = re.match(base);
  QString sql = m.captured(1) + QStringLiteral(" WHERE ");
  if (!m.captured(2).isEmpty()) sql += u'(' + m.captured(2) + QStringLiteral(") AND ");
  sql += u'(' + this->sql() + u')' + m.captured(3);
  return sql;
}

namespace {
QString opText(Condition::Op op) {
  switch (op) {
    case Condition::Op::Like: return QStringLiteral(" LIKE ");
    case Condition::Op::AtLeast: return QStringLiteral(">=");
    case Condition::Op::AtMost: return QStringLiteral("<=");
    default: return QStringLiteral("=");
  }
}
}  // namespace

QString Condition::jetText() const {
  QStringList parts;
  for (const auto& t : terms_) {
    const QString op = opText(t.op);
    const QString v = !t.value.isValid() ? QStringLiteral("Null")
                      : isText(t.value)  ? quoted(t.value.toString(), u'"')
                                         : numberText(t.value);
    parts << t.field + op + v;
  }
  return parts.join(QStringLiteral(" AND "));
}

QString Condition::reportFormula(const QString& table) const {
  QStringList parts;
  for (const auto& t : terms_) {
    const QString op = opText(t.op);
    const QString v = !t.value.isValid() ? QStringLiteral("''")
                      : isText(t.value)  ? quoted(t.value.toString(), u'\'')
                                         : numberText(t.value);
    parts << QStringLiteral("{%1.%2}").arg(table, t.field) + op + v;
  }
  return parts.join(QStringLiteral(" AND "));
}

FileFormat fileFormat(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return FileFormat::Missing;
  const QByteArray head = f.read(32);
  if (head.startsWith(QByteArrayLiteral("SQLite format 3\0"))) return FileFormat::SQLite;
  if (head.size() >= 20 && (head.mid(4, 15) == QByteArrayLiteral("Standard Jet DB") ||
                            head.mid(4, 15) == QByteArrayLiteral("Standard ACE DB")))
    return FileFormat::Jet;
  return FileFormat::Other;
}

}  // namespace dao
