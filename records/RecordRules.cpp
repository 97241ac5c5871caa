// Record form rules without widgets.
#include "records/RecordRules.h"

#include <cmath>
#include <limits>

#include "state/MainState.h"
#include "records/QueryFilter.h"
#include "platform/vb.h"

namespace velkor {

// Afterwards var holds at least kCvSetSize bytes in every case, so indexes below that need no
// length check.
void chkCVVar(QByteArray& var, const QVariant& field) {
  if (!field.isValid() || field.isNull()) {
    var = QByteArray(kCvSetSize, 0);
    return;
  }
  var = field.toByteArray();
  if (var.size() < kCvSetSize) var.append(QByteArray(kCvSetSize - var.size(), 0));
}

namespace {
// Nearest 32-bit integer, halves to the even neighbour; nothing when out of range.
std::optional<int> nearest(double x) {
  // NaN would pass both range comparisons below, and converting it to int is undefined.
  if (!std::isfinite(x)) return std::nullopt;
  const double r = vb::RoundHalfEven(x);
  if (r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max()) return std::nullopt;
  return int(r);
}
}  // namespace

// The limiting direction is sized first, the other follows from its rounded result. A 200 x 100
// picture in a 1000 x 1000 frame has r = 2, so W = 1120, H = 1120 / 2 + 120 = 680, X = -60 and Y =
// 160.
std::optional<QRect> FitPicture(QSizeF picture, QSizeF frame) {
  const double w = picture.width(), h = picture.height();
  const double cw = frame.width(), ch = frame.height();
  // Written as negated comparisons so that NaN is refused too.
  if (!(w > 0) || !(h > 0) || !(cw > 0) || !(ch > 0)) return std::nullopt;
  const double r = w / h;
  std::optional<int> W, H;
  // Compared in single precision, so tiny rounding differences between the ratios seldom matter;
  // equal ratios take the height branch.
  if (float(cw / ch) < float(r)) {  // relatively wider than the frame
    W = nearest(cw + 120);
    if (W) H = nearest(*W / r + 120);
  } else {
    H = nearest(ch + 120);
    if (H) W = nearest(*H * r + 120);
  }
  if (!W || !H) return std::nullopt;
  const auto X = nearest((cw - *W) / 2), Y = nearest((ch - *H) / 2);
  if (!X || !Y) return std::nullopt;
  return QRect(*X, *Y, *W, *H);
}

namespace {
bool isNumeric(dao::FieldType t) {
  using T = dao::FieldType;
  return t == T::Byte || t == T::Integer || t == T::Long || t == T::Currency || t == T::Single || t == T::Double;
}
}  // namespace

// A size of 0 means no length limit. Text of blanks alone counts as not numeric here, while
// saveCheck accepts it as empty.
FieldProblem leaveCheck(const dao::FieldInfo& f, const QString& text) {
  using T = dao::FieldType;
  if (f.type == T::Text && f.size > 0 && text.size() > f.size) return FieldProblem::TooLong;
  if ((f.type == T::Byte || f.type == T::Integer || f.type == T::Long || f.type == T::Currency) && !text.isEmpty() &&
      !formNumber(text))
    return FieldProblem::NotNumeric;
  return FieldProblem::None;
}

FieldProblem saveCheck(const dao::FieldInfo& f, const QString& text) {
  using T = dao::FieldType;
  if ((f.type == T::Text || f.type == T::Memo) && f.size > 0 && text.size() > f.size) return FieldProblem::TooLong;
  if (!isNumeric(f.type) || text.trimmed().isEmpty()) return FieldProblem::None;
  const auto n = formNumber(text);
  if (!n) return FieldProblem::NotNumeric;
  // Limits apply to the rounded value: in a Byte field 255.4 passes as 255, while 255.5 becomes
  // 256 and is refused. Currency, Single and Double share the widest limits.
  const double r = vb::RoundHalfEven(*n);
  const double lo = f.type == T::Byte ? 0 : f.type == T::Integer ? -32768.0 : f.type == T::Long ? -2147483648.0 : -9.2e14;
  const double hi = f.type == T::Byte ? 255 : f.type == T::Integer ? 32767.0 : f.type == T::Long ? 2147483647.0 : 9.2e14;
  if (r < lo || r > hi) return FieldProblem::NotNumeric;
  return FieldProblem::None;
}

QString problemMessage(FieldProblem p) {
  switch (p) {
    case FieldProblem::TooLong: return QStringLiteral("Maximale Eingabelänge überschritten!");
    case FieldProblem::NotNumeric: return QStringLiteral("Numerische Eingabe erforderlich!");
    default: return {};
  }
}

// Each key is judged alone, so whether the whole text forms a number is left to leaveCheck and
// saveCheck.
bool keyAccepted(KeyRule rule, QChar c) {
  if (c == QChar(8)) return true;
  switch (rule) {
    case KeyRule::Digits: return QStringLiteral("01234567890").contains(c);
    case KeyRule::Price: return QStringLiteral("01234567890.,").contains(c);
    default: return true;
  }
}

QString fieldDisplayText(const QVariant& v, dao::FieldType type) {
  if (!v.isValid() || v.isNull()) return {};
  // Fifteen significant digits hide binary rounding noise, so 0.1 + 0.2 shows as 0,3. The comma
  // makes formNumber read the text in German form again.
  if (type == dao::FieldType::Currency || type == dao::FieldType::Single || type == dao::FieldType::Double)
    return QString::number(v.toDouble(), 'g', 15).replace(u'.', u',');
  return v.toString();
}

// The fallback 0 lies below kMinAddress, so checkRecord refuses such an address.
int addressValue(const QString& text) { return vb::CInt(vb::Val(text)).value_or(0); }

// The first problem found decides message and focus. The addressTaken callback comes last, so it
// runs only for a record that passed the other checks; without a callback that test is skipped.
RecordCheckResult checkRecord(const RecordCheckInput& in) {
  RecordCheckResult r;
  const int adr = addressValue(in.adr);
  if (adr < kMinAddress || adr > kMaxAddress) {
    r = {1, QStringLiteral("Adresse ungültig"), QStringLiteral("dc_adr")};
    return r;
  }
  if (in.sname.isEmpty()) {
    r = {2, QStringLiteral("Kurzbezeichnung muß eingegeben werden"), QStringLiteral("st_sname")};
    return r;
  }
  for (const auto& f : in.fields) {
    const FieldProblem p = saveCheck(f.info, f.text);
    if (p != FieldProblem::None) return {3, problemMessage(p), f.control};
  }
  if (in.addressTaken && in.addressTaken(adr))
    return {1, QStringLiteral("Datensatz mit dieser Adresse bereits vorhanden!"), QStringLiteral("dc_adr")};
  return r;
}

QString folderOfFile(const QString& path) {
  // Stops before index 0, so "/a.jpg" gives an empty text. "C:\pics\a.jpg" gives "C:\pics", and
  // "C:a.jpg" gives "C:" because a colon is kept.
  for (qsizetype i = path.size() - 1; i >= 1; --i) {
    if (path[i] == u'/' || path[i] == u'\\') return path.left(i);
    if (path[i] == u':') return path.left(i + 1);
  }
  return {};
}

}  // namespace velkor
