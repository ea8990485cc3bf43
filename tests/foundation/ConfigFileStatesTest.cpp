// The settings file in each state an operator may leave it in, read at start
// and saved at exit as the main window does (the main file), or saved as
// the remote settings dialog and a puppet do (the remote settings file).

#include "foundation/ConfigRecord.h"
#include "foundation/StatusLog.h"

#include "platform/Endian.h"
#include "platform/HostPath.h"
#include "platform/Notifier.h"
#include "tests/support/SettingsFileStates.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using testsupport::SettingsFileState;

constexpr int32_t kSavedSnr = 4321;

class QuietNotifier : public Notifier {
public:
    void ShowMessage(const std::string&, const std::string&) override {}
};

// Counts the lines that contain a part.
size_t CountLines(const std::vector<std::string>& lines, const std::string& part)
{
    size_t n = 0;
    for (const std::string& l : lines)
        n += l.find(part) != std::string::npos;
    return n;
}

void RunState(const SettingsFileState& state)
{
    SCOPED_TRACE(state.name);
    testsupport::ScopedRoot root;
    QuietNotifier notifier;
    SetNotifier(&notifier);
    std::vector<std::string> lines;
    StatusLog log(nullptr, StatusLog::Threading::Manual);
    log.SetEchoSink([&lines](int level, const char* text) { lines.push_back(std::to_string(level) + ": " + text); });

    const std::vector<uint8_t> bytes = testsupport::OperatorBytes(state);
    testsupport::Arrange(state, bytes);
    const bool mainFile = std::string(state.file) == kConfigFileName;
    bool saved = false;
    bool sawReader = false;
    {
        testsupport::PipeWatch watch(state);
        ConfigRecord record;
        record.m_pLog = &log;
        ConfigRecord scratch;
        if (mainFile) {
            const bool taken = ConfigRecord::ReadConfigFile(record);
            EXPECT_EQ(taken, state.readTaken);
            if (!taken)
                ConfigRecord::SetDefaults(scratch, record, false);
        } else {
            ConfigRecord::SetDefaults(scratch, record, true);
        }
        record.SNR = kSavedSnr;
        saved = ConfigRecord::WriteConfigFile(record);
        sawReader = watch.SawReader();
    }
    SetNotifier(nullptr);

    EXPECT_FALSE(sawReader) << "the named pipe was opened to be read";
    EXPECT_EQ(saved, state.saved);
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    for (const std::string& cause : state.causes) {
        size_t wanted = 0;
        for (const std::string& c : state.causes)
            wanted += c == cause;
        EXPECT_GE(CountLines(lines, cause), wanted) << cause << "\nlogged:\n" << all;
    }
    // A failure is one line: no empty line follows it.
    for (const std::string& l : lines)
        EXPECT_NE(l.size(), 3u) << "an empty line was logged:\n" << all;
    testsupport::ExpectKept(state, bytes, kSavedSnr);
    testsupport::Unarrange(state);
}

// The main file holding its own record, or a size not taken whole.
SettingsFileState MainFile(unsigned mode, size_t size)
{
    SettingsFileState state{};
    state.name = "main file";
    state.file = kConfigFileName;
    state.stand = testsupport::Stand::File;
    state.mode = mode;
    state.recordName = kConfigFileName;
    state.size = size;
    return state;
}

// A save of the main file from the defaults, logging into lines.
bool SaveMainFile(std::vector<std::string>& lines)
{
    StatusLog log(nullptr, StatusLog::Threading::Manual);
    log.SetEchoSink([&lines](int level, const char* text) { lines.push_back(std::to_string(level) + ": " + text); });
    ConfigRecord record;
    record.m_pLog = &log;
    ConfigRecord scratch;
    ConfigRecord::SetDefaults(scratch, record, false);
    record.SNR = kSavedSnr;
    return ConfigRecord::WriteConfigFile(record);
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    return all;
}

