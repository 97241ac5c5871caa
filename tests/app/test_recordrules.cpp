// The record form's rules without a window: CV fields, the picture's place, field checks and the
// record check before a save.
#include <gtest/gtest.h>

#include "state/MainState.h"
#include "records/QueryFilter.h"
#include "records/RecordRules.h"

using namespace velkor;

namespace {

// ---- chkCVVar --------------------------------------------------------------------------------

struct CvCase {
  const char* name;
  QVariant field;
  int keptBytes;  // bytes of the field that must survive
  int size;       // size of the result
};

class ChkCVVar : public ::testing::TestWithParam<CvCase> {};

QByteArray pattern(int n) {
  QByteArray b(n, 0);
  for (int i = 0; i < n; ++i) b[i] = char(i % 251 + 1);
  return b;
}

TEST_P(ChkCVVar, GivesAnArrayOfAllCvs) {
  const CvCase& c = GetParam();
  QByteArray var = "previous vehicle";
  chkCVVar(var, c.field);
  ASSERT_EQ(var.size(), c.size);
  EXPECT_EQ(var.left(c.keptBytes), c.field.toByteArray().left(c.keptBytes));
  if (c.size == kCvSetSize) {
    EXPECT_EQ(var.mid(c.keptBytes), QByteArray(kCvSetSize - c.keptBytes, 0));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ChkCVVar,
    ::testing::Values(CvCase{"null", QVariant(), 0, kCvSetSize}, CvCase{"empty", QVariant(QByteArray()), 0, kCvSetSize},
                      CvCase{"short256", QVariant(pattern(256)), 256, kCvSetSize},
                      CvCase{"oneShort", QVariant(pattern(1024)), 1024, kCvSetSize},
                      CvCase{"exact", QVariant(pattern(1025)), 1025, kCvSetSize},
                      CvCase{"longerStays", QVariant(pattern(1100)), 1100, 1100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChkCVVar, StateOfCv29IsAtIndex28) {
  QByteArray st(kCvSetSize, 0);
  st[28] = char(CvTransferred);
  QByteArray var;
  chkCVVar(var, st);
  EXPECT_EQ(uint8_t(var[28]), 0x31);
}

// ---- FitPicture ------------------------------------------------------------------------------

struct FitCase {
  const char* name;
  QSizeF picture, frame;
  std::optional<QRect> expected;
};

class FitPictureVectors : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitPictureVectors, PlacesThePicture) {
  const FitCase& c = GetParam();
  EXPECT_EQ(FitPicture(c.picture, c.frame), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Twips, FitPictureVectors,
    ::testing::Values(
        // Square picture in a 3000 x 2000 frame: the height limits.
        FitCase{"square", {1500, 1500}, {3000, 2000}, QRect(380, -60, 2240, 2120)},
        // Wide picture (ratio 4): the width limits.
        FitCase{"wide", {4000, 1000}, {3000, 2000}, QRect(-60, 550, 3120, 900)},
        // Equal ratios take the height branch.
        FitCase{"sameRatio", {300, 200}, {3000, 2000}, QRect(-150, -60, 3300, 2120)},
        FitCase{"tall", {1000, 4000}, {3000, 2000}, QRect(1175, -60, 650, 2120)},
        // Nothing to form a ratio with: no place, no crash.
        FitCase{"heightZero", {1500, 0}, {3000, 2000}, std::nullopt},
        FitCase{"widthZero", {0, 1500}, {3000, 2000}, std::nullopt},
        FitCase{"frameHeightZero", {1500, 1500}, {3000, 0}, std::nullopt},
        FitCase{"frameWidthZero", {1500, 1500}, {0, 2000}, std::nullopt},
        FitCase{"frameEmpty", {1500, 1500}, {0, 0}, std::nullopt},
        FitCase{"extremelyWide", {1e300, 1}, {3000, 2000}, QRect(-60, 940, 3120, 120)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- field checks ----------------------------------------------------------------------------

dao::FieldInfo field(dao::FieldType t, int size = 0) {
  dao::FieldInfo f;
  f.name = "F";
  f.type = t;
  f.size = size;
  return f;
}

struct FieldCase {
  const char* name;
  dao::FieldType type;
  int size;
  const char* text;
  FieldProblem leave, save;
};

class FieldChecks : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldChecks, LeaveWarnsSaveRefuses) {
  const FieldCase& c = GetParam();
  const auto f = field(c.type, c.size);
  EXPECT_EQ(leaveCheck(f, QString::fromUtf8(c.text)), c.leave);
  EXPECT_EQ(saveCheck(f, QString::fromUtf8(c.text)), c.save);
}

using T = dao::FieldType;
using P = FieldProblem;
INSTANTIATE_TEST_SUITE_P(
    Texts, FieldChecks,
    ::testing::Values(FieldCase{"fits", T::Text, 6, "ABCDEF", P::None, P::None},
                      FieldCase{"tooLong", T::Text, 6, "ABCDEFG", P::TooLong, P::TooLong},
                      FieldCase{"umlautsCountAsOne", T::Text, 6, "ÄÖÜäöü", P::None, P::None},
                      FieldCase{"letters", T::Integer, 0, "1a", P::NotNumeric, P::NotNumeric},
                      FieldCase{"emptyNumber", T::Integer, 0, "", P::None, P::None},
                      FieldCase{"germanDecimal", T::Currency, 0, "12,50", P::None, P::None},
                      FieldCase{"pointDecimal", T::Currency, 0, "12.50", P::None, P::None},
                      FieldCase{"thousands", T::Currency, 0, "1.234,50", P::None, P::None},
                      FieldCase{"twoCommas", T::Currency, 0, "1,2,3", P::NotNumeric, P::NotNumeric},
                      FieldCase{"tooBigForInteger", T::Integer, 0, "40000", P::None, P::NotNumeric},
                      // A double field is not checked on leaving (as before), but refused on saving.
                      FieldCase{"doubleLetters", T::Double, 0, "x", P::None, P::NotNumeric},
                      FieldCase{"memoNoLimit", T::Memo, 0, "long text", P::None, P::None}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FieldChecks, Messages) {
  EXPECT_EQ(problemMessage(P::TooLong), "Maximale Eingabelänge überschritten!");
  EXPECT_EQ(problemMessage(P::NotNumeric), "Numerische Eingabe erforderlich!");
  EXPECT_EQ(problemMessage(P::None), "");
}

TEST(KeyFilters, DigitsAndPrice) {
  for (QChar c : QString("0123456789")) {
    EXPECT_TRUE(keyAccepted(KeyRule::Digits, c));
    EXPECT_TRUE(keyAccepted(KeyRule::Price, c));
  }
  for (QChar c : QString("a-+ *")) EXPECT_FALSE(keyAccepted(KeyRule::Digits, c)) << c.toLatin1();
  EXPECT_FALSE(keyAccepted(KeyRule::Digits, '.'));
  EXPECT_TRUE(keyAccepted(KeyRule::Price, '.'));
  EXPECT_TRUE(keyAccepted(KeyRule::Price, ','));
  EXPECT_FALSE(keyAccepted(KeyRule::Price, 'e'));
  EXPECT_TRUE(keyAccepted(KeyRule::Digits, QChar(8)));
}

TEST(FormNumber, GermanAndPointForms) {
  EXPECT_EQ(formNumber("12,5"), 12.5);
  EXPECT_EQ(formNumber("12.5"), 12.5);
  EXPECT_EQ(formNumber(" 7 "), 7.0);
  EXPECT_EQ(formNumber("1.234,5"), 1234.5);
  EXPECT_EQ(formNumber("-3"), -3.0);
  EXPECT_FALSE(formNumber(""));
  EXPECT_FALSE(formNumber("12a"));
  EXPECT_FALSE(formNumber("1,2,3"));
}

// ---- record check ----------------------------------------------------------------------------

struct CheckCase {
  const char* name;
  const char* adr;
  const char* sname;
  const char* group;  // text of a SMALLINT field
  int dbValErr;
  const char* message;
  const char* control;
};

class RecordCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(RecordCheck, RefusesWhatCannotBeStored) {
  const CheckCase& c = GetParam();
  RecordCheckInput in;
  in.adr = c.adr;
  in.sname = QString::fromUtf8(c.sname);
  in.fields.append({"st_sname", field(T::Text, 6), in.sname});
  in.fields.append({"st_group", field(T::Integer), c.group});
  in.addressTaken = [](int adr) { return adr == 7; };  // another vehicle has address 7
  const RecordCheckResult r = checkRecord(in);
  EXPECT_EQ(r.dbValErr, c.dbValErr);
  EXPECT_EQ(r.message, QString::fromUtf8(c.message));
  EXPECT_EQ(r.control, c.control);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordCheck,
    ::testing::Values(CheckCase{"adr0", "0", "BR01", "", 1, "Adresse ungültig", "dc_adr"},
                      CheckCase{"adrEmpty", "", "BR01", "", 1, "Adresse ungültig", "dc_adr"},
                      CheckCase{"adr1", "1", "BR01", "", 0, "", ""},
                      CheckCase{"adr10239", "10239", "BR01", "", 0, "", ""},
                      CheckCase{"adr10240", "10240", "BR01", "", 1, "Adresse ungültig", "dc_adr"},
                      CheckCase{"adrBeyond16Bit", "40000", "BR01", "", 1, "Adresse ungültig", "dc_adr"},
                      CheckCase{"adrHalfRoundsToEven", "0.5", "BR01", "", 1, "Adresse ungültig", "dc_adr"},
                      CheckCase{"noShortName", "3", "", "", 2, "Kurzbezeichnung muß eingegeben werden", "st_sname"},
                      CheckCase{"shortNameTooLong", "3", "ABCDEFG", "", 3, "Maximale Eingabelänge überschritten!", "st_sname"},
                      CheckCase{"lettersInGroup", "3", "BR01", "x1", 3, "Numerische Eingabe erforderlich!", "st_group"},
                      CheckCase{"duplicate", "7", "BR01", "", 1, "Datensatz mit dieser Adresse bereits vorhanden!", "dc_adr"},
                      // The address comes first: a duplicate is only looked for once all else fits.
                      CheckCase{"badAddressBeforeShortName", "0", "", "", 1, "Adresse ungültig", "dc_adr"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PictureFolder, FolderPartOfTheChosenFile) {
  EXPECT_EQ(folderOfFile("/home/ich/Bilder/lok.jpg"), "/home/ich/Bilder");
  EXPECT_EQ(folderOfFile("C:\\Bilder\\lok.bmp"), "C:\\Bilder");
  EXPECT_EQ(folderOfFile("C:\\lok.bmp"), "C:");
  EXPECT_EQ(folderOfFile("C:lok.bmp"), "C:");
  EXPECT_EQ(folderOfFile("/lok.bmp"), "");  // the root: nothing is written
  EXPECT_EQ(folderOfFile("lok.bmp"), "");
}

}  // namespace
