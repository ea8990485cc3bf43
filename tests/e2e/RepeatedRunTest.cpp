// The headless driver run twice over the same folders: the second run says
// what the first did. A file dated ahead of the clock is done once; an input
// refused by the first run is refused again, with its line and exit status 1.

#include "tests/e2e/BoundedRun.h"
#include "tests/e2e/SurveyRun.h"

#include <chrono>
#include <functional>

namespace {

using namespace e2e;

constexpr auto kRepeatedRunLimit = std::chrono::seconds(120);

class RepeatedRunTest : public SurveyRun {
protected:
    ProgramRun RunBounded() { return ::RunBounded(testsupport::ToolPath("brinemap-batch"), {Config()}, kRepeatedRunLimit); }
};

TEST_F(RepeatedRunTest, SecondRunSaysWhatTheFirstDid)
{
    struct Case {
        const char* what;
        std::function<void()> make; // on a one-file RAW survey with LAS output
        const char* first; // summary of the first run
        const char* again; // summary of the second run
        const char* line; // said on both runs, or nothing
    };
    const Case cases[] = {
        {"an input dated a day ahead",
         [this] {
             const std::string input = Source() + "/survey_01.raw";
             fs::last_write_time(input, fs::file_time_type::clock::now() + std::chrono::hours(24));
         },
         "Batch finished: 1 files done, 0 failed", "Batch finished: 0 files done, 0 failed", nullptr},
        {"a name holding a backslash",
         [this] { fs::rename(Source() + "/survey_01.raw", Source() + "/survey\\01.raw"); },
         "Batch finished: 0 files done, 1 failed", "Batch finished: 0 files done, 1 failed",
         "file \"survey\\01.raw\" in "},
        {"a CRIAAT input that is a link to its own output",
         [this] {
             fs::remove(Source() + "/survey_01.raw");
             fs::create_directories(Target());
             ProgramRun made =
                 RunProgramAndWait(testsupport::ToolPath("criaatgen"), {Target() + "/linked.criaat", "--count", "40"});
             ASSERT_TRUE(made.Succeeded()) << made.output;
             fs::create_symlink(Target() + "/linked.criaat", Source() + "/linked.criaat");
             EditConfig([](ConfigRecord& c) {
                 c.INPUT_FILE_MODE = 2;
                 c.ENABLE_CRIAAT = 1;
             });
         },
         "Batch finished: 0 files done, 1 failed", "Batch finished: 0 files done, 1 failed",
         "linked.criaat is the input itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_root.Path() + "/survey");
        MakeSurvey("raw", 1, [](ConfigRecord& config) {
            config.ENABLE_LAS = 1;
            config.DATA_TYPE = 2;
        });
        c.make();
        const FileBytes inputs = ReadFilesBelow(Target());
        for (const char* summary : {c.first, c.again}) {
            ProgramRun run = RunBounded();
            ASSERT_TRUE(run.exited) << run.Describe() << "\n" << run.output;
            EXPECT_EQ(run.exitStatus, c.line == nullptr ? 0 : 1) << run.output;
            EXPECT_NE(run.output.find(summary), std::string::npos) << run.output;
            if (c.line != nullptr) {
                EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
                EXPECT_TRUE(ReadFilesBelow(Target()) == inputs); // nothing written, nothing replaced
            }
        }
    }
}

} // namespace