// States in which the superuser would pass the permission checks run in the
// next test, as a user they bind.
TEST(ConfigFileStatesTest, EveryStateKeepsTheOperatorsBytesAndLogsItsCause)
{
    for (const SettingsFileState& state : testsupport::SettingsFileStates())
        if (!state.unprivileged)
            RunState(state);
}

// Whatever stands beside either settings file under a temporary's name
// (the ".part" name saves once shared) is neither opened nor followed: each
// save writes under a temporary name of its own, the save goes through and
// leaves no temporary of its own behind.
TEST(ConfigFileStatesTest, LeftoverAtATemporaryNameIsNeverOpenedOrFollowed)
{
    for (const char* file : {kConfigFileName, kRemoteConfigFileName}) {
        for (const testsupport::LeftoverCase& c : testsupport::Leftovers()) {
            SCOPED_TRACE(std::string(file) + ", " + c.name);
            testsupport::ScopedRoot root;
            StatusLog log(nullptr, StatusLog::Threading::Manual);
            const std::string temp = HostPath(file) + ".part";
            const std::string outside = HostPath("C:\\KW\\Elsewhere\\precious.txt");
            testsupport::PlaceLeftover(c.leftover, temp, outside);
            ConfigRecord record;
            record.m_pLog = &log;
            ConfigRecord scratch;
            ConfigRecord::SetDefaults(scratch, record, std::string(file) == kRemoteConfigFileName);
            record.SNR = kSavedSnr;
            EXPECT_TRUE(ConfigRecord::WriteConfigFile(record));
            const std::vector<uint8_t> saved = testsupport::ReadAll(HostPath(file));
            ASSERT_EQ(saved.size(), ConfigRecord::kSize);
            EXPECT_EQ(le::GetI32(saved.data(), 48), kSavedSnr);
            testsupport::ExpectNoTemporaryBesideLeftover(temp, outside);
        }
    }
}

// The superuser saving a user's file: the file keeps its permissions (000
// too) and its owner, and every copy of it (the dated backup, the copy of
// settings that were not taken) is its owner's and no more readable.
TEST(ConfigFileStatesTest, SaveAsRootKeepsTheModeAndOwnerOfTheFileAndItsCopies)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser may give a file to another user";
    struct Case {
        unsigned mode;
        size_t size; // 3000: the settings are not taken, a copy is kept
    };
    for (const Case& c : {Case{0000, 3430}, Case{0444, 3430}, Case{0600, 3430}, Case{0600, 3000}}) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", " + std::to_string(c.size) + " bytes");
        testsupport::ScopedRoot root;
        const SettingsFileState state = MainFile(c.mode, c.size);
        testsupport::Arrange(state, testsupport::OperatorBytes(state));
        const std::string host = HostPath(kConfigFileName);
        ASSERT_EQ(::chown(host.c_str(), testsupport::kNobodyId, testsupport::kNobodyId), 0);
        std::vector<std::string> lines;
        EXPECT_TRUE(SaveMainFile(lines)) << Joined(lines);

        std::vector<std::string> files{host};
        for (const auto& entry : std::filesystem::directory_iterator(HostPath("C:\\KW\\CFG\\Archive")))
            files.push_back(entry.path().string());
        EXPECT_EQ(files.size(), c.size == 3000 ? 3u : 2u); // the file, its backup and the kept copy
        for (const std::string& f : files) {
            struct stat st {};
            ASSERT_EQ(::lstat(f.c_str(), &st), 0) << f;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << f;
            EXPECT_EQ(st.st_mode & 07777, c.mode) << f;
            EXPECT_EQ(st.st_uid, testsupport::kNobodyId) << f;
            EXPECT_EQ(st.st_gid, testsupport::kNobodyId) << f;
        }
        ::chmod(host.c_str(), 0644);
        EXPECT_EQ(le::GetI32(testsupport::ReadAll(host).data(), 48), kSavedSnr);
    }
}

