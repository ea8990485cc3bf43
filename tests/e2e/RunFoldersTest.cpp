// End-to-end: a run says what it could not do with its folders. A source
// folder or "Zip7" folder the driver cannot list is named with its cause
// and fails the run; a configuration without a source or target folder is
// refused before anything is processed (with no target the outputs would
// land below the file system's root), as is a target the driver cannot
// make, read or enter; an input the user may read but not write is judged by
// its outputs like any other and is not done again.
//
// Folder and file permissions do not bind root, as which CI runs the tests:
// there the driver runs as the user nobody (setpriv) over a test folder
// nobody owns, the folder it must not read left to root. Where nobody
// cannot be used (or cannot reach the test's folder below TMPDIR), the
// cases that need it are skipped with the reason.

#include "tests/e2e/SurveyRun.h"
#include "tests/support/Unprivileged.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace {

using namespace e2e;

constexpr const char* kSetpriv = "/usr/bin/setpriv";

class RunFoldersTest : public SurveyRun {
protected:
    // Whether the driver can be run as someone permissions bind: as this
    // user when it is not root, else as nobody through setpriv, who must
    // reach the test's folder.
    std::optional<std::string> WhyNoOtherUser() const
    {
        if (::geteuid() != 0)
            return std::nullopt;
        if (::access(kSetpriv, X_OK) != 0)
            return std::string("running as root without ") + kSetpriv + " to run the driver as nobody";
        return testsupport::WhyNobodyCannotReach(m_root.Path());
    }

    // Everything below the test's root to nobody (running as root), so
    // that the driver run as nobody may read its inputs and write its
    // outputs, its lock and its processing log.
    void HandTreeToNobody()
    {
        if (::geteuid() != 0)
            return;
        const auto give = [](const fs::path& p) {
            ASSERT_EQ(::lchown(p.c_str(), testsupport::kNobodyId, testsupport::kNobodyId), 0) << p;
        };
        give(m_root.Path());
        for (const auto& e : fs::recursive_directory_iterator(m_root.Path()))
            give(e.path());
    }

    // A folder the driver may not read: at mode 000 left to root when the
    // driver runs as nobody; at another mode (0644: listed, not searched)
    // the driver's own.
    static void Lock(const std::string& folder, mode_t mode)
    {
        if (::geteuid() == 0 && mode == 0) {
            ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
        }
        ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    }

    // The driver over the survey's configuration, as nobody when this runs as root.
    ProgramRun RunAsOther()
    {
        if (::geteuid() != 0)
            return Run();
        const std::string id = std::to_string(testsupport::kNobodyId);
        ProgramRun run = RunProgramAndWait(kSetpriv, {"--reuid=" + id, "--regid=" + id, "--clear-groups", "--",
                                                      testsupport::ToolPath("brinemap-batch"), Config()});
        EXPECT_TRUE(run.started) << run.Describe();
        return run;
    }
};

