// Inputs and settings at their limits, as the headless driver meets them:
// SRIAT files of as many scan lines as may be read and past that (the
// file record counts lines in 12 bits), recordings on the last day the
// program can date and the first it cannot (every input kind), and mount,
// range and scale settings at the ends of their types. A file that cannot
// be processed right is refused with a line giving the cause; none is done
// with made-up values, and nothing overflows (the asan preset aborts on it).
// Every driver run waits for its inputs to hold still, so the files of one
// kind share a run and each refusal is found by its file's name.

#include "tests/e2e/SurveyRun.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

namespace {

using namespace e2e;

constexpr int64_t k2099December31 = 4102358400; // 00:00:00 UTC
constexpr int64_t k2100January1 = 4102444800;

class InputLimitsTest : public SurveyRun {
protected:
    // A survey of the kind whose source holds one file per start (seconds
    // since 1970, lines 1 s apart), each renamed to begin with its name, every
    // output off but LAS: one driver run takes them all.
    void DatedSurvey(const std::string& kind, const std::vector<std::pair<std::string, int64_t>>& files)
    {
        const auto lineMs = [](int64_t start) {
            return std::vector<std::string>{"--start", std::to_string(start), "--line-ms", "1000"};
        };
        fs::remove_all(m_root.Path() + "/survey");
        MakeSurvey(
            kind, 1, [](ConfigRecord& c) { c.ENABLE_LAS = 1; }, lineMs(files[0].second));
        ASSERT_FALSE(HasFatalFailure());
        const std::string source = Source();
        const auto rename = [&](const std::string& from, const std::string& name) {
            for (const std::string& file : FilesBelow(from))
                if (file.find('/') == std::string::npos)
                    fs::rename(from + "/" + file, source + "/" + name + "_" + file);
        };
        rename(source, files[0].first);
        for (size_t i = 1; i < files.size(); ++i) {
            const std::string other = m_root.Path() + "/other" + std::to_string(i);
            fs::remove_all(other);
            const std::vector<std::string> extra = lineMs(files[i].second);
            std::vector<std::string> args = {other,
                                             "--files",
                                             kind == "raw" ? "1" : "0",
                                             "--riaat-files",
                                             kind == "raw" ? "0" : "1",
                                             "--lines",
                                             "6",
                                             "--pulses",
                                             "24"};
            args.insert(args.end(), extra.begin(), extra.end());
            ProgramRun made = RunProgramAndWait(testsupport::ToolPath("make_sample_survey"), args);
            ASSERT_TRUE(made.Succeeded()) << made.output;
            rename(other + "/" + kind + "/source", files[i].first);
        }
    }

    // One generated file of a compact kind: its name and generator options.
    struct Compact {
        std::string name;
        std::vector<std::string> options;
    };

    // The configuration aimed at a source folder holding generated files of
    // a compact kind (mode 2 CRIAAT by criaatgen, 3 SRIAT by sriatgen).
    void CompactSource(int mode, const std::vector<Compact>& files)
    {
        const std::string source = m_root.Path() + "/compact" + std::to_string(m_compact);
        const std::string target = source + "_out";
        ++m_compact;
        fs::create_directories(source);
        for (const Compact& file : files) {
            std::vector<std::string> argv{source + "/" + file.name + (mode == 2 ? ".criaat" : ".sriat")};
            argv.insert(argv.end(), file.options.begin(), file.options.end());
            ProgramRun made = RunProgramAndWait(testsupport::ToolPath(mode == 2 ? "criaatgen" : "sriatgen"), argv);
            ASSERT_TRUE(made.Succeeded()) << made.output;
            // Written a while ago: the run need not wait for it to settle.
            fs::last_write_time(argv[0], fs::file_time_type::clock::now() - std::chrono::hours(1));
        }
        EditConfig([&](ConfigRecord& c) {
            std::snprintf(c.SOURCE, sizeof c.SOURCE, "%s", source.c_str());
            std::snprintf(c.TARGET, sizeof c.TARGET, "%s", target.c_str());
            c.INPUT_FILE_MODE = static_cast<uint8_t>(mode);
            c.MIN_RANGE_M = 0.0f;
            c.MAX_RANGE_M = 1000.0f;
        });
    }

