/*
 * Describes the ways the main and remote settings files can be found on disk before a program
 * under test runs: read-only or unreadable modes, a named pipe, a wrong size, a record naming the
 * other file, a symbolic link, a link loop and a read-only folder. It also checks afterwards how
 * the original bytes were kept. OperatorBytes gives the bytes that Arrange lays out and that
 * ExpectKept later compares against. Unarrange restores the modes that Arrange changed. Leftovers
 * and PlaceLeftover put odd objects where a temporary file would go, and the two Expect functions
 * check that nothing was written through them or left behind. PipeWatch stops a named pipe from
 * blocking its reader forever and uses inotify to tell whether anything opened it.
 */
#include "tests/support/SettingsFileStates.h"

#include "platform/Endian.h"
#include "platform/HostPath.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// These paths are in the program's drive-letter form; each use passes them through HostPath to
// reach the file on the test host.
constexpr const char* kMain = "C:\\KW\\CFG\\Brinemap.bin";
constexpr const char* kRemote = "C:\\KW\\CFG\\BrinemapRemote.bin";
constexpr const char* kFolder = "C:\\KW\\CFG";
// Where a symbolic link in place of the file leads.
constexpr const char* kLinkedFolder = "C:\\KW\\Linked";
// Offsets in the record image.
constexpr size_t kSnrAt = 48;
// The name field runs 512 bytes from offset 2132, ending at 2644, well inside the 3430-byte record
// that the expected messages call "not 3430".
constexpr size_t kNameAt = 2132;
constexpr size_t kNameBytes = 512;
constexpr size_t kRecordSize = 3430;

// The target keeps the state file's name but lies in kLinkedFolder; for the main file that is the
// Linked host folder plus "/Brinemap.bin".
std::string LinkTarget(const SettingsFileState& state)
{
    return HostPath(kLinkedFolder) + "/" + fs::path(HostPath(state.file)).filename().string();
}

// The contents of every copy kept of a replaced file: the file names carry
// "_replaced", beside the backups of either file.
std::vector<std::vector<uint8_t>> ReplacedCopies()
{
    std::vector<std::vector<uint8_t>> copies;
    // The walk is recursive, so copies kept in subfolders count too. Entries come in directory
    // order, not sorted.
    for (const auto& entry : fs::recursive_directory_iterator(HostPath(kFolder)))
        if (entry.path().filename().string().find("_replaced") != std::string::npos)
            copies.push_back(ReadAll(entry.path().string()));
    return copies;
}

void ExpectSavedRecord(const std::string& hostPath, const SettingsFileState& state, int32_t savedSnr)
{
    const std::vector<uint8_t> saved = ReadAll(hostPath);
    // A failing ASSERT returns from this helper before the name read at offset 2132 could run past
    // a short file.
    ASSERT_EQ(saved.size(), kRecordSize) << hostPath;
    // The name is read as a C string up to its first zero byte, which the zero padding written by
    // OperatorBytes provides.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(saved.data() + kNameAt)), state.file);
    // A negative savedSnr skips the check of the 32-bit little-endian value at offset 48.
    if (savedSnr >= 0) {
        EXPECT_EQ(le::GetI32(saved.data(), kSnrAt), savedSnr);
    }
}

void ExpectInPlace(const SettingsFileState& state, const std::vector<uint8_t>& bytes)
{
    const std::string host = HostPath(state.file);
    struct stat st {};
    // lstat, not stat, so a link is examined as itself rather than through its target.
    ASSERT_EQ(::lstat(host.c_str(), &st), 0) << host;
    switch (state.stand) {
    // A pipe or a link loop has no contents to compare, so these cases return before the byte
    // check. A loop is confirmed by the link still naming itself.
    case Stand::NamedPipe: EXPECT_TRUE(S_ISFIFO(st.st_mode)); return;
    case Stand::LinkLoop: EXPECT_EQ(fs::read_symlink(host), fs::path(host)); return;
    case Stand::Link: EXPECT_TRUE(S_ISLNK(st.st_mode)); break;
    case Stand::File:
    case Stand::ReadOnlyFolder:
        ASSERT_TRUE(S_ISREG(st.st_mode));
        // The mode must still be the one Arrange set, such as 0444 or 0000. The file is then
        // opened up because ReadAll could not read a 0000 file.
        EXPECT_EQ(st.st_mode & 07777, state.mode);
        ::chmod(host.c_str(), 0644); // to read it back
        break;
    }
    EXPECT_EQ(ReadAll(host), bytes);
}

} // namespace

