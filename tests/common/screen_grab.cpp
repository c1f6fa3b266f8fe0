// Saves the X screen named by DISPLAY (the harness's Xvfb) as a PNG, for system
// tests that need a picture of the real app window.
//   velloran_screen_grab <out.png> [<x> <y> <width> <height>]
// Exit 0 when the file was written; 1 when the screen could not be grabbed or
// saved; 2 on bad arguments.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char *argv[])
{
    // The X server is the subject, whatever platform the caller's environment names.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2 && args.size() != 6) {
        std::fprintf(stderr, "usage: velloran_screen_grab <out.png> [<x> <y> <width> <height>]\n");
        return 2;
    }
    int box[4] = {0, 0, -1, -1};
    for (int i = 0; args.size() == 6 && i < 4; ++i) {
        bool ok = false;
        box[i] = args.at(2 + i).toInt(&ok);
        if (!ok) {
            std::fprintf(stderr, "velloran_screen_grab: \"%s\" is not a number\n", qPrintable(args.at(2 + i)));
            return 2;
        }
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen ? screen->grabWindow(0, box[0], box[1], box[2], box[3]) : QPixmap();
    if (shot.isNull()) {
        std::fprintf(stderr, "velloran_screen_grab: the screen could not be grabbed\n");
        return 1;
    }
    if (!shot.save(args.at(1), "PNG")) {
        std::fprintf(stderr, "velloran_screen_grab: cannot write %s\n", qPrintable(args.at(1)));
        return 1;
    }
    return 0;
}
