// Number texts read and written through the program's own conversions give the same result under
// the C locale and the German one: the user's environment is German, and Qt hands its LC_NUMERIC
// (decimal comma) to the C library, so a conversion that follows the process locale breaks there.
#include "state/MainState.h"
#include "app/Settings.h"
#include "decoder/DecFile.h"
#include "decoder/DecRules.h"
#include "decoder/SpdFile.h"
#include "records/QueryFilter.h"
#include "records/RecordRules.h"
#include "platform/vb.h"

#include <QFile>
#include <QTemporaryDir>
#include <clocale>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// A number as text without a locale (Qt's number texts are always C), 15 digits as a Double holds.
QString num(double v) { return QString::number(v, 'g', 15); }
QString num(std::optional<double> v) { return v ? num(*v) : QStringLiteral("none"); }

// The price as the record form stores it: the save check lets it through, then it is read as a
// number of the form.
QString storedPrice(const QVariant& typed) {
  const dao::FieldInfo price{"MD_PRICE", dao::FieldType::Currency};
  const QString text = typed.toString();
  if (velkor::saveCheck(price, text) != velkor::FieldProblem::None) return QStringLiteral("refused");
  return num(velkor::formNumber(text));
}

QString shownPrice(const QVariant& stored) { return velkor::fieldDisplayText(stored, dao::FieldType::Currency); }

QString formNumber(const QVariant& typed) { return num(velkor::formNumber(typed.toString())); }

QString filterText(const QVariant& typed) {
  velkor::QueryFilter f;
  f.addTyped("MD_PRICE", typed.toString(), false);
  return f.jetText();
}

// The decoder window's check of a CV box (CV 3, any byte allowed), as frmDecoder runs it.
QString cvCheck(const QVariant& typed) {
  const QString text = typed.toString();
  const auto r = velkor::dec::checkCvValue(text, velkor::formNumber(text), 3, "0-255", 0, false);
  switch (r.kind) {
    case velkor::dec::FieldCheck::Store: return QStringLiteral("store %1").arg(r.value);
    case velkor::dec::FieldCheck::Refuse: return QStringLiteral("refuse");
    default: return QStringLiteral("ignore");
  }
}

