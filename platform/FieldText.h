#pragma once
// Text in a fixed-width char field of a stored record: the text may fill
// the field, with no terminator after it.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

inline std::string FieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

template <size_t N> std::string FieldText(const char (&field)[N]) { return FieldText(field, N); }

// Clears the field and stores as much of the text as leaves room for a terminator.
template <size_t N> void SetFieldText(char (&field)[N], std::string_view text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}