// Each entry gives, in order, a label, the file, its stand, its mode, the name written into the
// record, its size, three flags that this file does not read, how the original must be kept, and
// the log parts expected.
std::vector<SettingsFileState> SettingsFileStates()
{
    const std::string mainDenied = std::string("Cannot open file '") + kMain + "': Permission denied";
    const std::string mainPipe = std::string("Cannot open file '") + kMain + "': not a regular file but a named pipe";
    const std::string remoteDenied = std::string("Cannot open file '") + kRemote + "': Permission denied";
    const std::string remotePipe =
        std::string("Cannot open file '") + kRemote + "': not a regular file but a named pipe";
    const std::string loop = "Too many levels of symbolic links";
    const std::string kept = "held settings that were not taken: kept a copy as ";
    // In "remote record", the main file holds a record naming the remote file and must end up as
    // exactly one kept copy. The read-only-folder entries expect two parts around a generated
    // middle of the temporary name.
    return {
        {"mode 444", kMain, Stand::File, 0444, kMain, kRecordSize, true, false, false, Kept::InPlace,
         {mainDenied, mainDenied}},
        {"mode 000", kMain, Stand::File, 0000, kMain, kRecordSize, true, false, false, Kept::InPlace,
         {mainDenied, mainDenied}},
        {"named pipe", kMain, Stand::NamedPipe, 0, kMain, 0, false, false, false, Kept::InPlace,
         {mainPipe, mainPipe}},
        {"remote record", kMain, Stand::File, 0644, kRemote, kRecordSize, false, true, true, Kept::AsCopy,
         {"names another file: its settings are not taken", kept + "'C:\\KW\\CFG\\Archive\\Brinemap_"}},
        {"3000 bytes", kMain, Stand::File, 0644, kMain, 3000, false, true, true, Kept::AsCopy,
         {"holds 3000 bytes, not 3430", kept}},
        {"2000 bytes", kMain, Stand::File, 0644, kMain, 2000, false, false, true, Kept::AsCopy,
         {"holds 2000 bytes, not 3430: its settings are not taken", kept}},
        {"symbolic link", kMain, Stand::Link, 0644, kMain, kRecordSize, false, true, true, Kept::ThroughLink, {}},
        {"link loop", kMain, Stand::LinkLoop, 0, kMain, 0, false, false, false, Kept::InPlace, {loop, loop}},
        {"read-only folder", kMain, Stand::ReadOnlyFolder, 0644, kMain, kRecordSize, true, true, false,
         Kept::InPlace,
         {"Cannot create the temporary file to save the configuration (Permission denied): "
          "'C:\\KW\\CFG\\Brinemap.bin.",
          ".part'"}},
        {"remote file, mode 444", kRemote, Stand::File, 0444, kRemote, kRecordSize, true, false, false,
         Kept::InPlace, {remoteDenied}},
        {"remote file, named pipe", kRemote, Stand::NamedPipe, 0, kRemote, 0, false, false, false, Kept::InPlace,
         {remotePipe}},
        {"remote file, main record", kRemote, Stand::File, 0644, kMain, kRecordSize, false, false, true,
         Kept::AsCopy, {kept + "'C:\\KW\\CFG\\BrinemapRemote.binBrinemap_"}},
        {"remote file, symbolic link", kRemote, Stand::Link, 0644, kRemote, kRecordSize, false, false, true,
         Kept::ThroughLink, {}},
        {"remote file, read-only folder", kRemote, Stand::ReadOnlyFolder, 0644, kRemote, kRecordSize, true, false,
         false, Kept::InPlace,
         {"Cannot create the temporary file to save the configuration (Permission denied): "
          "'C:\\KW\\CFG\\BrinemapRemote.bin.",
          ".part'"}},
    };
}

// Builds a full record with the make_config_record tool, writes recordName into the zeroed
// 512-byte name field, then resizes to the state's size. A size of 3000 cuts the tail, a size of 0
// (pipe, loop) gives no bytes, and a larger size would pad with 0x5A.
std::vector<uint8_t> OperatorBytes(const SettingsFileState& state)
{
    TempDir dir;
    const std::string path = dir.File("operator.bin");
    EXPECT_EQ(RunProgram({ToolPath("make_config_record"), path}), 0);
    std::vector<uint8_t> bytes = ReadAll(path);
    EXPECT_EQ(bytes.size(), kRecordSize);
    // Resizing to the full record length keeps the name writes below inside the buffer even when
    // the tool wrote a short file.
    bytes.resize(kRecordSize);
    std::memset(bytes.data() + kNameAt, 0, kNameBytes);
    std::memcpy(bytes.data() + kNameAt, state.recordName, std::strlen(state.recordName));
    bytes.resize(state.size, 0x5A);
    return bytes;
}

