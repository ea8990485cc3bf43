// What another user, or a mishap, leaves at the paths a run takes in a
// shared place: the root's lock file ({BRINEMAP}.lock) and the target
// folder. Whatever stands there in place of a regular file (or a folder) is
// named in one line and the driver ends with 2 at once: it never waits on a
// named pipe, never follows a link (so nothing is made where a dangling
// link points and no other file is locked), and makes nothing.

#include "platform/SingleInstance.h"
#include "tests/e2e/BoundedRun.h"
#include "tests/support/SettingsFileStates.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Stand { NamedPipe, Socket, DanglingLink, LinkToFile, Folder, OtherUsersPrivateFile };
enum class At { RootLock, Target };

// Puts what stands at a path; a link leads to `pointed` (made with the
// outside bytes for LinkToFile, left missing for DanglingLink).
void Place(Stand stand, const std::string& path, const std::string& pointed)
{
    switch (stand) {
    case Stand::NamedPipe: testsupport::PlaceLeftover(testsupport::Leftover::NamedPipe, path, pointed); break;
    case Stand::Socket: testsupport::PlaceLeftover(testsupport::Leftover::Socket, path, pointed); break;
    case Stand::DanglingLink: fs::create_symlink(pointed, path); break;
    case Stand::LinkToFile: testsupport::PlaceLeftover(testsupport::Leftover::LinkOutside, path, pointed); break;
    case Stand::Folder: fs::create_directory(path); break;
    case Stand::OtherUsersPrivateFile: // the superuser's, empty, 0600; the run is nobody's
        testsupport::WriteAll(path, {});
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        break;
    }
}

TEST(SharedRootTest, WhatStandsAtTheLockOrTargetIsNamedAndTheDriverEndsAtOnce)
{
    struct Case {
        const char* name;
        At at;
        Stand stand;
        const char* said; // after the path in the driver's line
    };
    const Case cases[] = {
        {"named pipe at the lock", At::RootLock, Stand::NamedPipe, ": a named pipe stands there, not a regular file"},
        {"socket at the lock", At::RootLock, Stand::Socket, ": a socket stands there, not a regular file"},
        {"dangling link at the lock", At::RootLock, Stand::DanglingLink,
         ": a symbolic link stands there, not a regular file"},
        {"link to a file at the lock", At::RootLock, Stand::LinkToFile,
         ": a symbolic link stands there, not a regular file"},
        {"folder at the lock", At::RootLock, Stand::Folder, ": a folder stands there, not a regular file"},
        {"another user's 0600 lock file", At::RootLock, Stand::OtherUsersPrivateFile,
         ": Permission denied (the file of user 0, mode 0600; its owner may remove it)"},
        {"named pipe at the target", At::Target, Stand::NamedPipe,
         " cannot be written: a named pipe stands there, not a folder"},
        {"dangling link at the target", At::Target, Stand::DanglingLink,
         " cannot be written: a symbolic link that leads nowhere stands there, not a folder"},
    };
    const bool root = ::geteuid() == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stand == Stand::OtherUsersPrivateFile && (!root || !fs::exists("/usr/bin/setpriv"))) {
            std::printf("skipped (needs the superuser and setpriv to run the driver as nobody): %s\n", c.name);
            continue;
        }
        testsupport::ScopedRoot scoped;
        if (c.stand == Stand::OtherUsersPrivateFile) {
            if (const auto why = testsupport::WhyNobodyCannotReach(scoped.Path())) {
                std::printf("skipped (%s): %s\n", why->c_str(), c.name);
                continue;
            }
        }
        fs::permissions(scoped.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
        const std::string source = scoped.Path() + "/scans", target = scoped.Path() + "/out";
        const std::string config = scoped.Path() + "/survey.cfg";
        fs::create_directories(source);
        fs::create_directories(scoped.Path() + "/elsewhere");
        const std::string pointed = scoped.Path() + "/elsewhere/pointed";
        ASSERT_EQ(testsupport::RunProgram({testsupport::ToolPath("make_config_record"), "--new", config,
                                           "SOURCE=" + source, "TARGET=" + target, "INPUT_FILE_MODE=1"}),
                  0);
        const std::string where = c.at == At::RootLock ? SingleInstanceLock::LockPath() : target;
        ASSERT_NO_FATAL_FAILURE(Place(c.stand, where, pointed));
        struct stat before {};
        ASSERT_EQ(::lstat(where.c_str(), &before), 0);

        std::vector<std::string> command = {testsupport::ToolPath("brinemap-batch"), config};
        if (c.stand == Stand::OtherUsersPrivateFile)
            command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        const std::string program = command.front();
        command.erase(command.begin());
        // A driver waiting on a pipe never ends: the watchdog ends it.
        const ProgramRun run = RunBounded(program, command, 60s);
        EXPECT_TRUE(run.exited && run.exitStatus == 2) << run.Describe() << "\n" << run.output;
        const std::string line = c.at == At::RootLock
                                     ? "brinemap-batch: EXITING - cannot take the lock " + where + c.said + "\n"
                                     : "brinemap-batch: EXITING - the target folder " + where + c.said + "\n";
        EXPECT_NE(run.output.find(line), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Batch finished"), std::string::npos) << run.output;

        // Nothing made or changed: not where a link points, not the target.
        struct stat after {};
        ASSERT_EQ(::lstat(where.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (c.stand == Stand::DanglingLink) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(pointed))) << "made through the link";
        }
        if (c.stand == Stand::LinkToFile) {
            EXPECT_EQ(testsupport::ReadAll(pointed), testsupport::OutsideBytes());
        }
        if (c.at == At::RootLock) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "the target folder was made";
            EXPECT_FALSE(fs::exists(scoped.Path() + "/C")) << "made below the root (its log folder)";
        }
    }
}

} // namespace
