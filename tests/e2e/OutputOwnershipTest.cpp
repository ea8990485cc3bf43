// End-to-end: an output belongs to the input that made it, whatever order
// the inputs come in and whatever their file times. Two inputs whose output
// names meet, present from the start, arriving one after the other, or the
// second arriving with a time older than the first one's outputs (a copy that
// keeps its times): the input that owns a file keeps it, the other is refused
// (or its own file fails) and counted failed on every run, and not one file
// of the other input is written again, replaced or removed. Inputs whose
// names do not truly meet are both processed.

#include "tests/e2e/SurveyRun.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace e2e;

enum class Arrival { Both, Later, LaterWithOldTime };

struct Case {
    const char* name;
    const char* kind; // "riaat" or "raw"
    void (*edit)(ConfigRecord&);
    std::vector<std::string> first; // inputs there from the start
    std::vector<std::string> second; // inputs that arrive
    // Files done and failed by the run with every input there from the start,
    // and by the run after the second inputs arrived.
    int bothDone, bothFailed;
    int laterDone, laterFailed;
    const char* shared; // the name the refusal line names (nothing: any name)
    bool bigFirst = false; // the first input has 280,000 points (a split CSV output)
    bool sameRecording = false; // the second input is a copy of the first
};

std::string PrintCase(const ::testing::TestParamInfo<Case>& info)
{
    std::string name = info.param.name;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

class OutputOwnershipTest : public SurveyRun, public ::testing::WithParamInterface<Case> {
protected:
    std::string Held() const { return m_root.Path() + "/held"; }
    std::string Extension() const { return std::string(".") + GetParam().kind; }

    // Every input of the case made; the second ones kept aside in "held".
    void MakeInputs()
    {
        const Case& c = GetParam();
        const int count = static_cast<int>(c.first.size() + c.second.size());
        std::vector<std::string> extra;
        if (c.bigFirst)
            extra = {"--lines", "200", "--pulses", "1400"};
        MakeSurvey(c.kind, c.bigFirst || c.sameRecording ? 1 : count, c.edit, extra);
        std::vector<fs::path> scans;
        for (const auto& e : fs::directory_iterator(Source()))
            if (e.is_regular_file())
                scans.push_back(e.path());
        std::sort(scans.begin(), scans.end());
        fs::create_directories(Held());
        if (c.bigFirst) {
            const std::string small = m_root.Path() + "/small";
            ProgramRun made =
                RunProgramAndWait(testsupport::ToolPath("make_sample_survey"),
                                  {small, "--files", "0", "--riaat-files", "1", "--lines", "6", "--pulses", "24"});
            ASSERT_TRUE(made.Succeeded()) << made.output;
            scans.push_back(small + "/riaat/source/survey_01.riaat");
        }
        if (c.sameRecording)
            scans.push_back(scans[0].string() + ".copy"), fs::copy_file(scans[0], scans.back());
        ASSERT_EQ(scans.size(), c.first.size() + c.second.size());
        size_t k = 0;
        for (const std::string& name : c.first)
            fs::rename(scans[k++], Source() + "/" + name + Extension());
        for (const std::string& name : c.second)
            fs::rename(scans[k++], Held() + "/" + name + Extension());
    }

    // The second inputs moved in, dated now or an hour before every output.
    void Arrive(Arrival arrival)
    {
        auto time = fs::file_time_type::clock::now();
        if (arrival == Arrival::LaterWithOldTime)
            for (const std::string& name : FilesBelow(Target()))
                time = std::min(time, fs::last_write_time(Target() + "/" + name) - std::chrono::hours(1));
        for (const std::string& name : GetParam().second) {
            const std::string path = Source() + "/" + name + Extension();
            fs::rename(Held() + "/" + name + Extension(), path);
            fs::last_write_time(path, time);
        }
    }

    void ExpectCounts(const ProgramRun& run, int done, int failed)
    {
        const std::string finished =
            "Batch finished: " + std::to_string(done) + " files done, " + std::to_string(failed) + " failed\n";
        EXPECT_NE(run.output.find(finished), std::string::npos) << finished << run.output;
        EXPECT_EQ(run.exitStatus, failed > 0 ? 1 : 0) << run.output;
        // The refusal names the name both would write and the other input.
        const std::string shared = GetParam().shared != nullptr ? std::string(GetParam().shared) : "";
        if (failed > 0) {
            const std::vector<std::string> lines = Complaints(run.output);
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find(shared + " is also the ") != std::string::npos;
            })) << run.output;
        }
    }
};

