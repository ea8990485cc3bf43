// The desktop tests' main: a QApplication on the offscreen platform (unless
// the environment names another), the C numeric locale back in place as the
// application does, then GoogleTest.

#include "app/DesktopLocale.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    RestoreCNumericLocale();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
