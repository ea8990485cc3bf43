// End-to-end: a target on a file system without user extended attributes
// (exFAT and FAT drives). The outputs' marks then live in a record in the
// target folder itself, found by name, size and time: the drive mounted
// again (new inode numbers) or written by another root keeps every input
// done and refuses none; names that differ only in case meet there. What
// stands at the record's name in place of a regular file is named once a
// run, never opened, followed or waited on, and the target's outputs then
// count by their names and times.
//
// The drive is a real exFAT image mounted through FUSE where the machine
// allows it (root, a loop device, /dev/fuse; Debian's exfatprogs and
// exfat-fuse), else those tests are skipped with the reason; the failing
// file system's BRINEMAP_FAULT_NO_XATTR stands for such a drive everywhere.

#include "platform/HostPath.h"
#include "tests/e2e/FaultEnvironment.h"
#include "tests/e2e/SurveyRun.h"
#include "tests/support/SettingsFileStates.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace {

using namespace e2e;

void CsvAndLasOn(ConfigRecord& c) { c.ENABLE_CSV = c.ENABLE_LAS = 1; }

// Size and time of every file below a folder: what a run that writes
// nothing leaves as it was (inode numbers change with each mount).
std::map<std::string, std::pair<int64_t, int64_t>> SizesAndTimes(const std::string& folder)
{
    std::map<std::string, std::pair<int64_t, int64_t>> files;
    for (const auto& [name, standing] : StandingBelow(folder))
        files[name] = {standing.size, standing.modified};
    return files;
}

size_t LinesWith(const std::string& output, const std::string& text)
{
    size_t found = 0;
    for (const std::string& line : Complaints(output))
        found += line.find(text) != std::string::npos ? 1 : 0;
    return found;
}

// An exFAT image on a loop device, mounted through FUSE at `folder/drive`;
// unmounted and let go of however the test ends.
class ExfatDrive {
public:
    explicit ExfatDrive(const std::string& folder) : m_image(folder + "/drive.img"), m_mount(folder + "/drive") {}
    ~ExfatDrive()
    {
        Unmount();
        if (!m_device.empty())
            RunProgramAndWait("/sbin/losetup", {"-d", m_device});
    }

    // Empty when the drive is made and mounted, else why not.
    std::string Make()
    {
        if (::geteuid() != 0)
            return "mounting a drive image needs root";
        for (const char* tool : {"/usr/sbin/mkfs.exfat", "/usr/sbin/mount.exfat-fuse", "/sbin/losetup", "/dev/fuse"})
            if (!fs::exists(tool))
                return std::string(tool) + " is missing (packages exfatprogs, exfat-fuse, mount)";
        fs::create_directories(m_mount);
        {
            std::ofstream image(m_image);
        }
        fs::resize_file(m_image, 32 << 20);
        ProgramRun made = RunProgramAndWait("/usr/sbin/mkfs.exfat", {m_image});
        if (!made.Succeeded())
            return "mkfs.exfat failed: " + made.output;
        ProgramRun loop = RunProgramAndWait("/sbin/losetup", {"-f", "--show", m_image});
        if (!loop.Succeeded())
            return "no loop device: " + loop.output;
        m_device = loop.output.substr(0, loop.output.find('\n'));
        return Mount();
    }

    std::string Mount()
    {
        ProgramRun mounted = RunProgramAndWait("/usr/sbin/mount.exfat-fuse", {m_device, m_mount});
        if (!mounted.Succeeded())
            return "the FUSE mount failed: " + mounted.output;
        m_mounted = true;
        return {};
    }

    void Unmount()
    {
        if (m_mounted)
            m_mounted = !RunProgramAndWait("/bin/umount", {m_mount}).Succeeded();
    }

    const std::string& Path() const { return m_mount; }

private:
    std::string m_image, m_mount, m_device;
    bool m_mounted = false;
};

class DriveWithoutAttributesTest : public SurveyRun {
protected:
    void TargetAt(const std::string& target)
    {
        EditConfig([&](ConfigRecord& c) { SetFolderField(c.TARGET, target); });
    }
    void WithoutAttributes(ScopedEnvironment& env) { PreloadFaults(env, "BRINEMAP_FAULT_NO_XATTR", Target() + "*", 0); }
};

// Through the failing file system: every mark in the target's record; the
// record follows the target copied elsewhere with its times (a drive mounted
// at another place), and serves another root.
TEST_F(DriveWithoutAttributesTest, RecordInTheTargetKeepsEveryInputDone)
{
    MakeSurvey("riaat", 2, CsvAndLasOn);
    ScopedEnvironment env;
    WithoutAttributes(env);
    const ProgramRun first = RunLogged();
    EXPECT_EQ(first.exitStatus, 0) << first.output;
    EXPECT_NE(first.output.find("Batch finished: 2 files done, 0 failed"), std::string::npos) << first.output;
    ASSERT_TRUE(fs::is_regular_file(Target() + "/.brinemap-marks"));
    const std::map<std::string, Standing> kept = StandingBelow(Target());

    env.Set("BRINEMAP_ROOT", m_root.Path() + "/another root");
    fs::create_directories(m_root.Path() + "/another root/C/KW/CFG");
    fs::copy_file(m_root.Path() + "/C/KW/CFG/mf_pulse.bin", m_root.Path() + "/another root/C/KW/CFG/mf_pulse.bin");
    const ProgramRun again = RunLogged();
    EXPECT_EQ(again.exitStatus, 0) << again.output;
    EXPECT_NE(again.output.find("Batch finished: 0 files done, 0 failed"), std::string::npos) << again.output;
    EXPECT_EQ(StandingBelow(Target()), kept);
}

