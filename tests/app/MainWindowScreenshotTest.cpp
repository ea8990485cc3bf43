// A picture of the main window as the operator first sees it, saved beside
// the test binary (or in $BRINEMAP_ARTIFACT_DIR) for a look by eye.

#include "MainWindowTestSupport.h"
#include "app/MainWindowIds.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPixmap>

#include <map>

namespace {

bool IsRed(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 80 && qBlue(pixel) < 80; }

} // namespace

TEST_F(MainWindowTest, ScreenshotShowsTheTitleAndAnErrorLineInRed)
{
    window->show();
    window->Log()->LogLevel(2, "ERROR: a damaged scan file was refused");
    ASSERT_TRUE(Logged("ERROR: a damaged scan file was refused"));
    const QImage image = window->grab().toImage();
    const QString file = QDir(QString::fromStdString(testsupport::ArtifactDir())).filePath("main-window.png");
    ASSERT_TRUE(image.save(file, "PNG")) << file.toStdString();

    EXPECT_EQ(window->windowTitle().toStdString(), "Brinemap MASTER version 7.01.02.009");
    CColorListBox* list = window->StatusList();
    const QRect area(list->mapTo(window.get(), QPoint(0, 0)), list->size());
    int red = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            red += IsRed(image.pixel(x, y)) ? 1 : 0;
    EXPECT_GT(red, 20);
}

// The window keeps its width whatever its texts say: long folders in the
// transfer directory and the status texts, long status lines with the list's
// scroll bars. No group asks for more room than it had.
TEST_F(MainWindowTest, LongTextsDoNotWidenTheWindow)
{
    using namespace MainWindowId;
    window->show();
    QCoreApplication::processEvents();
    const int texts[] = {kTransferDirectory, kOverallStatus, kFileInProgress, kNavigationFile, kTlmRate, kCmdRate,
                         kFileCount,         kTotalTime,     kRemainingTime,  kRemainingAllFiles};
    std::map<QWidget*, int> groups;
    for (int id : texts)
        groups[window->Control(id)->parentWidget()] = 0;
    groups[window->StatusList()] = 0;
    for (auto& [group, minimum] : groups)
        minimum = group->minimumSizeHint().width();
    const int width = window->width();

    const std::string folder = "/survey/" + std::string(180, 'f');
    Type(kSourceEdit, folder.c_str());
    LeaveEdit(kSourceEdit);
    ASSERT_NE(window->BoundText(kTransferDirectory).find(folder), std::string::npos);
    for (int id : texts)
        if (id != kTransferDirectory)
            window->SetDlgItemText(id, "Processing:...     " + folder + "/survey_01.riaat");
    for (int i = 0; i < 200; ++i)
        window->Log()->Log("Processing File %s/survey_%03d.riaat ...", folder.c_str(), i);
    ListLines();
    QCoreApplication::processEvents();
    for (const auto& [group, minimum] : groups)
        EXPECT_LE(group->minimumSizeHint().width(), minimum) << group->objectName().toStdString();
    EXPECT_EQ(window->width(), width);
    const QString file = QDir(QString::fromStdString(testsupport::ArtifactDir())).filePath("main-window-long-texts.png");
    EXPECT_TRUE(window->grab().toImage().save(file, "PNG")) << file.toStdString();
}