TEST_P(OutputOwnershipTest, OwnerKeepsItsFilesInAnyOrderOfArrival)
{
    const Case& c = GetParam();
    for (const Arrival arrival : {Arrival::Both, Arrival::Later, Arrival::LaterWithOldTime}) {
        SCOPED_TRACE(arrival == Arrival::Both ? "both there" : arrival == Arrival::Later ? "later" : "later, old time");
        fs::remove_all(m_root.Path() + "/survey");
        fs::remove_all(Held());
        MakeInputs();
        if (arrival == Arrival::Both) {
            Arrive(arrival);
            ExpectCounts(RunLogged(), c.bothDone, c.bothFailed);
            continue;
        }
        ExpectCounts(RunLogged(), static_cast<int>(c.first.size()), 0);
        const std::map<std::string, Standing> firstFiles = StandingBelow(Target());
        Arrive(arrival);
        ExpectCounts(RunLogged(), c.laterDone, c.laterFailed);
        // Not one file of the first inputs was written again or removed.
        std::map<std::string, Standing> now = StandingBelow(Target());
        for (const auto& [name, standing] : firstFiles)
            EXPECT_TRUE(now.count(name) == 1 && now[name] == standing) << name;
        if (arrival != Arrival::LaterWithOldTime)
            continue;
        // The next run finds the same: the refused input is refused again.
        ExpectCounts(RunLogged(), 0, c.laterFailed);
        EXPECT_EQ(StandingBelow(Target()), now);
    }
}

void FilteredE57(ConfigRecord& c) { c.ENABLE_E57 = 1, c.DATA_TYPE = 3; }
void CombinedE57(ConfigRecord& c) { c.ENABLE_E57 = 1, c.DATA_TYPE = 0; }
void E57Variants(ConfigRecord& c) { c.ENABLE_E57 = c.ENABLE_LAS = 1, c.DATA_TYPE = 1; }
void CsvOnly(ConfigRecord& c) { c.ENABLE_CSV = 1; }
void CsvAndArchive(ConfigRecord& c) { c.ENABLE_CSV = c.ENABLE_RIAAT = 1; }