void Arrange(const SettingsFileState& state, const std::vector<uint8_t>& bytes)
{
    const std::string host = HostPath(state.file);
    fs::create_directories(HostPath(kFolder));
    switch (state.stand) {
    case Stand::File:
    case Stand::ReadOnlyFolder:
        WriteAll(host, bytes);
        // The mode is set after writing, so 0444 and 0000 files can still be filled first.
        ASSERT_EQ(::chmod(host.c_str(), state.mode), 0);
        break;
    // No bytes go into a pipe here; a PipeWatch writes into it while the program reads.
    case Stand::NamedPipe: ASSERT_EQ(::mkfifo(host.c_str(), 0644), 0); break;
    case Stand::Link:
        fs::create_directories(HostPath(kLinkedFolder));
        WriteAll(LinkTarget(state), bytes);
        fs::create_symlink(LinkTarget(state), host);
        break;
    // A link naming itself makes any open fail with "Too many levels of symbolic links", the
    // message the link-loop entries expect.
    case Stand::LinkLoop: fs::create_symlink(host, host); break;
    }
    if (state.stand == Stand::ReadOnlyFolder) {
        // The folder becomes 0555 only after the file was written into it; from then on nothing
        // new can be created there.
        ASSERT_EQ(::chmod(HostPath(kFolder).c_str(), 0555), 0);
    }
}

void Unarrange(const SettingsFileState& state)
{
    ::chmod(HostPath(kFolder).c_str(), 0755);
    if (state.stand == Stand::File || state.stand == Stand::ReadOnlyFolder)
        ::chmod(HostPath(state.file).c_str(), 0644);
}

void ExpectKept(const SettingsFileState& state, const std::vector<uint8_t>& bytes, int32_t savedSnr)
{
    switch (state.kept) {
    case Kept::InPlace:
        ExpectInPlace(state, bytes);
        // InPlace means the original stays and no "_replaced" copy may exist anywhere under the
        // folder.
        EXPECT_TRUE(ReplacedCopies().empty());
        break;
    case Kept::AsCopy: {
        const auto copies = ReplacedCopies();
        // AsCopy needs exactly one copy, holding the original bytes. The file itself must then be
        // a full saved record that names itself.
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0], bytes);
        ExpectSavedRecord(HostPath(state.file), state, savedSnr);
        break;
    }
    case Kept::ThroughLink:
        // ThroughLink means the link itself remains and the saved record lands at its target, with
        // no copy made.
        EXPECT_TRUE(fs::is_symlink(HostPath(state.file)));
        ExpectSavedRecord(LinkTarget(state), state, savedSnr);
        EXPECT_TRUE(ReplacedCopies().empty());
        break;
    }
}

std::vector<LeftoverCase> Leftovers()
{
    return {
        {"named pipe", Leftover::NamedPipe},     {"symbolic link to a file outside", Leftover::LinkOutside},
        {"empty folder", Leftover::EmptyFolder}, {"socket", Leftover::Socket},
        {"regular file", Leftover::RegularFile},
    };
}

// Known contents for the outside file, so any write through the link shows up as changed bytes.
std::vector<uint8_t> OutsideBytes() { return {'k', 'e', 'e', 'p', ' ', 'm', 'e', '\n'}; }

void PlaceLeftover(Leftover leftover, const std::string& hostPath, const std::string& outsideFile)
{
    fs::create_directories(fs::path(hostPath).parent_path());
    switch (leftover) {
    case Leftover::NamedPipe: ASSERT_EQ(::mkfifo(hostPath.c_str(), 0644), 0) << hostPath; break;
    case Leftover::LinkOutside:
        fs::create_directories(fs::path(outsideFile).parent_path());
        WriteAll(outsideFile, OutsideBytes());
        fs::create_symlink(outsideFile, hostPath);
        break;
    case Leftover::EmptyFolder: fs::create_directory(hostPath); break;
    case Leftover::Socket: {
        // A socket's path must be short: it is bound under a short name in
        // the same folder (or in /tmp) and then moved into place.
        const std::string shortName = (fs::path(hostPath).parent_path() / "s").string();
        // sun_path holds a fixed number of bytes. Requiring a shorter name leaves room for the
        // terminating zero that the zeroed address already provides. A long folder path falls back
        // to a /tmp name carrying the pid.
        const std::string bound =
            shortName.size() < sizeof(sockaddr_un::sun_path) ? shortName : "/tmp/s" + std::to_string(::getpid());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, bound.c_str(), bound.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << bound;
        ::close(fd); // the socket's name stays in the folder
        // The bound name is moved into place, so what sits at hostPath is a file-system socket
        // object with no listener.
        ASSERT_EQ(::rename(bound.c_str(), hostPath.c_str()), 0) << hostPath;
        break;
    }
    // A 5000-byte file of 0x77 is larger than any record, so a stale file differs in both size and
    // contents.
    case Leftover::RegularFile: WriteAll(hostPath, std::vector<uint8_t>(5000, 0x77)); break;
    }
}