// A named pipe, a link that leads nowhere, a link to a file and a folder at
// the record's name: one warning a run naming the target and what stands
// there; nothing waits, nothing is written through a link; the second run
// counts the outputs by their names and times and redoes nothing.
TEST_F(DriveWithoutAttributesTest, WhatStandsAtTheRecordIsNamedOnceAndNothingIsRedone)
{
    using testsupport::Leftover;
    struct Case {
        const char* what;
        std::optional<Leftover> leftover; // nothing: a link that leads nowhere
        const char* standing; // the warning's words for it
    };
    const Case cases[] = {{"named pipe", Leftover::NamedPipe, "a named pipe"},
                          {"dangling link", std::nullopt, "a symbolic link"},
                          {"link to a file", Leftover::LinkOutside, "a symbolic link"},
                          {"folder", Leftover::EmptyFolder, "a folder"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_root.Path() + "/survey");
        MakeSurvey("riaat", 2, CsvAndLasOn);
        fs::create_directories(Target());
        const std::string record = Target() + "/.brinemap-marks", elsewhere = m_root.Path() + "/survey/elsewhere";
        if (c.leftover)
            testsupport::PlaceLeftover(*c.leftover, record, elsewhere);
        else
            fs::create_symlink(elsewhere, record);
        ScopedEnvironment env;
        WithoutAttributes(env);
        const std::string warning = "Warning: the outputs in " + Target() + " cannot carry their inputs' marks (" +
                                    c.standing + " stands at " + record;
        const ProgramRun first = RunLogged();
        EXPECT_EQ(first.exitStatus, 0) << first.output;
        EXPECT_NE(first.output.find("Batch finished: 2 files done, 0 failed"), std::string::npos) << first.output;
        EXPECT_EQ(LinesWith(first.output, warning), 1u) << first.output;
        const std::map<std::string, Standing> written = StandingBelow(Target());
        const ProgramRun second = RunLogged();
        EXPECT_EQ(second.exitStatus, 0) << second.output;
        EXPECT_NE(second.output.find("Batch finished: 0 files done, 0 failed"), std::string::npos) << second.output;
        EXPECT_EQ(LinesWith(second.output, warning), 1u) << second.output;
        EXPECT_EQ(StandingBelow(Target()), written);
        if (c.leftover == Leftover::LinkOutside)
            EXPECT_EQ(testsupport::ReadAll(elsewhere), testsupport::OutsideBytes());
        else
            EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere)));
    }
}

// A real exFAT drive, mounted again between runs and written by a second
// root: nothing redone, nothing refused.
TEST_F(DriveWithoutAttributesTest, ExfatDriveMountedAgainKeepsEveryInputDone)
{
    ExfatDrive drive(m_root.Path());
    if (const std::string why = drive.Make(); !why.empty())
        GTEST_SKIP() << why;
    MakeSurvey("riaat", 3, CsvAndLasOn);
    TargetAt(drive.Path() + "/target");
    const ProgramRun first = RunLogged();
    EXPECT_EQ(first.exitStatus, 0) << first.output;
    EXPECT_NE(first.output.find("Batch finished: 3 files done, 0 failed"), std::string::npos) << first.output;
    const auto written = SizesAndTimes(drive.Path() + "/target");
    EXPECT_EQ(written.size(), 7u); // six outputs and the record
    for (int mount = 0; mount < 2; ++mount) {
        SCOPED_TRACE(mount);
        drive.Unmount();
        ASSERT_EQ(drive.Mount(), "");
        const ProgramRun again = RunLogged();
        EXPECT_EQ(again.exitStatus, 0) << again.output;
        EXPECT_NE(again.output.find("Batch finished: 0 files done, 0 failed"), std::string::npos) << again.output;
        EXPECT_EQ(LinesWith(again.output, "not processed"), 0u) << again.output;
        EXPECT_EQ(SizesAndTimes(drive.Path() + "/target"), written);
    }
}

// Scan.riaat and scan.riaat write Scan.las and scan.las, one name on exFAT:
// the first in name order keeps it, the other is refused on every run and
// never writes over it.
TEST_F(DriveWithoutAttributesTest, NamesThatDifferOnlyInCaseMeetOnExfat)
{
    ExfatDrive drive(m_root.Path());
    if (const std::string why = drive.Make(); !why.empty())
        GTEST_SKIP() << why;
    MakeSurvey("riaat", 2, CsvAndLasOn);
    fs::rename(Source() + "/survey_01.riaat", Source() + "/Scan.riaat");
    fs::rename(Source() + "/survey_02.riaat", Source() + "/scan.riaat");
    TargetAt(drive.Path() + "/target");
    std::map<std::string, std::pair<int64_t, int64_t>> kept;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const ProgramRun batch = RunLogged();
        EXPECT_EQ(batch.exitStatus, 1) << batch.output;
        const std::string counts = run == 0 ? "1 files done, 1 failed" : "0 files done, 1 failed";
        EXPECT_NE(batch.output.find("Batch finished: " + counts), std::string::npos) << batch.output;
        EXPECT_EQ(LinesWith(batch.output, "/scan.riaat: not processed, its output scan.las is also the output of "
                                          "Scan.riaat"),
                  1u)
            << batch.output;
        if (run == 0)
            kept = SizesAndTimes(drive.Path() + "/target");
        EXPECT_EQ(SizesAndTimes(drive.Path() + "/target"), kept);
    }
    const std::set<std::string> files = FilesBelow(drive.Path() + "/target");
    EXPECT_EQ(files, (std::set<std::string>{".brinemap-marks", "Scan.csv", "Scan.las"}));
}

} // namespace
