// End-to-end: an input's result does not depend on the files processed
// before it. A folder of every RIAAT and every RAW version the generators
// write (with the sample survey's own scan among them, of another sensor
// and mount, and a version 5 RAW file of a third sensor and scan mode) is
// processed in name order and in reverse, with every output kind on; every
// file is done, and each one's outputs are those of the same file processed
// alone (E57 files compared by their decoded values, GUIDs and creation
// time aside).

#include "tests/e2e/BoundedRun.h"
#include "tests/e2e/SurveyRun.h"

#include <algorithm>
#include <optional>
#include <regex>
#include <thread>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

// An E57 file as the independent decoder prints it, without what differs
// between two runs of the same input: the lengths of the XML and the file,
// the GUIDs and the creation time; `prefix` (the input's number in a
// folder of several) is taken out of the scans' names and descriptions.
std::vector<std::string> DecodedE57(const std::vector<uint8_t>& bytes, const std::string& scratch,
                                    const std::string& prefix)
{
    testsupport::WriteAll(scratch, bytes);
    // The listing goes to a file: a run's own output keeps only its tail.
    ProgramRun decoded = RunProgramAndWait("/bin/sh", {"-c", "exec \"$0\" \"$1\" \"$2\" > \"$2.txt\"", Python(),
                                                       testsupport::SourcePath("tests/tools/e57_decode.py"), scratch});
    EXPECT_TRUE(decoded.Succeeded()) << decoded.output;
    static const std::regex guid("\\{[0-9A-Fa-f-]{36}\\}");
    std::istringstream lines(std::regex_replace(testsupport::ReadText(scratch + ".txt"), guid, "{GUID}"));
    std::vector<std::string> kept;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("header:") || line.starts_with("pages:") ||
            line.find("creationDateTime") != std::string::npos)
            continue;
        const bool named =
            line.find("/name String") != std::string::npos || line.find("/description String") != std::string::npos;
        if (!prefix.empty() && named)
            if (const size_t at = line.find(prefix); at != std::string::npos)
                line.erase(at, prefix.size());
        kept.push_back(line);
    }
    return kept;
}

// The first line where two decoded files differ, or nothing.
std::optional<std::string> FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string left = i < a.size() ? a[i] : "(end)", right = i < b.size() ? b[i] : "(end)";
        if (left != right)
            return left + "\n  alone: " + right;
    }
    return std::nullopt;
}

class InputOrderTest : public SurveyRun {
protected:
    // The configuration of the survey aimed at other folders, in `path`.
    void WriteConfig(const std::string& path, const std::string& source, const std::string& target, int mode)
    {
        ConfigRecord c{};
        std::vector<uint8_t> image = testsupport::ReadAll(Config());
        ASSERT_EQ(image.size(), ConfigRecord::kSize);
        c.Parse(image.data());
        std::snprintf(c.SOURCE, sizeof c.SOURCE, "%s", source.c_str());
        std::snprintf(c.TARGET, sizeof c.TARGET, "%s", target.c_str());
        c.INPUT_FILE_MODE = static_cast<uint8_t>(mode);
        c.Serialize(image.data());
        testsupport::WriteAll(path, image);
    }

