/*
 * Text helpers for the number edits: a typing filter, atof-style readers for doubles and ints,
 * blank trimming, and printf-style formatting. ParseLeadingDouble first measures the decimal span
 * itself with DecimalEnd and only then hands that span to strtod. ParseLeadingInt reads its digits
 * by hand and saturates.
 */
#include "app/NumberText.h"

#include "platform/CLocale.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t SkipBlanks(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    return i;
}

std::size_t SkipDigits(std::string_view text, std::size_t i)
{
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    return i;
}

// The span of the leading decimal number in atof's sense, from 'begin'.
std::size_t DecimalEnd(std::string_view text, std::size_t begin)
{
    // "12.5e3x" ends before the 'x', "5." keeps its point and "-.5" is a number, while "." or "+"
    // alone gives no number.
    std::size_t i = begin;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    const std::size_t intStart = i;
    i = SkipDigits(text, i);
    bool digits = i > intStart;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fracStart = i + 1;
        const std::size_t fracEnd = SkipDigits(text, fracStart);
        // A point counts only with a digit on at least one side of it.
        if (digits || fracEnd > fracStart) {
            digits = true;
            i = fracEnd;
        }
    }
    if (!digits)
        return begin;
    // An exponent counts only when digits follow it.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t e = i + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-'))
            ++e;
        const std::size_t expEnd = SkipDigits(text, e);
        // "1e" or "1e+" stops after the "1".
        if (expEnd > e)
            i = expEnd;
    }
    return i;
}

} // namespace

std::size_t RefusedCharIndex(std::string_view text, NumberChars kind)
{
    bool pointSeen = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (IsDigit(c))
            continue;
        // Only the first point is taken, so "1.2.3" is refused at index 3. A '-' passes only at
        // index 0 and never for Digits, so "-1" as Digits is refused at 0. The empty text is taken
        // whole.
        if (c == '.' && kind == NumberChars::Decimal && !pointSeen) {
            pointSeen = true;
            continue;
        }
        if (c == '-' && i == 0 && kind != NumberChars::Digits)
            continue;
        return i;
    }
    return std::string_view::npos;
}

double ParseLeadingDouble(std::string_view text)
{
    const std::size_t begin = SkipBlanks(text);
    const std::size_t end = DecimalEnd(text, begin);
    if (end == begin)
        return 0.0;
    // Only the plain decimal span reaches strtod, so its other forms
    // (hexadecimal, "inf", "nan") can never be read.
    const std::string number(text.substr(begin, end - begin));
    ScopedCLocale cLocale;
    return std::strtod(number.c_str(), nullptr);
}

int ParseLeadingInt(std::string_view text)
{
    std::size_t i = SkipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Because the magnitude is capped at INT_MAX + 1, value * 10 + 9 cannot overflow a long long.
    // The cap also lets "-2147483648" read as INT_MIN exactly.
    long long value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1; // saturated; keeps reading the digits
    }
    if (negative)
        value = -value;
    // A positive magnitude of INT_MAX + 1 or more becomes INT_MAX, and "-99999999999" gives
    // INT_MIN. Text after the digits, as in "12ab", is ignored.
    if (value > INT_MAX)
        return INT_MAX;
    return static_cast<int>(value);
}

std::string TrimBlanks(std::string_view text)
{
    std::size_t begin = SkipBlanks(text);
    std::size_t end = text.size();
    // Only spaces and tabs count as blanks, so a newline or carriage return stays.
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::string RemoveBlanks(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (!IsBlank(c))
            out += c;
    return out;
}

std::string FormatFixed(double value, int decimals, int width)
{
    ScopedCLocale cLocale;
    char buffer[512];
    // A width smaller than the text does not cut it: 123.45 with 2 decimals in width 4 is
    // "123.45".
    std::snprintf(buffer, sizeof buffer, "%*.*f", width, decimals, value);
    return buffer;
}

std::string FormatInt(int value, int width)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%*d", width, value);
    return buffer;
}

int TruncateToIntOrLowest(float value)
{
    // -2^31 and 2^31 are exact floats; the test is false for NaN too.
    if (!(value >= -2147483648.0f && value < 2147483648.0f))
        return INT_MIN;
    // Converting a float outside the int range to int is undefined in C++, which the test above
    // rules out. For example, 3e9f gives INT_MIN and -2.7f gives -2.
    return static_cast<int>(value);
}
