// grab_window OUT.png [WINDOW]: saves what the display shows of an X window
// (its id in decimal, as xdotool prints it), or of the whole screen, as a
// PNG picture. The tests that work the running program through the display
// keep such pictures for a look by eye.

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: grab_window OUT.png [WINDOW]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const WId window = argc == 3 ? static_cast<WId>(std::strtoull(argv[2], nullptr, 10)) : 0;
    QGuiApplication application(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        std::fprintf(stderr, "grab_window: no screen\n");
        return 1;
    }
    const QPixmap picture = screen->grabWindow(window);
    if (picture.isNull() || !picture.save(out, "PNG")) {
        std::fprintf(stderr, "grab_window: could not save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