    // One run over several files: `done` of them done, `failed` refused, and
    // for each (file, said) one log line naming the file and saying that
    // (once a file, however many engines read it: three, on any machine).
    void ExpectFiles(int done, int failed, const std::vector<std::pair<std::string, std::string>>& lines)
    {
        ProgramRun run = Run({"--processors", "4"});
        ASSERT_TRUE(run.exited) << run.Describe() << "\n" << run.output;
        EXPECT_EQ(run.exitStatus, failed == 0 ? 0 : 1) << run.output;
        const std::string finished =
            "Batch finished: " + std::to_string(done) + " files done, " + std::to_string(failed) + " failed";
        EXPECT_NE(run.output.find(finished), std::string::npos) << run.output;
        for (const auto& [file, said] : lines) {
            int found = 0;
            std::istringstream log(run.output);
            for (std::string line; std::getline(log, line);)
                found += line.find(file) != std::string::npos && line.find(said) != std::string::npos;
            EXPECT_EQ(found, 1) << file << ": " << said << "\n" << run.output;
        }
        EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("unable to create file"), std::string::npos) << run.output;
    }

    // One run: done or refused, with `said` among its lines.
    void ExpectRun(bool done, const std::string& said)
    {
        ProgramRun run = Run();
        ASSERT_TRUE(run.exited) << run.Describe() << "\n" << run.output;
        EXPECT_EQ(run.exitStatus, done ? 0 : 1) << run.output;
        const char* finished =
            done ? "Batch finished: 1 files done, 0 failed" : "Batch finished: 0 files done, 1 failed";
        EXPECT_NE(run.output.find(finished), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(said), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("unable to create file"), std::string::npos) << run.output;
    }

    int m_compact = 0;
};

// 4095 lines are above the line table's 3810 (read whole in the reader's
// tests); 4096 is held as 0 by the record's 12 bits and the lines that
// follow betray it.
TEST_F(InputLimitsTest, SriatLineCountsAtTheLimits)
{
    MakeSurvey("raw", 1, [](ConfigRecord& c) { c.ENABLE_LAS = 1; });
    // Both files in one run; each refusal names its file.
    CompactSource(3, {{"lines4095", {"--lines", "4095", "--pulses", "1", "--thermal", "0", "--first-number", "0"}},
                      {"lines4096", {"--lines", "4096", "--pulses", "1", "--thermal", "0", "--first-number", "0"}}});
    ASSERT_FALSE(HasFatalFailure());
    ExpectFiles(0, 2,
                {{"lines4095", "more scan lines than the limit"},
                 {"lines4096", "more scan lines than the 0 the file record counts"}});
}

// The last day the time base dates and the first it does not, for every
// input kind; a RAW, RIAAT or SRIAT recording that runs into 2100 is refused
// at a line that does.
TEST_F(InputLimitsTest, RecordingsDatedPast2099AreRefusedNamingTheYear)
{
    const std::string refused = "recorded in the year 2100, outside the years 2010 to 2099";
    // RAW lines 1 s apart from 23:59:58: lines 2 to 5 are in 2100.
    DatedSurvey("raw", {{"in2099", k2099December31}, {"in2100", k2100January1}, {"into2100", k2100January1 - 2}});
    ASSERT_FALSE(HasFatalFailure());
    ExpectFiles(1, 2, {{"in2100", refused}, {"into2100", ": recorded in the year 2100"}});
    DatedSurvey("riaat", {{"in2099", k2099December31}, {"in2100", k2100January1}, {"into2100", k2100January1 - 2}});
    ASSERT_FALSE(HasFatalFailure());
    ExpectFiles(1, 2, {{"in2100", refused}, {"into2100", ": recorded in the year 2100"}});
    // Compact files of one kind share a run: the single refusal names the
    // file dated in 2100, so the other is the one done.
    CompactSource(2,
                  {{"in2099", {"--count", "40", "--year", "2099"}}, {"in2100", {"--count", "40", "--year", "2100"}}});
    ASSERT_FALSE(HasFatalFailure());
    ExpectFiles(1, 1, {{"in2100", "recorded in the year 2100"}});
    // SRIAT lines 3.25 s apart from 23:59:59.25: line 6 is the first in 2100.
    CompactSource(3, {{"in2099", {"--start", std::to_string(k2099December31)}},
                      {"in2100", {"--start", std::to_string(k2100January1)}},
                      {"into2100", {"--start", std::to_string(k2100January1 - 1)}}});
    ASSERT_FALSE(HasFatalFailure());
    ExpectFiles(1, 2,
                {{"in2100", "recorded in the year 2100"}, {"into2100", "scan line 6: recorded in the year 2100"}});
}

