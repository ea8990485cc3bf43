#pragma once
// Shared parts of the end-to-end tests: a generated sample survey
// (tools/make_sample_survey) of one input kind, its configuration edited by
// the test, runs of the headless driver, and readers of the outputs written
// from the formats (LAS 1.3 point format 1, CSV columns), not from our
// writers' code.

#include "foundation/ConfigRecord.h"
#include "platform/ProgramRunner.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

// The regular files below a folder, by their paths relative to it. A
// program may be writing there meanwhile: a file or folder renamed or
// removed during the walk is left out, never an error.
inline std::set<std::string> FilesBelow(const std::string& folder)
{
    std::set<std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statError;
        if (it->is_regular_file(statError))
            files.insert(it->path().lexically_relative(folder).string());
    }
    return files;
}

// Every file below a folder with its bytes, by its path relative to it.
using FileBytes = std::map<std::string, std::vector<uint8_t>>;

inline FileBytes ReadFilesBelow(const std::string& folder)
{
    FileBytes files;
    for (const std::string& name : FilesBelow(folder))
        files[name] = testsupport::ReadAll(folder + "/" + name);
    return files;
}

// Which file stands at a path: a file written again or replaced differs.
struct Standing {
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t modified = 0;
    bool operator==(const Standing&) const = default;
};

// Every file below a folder with what stands there, by its relative path.
inline std::map<std::string, Standing> StandingBelow(const std::string& folder)
{
    std::map<std::string, Standing> files;
    for (const std::string& name : FilesBelow(folder)) {
        struct stat st {};
        if (::stat((folder + "/" + name).c_str(), &st) == 0)
            files[name] = {st.st_ino, st.st_size, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
    }
    return files;
}

// A folder field of a settings record set to the path.
inline void SetFolderField(char (&field)[512], const std::string& path)
{
    std::memset(field, 0, sizeof field);
    std::memcpy(field, path.data(), std::min(path.size(), sizeof field - 1));
}

inline std::string Python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "/usr/local/bin/python3"; }

// Every output switch off; each test turns on the outputs it needs.
inline void NoOutputs(ConfigRecord& c)
{
    c.ENABLE_CRIAAT = c.ENABLE_SRIAT = c.ENABLE_LAS = c.ENABLE_E57 = 0;
    c.ENABLE_CSV = c.ENABLE_NAVIEDIT = c.ENABLE_PCP = c.ZIP_FILES = 0;
}

// One LAS point record: the scaled coordinates and the GPS time.
struct LasPoint {
    std::array<double, 3> xyz;
    double gpsTime;
};

// The points of a LAS 1.3 file (header: point data offset at 96, record
// length at 105, count at 107, scale factors at 131, offsets at 155; point
// format 1: X, Y, Z as i32 at 0, GPS time f64 at 20).
inline std::vector<LasPoint> LasPoints(const std::string& path)
{
    std::vector<uint8_t> b = testsupport::ReadAll(path);
    std::vector<LasPoint> points;
    if (b.size() < 235)
        return points;
    auto f64 = [&](size_t o) {
        double v;
        std::memcpy(&v, &b[o], 8);
        return v;
    };
    auto u32 = [&](size_t o) {
        return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
    };
    const uint32_t start = u32(96), count = u32(107);
    const uint16_t length = static_cast<uint16_t>(b[105] | b[106] << 8);
    if (length < 28)
        return points;
    for (uint32_t i = 0; i < count && start + (i + 1) * size_t{length} <= b.size(); ++i) {
        const size_t at = start + i * size_t{length};
        LasPoint p;
        for (int k = 0; k < 3; ++k)
            p.xyz[k] = static_cast<int32_t>(u32(at + 4 * k)) * f64(131 + 8 * k) + f64(155 + 8 * k);
        p.gpsTime = f64(at + 20);
        points.push_back(p);
    }
    return points;
}

