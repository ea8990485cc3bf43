#pragma once
// The tools' command lines. "--help" (or "-h") anywhere prints the usage on
// standard output and ends the tool with 0 before it reads or writes
// anything. A name (a file or folder) may not look like an option, and an
// option the tool does not know is refused with the usage on standard error
// and exit status 2: a mistyped option is never taken for a name. So is an
// option's value that is not what it takes (a malformed number), with a line
// naming it.

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ToolUsage {

// "-" or "--" followed by a letter; a negative number is not an option.
inline bool LooksLikeOption(const char* argument)
{
    const char* a = argument;
    if (a[0] != '-')
        return false;
    a += a[1] == '-' ? 2 : 1;
    return std::isalpha(static_cast<unsigned char>(*a)) != 0;
}

inline void AnswerHelp(int argc, char** argv, const char* usage)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            std::exit(0);
        }
    }
}

// Prints what was refused and the usage; the tool returns the result (2).
inline int Refuse(const char* tool, const char* argument, const char* usage)
{
    std::fprintf(stderr, "%s: unknown option %s\n", tool, argument);
    std::fputs(usage, stderr);
    return 2;
}

// A whole number in [minimum, maximum] that is the whole text: digits with
// an optional leading '-', nothing before or after ("", "abc" and "2x" are
// not numbers). False leaves value as it was.
inline bool ParseWholeNumber(const char* text, long minimum, long maximum, long& value)
{
    const char* digits = text[0] == '-' ? text + 1 : text;
    if (*digits == '\0')
        return false;
    for (const char* c = digits; *c != '\0'; ++c)
        if (std::isdigit(static_cast<unsigned char>(*c)) == 0)
            return false;
    errno = 0;
    const long parsed = std::strtol(text, nullptr, 10);
    if (errno == ERANGE || parsed < minimum || parsed > maximum)
        return false;
    value = parsed;
    return true;
}

// Prints the line that names the refused value of an option and the usage;
// the tool returns the result (2).
inline int RefuseValue(const char* tool, const char* option, const char* value, const char* wanted,
                       const char* usage)
{
    std::fprintf(stderr, "%s: %s takes %s, not \"%s\"\n", tool, option, wanted, value);
    std::fputs(usage, stderr);
    return 2;
}

// Prints that an option lacks its value and the usage; the tool returns the
// result (2).
inline int RefuseMissingValue(const char* tool, const char* option, const char* usage)
{
    std::fprintf(stderr, "%s: %s needs a value\n", tool, option);
    std::fputs(usage, stderr);
    return 2;
}

// The first of the arguments from 'first' on that looks like an option, or
// null: for tools whose every argument there is a name or a key=value pair.
inline const char* FirstOption(int argc, char** argv, int first)
{
    for (int i = first; i < argc; ++i)
        if (LooksLikeOption(argv[i]))
            return argv[i];
    return nullptr;
}

} // namespace ToolUsage
