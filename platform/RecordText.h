#pragma once
// Texts kept in this program's line records (the marks record, the refusals
// record, the lines of a mark): a field never holds a line break or a tab of
// its own, so those and the backslash are escaped ("\n", "\t", "\\").

#include <string>
#include <string_view>
#include <vector>

std::string EscapedText(std::string_view text);
std::string UnescapedText(std::string_view text);

// A record line of fields: escaped, joined by tabs, ended by a line break.
std::string RecordLine(const std::vector<std::string>& fields);
// The fields of a record line (without its line break), unescaped.
std::vector<std::string> RecordFields(std::string_view line);
