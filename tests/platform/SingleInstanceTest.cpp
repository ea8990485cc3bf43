#include "platform/SingleInstance.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Child: try the lock and exit 0 when taken, 1 when refused.
int TryInChild()
{
    pid_t pid = fork();
    if (pid == 0) {
        SingleInstanceLock lock;
        _exit(lock.Acquire() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstanceLock, SecondProcessIsRefusedUntilHolderIsKilled)
{
    testsupport::ScopedRoot root;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        SingleInstanceLock lock;
        char ok = lock.Acquire() ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        for (;;)
            pause();
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');

    EXPECT_EQ(TryInChild(), 1);

    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(TryInChild(), 0);
    close(ready[0]);
    close(ready[1]);
}

// A root shared by several users: the lock file a run of one user left
// (0644, not writable by the others) locks nobody out once that run is over,
// and still refuses another user while a run holds it.
TEST(SingleInstanceLock, LockFileOfAnotherUserLocksOnlyWhileHeld)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a child as another user";
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr)
        GTEST_SKIP() << "no user nobody";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    testsupport::ScopedRoot root;
    std::filesystem::permissions(root.Path(), std::filesystem::perms::all);
    SingleInstanceLock first;
    ASSERT_TRUE(first.Acquire());
    struct stat made {};
    ASSERT_EQ(stat(SingleInstanceLock::LockPath().c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777u, 0644u);

    // Exit 0: taken, 1: refused (with the errno in the next byte of the
    // pipe), 3: the child cannot reach the root as that user.
    auto tryAsNobody = [&](int& error) {
        int report[2];
        EXPECT_EQ(pipe(report), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            if (setgid(gid) != 0 || setuid(uid) != 0 || access(root.Path().c_str(), R_OK | W_OK | X_OK) != 0)
                _exit(3);
            SingleInstanceLock lock;
            const bool taken = lock.Acquire();
            const char code = static_cast<char>(lock.Error());
            (void)!write(report[1], &code, 1);
            _exit(taken ? 0 : 1);
        }
        close(report[1]);
        char code = 0;
        error = read(report[0], &code, 1) == 1 ? code : -1;
        close(report[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    int error = 0;
    const int whileHeld = tryAsNobody(error);
    if (whileHeld == 3)
        GTEST_SKIP() << "the user nobody cannot reach " << root.Path();
    EXPECT_EQ(whileHeld, 1);
    EXPECT_EQ(error, EWOULDBLOCK);
    first.Release();
    EXPECT_EQ(tryAsNobody(error), 0) << "errno " << error;
}

// The lock file is every user's to take once no run holds it, whatever the
// umask of the run that made it: made new, it is 0644; an empty lock file
// of this user that a run made under umask 077 before gets its read bits
// back, while a file of the same state that is not empty or has another
// name too (a link made to some other file of this user) is left as it is.
TEST(SingleInstanceLock, LockFileIsReadableByEveryUserWhateverTheUmask)
{
    struct Case {
        const char* name;
        bool before; // a file stands there already, mode 0600
        const char* bytes; // its contents
        bool secondName; // a hard link to it elsewhere
        unsigned modeAfter;
    };
    const Case cases[] = {
        {"made new", false, "", false, 0644},
        {"empty, made under umask 077", true, "", false, 0644},
        {"holds bytes", true, "x", false, 0600},
        {"has a second name", true, "", true, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedRoot root;
        const std::string path = SingleInstanceLock::LockPath();
        const mode_t umaskBefore = ::umask(077);
        if (c.before) {
            testsupport::WriteAll(path, std::vector<uint8_t>(c.bytes, c.bytes + std::strlen(c.bytes)));
            ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        }
        if (c.secondName) {
            ASSERT_EQ(::link(path.c_str(), (root.Path() + "/other-name").c_str()), 0);
        }
        {
            SingleInstanceLock lock;
            EXPECT_TRUE(lock.Acquire()) << lock.Cause();
        }
        ::umask(umaskBefore);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777u, c.modeAfter);
    }
}

} // namespace
