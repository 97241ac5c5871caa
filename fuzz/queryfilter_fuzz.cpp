// The query-by-form filter against a plain model of Jet's matching rule: a few vehicle rows and
// a few typed fields from the input; the rows the database returns for the filter's condition
// must be the rows the model matches. The model: a text matches without regard to case
// (character by character, Unicode case folding); a typed "*" makes a pattern where "*" is any
// text and "?" one character; a number in a numeric field matches the same number; any other
// text in a numeric field matches nothing; Null matches nothing.
//
// Input: a row count (0..7); per row a short name, a long name (length byte, UTF-8), an address
// and a price (0 Null, 1 a 16-bit number, 2 a double, 3 a small number); then terms: a field
// (0..3) and the typed text (length byte, UTF-8).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "records/QueryFilter.h"
#include "fuzz/fuzz_support.h"
#include "platform/dao.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  QByteArray bytes(size_t count) {
    count = std::min(count, n);
    QByteArray b(reinterpret_cast<const char*>(p), qsizetype(count));
    p += count;
    n -= count;
    return b;
  }
  // Text without the NUL character, which no one types and SQLite's text functions end at.
  QString text() { return QString::fromUtf8(bytes(byte() % 48)).remove(QChar(0)); }
  QVariant number() {
    switch (byte() % 4) {
      case 1: {
        const QByteArray b = bytes(2);
        return b.size() == 2 ? QVariant(int(qint16(uint8_t(b[0]) | (uint8_t(b[1]) << 8)))) : QVariant();
      }
      case 2: {
        const QByteArray b = bytes(8);
        if (b.size() != 8) return QVariant();
        double d;
        std::memcpy(&d, b.constData(), 8);
        return std::isfinite(d) ? QVariant(d) : QVariant();
      }
      case 3: return QVariant(int(byte() % 16));
      default: return QVariant();
    }
  }
};

const char* const kFields[] = {"ST_SNAME", "FZ_LNAME", "DC_ADR", "MD_PRICE"};
bool textField(int f) { return f < 2; }

std::u32string folded(const QString& s) {
  std::u32string out;
  for (const uint c : s.toUcs4()) {
    const QList<uint> f = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1).toCaseFolded().toUcs4();
    out.append(f.begin(), f.end());
  }
  return out;
}

// "*" any text, "?" one character, everything else itself (folded): which prefixes of the text
// the pattern's prefixes match, row by row.
bool jetLike(const std::u32string& p, const std::u32string& s) {
  std::vector<char> row(s.size() + 1, 0), next(s.size() + 1, 0);
  row[0] = 1;
  for (const char32_t c : p) {
    std::fill(next.begin(), next.end(), 0);
    if (c == U'*') {
      char any = 0;
      for (size_t j = 0; j <= s.size(); ++j) next[j] = any = char(any | row[j]);
    } else {
      for (size_t j = 1; j <= s.size(); ++j) next[j] = char(row[j - 1] && (c == U'?' || c == s[j - 1]));
    }
    row.swap(next);
  }
  return row[s.size()] != 0;
}

bool modelMatches(const velkor::QueryFilter::Term& t, int field, const QVariant& v) {
  if (!v.isValid() || v.isNull()) return false;
  if (!textField(field)) {
    if (t.text) return false;
    return v.toDouble() == t.value.toDouble();
  }
  const std::u32string value = folded(v.toString());
  const std::u32string typed = folded(t.value.toString());
  if (t.op == velkor::QueryFilter::Op::Like) return jetLike(typed, value);
  return value == typed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::shared_ptr<dao::Database> db = [] {
    auto d = dao::Database::create(QStringLiteral(":memory:"));
    d->Execute("CREATE TABLE T (ID INTEGER PRIMARY KEY, ST_SNAME VARCHAR(6) COLLATE NOCASE, "
               "FZ_LNAME VARCHAR(40) COLLATE NOCASE, DC_ADR SMALLINT, MD_PRICE CURRENCY)");
    return d;
  }();
  if (size > 4096) return 0;
  Reader in{data, size};
  db->Execute("DELETE FROM T");
  QList<QVector<QVariant>> rows;
  const int rowCount = in.byte() % 8;
  for (int r = 0; r < rowCount; ++r) {
    QVector<QVariant> row = {in.text(), in.text(), in.number(), in.number()};
    if (row[0].toString().isEmpty() && (r & 1)) row[0] = QVariant();  // Null texts too
    db->Execute("INSERT INTO T (ID, ST_SNAME, FZ_LNAME, DC_ADR, MD_PRICE) VALUES (?, ?, ?, ?, ?)",
                {r, row[0], row[1], row[2], row[3]});
    rows << row;
  }
  velkor::QueryFilter filter;
  QList<int> fields;
  while (in.n > 0 && fields.size() < 4) {
    const int f = in.byte() % 4;
    const QString typed = in.text();
    const qsizetype before = filter.terms().size();
    filter.addTyped(QString::fromLatin1(kFields[f]), typed, textField(f));
    if (filter.terms().size() > before) fields << f;
  }
  (void)filter.jetText();
  (void)filter.reportFormula();
  if (filter.isEmpty()) return 0;

  QList<int> got;
  auto rs = db->OpenRecordset(QStringLiteral("SELECT T.ID FROM T"), filter.condition(), dao::RecordsetType::Snapshot);
  for (; !rs->Eof(); rs->MoveNext()) got << rs->value(0).toInt();
  rs->Close();
  std::sort(got.begin(), got.end());
  QList<int> want;
  for (int r = 0; r < rows.size(); ++r) {
    bool all = true;
    for (int i = 0; i < fields.size() && all; ++i) all = modelMatches(filter.terms()[i], fields[i], rows[r][fields[i]]);
    if (all) want << r;
  }
  if (got != want) {
    auto shown = [](const QVariant& v) {
      if (!v.isValid()) return QStringLiteral("Null");
      QString out;
      for (const uint c : v.toString().toUcs4()) out += c >= 0x20 && c < 0x7f ? QString(QChar(c)) : QStringLiteral("\\u%1").arg(c, 4, 16, QChar(u'0'));
      return out;
    };
    QString detail;
    for (int i = 0; i < fields.size(); ++i)
      detail += QStringLiteral("%1%2%3 ").arg(QLatin1String(kFields[fields[i]]), filter.terms()[i].op == velkor::QueryFilter::Op::Like ? QStringLiteral(" LIKE ") : QStringLiteral("="), shown(filter.terms()[i].value));
    detail += QStringLiteral("rows:");
    for (const auto& row : rows) detail += QStringLiteral(" [%1|%2|%3|%4]").arg(shown(row[0]), shown(row[1]), shown(row[2]), shown(row[3]));
    QStringList g, w;
    for (int id : got) g << QString::number(id);
    for (int id : want) w << QString::number(id);
    detail += QStringLiteral(" got {%1} want {%2}").arg(g.join(u','), w.join(u','));
    fuzz::fail("filter and model differ", detail);
  }
  return 0;
}
