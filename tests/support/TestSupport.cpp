/*
 * Implements the shared test helpers. TempDir makes a unique folder with mkdtemp and removes it
 * recursively on destruction. ScopedRoot owns a TempDir, exports its path as BRINEMAP_ROOT, and
 * restores or unsets the earlier value when it goes, so nested roots must end in reverse order.
 * The file helpers read and write whole files in binary mode. The path helpers join an environment
 * override, or a build-time default, with a name. RunProgram spawns a program directly and waits
 * for it.
 */
#include "tests/support/TestSupport.h"

#include "platform/HostPath.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>

extern char** environ;

namespace testsupport {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "brinemap-test-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern is copied into a writable,
    // NUL-terminated buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = buf.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left behind without notice.
    std::filesystem::remove_all(m_path, ec);
}

ScopedRoot::ScopedRoot()
{
    if (const char* p = std::getenv("BRINEMAP_ROOT")) {
        // A variable that is set but empty still counts as present and is restored as empty.
        m_previous = p;
        m_hadPrevious = true;
    }
    // m_dir is built before this body runs, so the folder already exists when it is exported.
    setenv("BRINEMAP_ROOT", m_dir.Path().c_str(), 1);
}

ScopedRoot::~ScopedRoot()
{
    if (m_hadPrevious)
        setenv("BRINEMAP_ROOT", m_previous.c_str(), 1);
    else
        unsetenv("BRINEMAP_ROOT");
}

namespace {

// A file's bytes up to its end as it stands, read in blocks: the tests read
// files of many megabytes and poll logs, and a byte at a time is slow under
// the sanitizers. Empty when the file cannot be opened.
template <class Bytes> Bytes ReadWholeFile(const std::string& path)
{
    Bytes bytes;
    std::ifstream in(path, std::ios::binary);
    char block[1 << 16];
    // The last, short block is still appended because gcount holds what read got before hitting
    // the end. For example, 70000 bytes come in as 65536 and then 4464, and the next pass sees the
    // failed stream and stops.
    while (in && (in.read(block, sizeof block) || in.gcount() > 0))
        bytes.insert(bytes.end(), block, block + in.gcount());
    return bytes;
}

} // namespace

std::vector<uint8_t> ReadAll(const std::string& path) { return ReadWholeFile<std::vector<uint8_t>>(path); }

std::string ReadText(const std::string& path) { return ReadWholeFile<std::string>(path); }

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WritePulseTemplate(const std::vector<uint8_t>& bytes)
{
    const std::string path = HostPath("C:\\KW\\CFG\\mf_pulse.bin");
    // An ofstream makes no folders, so the parents are created first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteAll(path, bytes);
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string ToolPath(const std::string& name)
{
    const char* dir = std::getenv("BRINEMAP_TOOLS_DIR");
    // An empty BRINEMAP_TOOLS_DIR counts as unset.
    return std::string(dir && *dir ? dir : BRINEMAP_TOOLS_DIR_DEFAULT) + "/" + name;
}

std::string SourcePath(const std::string& relative)
{
    return std::string(BRINEMAP_SOURCE_DIR_DEFAULT) + "/" + relative;
}

std::string ArtifactDir()
{
    const char* dir = std::getenv("BRINEMAP_ARTIFACT_DIR");
    const std::string path =
        dir != nullptr && *dir != '\0' ? dir : (std::filesystem::current_path() / "artifacts").string();
    std::filesystem::create_directories(path);
    return path;
}

int RunProgram(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    // args[0] is taken as a path without a PATH search. A failed spawn, a failed wait and a child
    // killed by a signal all give -1.
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testsupport
