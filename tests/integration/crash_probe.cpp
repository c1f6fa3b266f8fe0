// Test-only program: leaves a crash trail, optionally marks an activity, then
// ends the way it is told:
//   crash_probe <settings file> <breadcrumbs> <activity or ""> throw|throw-int|abort|quit
// "throw" lets a std::runtime_error("boom") escape main, "throw-int" an int,
// "abort" dies without an exception, "quit" leaves the event loop normally.
#include "util/CrashReporter.h"
#include "util/Defaults.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/resource.h>

int main(int argc, char *argv[])
{
    // Dying is the point: leave no core file behind.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velloran"));
    QCoreApplication::setApplicationName(QStringLiteral("Velloran"));
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: crash_probe <settings file> <breadcrumbs> <activity> <end>\n");
        return 2;
    }
    Defaults::setFilePath(args.at(1));
    CrashLog::install();
    const int crumbs = args.at(2).toInt();
    for (int i = 1; i <= crumbs; ++i)
        CrashLog::breadcrumb(QStringLiteral("s%1").arg(i));
    if (!args.at(3).isEmpty())
        CrashLog::setActivity(args.at(3), true);

    const QString end = args.at(4);
    if (end == QLatin1String("throw"))
        throw std::runtime_error("boom");
    if (end == QLatin1String("throw-int"))
        throw 42;
    if (end == QLatin1String("abort"))
        std::abort();
    if (end == QLatin1String("quit")) {
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        return app.exec();
    }
    return 3;
}
