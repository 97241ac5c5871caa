/*
 * Checks the number helpers in vb against expected results: text to number, number to text,
 * rounding to integers, hex, German number input and twips. Each test but the last loops over a
 * local table and prints the row's input on a failure, so a new edge case is one more row. The
 * rows share no state, and EXPECT lets the loop go on after a failed one.
 */
#include "platform/vb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Blanks are skipped even between digits, so "1 2" gives 12, and reading stops at the first
// character that does not fit: "1,5" gives 1. Hex values that fit 16 bits are signed at that
// width: &HFFFF is -1, &H10000 is 65536.
TEST(Vb, ValReadsTheLeadingNumber) {
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"", 0},          {"abc", 0},        {"12", 12},          {"  12abc", 12},
      {"1 2", 12},      {" 1 2 3 x", 123}, {"-5", -5},          {"- 5", -5},
      {"+7", 7},        {"1.5", 1.5},      {".5", 0.5},         {"1.5.3", 1.5},
      {"1,5", 1},       {"1.5e2", 150},    {"1.5E-1", 0.15},    {"2D3", 2000},
      {"3e", 3},        {"3ex", 3},        {"&H1F", 31},        {"&h1f", 31},
      {"&HFF", 255},    {"&HFFFF", -1},    {"&H8000", -32768},  {"&H10000", 65536},
      {"&HFFFFFFFF", -1}, {"&H", 0},       {"&O17", 15},        {"&X1", 0},
      {" 19200", 19200}, {"9600 Baud", 9600}, {"\t42", 42},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(vb::Val(QString::fromUtf8(c.text)), c.expected) << c.text;
}

// A non-negative number gets a blank where the minus would stand, and a lone zero before the point
// is dropped. The binary remainder of 0.1 + 0.2 must not show.
TEST(Vb, StrWritesBasicNumberText) {
  struct Case {
    double value;
    const char* expected;
  } cases[] = {
      {2, " 2"},          {-1.5, "-1.5"},       {0.5, " .5"},          {-0.5, "-.5"},
      {0, " 0"},          {-0.0, " 0"},         {10239, " 10239"},     {1.25, " 1.25"},
      {0.1 + 0.2, " .3"}, {1e15, " 1E+15"},     {123456789012345.0, " 123456789012345"},
      {0.0001, " .0001"}, {0.00001, " 1E-05"},  {-2.5e-7, "-2.5E-07"}, {1.5e20, " 1.5E+20"},
      {100, " 100"},      {19200, " 19200"},
  };
  for (const Case& c : cases) EXPECT_EQ(vb::Str(c.value), QString::fromLatin1(c.expected)) << c.value;
}

// The range applies to the rounded value: 32767.5 goes to the even 32768 and is refused for 16
// bits, while -32768.5 goes to -32768 and still fits.
TEST(Vb, CIntAndCLngRoundHalfToEvenAndRefuseOverflow) {
  struct Case {
    double value;
    std::optional<int16_t> cint;
    std::optional<int32_t> clng;
  } cases[] = {
      {2.5, 2, 2},           {3.5, 4, 4},           {-2.5, -2, -2},        {-3.5, -4, -4},
      {2.4999, 2, 2},        {2.5001, 3, 3},        {0.5, 0, 0},           {1.5, 2, 2},
      {32767.4, 32767, 32767}, {32767.5, std::nullopt, 32768},
      {-32768.5, -32768, -32768}, {-32769, std::nullopt, -32769},
      {2147483647.5, std::nullopt, std::nullopt}, {-2147483648.5, std::nullopt, -2147483647 - 1},
      {std::nan(""), std::nullopt, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vb::CInt(c.value), c.cint) << c.value;
    EXPECT_EQ(vb::CLng(c.value), c.clng) << c.value;
  }
  EXPECT_DOUBLE_EQ(vb::RoundHalfEven(4.5), 4);
  // The tie goes to even beyond the 32-bit range too.
  EXPECT_DOUBLE_EQ(vb::RoundHalfEven(1e10 + 0.5), 1e10);
}

TEST(Vb, HexIsUpperCaseWithTwosComplementForNegatives) {
  struct Case {
    long long value;
    int digits;
    const char* expected;
  } cases[] = {
      {0, 0, "0"},        {255, 0, "FF"},        {0xABC, 0, "ABC"},     {5, 2, "05"},
      {0x1A, 2, "1A"},    {0x123, 2, "123"},     {-1, 0, "FFFFFFFF"},   {-2, 8, "FFFFFFFE"},
      {0x060186C2, 8, "060186C2"}, {-2147483648LL, 0, "80000000"},
  };
  for (const Case& c : cases) {
    // A 0 in the table selects the call without a width. A width pads with zeros but does not cut:
    // 0x123 at 2 stays "123".
    QString got = c.digits ? vb::Hex(c.value, c.digits) : vb::Hex(c.value);
    EXPECT_EQ(got, QString::fromLatin1(c.expected)) << c.value;
  }
}

TEST(Vb, IsNumericUsesTheGermanNumberFormat) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"12", 12},         {" 12 ", 12},        {"-3", -3},            {"+3", 3},
      {"1,5", 1.5},       {",5", 0.5},         {"5,", 5},             {"1.000", 1000},
      {"1.000,25", 1000.25}, {"10239", 10239},
      {"", std::nullopt}, {"   ", std::nullopt}, {"-", std::nullopt}, {",", std::nullopt},
      {"abc", std::nullopt}, {"12a", std::nullopt}, {"1,5,3", std::nullopt}, {"1 2", std::nullopt},
      {".5", std::nullopt}, {"5.", std::nullopt}, {"1..0", std::nullopt}, {"1,000.5", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const Case& c : cases) {
    QString t = QString::fromUtf8(c.text);
    EXPECT_EQ(vb::IsNumeric(t), c.value.has_value()) << c.text;
    // A refused text gives nullopt rather than 0, in step with IsNumeric.
    EXPECT_EQ(vb::ParseGermanNumber(t), c.value) << c.text;
  }
}

TEST(Vb, TwipsAndPixels) {
  EXPECT_EQ(vb::TwipsToPixelsX(1440), 96);
  EXPECT_EQ(vb::TwipsToPixelsY(15), 1);
  EXPECT_EQ(vb::TwipsToPixelsX(0), 0);
  // 15 twips make a pixel, rounded to the nearest: 22 / 15 is 1.47, 23 / 15 is 1.53.
  EXPECT_EQ(vb::TwipsToPixelsX(22), 1);
  EXPECT_EQ(vb::TwipsToPixelsX(23), 2);
  EXPECT_EQ(vb::TwipsToPixelsY(-30), -2);
  EXPECT_EQ(vb::PixelsToTwipsX(96), 1440);
  EXPECT_EQ(vb::PixelsToTwipsY(-2), -30);
}

}  // namespace
