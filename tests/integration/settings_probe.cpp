// Test-only program: writes the settings key "n" = 1..count, one write per
// event-loop turn, over the given settings file, with the calm-paced sync
// stretched to minutes so only the end of the process can write the last
// values. Then says "done <count>" on stdout and ends as told:
//   settings_probe <settings file> <count> quit|wait
// "quit" leaves the event loop normally; "wait" stays until a signal ends it.
#include "util/Defaults.h"
#include "util/Timing.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: settings_probe <settings file> <count> quit|wait\n");
        return 2;
    }
    Defaults::setFilePath(args.at(1));
    Defaults::installSignalFlush();
    Timing::instance().setScale(1000);
    const int count = args.at(2).toInt();
    const bool quit = args.at(3) == QLatin1String("quit");
    int n = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        Defaults::standard().setValue(QStringLiteral("n"), qint64(++n));
        if (n < count)
            return;
        tick.stop();
        std::printf("done %d\n", n);
        std::fflush(stdout);
        if (quit)
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });
    tick.start(0);
    return app.exec();
}