// s's filtered cloud s_f.e57 is s_f's E57 file (DATA_TYPE 0 and 3); with
// DATA_TYPE 1 s writes s_u, s_s, s_f.e57 and s_f writes s_f_u, s_f_s,
// s_f_f.e57: no name meets. big's first CSV part is biga's CSV file; sa
// and sb's CSV files are never s's own (s is small: s.csv). Two RAW
// recordings with one header give one archive name (the first in name
// order keeps it while neither owns it). In the chain s, s_f, s_f_f, s_f
// gives way to s_f_f, so s keeps s_f.e57.
const Case kCases[] = {
    {"filtered E57 DATA_TYPE 3", "riaat", FilteredE57, {"s"}, {"s_f"}, 1, 1, 0, 1, "s_f.e57"},
    {"combined E57 DATA_TYPE 0", "riaat", CombinedE57, {"s"}, {"s_f"}, 1, 1, 0, 1, "s_f.e57"},
    {"E57 variants DATA_TYPE 1", "riaat", E57Variants, {"s"}, {"s_f"}, 2, 0, 1, 0, nullptr},
    {"split CSV", "riaat", CsvOnly, {"big"}, {"biga"}, 1, 1, 0, 1, nullptr, true},
    {"parts then whole", "riaat", CsvOnly, {"sa", "sb"}, {"s"}, 3, 0, 1, 0, nullptr},
    {"RIAAT archive",
     "raw",
     CsvAndArchive,
     {"b"},
     {"a"},
     1,
     1,
     0,
     1,
     "_BRINEMAP.riaat (named from its header)",
     false,
     true},
    {"chain", "riaat", FilteredE57, {"s", "s_f_f"}, {"s_f"}, 2, 1, 0, 1, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, OutputOwnershipTest, ::testing::ValuesIn(kCases), PrintCase);

class OutputOwnershipRunTest : public SurveyRun {};

// A RAW run writes s.raw's outputs into a target; a RIAAT run of another
// recording s.riaat into the same target must not take them for its own,
// nor write over them while s.raw is there.
TEST_F(OutputOwnershipRunTest, OutputsOfAnotherInputKindAreNeverTakenOrReplaced)
{
    MakeSurvey("raw", 1, CsvOnly);
    ProgramRun made = RunProgramAndWait(
        testsupport::ToolPath("make_sample_survey"),
        {m_root.Path() + "/other", "--files", "0", "--riaat-files", "1", "--lines", "6", "--pulses", "24"});
    ASSERT_TRUE(made.Succeeded()) << made.output;
    const std::string rawSource = Source(), target = Target();
    fs::rename(rawSource + "/survey_01.raw", rawSource + "/s.raw");
    ASSERT_EQ(Run().exitStatus, 0);
    ASSERT_EQ(FilesBelow(target), std::set<std::string>{"s.csv"});
    const std::vector<uint8_t> rawCsv = testsupport::ReadAll(target + "/s.csv");

    MakeSurvey("riaat", 1, CsvOnly);
    fs::rename(Source() + "/survey_01.riaat", Source() + "/s.riaat");
    EditConfig([&](ConfigRecord& c) {
        std::memset(c.TARGET, 0, sizeof c.TARGET);
        std::memcpy(c.TARGET, target.data(), target.size());
    });
    for (int run = 0; run < 2; ++run) {
        const ProgramRun riaat = Run();
        EXPECT_EQ(riaat.exitStatus, 1) << riaat.output;
        EXPECT_NE(riaat.output.find("Batch finished: 0 files done, 1 failed"), std::string::npos) << riaat.output;
        EXPECT_NE(riaat.output.find("its output s.csv is also the output of s.raw"), std::string::npos) << riaat.output;
        EXPECT_EQ(testsupport::ReadAll(target + "/s.csv"), rawCsv);
    }
}

// An output removed after its input was done is made again: the 7-Zip pack
// of the CRIAAT output, and the filtered cloud that stays beside the merged
// E57 file.
TEST_F(OutputOwnershipRunTest, RemovedOutputIsMadeAgain)
{
    MakeSurvey("riaat", 1, [](ConfigRecord& c) { c.ENABLE_CRIAAT = c.ZIP_FILES = c.ENABLE_E57 = 1, c.DATA_TYPE = 0; });
    fs::rename(Source() + "/survey_01.riaat", Source() + "/s.riaat");
    ASSERT_EQ(Run().exitStatus, 0);
    const std::set<std::string> all{"s.criaat", "Zip7/s.7z", "s.e57", "s_f.e57"};
    ASSERT_EQ(FilesBelow(Target()), all);
    for (const char* removed : {"Zip7/s.7z", "s_f.e57"}) {
        SCOPED_TRACE(removed);
        fs::remove(Target() + "/" + removed);
        const ProgramRun again = Run();
        EXPECT_EQ(again.exitStatus, 0) << again.output;
        EXPECT_NE(again.output.find("Batch finished: 1 files done, 0 failed"), std::string::npos) << again.output;
        EXPECT_EQ(FilesBelow(Target()), all);
    }
}

} // namespace
