#include "UpdateArchive.h"

#include "util/Timing.h"

#include <QPointer>
#include <QProcess>

#include <QCoro/QCoroSignal>

#include <memory>

namespace UpdateArchive {

bool entriesAcceptable(const QStringList &entries)
{
    const QString root = QStringLiteral("Velloran/");
    bool hasExecutable = false;
    for (const QString &entry : entries) {
        if (entry.isEmpty() || entry.startsWith(QLatin1Char('/')) || entry.contains(QLatin1Char('\\')))
            return false;
        if (!entry.startsWith(root))
            return false;
        const QStringList parts = entry.split(QLatin1Char('/'));
        for (const QString &part : parts)
            if (part == QLatin1String(".."))
                return false;
        if (entry == QLatin1String("Velloran/bin/velloran"))
            hasExecutable = true;
    }
    return hasExecutable;
}

QCoro::Task<std::optional<QStringList>> listEntries(QString zipPath)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral("/usr/bin/unzip"));
    process->setArguments({QStringLiteral("-Z1"), zipPath});
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(QIODevice::ReadOnly);
    if (!process->waitForStarted())
        co_return std::nullopt;
    bool timedOut = false;
    QPointer<QProcess> guard = process.get();
    Timing::instance().singleShot(Timing::instance().updateListTimeout, process.get(), [guard, &timedOut] {
        if (guard && guard->state() != QProcess::NotRunning) {
            timedOut = true;
            guard->kill();
        }
    });
    if (process->state() != QProcess::NotRunning)
        co_await qCoro(process.get(), &QProcess::finished);
    if (timedOut || process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
        co_return std::nullopt;
    QStringList entries;
    const QList<QByteArray> lines = process->readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines)
        if (!line.isEmpty())
            entries.append(QString::fromUtf8(line));
    co_return entries;
}

QCoro::Task<bool> check(QString zipPath)
{
    const std::optional<QStringList> entries = co_await listEntries(zipPath);
    co_return entries && entriesAcceptable(*entries);
}

} // namespace UpdateArchive
