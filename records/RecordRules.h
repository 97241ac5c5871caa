#pragma once
// The record form's rules that need no window: CV fields as arrays, the picture's place in its
// frame, the input rules of the fields and the record check before a save.
#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "platform/dao.h"

namespace velkor {

// A CV field of a vehicle record into `var`: Null gives 1025 zero bytes, a shorter array is
// extended with zeros to 1025 bytes, a longer one is kept as it is.
void chkCVVar(QByteArray& var, const QVariant& field);

// Where the picture control goes in its frame (twips, relative to the frame's inner area) so that
// a picture of natural size `picture` fills a frame of inner size `frame` with its aspect ratio
// kept and 60 twips overhanging on each side in the limiting direction. Nothing for a picture or
// frame without width or height: the picture control then stays hidden.
std::optional<QRect> FitPicture(QSizeF picture, QSizeF frame);

// What the leave check of a field finds in its text.
enum class FieldProblem { None, TooLong, NotNumeric };
// The leave check: text longer than a Text field's size, or a non-empty text that is no number in
// a Byte, Integer, Long or Currency field.
FieldProblem leaveCheck(const dao::FieldInfo& field, const QString& text);
// The check before a save: as the leave check, and a numeric field of any kind must hold a number
// that fits it; what is refused here would otherwise be stored wrongly.
FieldProblem saveCheck(const dao::FieldInfo& field, const QString& text);
QString problemMessage(FieldProblem p);

// The characters a field's key filter lets through (besides Backspace).
enum class KeyRule { Any, Digits, Price };
bool keyAccepted(KeyRule rule, QChar c);
// The most characters typed into the collection ("Sammlung:") and the remarks ("Bemerkung").
constexpr int kCollectionLength = 16;
constexpr int kRemarksLength = 240;

// The address as the record check reads it: the numeric value of the text, rounded; a value that
// does not fit a 16-bit number counts as 0.
int addressValue(const QString& text);
constexpr int kMinAddress = 1;
constexpr int kMaxAddress = 10239;

// The record check before a vehicle record is saved.
struct RecordCheckInput {
  QString adr;     // text of the address box
  QString sname;   // text of the short name box
  struct Field {
    QString control;  // the control that shows it (gets the focus when refused)
    dao::FieldInfo info;
    QString text;
  };
  QList<Field> fields;  // the boxes whose text goes into the record
  // Whether another vehicle than the one being saved has this address.
  std::function<bool(int adr)> addressTaken;
};
struct RecordCheckResult {
  int dbValErr = 0;  // 0 accepted, 1 address, 2 short name, 3 a field's text
  QString message;
  QString control;   // where the focus goes
};
RecordCheckResult checkRecord(const RecordCheckInput& in);

// A field's value as the record form shows it: empty for Null, decimals with the German decimal
// comma, everything else as its text.
QString fieldDisplayText(const QVariant& value, dao::FieldType type);

// The folder part of a chosen file (without the last separator); empty when the name has none
// or the file lies directly in the root.
QString folderOfFile(const QString& path);

}  // namespace velkor
