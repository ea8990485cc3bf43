#pragma once
// What the headless stations (brinemap-batch, brinemap-link) share: reading
// the configuration record file named on the command line, and printing
// every status-log line on standard output with warnings and errors
// prefixed.

#include "foundation/ConfigRecord.h"
#include "foundation/StatusLog.h"
#include "platform/BinaryFile.h"
#include "platform/FileStatus.h"
#include "platform/PlatformLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace headless {

// Reads a whole 3430-byte configuration record image; a file of any other
// size, or no regular file (a named pipe would wait for ever), is refused on
// standard error, naming the program and the file.
inline bool ReadConfiguration(const char* program, const char* path, ConfigRecord& config)
{
    BinaryFile file;
    uint8_t image[ConfigRecord::kSize];
    if (!file.OpenRegular(path, BinaryFile::Mode::Read)) {
        const int error = errno;
        const FileStatus status = LookAtFile(path);
        const std::string cause =
            status.Exists() && !status.regular ? std::string("not a regular file but ") + status.kind : std::strerror(error);
        std::fprintf(stderr, "%s: cannot open %s: %s\n", program, path, cause.c_str());
        return false;
    }
    if (file.Size() != static_cast<int64_t>(sizeof image) || !file.Read(image, sizeof image)) {
        std::fprintf(stderr, "%s: %s is not a %zu-byte configuration file\n", program, path, sizeof image);
        return false;
    }
    config.Parse(image);
    return true;
}

// A text field of the record, which may lack its terminator.
inline std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

inline const char* LevelPrefix(int level) { return level == 1 ? "warning: " : level == 2 ? "error: " : ""; }

// Every line of the log, and every line of the platform layer's own log as a
// warning, goes to standard output as it is written.
inline void EchoToStandardOutput(StatusLog& log)
{
    log.SetEchoSink([](int level, const char* text) {
        std::printf("%s%s\n", LevelPrefix(level), text);
        std::fflush(stdout);
    });
    SetPlatformLogSink([&log](const std::string& line) { log.LogLevel(1, "%s", line.c_str()); });
}

} // namespace headless