// One key of VELKOR.INI read into a state whose value is -1 (left alone when the key is refused).
QString settingsKey(const char* key, const QString& value) {
  static QTemporaryDir dir;
  static int n = 0;
  const QString file = dir.filePath(QStringLiteral("VELKOR%1.INI").arg(++n));
  QFile f(file);
  if (!f.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write ") + file;
  f.write("[VELKOR]\r\n" + QByteArray(key) + "=" + value.toUtf8() + "\r\n");
  f.close();
  velkor::MainState s;
  s.comTimeout = -1;
  s.comBaudrate = -1;
  velkor::readStationSettings(s, file, dir.path());
  return QString::number(std::strcmp(key, "Timeout") == 0 ? s.comTimeout : s.comBaudrate);
}
QString iniTimeout(const QVariant& v) { return settingsKey("Timeout", v.toString()); }
QString iniBaudrate(const QVariant& v) { return settingsKey("Baudrate", v.toString()); }

QString spdValues(const QVariant& file) {
  const auto v = velkor::dec::spd::parse(file.toString().toLatin1(), 255, 28);
  if (!v) return QStringLiteral("not loaded");
  QStringList out;
  for (uint8_t e : *v) out << QString::number(e);
  return out.join(u' ');
}
// A whole table read and written again.
QString spdRoundTrip(const QVariant& file) {
  const auto v = velkor::dec::spd::parse(file.toString().toLatin1(), 255, 28);
  if (!v || v->size() != 28) return QStringLiteral("not 28 entries");
  std::array<uint8_t, 28> entries{};
  std::copy(v->begin(), v->end(), entries.begin());
  return QString::fromLatin1(velkor::dec::spd::format(entries));
}

QString decNumber(const QVariant& text) {
  const auto v = velkor::dec::decNumber(text.toString());
  return v ? QString::number(*v) : QStringLiteral("none");
}
// The default of a CV as a description file gives it.
QString decDefault(const QVariant& text) {
  const auto d = velkor::dec::readDescription("CV_3=Anfahrverz\xf6gerung,0-255," + text.toString().toLatin1() + ",1\r\n");
  return QString::number(d.cvDesc[3].defaultValue);
}

QString val(const QVariant& text) { return num(vb::Val(text.toString())); }
QString str(const QVariant& v) { return vb::Str(v.toDouble()); }
QString germanNumber(const QVariant& text) { return num(vb::ParseGermanNumber(text.toString())); }

struct Case {
  const char* what;
  QVariant input;
  QString (*convert)(const QVariant&);
  QString expected;
};

// A 28-entry speed table as a file writes it.
const char* const kSpdLine = "0,9,18,27,36,45,55,64,73,82,91,100,109,118,127,136,145,155,164,173,182,191,200,209,218,227,236,255";

const Case kCases[] = {
    {"price typed", "12,50", storedPrice, "12.5"},
    {"price typed", "249,90", storedPrice, "249.9"},
    {"price typed", "1.234,5", storedPrice, "1234.5"},
    {"price typed", "0,99", storedPrice, "0.99"},
    {"price typed", "12.50", storedPrice, "12.5"},
    {"price typed", "12,5x", storedPrice, "refused"},
    {"price shown", 12.5, shownPrice, "12,5"},
    {"price shown", 1234.5, shownPrice, "1234,5"},
    {"price shown", 0.99, shownPrice, "0,99"},
    {"price shown", 12.0, shownPrice, "12"},
    {"filter's number", "12,5", formNumber, "12.5"},
    {"filter's number", "12.5", formNumber, "12.5"},
    {"filter's number", " 1.234,5 ", formNumber, "1234.5"},
    {"filter's condition", "12,5", filterText, "MD_PRICE=12.5"},
    {"German number", "-0,5", germanNumber, "-0.5"},
    {"CV value typed", "3", cvCheck, "store 3"},
    {"CV value typed", "255", cvCheck, "store 255"},
    {"CV value typed", "2,6", cvCheck, "store 3"},
    {"CV value typed", "2,4", cvCheck, "store 2"},
    {"CV value typed", "255,4", cvCheck, "store 255"},
    {"CV value typed", "255,6", cvCheck, "refuse"},
    {"CV value typed", "2.6", cvCheck, "store 3"},
    // The settings file's Timeout is a whole number: its digits up to the first other character.
    {"settings Timeout", "2,5", iniTimeout, "2"},
    {"settings Timeout", "2.5", iniTimeout, "2"},
    {"settings Timeout", "30", iniTimeout, "30"},
    // Baudrate is rounded before the check against the rates.
    {"settings Baudrate", "9599.6", iniBaudrate, "9600"},
    {"settings Baudrate", "9600.4", iniBaudrate, "9600"},
    {"settings Baudrate", "9599.4", iniBaudrate, "-1"},
    {"settings Baudrate", "19200", iniBaudrate, "19200"},
    {"settings Baudrate", "1.92E4", iniBaudrate, "19200"},
    {"speed-table file", "8,16, 24,,255", spdValues, "8 16 24 255"},
    {"speed-table file", kSpdLine, spdRoundTrip, kSpdLine},
    {"description number", "2.6", decNumber, "3"},
    {"description number", "12.5", decNumber, "12"},
    {"description number", "-1.5", decNumber, "-2"},
    {"description default", "2.6", decDefault, "3"},
    {"Val", "1.5", val, "1.5"},
    {"Val", " 12.5 kg", val, "12.5"},
    {"Val", "1,5", val, "1"},
    {"Val", "2.5E3", val, "2500"},
    {"Str", 12.5, str, " 12.5"},
    {"Str", -0.25, str, "-.25"},
    {"Str", 1.5e20, str, " 1.5E+20"},
};

// The process locale for the scope, back to what it was at its end.
class ProcessLocale {
 public:
  ProcessLocale() : before_(std::setlocale(LC_ALL, nullptr)) {}
  ~ProcessLocale() { std::setlocale(LC_ALL, before_.c_str()); }
  bool set(const char* name) { return std::setlocale(LC_ALL, name) != nullptr; }

 private:
  std::string before_;
};

TEST(LocaleNumbers, SameResultUnderTheCAndTheGermanLocale) {
  ProcessLocale locale;
  for (const char* name : {"C.UTF-8", "de_DE.UTF-8"}) {
    if (!locale.set(name)) {
      ADD_FAILURE() << "the locale " << name << " cannot be set (is it installed?)";
      continue;
    }
    if (std::strcmp(name, "de_DE.UTF-8") == 0) {
      EXPECT_STREQ(std::localeconv()->decimal_point, ",") << "the German locale has no decimal comma: it tests nothing";
    }
    for (const Case& c : kCases) {
      EXPECT_EQ(c.convert(c.input).toStdString(), c.expected.toStdString())
          << "locale " << name << ", " << c.what << " \"" << c.input.toString().toStdString() << "\"";
    }
  }
}

}  // namespace
