// The control map the tests that give real input read: written aside and
// renamed, and a link another user planted at the name it is written aside
// under (the old ".new", or ".part") is replaced, never written through.

#include "app/DesktopControlMap.h"
#include "PumpUntil.h"
#include "tests/support/SettingsFileStates.h"
#include "tests/support/TestSupport.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(DesktopControlMapTest, LinkAtTheTemporaryIsNotWrittenThrough)
{
    testsupport::TempDir dir;
    const std::string map = dir.File("controls.map");
    for (const char* ending : {".new", ".part"})
        testsupport::PlaceLeftover(testsupport::Leftover::LinkOutside, map + ending,
                                   dir.File(std::string("outside") + ending));
    QWidget window;
    window.setWindowTitle("Mapped");
    window.resize(200, 100);
    window.show();
    DesktopControlMap writer(QString::fromStdString(map));
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(fs::symlink_status(map)); }, 10000));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(map))) << "the planted link was renamed into place";
    EXPECT_EQ(testsupport::ReadText(map).rfind("Mapped\twindow\t", 0), 0u) << testsupport::ReadText(map);
    for (const char* ending : {".new", ".part"}) {
        SCOPED_TRACE(ending);
        EXPECT_EQ(testsupport::ReadAll(dir.File(std::string("outside") + ending)), testsupport::OutsideBytes());
    }
}

} // namespace