    // Every file of `inputs` (name to bytes) processed alone, each run with
    // its own root so that they may run at once. The outputs by input name.
    std::map<std::string, FileBytes> EachAlone(const FileBytes& inputs, const std::string& ending, int mode)
    {
        std::map<std::string, FileBytes> outputs;
        std::vector<ProgramRun> results(inputs.size());
        std::vector<std::jthread> runs; // joined however this ends
        size_t i = 0;
        for (const auto& [name, bytes] : inputs) {
            const std::string folder = m_root.Path() + "/alone/" + name + ending;
            fs::create_directories(folder + "/source");
            fs::create_directories(folder + "/root/C/KW/CFG");
            fs::copy_file(m_root.Path() + "/C/KW/CFG/mf_pulse.bin", folder + "/root/C/KW/CFG/mf_pulse.bin");
            testsupport::WriteAll(folder + "/source/" + name + ending, bytes);
            WriteConfig(folder + "/run.cfg", folder + "/source", folder + "/target", mode);
            runs.emplace_back([folder, &result = results[i]] {
                result = RunBounded("/usr/bin/env",
                                    {"BRINEMAP_ROOT=" + folder + "/root", testsupport::ToolPath("brinemap-batch"),
                                     "--processors", "2", folder + "/run.cfg"},
                                    300s);
            });
            ++i;
        }
        runs.clear();
        i = 0;
        for (const auto& [name, bytes] : inputs) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(results[i].Succeeded()) << results[i].Describe() << "\n" << results[i].output;
            outputs[name] = ReadFilesBelow(m_root.Path() + "/alone/" + name + ending + "/target");
            EXPECT_FALSE(outputs[name].empty());
            ++i;
        }
        return outputs;
    }

    // All of `inputs` in one folder, numbered so that their name order is
    // the order given or its reverse; each one's outputs must be `alone`'s.
    void ExpectSameTogether(const FileBytes& inputs, const std::string& ending, int mode,
                            const std::map<std::string, FileBytes>& alone)
    {
        for (const bool reverse : {false, true}) {
            SCOPED_TRACE(reverse ? "reverse order" : "name order");
            const std::string folder = m_root.Path() + "/together" + ending + (reverse ? "_reverse" : "");
            fs::create_directories(folder + "/source");
            std::map<std::string, std::string> prefixOf;
            size_t i = 0;
            for (const auto& [name, bytes] : inputs) {
                char prefix[8];
                std::snprintf(prefix, sizeof prefix, "%02zu_", reverse ? inputs.size() - 1 - i : i);
                prefixOf[name] = prefix;
                testsupport::WriteAll(folder + "/source/" + prefix + name + ending, bytes);
                ++i;
            }
            WriteConfig(folder + "/run.cfg", folder + "/source", folder + "/target", mode);
            ProgramRun run =
                RunProgramAndWait(testsupport::ToolPath("brinemap-batch"), {"--processors", "2", folder + "/run.cfg"});
            EXPECT_TRUE(run.Succeeded()) << run.Describe() << "\n" << run.output;
            const std::string all = std::to_string(inputs.size());
            EXPECT_NE(run.output.find("Batch finished: " + all + " files done, 0 failed"), std::string::npos)
                << run.output;
            const FileBytes together = ReadFilesBelow(folder + "/target");
            for (const auto& [name, outputs] : alone) {
                SCOPED_TRACE(name);
                for (const auto& [output, bytes] : outputs) {
                    auto it = together.find(prefixOf[name] + output);
                    ASSERT_NE(it, together.end()) << output;
                    if (output.ends_with(".e57")) {
                        const std::optional<std::string> difference =
                            FirstDifference(DecodedE57(it->second, folder + "/together.e57", prefixOf[name]),
                                            DecodedE57(bytes, folder + "/alone.e57", ""));
                        EXPECT_FALSE(difference)
                            << output << " differs from the file processed alone: " << difference.value_or("");
                    } else
                        EXPECT_TRUE(it->second == bytes) << output << " differs from the file processed alone";
                }
            }
        }
    }
};

TEST_F(InputOrderTest, EveryVersionGivesWhatItGivesAloneInEitherOrder)
{
    MakeSurvey("raw", 1,
               [](ConfigRecord& c) {
                   c.ENABLE_LAS = c.ENABLE_E57 = c.ENABLE_CSV = c.ENABLE_NAVIEDIT = c.ENABLE_PCP = 1;
                   c.ENABLE_CRIAAT = c.ENABLE_SRIAT = 1;
               },
               {"--riaat-files", "1"});
    FileBytes riaat, raw;
    // The generators' RIAAT versions, in both year forms, are of a TQ4
    // sensor; the sample survey's scans of a TQ3 sensor with its mount text.
    for (const char* version : {"1.0", "1.1", "1.2", "2.0", "3.0", "3.1", "3.2"})
        for (const bool fullYear : {false, true}) {
            const std::string name = std::string("riaat") + version + (fullYear ? "_year" : "");
            const std::string path = m_root.Path() + "/" + name;
            std::vector<std::string> args = {std::string("riaat") + version, path, "--lines", "6", "--pulses", "24"};
            if (fullYear)
                args.push_back("--full-year");
            ASSERT_TRUE(RunProgramAndWait(testsupport::ToolPath("make_scanfile"), args).Succeeded()) << name;
            riaat[name] = testsupport::ReadAll(path);
        }
    riaat["survey"] = testsupport::ReadAll(m_folder + "/riaat/source/survey_02.riaat");
    // Besides each version of a TQ4 sensor, a version 5 file of a TQ3 P
    // sensor in scan mode 2: its short line headers leave most of a line's
    // fields to the reader, which a version 6 or 7 file before it filled.
    struct RawFile {
        const char* name;
        std::vector<std::string> options;
    };
    const RawFile rawFiles[] = {{"raw3", {}}, {"raw4", {}},
                                {"raw5", {}}, {"raw5_tq3p", {"--model", "3", "--letter", "P", "--scan-mode", "2"}},
                                {"raw6", {}}, {"raw7", {}}};
    for (const RawFile& file : rawFiles) {
        const std::string name = file.name;
        const std::string path = m_root.Path() + "/" + name;
        std::vector<std::string> args = {name.substr(0, 4), path, "--lines", "6", "--pulses", "24"};
        args.insert(args.end(), file.options.begin(), file.options.end());
        ASSERT_TRUE(RunProgramAndWait(testsupport::ToolPath("make_scanfile"), args).Succeeded()) << name;
        raw[name] = testsupport::ReadAll(path);
    }
    raw["survey"] = testsupport::ReadAll(Source() + "/survey_01.raw");

    const std::map<std::string, FileBytes> riaatAlone = EachAlone(riaat, ".riaat", 1);
    const std::map<std::string, FileBytes> rawAlone = EachAlone(raw, ".raw", 0);
    ExpectSameTogether(riaat, ".riaat", 1, riaatAlone);
    ExpectSameTogether(raw, ".raw", 0, rawAlone);
}

} // namespace
