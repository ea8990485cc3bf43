/*
 * Escapes and splits tab-separated record lines. UnescapedText undoes EscapedText for any text,
 * and RecordFields undoes RecordLine once the line break is stripped, because escaped fields hold
 * no raw tab.
 */
#include "platform/RecordText.h"

std::string EscapedText(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out.push_back(c);
    }
    return out;
}

std::string UnescapedText(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        const char next = text[++i];
        // An unknown escape such as "\x" gives just "x".
        out.push_back(next == 't' ? '\t' : next == 'n' ? '\n' : next);
    }
    return out;
}

std::string RecordLine(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t k = 0; k < fields.size(); ++k) {
        if (k > 0)
            line.push_back('\t');
        line += EscapedText(fields[k]);
    }
    line.push_back('\n');
    return line;
}

std::vector<std::string> RecordFields(std::string_view line)
{
    std::vector<std::string> fields;
    for (;;) {
        const size_t tab = line.find('\t');
        // "a\tb" gives {"a", "b"}; an empty line gives one empty field, and a trailing tab adds a
        // final empty field.
        fields.push_back(UnescapedText(line.substr(0, tab)));
        if (tab == std::string_view::npos)
            return fields;
        line.remove_prefix(tab + 1);
    }
}
