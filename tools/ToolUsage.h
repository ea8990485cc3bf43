#pragma once
// The tools' command lines. "--help" (or "-h") anywhere prints the usage on
// standard output and ends the tool with 0 before it reads or writes
// anything. A name (a file or folder) may not look like an option, and an
// option the tool does not know is refused with the usage on standard error
// and exit status 2: a mistyped option is never taken for a name.

#include <cctype>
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
