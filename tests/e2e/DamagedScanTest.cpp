// End-to-end runs over sample surveys holding damaged scans: a RAW scan
// whose header gives settings the engines cannot work with is refused (no
// outputs, counted failed) while the good scans of its folder complete; a
// scan cut short is reported once however many engines read it; an input of
// any kind that cannot be read is named and counted failed.

#include "tests/e2e/SurveyRun.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

namespace {

using namespace e2e;

using DamagedScanTest = SurveyRun;

// RAW version 7 layout: the 2310-byte file header, then per scan line a
// 7-byte prefix, the 374-byte line header, a 4-byte tail and the pulses;
// a 10-byte trailer ends the file.
constexpr size_t kFileHeader = 2310;
constexpr size_t kTrailer = 10;
constexpr size_t kLinePrefix = 7;
constexpr size_t kSamplesPerSegment = 49; // u16
constexpr size_t kRefractiveIndex = 88; // f64
constexpr size_t kUpsampleFactor = 104; // f64
constexpr size_t kUpsample = 1697; // u32
constexpr size_t kLineRefractiveIndex = 351; // f32, in each line header
constexpr size_t kFileNameText = 209; // 24 characters, NUL-padded: names the RIAAT archive
constexpr uint32_t kLines = 6; // of each sample scan (SurveyRun)

void PutLe(std::vector<uint8_t>& b, size_t at, uint64_t v, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutF64(std::vector<uint8_t>& b, size_t at, double v)
{
    uint64_t u;
    std::memcpy(&u, &v, 8);
    PutLe(b, at, u, 8);
}

void PutF32(std::vector<uint8_t>& b, size_t at, float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    PutLe(b, at, u, 4);
}

void SetUpsample(std::vector<uint8_t>& b, uint32_t u)
{
    PutLe(b, kUpsample, u, 4);
    PutF64(b, kUpsampleFactor, u);
}

// The file's refractive index and every line's.
void SetRefractiveIndex(std::vector<uint8_t>& b, double n)
{
    PutF64(b, kRefractiveIndex, n);
    const size_t line = (b.size() - kFileHeader - kTrailer) / kLines;
    for (uint32_t l = 0; l < kLines; ++l)
        PutF32(b, kFileHeader + l * line + kLinePrefix + kLineRefractiveIndex, static_cast<float>(n));
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(DamagedScanTest, ScanWhoseSettingsCannotWorkIsRefusedWithNoOutputs)
{
    MakeSurvey("raw", 2, [](ConfigRecord& c) {
        c.ENABLE_LAS = c.ENABLE_E57 = c.ENABLE_CSV = c.ENABLE_PCP = 1;
        c.ENABLE_RIAAT = 1; // RAW input also archived as RIAAT
        c.DATA_TYPE = 3;
        c.UPSAMPLE = 0; // each scan's own upsampling
    });
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* error; // after "ERROR: <path>: "
    };
    const Case cases[] = {
        {"a_upsample_0", [](auto& b) { SetUpsample(b, 0); }, "upsample factor 0 cannot be processed"},
        {"b_upsample_max", [](auto& b) { SetUpsample(b, 0xFFFFFFFFu); },
         "upsample factor 4294967295 with 400 samples per segment does not fit the processing buffers (7600)"},
        {"c_index_0", [](auto& b) { SetRefractiveIndex(b, 0.0); }, "refractive index 0 cannot be used for ranges"},
        {"d_index_nan", [](auto& b) { SetRefractiveIndex(b, std::numeric_limits<double>::quiet_NaN()); },
         "refractive index nan cannot be used for ranges"},
        {"e_samples_0", [](auto& b) { PutLe(b, kSamplesPerSegment, 0, 2); },
         "samples per segment 0 cannot be processed"},
    };
    const std::vector<uint8_t> good = testsupport::ReadAll(Source() + "/survey_01.raw");
    ASSERT_GT(good.size(), kFileHeader + kTrailer);
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        // Each copy names its own archive, as two recordings do: copies of
        // one header would meet at one archive name and be refused for that.
        std::fill_n(bad.begin() + kFileNameText, 24, uint8_t{0});
        std::copy_n(c.name, std::strlen(c.name), bad.begin() + kFileNameText);
        testsupport::WriteAll(Source() + "/" + c.name + ".raw", bad);
    }

    ProgramRun run = Run({"--processors", "5"});
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_NE(run.output.find("Batch finished: 2 files done, 5 failed"), std::string::npos) << run.output;
    const std::set<std::string> made = FilesBelow(Target());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Source() + "/" + c.name + ".raw";
        EXPECT_EQ(Count(run.output, "error: ERROR: " + path + ": " + c.error), 1u) << run.output;
        // No other complaint names the file, and no engine complains at all.
        size_t naming = 0;
        for (const std::string& line : Complaints(run.output))
            naming += line.find(path) != std::string::npos;
        EXPECT_EQ(naming, 1u);
        for (const std::string& f : made)
            EXPECT_EQ(f.find(c.name), std::string::npos) << f;
    }
    EXPECT_EQ(run.output.find("do not fit the processing buffers"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("ERROR refractive index"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("no valid points computed"), std::string::npos) << run.output;
    for (const char* name : {"survey_01", "survey_02"})
        for (const char* ending : {"_u.las", "_s.las", ".e57", "_f.e57", ".csv"})
            EXPECT_EQ(made.count(std::string(name) + ending), 1u) << name << ending;
    // RIAAT archives are named from the recording's time, which the damaged
    // copies share: only the two good scans are archived.
    EXPECT_EQ(Count(run.output, "Archiving file "), 2u) << run.output;
}

// A recording that stopped early keeps its whole lines, and the warning that
// says so comes once, not once more for every engine that opens the file.
TEST_F(DamagedScanTest, ScanCutShortIsReportedOnce)
{
    MakeSurvey("raw", 1, [](ConfigRecord& c) { c.ENABLE_LAS = 1; }, {"--lines", "12"});
    std::vector<uint8_t> scan = testsupport::ReadAll(Source() + "/survey_01.raw");
    const size_t line = (scan.size() - kFileHeader - kTrailer) / 12;
    scan.resize(kFileHeader + 9 * line + line / 2); // 9 whole lines and half of the tenth
    testsupport::WriteAll(Source() + "/survey_01.raw", scan);

    ProgramRun run = Run({"--processors", "5"});
    EXPECT_TRUE(run.Succeeded()) << run.output;
    EXPECT_NE(run.output.find("Initialized 4 processing Engines"), std::string::npos) << run.output;
    EXPECT_EQ(Count(run.output, "is cut short: 9 of 12 scan lines present, 3 missing"), 1u) << run.output;
    EXPECT_NE(run.output.find("Batch finished: 1 files done, 0 failed"), std::string::npos) << run.output;
}

// Inputs of each kind that hold nothing the run can read: empty, cut inside
// the header, cut inside the first scan line (for CRIAAT, the points), and
// random bytes. Each is named in an error line and counted failed, and gets
// no outputs (no cloud of placeholder points), while a good file of the kind
// beside them is done.
TEST_F(DamagedScanTest, EveryUnreadableInputOfEachKindIsNamedAndFailed)
{
    MakeSurvey("raw", 1, [](ConfigRecord& c) { c.ENABLE_LAS = 1; }, {"--riaat-files", "1"});
    struct Kind {
        const char* ending;
        int mode;
        std::string good; // a whole file of the kind, from the generators
        size_t header; // bytes before its first scan line (CRIAAT: its points)
    };
    const std::string riaat = m_folder + "/riaat/source/survey_02.riaat";
    const std::string criaat = m_root.Path() + "/good.criaat", sriat = m_root.Path() + "/good.sriat";
    ASSERT_TRUE(RunProgramAndWait(testsupport::ToolPath("criaatgen"), {criaat}).Succeeded());
    ASSERT_TRUE(RunProgramAndWait(testsupport::ToolPath("sriatgen"), {sriat}).Succeeded());
    const Kind kinds[] = {
        {"raw", 0, Source() + "/survey_01.raw", 2310},
        {"riaat", 1, riaat, 2310},
        {"criaat", 2, criaat, 56},
        {"sriat", 3, sriat, 177},
    };
    std::mt19937 random(64);
    std::vector<uint8_t> noise(4000);
    for (uint8_t& b : noise)
        b = static_cast<uint8_t>(random() >> 24);
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.ending);
        const std::vector<uint8_t> good = testsupport::ReadAll(k.good);
        ASSERT_GT(good.size(), k.header + 10);
        const std::string source = m_root.Path() + "/" + k.ending + "/source";
        const std::string target = m_root.Path() + "/" + k.ending + "/target";
        fs::create_directories(source);
        const std::pair<std::string, std::vector<uint8_t>> damaged[] = {
            {"empty", {}},
            {"cut_in_header", {good.begin(), good.begin() + static_cast<long>(k.header / 2)}},
            {"cut_in_first_line", {good.begin(), good.begin() + static_cast<long>(k.header + 10)}},
            {"random", noise},
        };
        for (const auto& [name, bytes] : damaged)
            testsupport::WriteAll(source + "/" + name + "." + k.ending, bytes);
        testsupport::WriteAll(source + "/good." + std::string(k.ending), good);
        EditConfig([&](ConfigRecord& c) {
            std::snprintf(c.SOURCE, sizeof c.SOURCE, "%s", source.c_str());
            std::snprintf(c.TARGET, sizeof c.TARGET, "%s", target.c_str());
            c.INPUT_FILE_MODE = static_cast<uint8_t>(k.mode);
        });

        ProgramRun run = Run();
        EXPECT_TRUE(run.exited && run.exitStatus == 1) << run.Describe() << "\n" << run.output;
        EXPECT_NE(run.output.find("Batch finished: 1 files done, 4 failed"), std::string::npos) << run.output;
        const std::vector<std::string> complaints = Complaints(run.output);
        for (const auto& [name, bytes] : damaged) {
            const std::string file = name + "." + k.ending;
            auto names = [&file](const std::string& line) {
                return line.rfind("error: ", 0) == 0 && line.find(file) != std::string::npos;
            };
            EXPECT_TRUE(std::any_of(complaints.begin(), complaints.end(), names)) << file << "\n" << run.output;
        }
        EXPECT_EQ(FilesBelow(target), std::set<std::string>{"good.las"});
    }
}

} // namespace