// The values of one column of a CSV output's point rows (the rows after the
// header row that starts with "Count").
inline std::vector<double> CsvColumn(const std::string& path, const std::string& column)
{
    std::istringstream lines(testsupport::ReadText(path));
    std::vector<double> values;
    int index = -1;
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::istringstream split(line);
        for (std::string cell; std::getline(split, cell, ',');)
            cells.push_back(cell.erase(0, cell.find_first_not_of(' ')));
        if (index < 0) {
            for (size_t i = 0; i < cells.size(); ++i)
                if (cells[i] == column && cells[0] == "Count")
                    index = static_cast<int>(i);
            continue;
        }
        if (static_cast<size_t>(index) < cells.size())
            values.push_back(std::stod(cells[static_cast<size_t>(index)]));
    }
    return values;
}

// The status log lines a run printed as warnings or errors.
inline std::vector<std::string> Complaints(const std::string& output)
{
    std::vector<std::string> found;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("warning: ", 0) == 0 || line.rfind("error: ", 0) == 0)
            found.push_back(line);
    return found;
}

class SurveyRun : public ::testing::Test {
protected:
    // A sample survey of one kind ("raw" or "riaat"; walls at 5, 4, 6 m, a
    // third RAW file in the source's "Zip7" folder) and its configuration,
    // every output off, then changed by `edit`. `extra` goes to the
    // generator.
    template <class Edit>
    void MakeSurvey(const std::string& kind, int files, Edit edit, std::vector<std::string> extra = {})
    {
        MakeSurveyIn(m_root.Path() + "/survey", kind, files, edit, std::move(extra));
    }

    // The same survey in another folder (below the root's "D" folder, say,
    // where the design's drive paths lead).
    template <class Edit>
    void MakeSurveyIn(const std::string& folder, const std::string& kind, int files, Edit edit,
                      std::vector<std::string> extra = {})
    {
        m_kind = kind;
        m_folder = folder;
        const std::string raw = kind == "raw" ? std::to_string(files) : "0";
        const std::string riaat = kind == "riaat" ? std::to_string(files) : "0";
        std::vector<std::string> args = {m_folder, "--files", raw, "--riaat-files", riaat};
        for (const char* option : {"--lines", "6", "--pulses", "24"})
            args.push_back(option);
        args.insert(args.end(), extra.begin(), extra.end());
        ProgramRun made = RunProgramAndWait(testsupport::ToolPath("make_sample_survey"), args);
        ASSERT_TRUE(made.Succeeded()) << made.output;
        EditConfig([&](ConfigRecord& c) {
            NoOutputs(c);
            edit(c);
        });
    }

    // A run of the batch driver with its whole output (a run's output is
    // longer than the tail a ProgramRun keeps).
    ProgramRun RunLogged()
    {
        const std::string log = m_root.Path() + "/batch.log";
        ProgramRun run = RunProgramAndWait("/bin/sh", {"-c", "exec \"$0\" \"$1\" >\"$2\" 2>&1",
                                                       testsupport::ToolPath("brinemap-batch"), Config(), log});
        EXPECT_TRUE(run.started) << run.Describe();
        run.output = testsupport::ReadText(log);
        return run;
    }

    template <class Edit> void EditConfig(Edit edit)
    {
        ConfigRecord config{};
        std::vector<uint8_t> image = testsupport::ReadAll(Config());
        ASSERT_EQ(image.size(), ConfigRecord::kSize);
        config.Parse(image.data());
        edit(config);
        config.Serialize(image.data());
        testsupport::WriteAll(Config(), image);
    }

    std::string Config() const { return m_folder + "/" + m_kind + ".cfg"; }
    std::string Source() const { return m_folder + "/" + m_kind + "/source"; }
    std::string Target() const { return m_folder + "/" + m_kind + "/target"; }

    ProgramRun Run(std::vector<std::string> extra = {})
    {
        extra.push_back(Config());
        ProgramRun run = RunProgramAndWait(testsupport::ToolPath("brinemap-batch"), extra);
        EXPECT_TRUE(run.started) << run.Describe();
        return run;
    }

    testsupport::ScopedRoot m_root;
    std::string m_kind = "raw";
    std::string m_folder;
};

} // namespace e2e
