// Every CRIAAT and SRIAT file a run writes is an input of its kind: the
// compact outputs of one run taken as the input of the next, each written
// file read back by a further run, along the chains RAW -> CRIAAT -> SRIAT,
// RAW -> SRIAT -> CRIAAT and RAW -> SRIAT -> CRIAAT -> SRIAT. Each read
// back holds the points of the run that wrote it (one LAS output each), but
// for the saturated points, which a CRIAAT file counts but does not keep.

#include "tests/e2e/SurveyRun.h"

#include <algorithm>
#include <chrono>

namespace {

using namespace e2e;

constexpr int kCriaatInput = 2;
constexpr int kSriatInput = 3;

class CompactChainTest : public SurveyRun {
protected:
    // One run over `source` in the input mode into `target`, with LAS
    // output and the compact outputs asked for; it must do its one file
    // without a complaint about the values it wrote or read.
    void Step(const std::string& source, int mode, const std::string& target, bool criaat, bool sriat)
    {
        // Inputs written a while ago: the run need not wait for them to settle.
        for (const auto& e : fs::recursive_directory_iterator(source))
            if (e.is_regular_file())
                fs::last_write_time(e.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
        EditConfig([&](ConfigRecord& c) {
            NoOutputs(c);
            std::snprintf(c.SOURCE, sizeof c.SOURCE, "%s", source.c_str());
            std::snprintf(c.TARGET, sizeof c.TARGET, "%s", target.c_str());
            c.INPUT_FILE_MODE = static_cast<uint8_t>(mode);
            c.ENABLE_LAS = c.ENABLE_CSV = 1;
            c.DATA_TYPE = 0;
            c.ENABLE_CRIAAT = criaat ? 1 : 0;
            c.ENABLE_SRIAT = sriat ? 1 : 0;
        });
        ProgramRun run = Run();
        ASSERT_TRUE(run.Succeeded()) << run.Describe() << "\n" << run.output;
        EXPECT_NE(run.output.find("Batch finished: 1 files done, 0 failed"), std::string::npos) << run.output;
        for (const std::string& line : Complaints(run.output)) {
            EXPECT_EQ(line.find("taken as 1"), std::string::npos) << line;
            EXPECT_EQ(line.find("pulse rate"), std::string::npos) << line;
        }
    }

    std::string Folder(const std::string& name) const { return m_root.Path() + "/" + name; }
    static size_t LasCount(const std::string& folder) { return LasPoints(folder + "/survey_01.las").size(); }
    // The points a CRIAAT file keeps: its arrays hold no saturated point.
    static size_t Unsaturated(const std::string& folder)
    {
        const std::vector<double> saturated = CsvColumn(folder + "/survey_01.csv", "Saturated");
        EXPECT_EQ(saturated.size(), LasCount(folder));
        return static_cast<size_t>(std::count(saturated.begin(), saturated.end(), 0.0));
    }
};

TEST_F(CompactChainTest, EveryCompactOutputIsReadBackWithItsPoints)
{
    // Walls at 5 m, every line at one elevation (a SRIAT file holds one).
    MakeSurvey("raw", 1, [](ConfigRecord&) {}, {"--level", "1"});
    const std::string raw = Folder("raw_out");
    Step(Source(), 0, raw, true, true);
    ASSERT_GT(LasCount(raw), 0u);

    struct Link {
        const char* what;
        const char* from; // folder holding the input
        int mode;
        const char* to;
        bool criaat, sriat;
    };
    const Link links[] = {
        {"RAW -> CRIAAT -> SRIAT", "raw_out", kCriaatInput, "criaat_sriat", false, true},
        {"RAW -> SRIAT -> CRIAAT", "raw_out", kSriatInput, "sriat_criaat", true, false},
        {"RAW -> SRIAT -> CRIAAT -> SRIAT", "sriat_criaat", kCriaatInput, "sriat_criaat_sriat", false, true},
    };
    for (const Link& link : links) {
        SCOPED_TRACE(link.what);
        const std::string written = Folder(link.to);
        Step(Folder(link.from), link.mode, written, link.criaat, link.sriat);
        ASSERT_FALSE(HasFatalFailure());
        const size_t points = LasCount(written);
        ASSERT_GT(points, 0u);
        // The file just written, read back as its own kind.
        const std::string back = written + "_back";
        Step(written, link.criaat ? kCriaatInput : kSriatInput, back, false, false);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(LasCount(back), link.criaat ? Unsaturated(written) : points);
    }
}

} // namespace
