#include "platform/SevenZip.h"

#include "platform/BinaryFile.h"
#include "platform/FileMark.h"
#include "platform/HostPath.h"
#include "platform/OutputFile.h"
#include "platform/ProgramRunner.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {

std::mutex g_programMutex;
std::string g_program;

std::string AbsoluteHostPath(std::string_view path)
{
    std::error_code ec;
    auto absolute = std::filesystem::absolute(HostPath(path), ec);
    return ec ? HostPath(path) : absolute.lexically_normal().string();
}

// What 7-Zip said of its failure, on one line and without the paths it was
// given (the log line names the file itself, after the cause): from its
// last "ERROR" on, else its last line.
std::string SevenZipCause(const std::string& output, const std::vector<std::string>& paths)
{
    std::string text = output;
    for (const std::string& path : paths)
        for (size_t at; !path.empty() && (at = text.find(path)) != std::string::npos;)
            text.erase(at, path.size());
    size_t from = text.rfind("ERROR");
    if (from == std::string::npos) {
        const size_t end = text.find_last_not_of(" \r\n");
        from = end == std::string::npos ? text.size() : text.find_last_of('\n', end) + 1;
    } else {
        from = text.find_last_of('\n', from) + 1; // "System ERROR:" whole
    }
    std::string cause;
    bool blank = false;
    for (char c : text.substr(from)) {
        const bool space = c == '\n' || c == '\r' || c == ' ' || c == '\t';
        if (space) {
            blank = !cause.empty();
            continue;
        }
        if (blank)
            cause += ' ';
        blank = false;
        cause += c;
    }
    return cause;
}

std::string FailureText(const ProgramRun& run, const std::vector<std::string>& paths)
{
    std::string error = "7-Zip " + run.Describe();
    if (std::string cause = SevenZipCause(run.output, paths); !cause.empty() && run.started)
        error += ": " + cause;
    return error;
}

} // namespace

std::string SevenZipProgram()
{
    std::lock_guard lock(g_programMutex);
    if (!g_program.empty())
        return g_program;
    const char* env = std::getenv("BRINEMAP_7Z");
    return env != nullptr && *env != '\0' ? std::string(env) : std::string(kDefaultSevenZipProgram);
}

void SetSevenZipProgram(std::string program)
{
    std::lock_guard lock(g_programMutex);
    g_program = std::move(program);
}

bool PackFile7z(std::string_view archivePath, std::string_view filePath, const std::atomic<bool>* stop,
                std::string& error)
{
    const std::string archive = AbsoluteHostPath(archivePath);
    const std::string file = AbsoluteHostPath(filePath);
    const std::string temp = OutputFile::TempPathFor(archive);
    if (!FileExists(file)) {
        error = "nothing to pack, the file is missing";
        return false;
    }
    // 7z adds to an archive that exists, and would write through a link:
    // whatever was left at the temporary name goes first.
    if (!RemoveLeftover(temp)) {
        error = std::string("cannot clear the temporary name, ") + std::strerror(errno);
        return false;
    }
    const std::vector<std::string> args{"a", "-t7z", "-mx9", "-y", "-bd", "-spd", "--", temp, file};
    ProgramRun run = RunProgramAndWait(SevenZipProgram(), args, stop);
    if (!run.Succeeded()) {
        RemoveFile(temp);
        error = FailureText(run, {temp, file});
        return false;
    }
    if (FileExists(temp))
        ApplyThreadFileMark(temp, archivePath);
    // Placed under the caller's name for it, as the caller's record knows it.
    if (!FileExists(temp) || !PlaceFile(temp, archivePath)) {
        RemoveFile(temp);
        error = "7-Zip made no archive under the temporary name";
        return false;
    }
    return true;
}

bool ExtractFile7z(std::string_view archivePath, std::string_view outputFolder, const std::atomic<bool>* stop,
                   std::string& error)
{
    return UnpackArchive7z(archivePath, outputFolder, stop, error) == UnpackResult::Unpacked;
}

UnpackResult UnpackArchive7z(std::string_view archivePath, std::string_view outputFolder, const std::atomic<bool>* stop,
                             std::string& error)
{
    const std::string archive = AbsoluteHostPath(archivePath);
    const std::string folder = AbsoluteHostPath(outputFolder);
    if (!FileExists(archive)) {
        error = "nothing to unpack, " + archive + " is missing";
        return UnpackResult::Failed;
    }
    if (stop != nullptr && stop->load()) {
        error = "7-Zip stopped";
        return UnpackResult::Stopped;
    }
    const std::vector<std::string> args{"x", "-y", "-bd", "-spd", "-o" + folder, "--", archive};
    ProgramRun run = RunProgramAndWait(SevenZipProgram(), args, stop);
    if (run.Succeeded())
        return UnpackResult::Unpacked;
    error = FailureText(run, {archive, folder});
    if (run.stopped)
        return UnpackResult::Stopped;
    // 7-Zip ends with status 2 and says so ("Cannot open the file as
    // archive", "Can not open the file as archive", "Can't open as
    // archive: 1" by version) when no format of its own matches the file.
    const bool notArchive = run.exited && run.exitStatus == 2 &&
                            (run.output.find("open the file as") != std::string::npos ||
                             run.output.find("open as archive") != std::string::npos);
    return notArchive ? UnpackResult::NotAnArchive : UnpackResult::Failed;
}
