#include "export/NumberText.h"

#include "platform/CLocale.h"

#include <charconv>
#include <cstdio>

namespace numbertext {

void AppendFixed(std::string& out, double value, int precision)
{
    // Room for the largest double in fixed notation (309 digits) with a sign
    // and the fraction digits the writers use.
    char text[512];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
    if (result.ec == std::errc()) {
        out.append(text, result.ptr);
        return;
    }
    ScopedCLocale c;
    int n = std::snprintf(nullptr, 0, "%.*f", precision, value);
    if (n <= 0)
        return;
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), "%.*f", precision, value);
    big.resize(static_cast<size_t>(n));
    out += big;
}

void AppendInt(std::string& out, long long value)
{
    char text[24];
    auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void AppendPadded(std::string& out, long long value, int width, char pad)
{
    char text[24];
    const bool negative = value < 0;
    // The magnitude as unsigned: the negation of the smallest long long
    // does not fit a long long.
    const unsigned long long magnitude =
        negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    auto result = std::to_chars(text, text + sizeof text, magnitude);
    const int digits = static_cast<int>(result.ptr - text);
    const int fill = width - digits - (negative ? 1 : 0);
    if (pad != '0' && fill > 0)
        out.append(static_cast<size_t>(fill), ' ');
    if (negative)
        out.push_back('-');
    if (pad == '0' && fill > 0)
        out.append(static_cast<size_t>(fill), '0');
    out.append(text, result.ptr);
}

} // namespace numbertext