// The source folder itself, or its Zip7 folder (the file beside it is done),
// that cannot be listed (mode 000) or whose entries cannot be looked at
// (mode 0644, listed but not searched): the folder is named with the cause,
// and the run fails.
TEST_F(RunFoldersTest, UnreadableSourceFolderIsNamedAndFailsTheRun)
{
    if (const std::optional<std::string> why = WhyNoOtherUser())
        GTEST_SKIP() << *why;
    struct Case {
        const char* folder; // below the source folder
        mode_t mode;
        const char* finished;
    };
    const Case cases[] = {{"", 0000, "Batch finished: 0 files done, 1 failed"},
                          {"/Zip7", 0000, "Batch finished: 1 files done, 1 failed"},
                          {"", 0644, "Batch finished: 0 files done, 1 failed"},
                          {"/Zip7", 0644, "Batch finished: 1 files done, 1 failed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (*c.folder ? c.folder : "the source folder") << " " << std::oct << c.mode);
        fs::remove_all(m_root.Path() + "/survey");
        MakeSurvey("raw", 1, [](ConfigRecord& config) { config.ENABLE_CSV = 1; });
        ASSERT_FALSE(HasFatalFailure());
        // A second input in a Zip7 folder.
        fs::create_directories(Source() + "/Zip7");
        fs::copy_file(Source() + "/survey_01.raw", Source() + "/Zip7/survey_02.raw");
        const std::string locked = Source() + c.folder;
        HandTreeToNobody();
        Lock(locked, c.mode);
        ASSERT_FALSE(HasFatalFailure());
        ProgramRun run = RunAsOther();
        ::chmod(locked.c_str(), 0755);
        ASSERT_TRUE(run.exited) << run.Describe() << "\n" << run.output;
        EXPECT_EQ(run.exitStatus, 1) << run.output;
        EXPECT_NE(run.output.find("error: ERROR: the source folder " + locked +
                                  " cannot be read (Permission denied): its scan files are not processed"),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(c.finished), std::string::npos) << run.output;
    }
}

// No source or no target folder: refused at the start, nothing processed
// and nothing written (below the root nor anywhere).
TEST_F(RunFoldersTest, UnsetFolderIsRefusedAndNothingIsWritten)
{
    struct Case {
        const char* unset;
        const char* said;
    };
    const Case cases[] = {{"TARGET", "error: ERROR: no target folder is set (TARGET): nothing is processed"},
                          {"SOURCE", "error: ERROR: no source folder is set (SOURCE): nothing is processed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unset);
        fs::remove_all(m_root.Path() + "/survey");
        MakeSurvey("raw", 1, [](ConfigRecord& config) { config.ENABLE_CSV = config.ENABLE_PCP = 1; });
        ASSERT_FALSE(HasFatalFailure());
        // An input name of this test's own: what an old driver wrote below
        // the root is found and removed.
        const std::string name = "unset_folder_probe_" + std::to_string(::getpid());
        fs::rename(Source() + "/survey_01.raw", Source() + "/" + name + ".raw");
        EditConfig([&](ConfigRecord& config) {
            char* field = std::string(c.unset) == "TARGET" ? config.TARGET : config.SOURCE;
            std::memset(field, 0, sizeof config.TARGET);
        });
        const std::set<std::string> before = FilesBelow(m_folder);
        ProgramRun run = Run();
        std::vector<std::string> atRoot;
        for (const char* ending : {".csv", ".PCP"})
            if (fs::exists("/" + name + ending)) {
                atRoot.push_back("/" + name + ending);
                fs::remove("/" + name + ending);
            }
        ASSERT_TRUE(run.exited) << run.Describe() << "\n" << run.output;
        EXPECT_EQ(run.exitStatus, 2) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Batch finished"), std::string::npos) << run.output;
        EXPECT_EQ(atRoot, std::vector<std::string>{});
        EXPECT_EQ(FilesBelow(m_folder), before);
    }
}

// A target the driver cannot make (below a regular file, below a folder it
// may not write), read (mode 0300) or enter (mode 0644, listed but not
// searched): refused at the start with one line, exit 2, nothing processed
// and nothing written.
TEST_F(RunFoldersTest, TargetThatCannotBeMadeReadOrEnteredIsRefusedAndNothingIsProcessed)
{
    if (const std::optional<std::string> why = WhyNoOtherUser())
        GTEST_SKIP() << *why;
    enum class Stand { BelowAFile, BelowAReadOnlyFolder, NotReadable, NotSearchable };
    struct Case {
        const char* what;
        Stand stand;
        const char* said; // after the target's path
    };
    const Case cases[] = {
        {"below a regular file", Stand::BelowAFile, " does not exist and cannot be made (Not a directory)"},
        {"below a folder of mode 0555", Stand::BelowAReadOnlyFolder,
         " does not exist and cannot be made (Permission denied)"},
        {"mode 0300", Stand::NotReadable, " cannot be read (Permission denied)"},
        {"mode 0644", Stand::NotSearchable, " cannot be entered (Permission denied)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_root.Path() + "/survey");
        MakeSurvey("raw", 1, [](ConfigRecord& config) { config.ENABLE_CSV = 1; });
        ASSERT_FALSE(HasFatalFailure());
        const std::string parent = m_folder + "/outputs";
        std::string target = parent + "/target";
        if (c.stand == Stand::BelowAFile)
            testsupport::WriteText(parent, "a file");
        else
            fs::create_directories(parent);
        if (c.stand == Stand::NotReadable || c.stand == Stand::NotSearchable)
            fs::create_directories(target);
        EditConfig(
            [&](ConfigRecord& config) { std::snprintf(config.TARGET, sizeof config.TARGET, "%s", target.c_str()); });
        HandTreeToNobody();
        const std::string locked = c.stand == Stand::BelowAReadOnlyFolder ? parent : target;
        const mode_t mode = c.stand == Stand::BelowAReadOnlyFolder ? 0555 : c.stand == Stand::NotReadable ? 0300 : 0644;
        if (c.stand != Stand::BelowAFile) {
            ASSERT_EQ(::chmod(locked.c_str(), mode), 0);
        }
        const std::set<std::string> before = FilesBelow(m_folder);
        ProgramRun run = RunAsOther();
        ::chmod(locked.c_str(), 0755);
        ASSERT_TRUE(run.exited) << run.Describe() << "\n" << run.output;
        EXPECT_EQ(run.exitStatus, 2) << run.output;
        EXPECT_NE(run.output.find("brinemap-batch: EXITING - the target folder " + target + c.said + "\n"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("Batch finished"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("cannot be locked"), std::string::npos) << run.output;
        EXPECT_EQ(FilesBelow(m_folder), before);
    }
}

// An input of mode 444, the user's own, with every output in place: the
// second run has nothing to do.
TEST_F(RunFoldersTest, ReadOnlyInputIsNotProcessedAgain)
{
    if (const std::optional<std::string> why = WhyNoOtherUser())
        GTEST_SKIP() << *why;
    MakeSurvey("raw", 1, [](ConfigRecord& config) { config.ENABLE_LAS = config.ENABLE_CSV = 1; });
    ASSERT_FALSE(HasFatalFailure());
    const std::string input = Source() + "/survey_01.raw";
    HandTreeToNobody();
    ASSERT_EQ(::chmod(input.c_str(), 0444), 0);
    ProgramRun first = RunAsOther();
    ASSERT_TRUE(first.Succeeded()) << first.Describe() << "\n" << first.output;
    EXPECT_NE(first.output.find("Batch finished: 1 files done, 0 failed"), std::string::npos) << first.output;
    ProgramRun second = RunAsOther();
    ASSERT_TRUE(second.Succeeded()) << second.Describe() << "\n" << second.output;
    EXPECT_NE(second.output.find("Batch finished: 0 files done, 0 failed"), std::string::npos) << second.output;
}

} // namespace