// The settings folder is sticky and every user may write to it (a shared
// root), and another user put a link at the settings file's name: a save by
// root would replace the file the link names, wherever it is. The save (the
// window's, and make_config_record's) is refused with a line, as the
// kernel's protected symlinks would refuse it where they are on; the
// owner's own link is written through as any link is.
TEST(ConfigFileStatesTest, AnotherUsersLinkInASharedStickyFolderIsNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser may give a link to another user";
    struct Case {
        const char* name;
        unsigned linkOwner;
        bool bySettingsTool; // make_config_record's save, else the window's
        bool saved;
    };
    const Case cases[] = {
        {"another user's link, the window's save", testsupport::kNobodyId, false, false},
        {"another user's link, the settings tool's save", testsupport::kNobodyId, true, false},
        {"the saving user's own link", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedRoot root;
        QuietNotifier notifier;
        SetNotifier(&notifier);
        const std::string folder = HostPath("C:\\KW\\CFG");
        const std::string link = HostPath(kConfigFileName);
        const std::string held = root.Path() + "/elsewhere/held.bin";
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(root.Path() + "/elsewhere");
        ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
        testsupport::WriteAll(held, testsupport::OutsideBytes());
        std::filesystem::create_symlink(held, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);

        std::vector<std::string> lines;
        bool saved = false;
        std::string failure;
        if (c.bySettingsTool) {
            ConfigRecord record;
            ConfigRecord::SetDefaults(record, record, false);
            failure = ConfigRecord::SaveImageFile(link, record.ToImage());
            saved = failure.empty();
        } else {
            saved = SaveMainFile(lines);
        }
        SetNotifier(nullptr);
        EXPECT_EQ(saved, c.saved) << Joined(lines);
        const std::string cause = "the symbolic link " + link + " is user 65534's, in the sticky folder " + folder +
                                  " that every user may write to: it is not followed";
        if (c.saved) {
            EXPECT_EQ(le::GetI32(testsupport::ReadAll(held).data(), 48), kSavedSnr);
        } else {
            EXPECT_EQ(testsupport::ReadAll(held), testsupport::OutsideBytes());
            size_t beside = 0;
            for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root.Path() + "/elsewhere"))
                ++beside;
            EXPECT_EQ(beside, 1u) << "a file made beside the held one";
            if (c.bySettingsTool) {
                EXPECT_EQ(failure, "cannot open file '" + link + "': " + cause);
            } else {
                EXPECT_EQ(lines, std::vector<std::string>{"2: Cannot open file '" + std::string(kConfigFileName) +
                                                          "': " + cause});
            }
        }
    }
}

// Copies that cannot be made say why before they name the file: here the
// backup folder's name is taken by a file.
TEST(ConfigFileStatesTest, CopiesThatCannotBeMadeSayWhy)
{
    struct Case {
        size_t size; // of the file found: 3000 must be copied before it is replaced
        bool saved;
        const char* line;
    };
    const Case cases[] = {
        {3430, true, "1: Cannot store the configuration backup (Not a directory): 'C:\\KW\\CFG\\Archive\\Brinemap_"},
        {3000, false,
         "2: Cannot keep a copy of the configuration file (Not a directory), settings not saved: "
         "'C:\\KW\\CFG\\Brinemap.bin'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        testsupport::ScopedRoot root;
        const SettingsFileState state = MainFile(0644, c.size);
        const std::vector<uint8_t> bytes = testsupport::OperatorBytes(state);
        testsupport::Arrange(state, bytes);
        testsupport::WriteAll(HostPath("C:\\KW\\CFG\\Archive"), std::vector<uint8_t>{1, 2, 3});
        std::vector<std::string> lines;
        EXPECT_EQ(SaveMainFile(lines), c.saved);
        EXPECT_NE(Joined(lines).find(c.line), std::string::npos) << Joined(lines);
        if (!c.saved) {
            EXPECT_EQ(testsupport::ReadAll(HostPath(kConfigFileName)), bytes);
        }
    }
}

TEST(ConfigFileStatesTest, ProtectedFilesAndFoldersAsAnOrdinaryUser)
{
    if (!testsupport::RunsUnprivileged())
        return;
    for (const SettingsFileState& state : testsupport::SettingsFileStates())
        if (state.unprivileged)
            RunState(state);
}

} // namespace
