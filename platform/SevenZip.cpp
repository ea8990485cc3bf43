#include "platform/SevenZip.h"

#include "platform/BinaryFile.h"
#include "platform/HostPath.h"
#include "platform/OutputFile.h"
#include "platform/ProgramRunner.h"

#include <cstdlib>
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

// The last lines of the archiver's output, on one line, for the log.
std::string OutputTail(const std::string& output)
{
    std::string tail = output.size() > 200 ? output.substr(output.size() - 200) : output;
    for (char& c : tail)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!tail.empty() && tail.back() == ' ')
        tail.pop_back();
    return tail;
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
        error = "nothing to pack, " + file + " is missing";
        return false;
    }
    // 7z adds to an archive that exists; a stale partial one must not be kept.
    RemoveFile(temp);
    const std::vector<std::string> args{"a", "-t7z", "-mx9", "-y", "-bd", "-spd", "--", temp, file};
    ProgramRun run = RunProgramAndWait(SevenZipProgram(), args, stop);
    if (!run.Succeeded()) {
        RemoveFile(temp);
        error = "7-Zip " + run.Describe();
        if (std::string tail = OutputTail(run.output); !tail.empty() && run.started)
            error += " (" + tail + ")";
        return false;
    }
    if (!FileExists(temp) || !RenameFile(temp, archive)) {
        RemoveFile(temp);
        error = "7-Zip made no archive at " + temp;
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
    error = "7-Zip " + run.Describe();
    if (std::string tail = OutputTail(run.output); !tail.empty() && run.started)
        error += " (" + tail + ")";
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