void ExpectLeftoverGone(const std::string& tempHostPath, const std::string& outsideFile)
{
    struct stat st {};
    // lstat must fail, so even a dangling link or an empty folder left at the path counts as still
    // there.
    EXPECT_NE(::lstat(tempHostPath.c_str(), &st), 0) << tempHostPath << " is still there";
    if (fs::exists(outsideFile)) {
        EXPECT_EQ(ReadAll(outsideFile), OutsideBytes()) << outsideFile << " was written";
    }
}

void ExpectNoTemporaryBesideLeftover(const std::string& leftoverHostPath, const std::string& outsideFile)
{
    if (fs::exists(outsideFile)) {
        EXPECT_EQ(ReadAll(outsideFile), OutsideBytes()) << outsideFile << " was written";
    }
    // The leftover may stay, but no other entry in its folder may end in ".part". The leftover's
    // own name is skipped, even when it ends so.
    for (const auto& entry : fs::directory_iterator(fs::path(leftoverHostPath).parent_path())) {
        if (entry.path() != leftoverHostPath) {
            EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path() << " was left";
        }
    }
}

struct PipeWatch::Impl {
    std::string path;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    int notify = -1; // every open of the pipe, queued by the kernel as it happens
    // Set once any open of the pipe has been seen, and never cleared.
    bool sawReader = false;
    std::thread thread;

    // Every 20 ms: a pipe that takes a writer without waiting has a reader,
    // which may be waiting in its read; the bytes end that wait.
    void Unblock()
    {
        std::unique_lock lock(mutex);
        // The wait gives true only once stop is set, which ends the loop; otherwise it times out
        // every 20 ms and tries again. The lock is held during each attempt, so the destructor's
        // stop waits for that attempt to finish.
        while (!wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop; })) {
            // O_NONBLOCK keeps each attempt short: with no reader the open fails at once instead
            // of waiting.
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;
            // A file put in the pipe's place is not written.
            struct stat st {};
            if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
                // 2 × 3430 = 6860 zero bytes, more than one record. The non-blocking write may
                // take only part of it, and its result is ignored.
                const std::vector<uint8_t> fill(2 * kRecordSize, 0);
                (void)!::write(fd, fill.data(), fill.size());
            }
            ::close(fd);
        }
    }

    void Start()
    {
        notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(notify, 0) << std::strerror(errno);
        // The watch is added before the thread starts, so an open produced by the thread's own
        // writes is queued too. If an ASSERT returns early, the thread never starts, which is why
        // the destructor checks joinable.
        ASSERT_GE(::inotify_add_watch(notify, path.c_str(), IN_OPEN), 0) << path << ": " << std::strerror(errno);
        thread = std::thread([this] { Unblock(); });
    }

    // Takes every open queued so far. A writer's open without waiting
    // succeeds only while a reader has the pipe (the unblocking above
    // included), and a look at the pipe is no open: any open is a reader.
    void TakeOpens()
    {
        if (notify < 0)
            return;
        alignas(inotify_event) char events[4096];
        // Each read takes whole queued events. Any positive read means at least one open, and the
        // non-blocking descriptor ends the loop once the queue is empty.
        while (::read(notify, events, sizeof events) > 0)
            sawReader = true;
    }
};

PipeWatch::PipeWatch(const SettingsFileState& state) : m_impl(new Impl)
{
    m_impl->path = HostPath(state.file);
    // Only a NamedPipe state starts the watch and its thread; for any other stand, notify stays -1
    // and SawReader returns false.
    if (state.stand == Stand::NamedPipe)
        m_impl->Start();
}

PipeWatch::PipeWatch(const std::string& pipeHostPath) : m_impl(new Impl)
{
    m_impl->path = pipeHostPath;
    m_impl->Start();
}

PipeWatch::~PipeWatch()
{
    {
        std::lock_guard lock(m_impl->mutex);
        // stop is set under the mutex, so the thread's predicate sees it. The thread is joined
        // before Impl is deleted, since the thread reads its members.
        m_impl->stop = true;
    }
    m_impl->wake.notify_all();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
    if (m_impl->notify >= 0)
        ::close(m_impl->notify);
    delete m_impl;
}

bool PipeWatch::SawReader() const
{
    // Although SawReader is const, it updates sawReader through the pointer, first draining the
    // queue so that every open up to this call counts.
    m_impl->TakeOpens();
    return m_impl->sawReader;
}

} // namespace testsupport
