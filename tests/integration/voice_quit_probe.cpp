// Test-only program: arms the real recorder on the default input through the
// recording state, prints the take's path once it records, then quits the
// ordinary way.
//   voice_quit_probe <settings file>
#include "VoiceRecording.h"
#include "util/CrashReporter.h"
#include "util/Defaults.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velloran"));
    QCoreApplication::setApplicationName(QStringLiteral("Velloran"));
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: voice_quit_probe <settings file>\n");
        return 2;
    }
    Defaults::setFilePath(app.arguments().at(1));
    CrashLog::install();
    VoiceRecording voice(static_cast<QObject *>(nullptr));
    voice.begin(10002, QStringLiteral("bob"));
    QTimer poll;
    int waited = 0;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (voice.recorder()->isRecording()) {
            poll.stop();
            std::printf("%s\n", qPrintable(voice.recorder()->takePath()));
            std::fflush(stdout);
            QTimer::singleShot(300, &app, &QCoreApplication::quit);
        } else if (++waited > 300) {
            std::fprintf(stderr, "voice_quit_probe: the recorder did not arm\n");
            QCoreApplication::exit(3);
        }
    });
    poll.start(10);
    return app.exec();
}
