#include "platform/SingleInstance.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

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

} // namespace
