#pragma once
// The few Basic conversions whose exact behaviour the program's texts and checks depend on.
#include <QString>
#include <cstdint>
#include <optional>

namespace vb {

// Val: the leading number of a text (blanks skipped, "." as decimal point, &H hex); 0 when none.
double Val(const QString& s);
// Str: number as text with one leading blank when not negative ("Str(2)" = " 2").
QString Str(double v);
// CInt / CLng: round half to even; nullopt when the result does not fit (Basic's overflow).
std::optional<int16_t> CInt(double v);
std::optional<int32_t> CLng(double v);
// Round half to even without range check.
double RoundHalfEven(double v);
// Hex: upper-case hexadecimal without leading zeros (negative values as 32-bit two's complement).
QString Hex(long long v);
// Hex with at least `digits` digits, zero-padded.
QString Hex(long long v, int digits);
// IsNumeric with German number format: digits, optional sign, "," as decimal comma, "." as
// thousands separator; blanks around the number allowed.
bool IsNumeric(const QString& s);
// Number from a text accepted by IsNumeric (German format); nullopt otherwise.
std::optional<double> ParseGermanNumber(const QString& s);

// Twips: 1440 per inch; at 96 dpi 15 twips per pixel.
int TwipsToPixelsX(int twips);
int TwipsToPixelsY(int twips);
int PixelsToTwipsX(int pixels);
int PixelsToTwipsY(int pixels);

}  // namespace vb
