// The headless drivers' configuration file named on the command line: a
// named pipe there is refused at once with a line naming it, rather than
// holding the driver in its open or read for ever.

#include "platform/ProgramRunner.h"
#include "tests/support/SettingsFileStates.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

TEST(BatchConfigurationTest, NamedPipeIsRefusedAtOnce)
{
    testsupport::TempDir dir;
    const std::string pipe = dir.File("config.bin");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const char* tool : {"brinemap-batch", "brinemap-link"}) {
        SCOPED_TRACE(tool);
        bool sawReader = false;
        ProgramRun run;
        {
            testsupport::PipeWatch watch(pipe);
            run = RunProgramAndWait(testsupport::ToolPath(tool), {pipe});
            sawReader = watch.SawReader();
        }
        EXPECT_FALSE(sawReader) << "the named pipe was opened to be read";
        EXPECT_TRUE(run.exited && run.exitStatus != 0) << run.Describe();
        EXPECT_NE(run.output.find("cannot open " + pipe + ": not a regular file but a named pipe"), std::string::npos)
            << run.output;
    }
}

} // namespace
