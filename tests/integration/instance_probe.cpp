// Test-only program: runs the single-instance check and reports on stdout.
//   instance_probe <socket path> [--answer-timeout=<ms>] [arguments...]
// Prints "primary", "forwarded" or "not-answering" (exit 1) first; a primary
// then prints "raise" and "text <text>" for what it receives, until killed or
// its stdin closes.
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: instance_probe <socket path> [--answer-timeout=<ms>] [arguments...]\n");
        return 2;
    }
    SingleInstance instance(args.takeFirst());
    if (!args.isEmpty() && args.first().startsWith(QLatin1String("--answer-timeout=")))
        instance.setAnswerTimeout(std::chrono::milliseconds(args.takeFirst().section(QLatin1Char('='), 1).toInt()));

    switch (instance.start(args)) {
    case SingleInstance::Outcome::Forwarded:
        say(QStringLiteral("forwarded"));
        return 0;
    case SingleInstance::Outcome::NotAnswering:
        say(QStringLiteral("not-answering"));
        return 1;
    case SingleInstance::Outcome::Primary:
        say(instance.isListening() ? QStringLiteral("primary") : QStringLiteral("primary-alone"));
        break;
    }
    QObject::connect(&instance, &SingleInstance::raiseRequested, &app, [] { say(QStringLiteral("raise")); });
    QObject::connect(&instance, &SingleInstance::textReceived, &app,
                     [](const QString &text) { say(QStringLiteral("text ") + text); });
    // The test ends a primary by closing its stdin (or by killing it).
    QSocketNotifier stdinClosed(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinClosed, &QSocketNotifier::activated, &app, [&] {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0)
            app.quit();
    });
    return app.exec();
}
