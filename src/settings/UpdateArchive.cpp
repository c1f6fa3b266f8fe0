/*
 * Lists a zip file with the system's unzip and decides whether its entries may be unpacked.
 * check() awaits listEntries(), which runs unzip twice, for the bare names and then for the mode
 * lines; pairListings() joins the two line by line and entriesAcceptable() judges the result. A
 * listing that fails, times out or does not pair up gives none, which check() turns into false.
 */
#include "UpdateArchive.h"

#include "util/Timing.h"

#include <QPointer>
#include <QProcess>

#include <QCoro/QCoroSignal>

#include <memory>

namespace UpdateArchive {

namespace {

// The standard output of "/usr/bin/unzip <arguments>", or none when it fails or
// runs longer than the listing's time-out.
QCoro::Task<std::optional<QByteArray>> runUnzip(QStringList arguments)
{
    // Owned by the coroutine, so the process lives across the wait and is deleted at each
    // co_return.
    auto process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral("/usr/bin/unzip"));
    process->setArguments(arguments);
    // Error output stays apart, since a warning mixed into the listing would upset the line count
    // pairListings() relies on.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(QIODevice::ReadOnly);
    if (!process->waitForStarted())
        co_return std::nullopt;
    auto timedOut = std::make_shared<bool>(false);
    QPointer<QProcess> guard = process.get();
    // The kill makes the process finish, so the wait below ends in this case too, and the flag
    // then marks the output as unusable.
    Timing::instance().singleShot(Timing::instance().updateListTimeout, process.get(), [guard, timedOut] {
        if (guard && guard->state() != QProcess::NotRunning) {
            *timedOut = true;
            guard->kill();
        }
    });
    // A short listing may have finished already; waiting for its signal then would never end.
    if (process->state() != QProcess::NotRunning)
        co_await qCoro(process.get(), &QProcess::finished);
    if (*timedOut || process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
        co_return std::nullopt;
    co_return process->readAllStandardOutput();
}

QList<QByteArray> lines(const QByteArray &text)
{
    QList<QByteArray> out = text.split('\n');
    // The closing newline leaves an empty last piece: "a\nb\n" splits into three and two are kept.
    // An empty name in the middle stays and makes pairListings() give none.
    while (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

} // namespace

bool entriesAcceptable(const QList<Entry> &entries)
{
    const QString root = QStringLiteral("Velloran/");
    bool hasExecutable = false;
    for (const Entry &entry : entries) {
        const QString &name = entry.name;
        if (entry.symlink)
            return false;
        // A backslash is refused outright, since some tools read it as a separator and the split
        // on "/" below would not see it.
        if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
            return false;
        // The root ends in a slash, so "Velloran2/x" is refused as well.
        if (!name.startsWith(root))
            return false;
        // Compared by whole segments: "Velloran/../x" is refused, while "Velloran/a..b" passes.
        const QStringList parts = name.split(QLatin1Char('/'));
        for (const QString &part : parts)
            if (part == QLatin1String(".."))
                return false;
        if (name == QLatin1String("Velloran/bin/velloran"))
            hasExecutable = true;
    }
    return hasExecutable;
}

std::optional<QList<Entry>> pairListings(const QByteArray &names, const QByteArray &modes)
{
    const QList<QByteArray> nameLines = lines(names);
    QList<QByteArray> modeLines = lines(modes);
    // "unzip -Zs" frames the entries with two header lines and one line of totals.
    if (modeLines.size() != nameLines.size() + 3)
        return std::nullopt;
    // With 4 names there must be 7 mode lines, of which indexes 2 to 5 are kept.
    modeLines = modeLines.mid(2, nameLines.size());
    QList<Entry> out;
    out.reserve(nameLines.size());
    for (qsizetype i = 0; i < nameLines.size(); ++i) {
        // The match includes the space before the name, so "b.txt" does not pair with a line
        // ending in "ab.txt".
        const QByteArray &name = nameLines[i];
        const QByteArray &line = modeLines[i];
        // The name ends the line, after the mode and seven more columns.
        if (name.isEmpty() || line.size() <= name.size() || !line.endsWith(' ' + name))
            return std::nullopt;
        out.append(Entry{QString::fromUtf8(name), line.startsWith('l')});
    }
    return out;
}

QCoro::Task<std::optional<QList<Entry>>> listEntries(QString zipPath)
{
    // The arguments are made before each co_await: GCC 12 miscompiles string
    // literals inside a co_await expression.
    const QStringList nameArgs{QStringLiteral("-Z1"), zipPath};
    const QStringList modeArgs{QStringLiteral("-Zs"), zipPath};
    const auto names = co_await runUnzip(nameArgs);
    if (!names)
        co_return std::nullopt;
    const auto modes = co_await runUnzip(modeArgs);
    if (!modes)
        co_return std::nullopt;
    co_return pairListings(*names, *modes);
}

QCoro::Task<bool> check(QString zipPath)
{
    const std::optional<QList<Entry>> entries = co_await listEntries(zipPath);
    co_return entries && entriesAcceptable(*entries);
}

} // namespace UpdateArchive
