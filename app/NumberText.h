#pragma once
// Number text for the edit fields, free of any widget: what a field accepts
// while it is typed, how its text reads back as a number and how a value is
// shown. Everything here works under the C numeric locale, whatever the
// user's locale says, so a field always shows and reads a '.'.

#include <cstddef>
#include <string>
#include <string_view>

// Which characters a number field takes while it is typed.
enum class NumberChars {
    Decimal, // digits, one '.', and '-' in the first position
    Digits,  // digits only
    Integer, // digits, and '-' in the first position
};

// The index of the first character the field refuses, or npos when it takes
// the whole text.
std::size_t RefusedCharIndex(std::string_view text, NumberChars kind);

// The leading decimal number of a text, as the C library's atof reads it:
// leading blanks skipped, then a sign, digits, a fraction and an exponent, up
// to the first character that does not fit. No number gives 0; a number too
// large for a double gives +-infinity. Never hexadecimal, "inf" or "nan".
double ParseLeadingDouble(std::string_view text);

// The leading integer of a text, read the same way (blanks, sign, digits);
// none gives 0 and values beyond the int range saturate.
int ParseLeadingInt(std::string_view text);

// Blanks are spaces and tabs.
std::string TrimBlanks(std::string_view text);
std::string RemoveBlanks(std::string_view text);

// "%*.*f": fixed-point with the given decimals in a field of at least width
// characters (right-aligned).
std::string FormatFixed(double value, int decimals, int width);
// "%*d": an integer right-aligned in a field of at least width characters.
std::string FormatInt(int value, int width);

// Truncation toward zero of a single-precision value, where a value outside
// the int range (or not a number) becomes the smallest int, as the
// processor's own conversion does. Used where the value then gets clamped.
int TruncateToIntOrLowest(float value);