// A CRIAAT header whose month cannot be (its 4-bit field holds 0 to 15) is
// refused with a line naming the field; December is the last month taken.
TEST_F(InputLimitsTest, CriaatMonthsThatCannotBeAreRefused)
{
    MakeSurvey("raw", 1, [](ConfigRecord& c) { c.ENABLE_LAS = 1; });
    CompactSource(2, {{"month0", {"--count", "40", "--month", "0"}},
                      {"month12", {"--count", "40", "--month", "12"}},
                      {"month13", {"--count", "40", "--month", "13"}}});
    ASSERT_FALSE(HasFatalFailure());
    EditConfig([](ConfigRecord& c) { c.ENABLE_NAVIEDIT = c.ENABLE_PCP = 1; });
    ExpectFiles(1, 2,
                {{"month0.criaat", "recorded at a time that cannot be (month 0)"},
                 {"month13.criaat", "recorded at a time that cannot be (month 13)"}});
}

// Mount indices at the ends of int: the file's mount replaces them (with
// the line naming the setting), or, with factory values, they are said and
// taken as none. Range and scale settings that are not numbers refuse the
// file with a line naming the setting.
TEST_F(InputLimitsTest, SettingsAtTheEndsOfTheirTypes)
{
    MakeSurvey("raw", 1, [](ConfigRecord& c) { c.ENABLE_LAS = 1; });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        void (*edit)(ConfigRecord&, float, float);
        bool done;
        const char* said;
    };
    const Case cases[] = {
        {"DIRECTION_SEL INT_MIN, INS_TYPE INT_MAX",
         [](ConfigRecord& c, float, float) {
             c.DIRECTION_SEL = INT_MIN;
             c.INS_TYPE = INT_MAX;
         },
         true, "Direction user setting(ZZ) does not match with file setting(ZZ)"},
        {"DIRECTION_SEL INT_MAX, INS_TYPE INT_MIN",
         [](ConfigRecord& c, float, float) {
             c.DIRECTION_SEL = INT_MAX;
             c.INS_TYPE = INT_MIN;
         },
         true, "INS type user setting(ZZ) does not match with file setting(ZZ)"},
        {"factory DIRECTION_SEL INT_MIN",
         [](ConfigRecord& c, float, float) {
             c.MOUNT_SELECTION = 0;
             c.DIRECTION_SEL = INT_MIN;
             c.INS_TYPE = INT_MAX;
         },
         true, "the setting DIRECTION_SEL is -2147483648, outside 1 to 7: taken as none"},
        {"MIN_RANGE_M NaN", [](ConfigRecord& c, float n, float) { c.MIN_RANGE_M = n; }, false,
         "the setting MIN_RANGE_M is nan"},
        // The other ranges and scales take the same check, tried value by
        // value in the engine's settings tests.
        {"MAX_RANGE_M NaN, SCALE_AZ infinite",
         [](ConfigRecord& c, float n, float i) {
             c.MAX_RANGE_M = n;
             c.SCALE_AZ = i;
         },
         false, "the setting MAX_RANGE_M is nan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Target());
        fs::create_directories(Target());
        EditConfig([&](ConfigRecord& config) {
            config.MOUNT_SELECTION = 93;
            config.FORCE_SETTINGS = 0;
            config.DIRECTION_SEL = 6;
            config.INS_TYPE = 4;
            config.MIN_RANGE_M = 0.5f;
            config.MAX_RANGE_M = 40.0f;
            config.SCALE_AZ = config.SCALE_EL = 1.0f;
            c.edit(config, nan, inf);
        });
        ExpectRun(c.done, c.said);
        EXPECT_EQ(FilesBelow(Target()).empty(), !c.done);
    }
}

} // namespace
