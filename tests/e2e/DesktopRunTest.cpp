// The desktop program as an operator runs it, on a real X display (Xvfb):
// the window opens on the sample survey's RIAAT part, Start Processing is
// pressed, and once "Processing Complete!" is in the status list for every
// file the window saves a picture of itself (the program's --drive-picture)
// and closes. The picture is kept as a test artifact for a look by eye.

#include "foundation/ConfigRecord.h"
#include "platform/HostPath.h"
#include "platform/ProgramRunner.h"
#include "tests/e2e/BoundedRun.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr const char* kXvfbRun = "/usr/bin/xvfb-run";
constexpr auto kDesktopRunLimit = std::chrono::seconds(150);

} // namespace

TEST(DesktopRunTest, StartOnTheSampleSurveyUnderXvfb)
{
    if (!fs::exists(kXvfbRun))
        GTEST_SKIP() << "xvfb-run is missing (Debian package xvfb, installed by scripts/setup): "
                        "the desktop cannot be started on a display";
    testsupport::ScopedRoot root;
    const std::string survey = root.Path() + "/survey";
    const ProgramRun made =
        RunProgramAndWait(testsupport::ToolPath("make_sample_survey"),
                          {survey, "--files", "0", "--riaat-files", "2", "--lines", "6", "--pulses", "24"});
    ASSERT_TRUE(made.Succeeded()) << made.output;
    const std::string configFile = HostPath(kConfigFileName);
    fs::create_directories(fs::path(configFile).parent_path());
    fs::copy_file(survey + "/riaat.cfg", configFile, fs::copy_options::overwrite_existing);

    const std::string picture = testsupport::ArtifactDir() + "/desktop-run.png";
    fs::remove(picture);
    unsetenv("QT_QPA_PLATFORM"); // the display's own platform
    // Under the address sanitizer: what the system's libraries keep is not ours.
    const std::string suppressions = "suppressions=" + testsupport::SourcePath("tests/e2e/desktop.lsan.supp");
    setenv("LSAN_OPTIONS", suppressions.c_str(), 1);
    const ProgramRun run = RunBounded(
        kXvfbRun, {"-a", "-s", "-screen 0 1920x1200x24", BRINEMAP_APP_PATH, "--drive-picture", picture}, kDesktopRunLimit);
    ASSERT_TRUE(run.Succeeded()) << run.Describe() << "\n" << run.output;

    const std::string target = survey + "/riaat/target";
    // Every output of each scan, in local coordinates ("_aL"), the
    // saturated and unsaturated points together as the sample's record says.
    for (const char* scan : {"survey_01", "survey_02"})
        for (const char* ending :
             {"_aL.las", "_aL.e57", "_aL_f.e57", "_aL.csv", "_aL_NaviEdit.csv", "_aL.PCP", "_aL.sriat", "_aL.criaat"}) {
            const std::string name = std::string(scan) + ending;
            EXPECT_TRUE(fs::exists(target + "/" + name)) << name;
        }
    EXPECT_TRUE(fs::exists(target + "/Zip7/survey_02_aL.7z"));
    const std::vector<uint8_t> png = testsupport::ReadAll(picture);
    ASSERT_GT(png.size(), 1000u) << picture;
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
}
