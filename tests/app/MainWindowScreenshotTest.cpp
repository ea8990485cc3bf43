// A picture of the main window as the operator first sees it, saved beside
// the test binary (or in $BRINEMAP_ARTIFACT_DIR) for a look by eye.

#include "MainWindowTestSupport.h"

#include <QDir>
#include <QImage>
#include <QPixmap>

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
