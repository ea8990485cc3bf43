// Both windows carry the program's own icon at the sizes a window manager
// asks for; the 48-pixel picture is saved with the other artifacts.

#include "RemoteSettingsTestSupport.h"

#include "app/AppIcon.h"

#include <QDir>
#include <QImage>
#include <QSet>

namespace {

// Distinct colours of a picture: a drawn icon has many, a blank or a
// one-colour square has one or two.
int Colours(const QImage& image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
}

void ExpectTheProgramIcon(const QIcon& icon)
{
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 32, 48}) {
        SCOPED_TRACE(size);
        const QImage image = icon.pixmap(size, size).toImage();
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_GT(Colours(image), 8);
    }
}

} // namespace

TEST_F(RemoteSettingsTest, BothWindowsCarryTheProgramIcon)
{
    ExpectTheProgramIcon(window->windowIcon());
    ClickRemoteSettings();
    ASSERT_NE(window->RemoteDialog(), nullptr);
    ExpectTheProgramIcon(Dialog().windowIcon());

    const QString folder = QString::fromStdString(testsupport::ArtifactDir());
    EXPECT_TRUE(ApplicationIcon().pixmap(128, 128).save(QDir(folder).filePath("icon.png"), "PNG"));
}
