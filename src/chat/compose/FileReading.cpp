#include "chat/compose/FileReading.h"

#include "util/Localization.h"
#include "util/PathText.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace FileReading {

namespace {

enum class Outcome { Read, TooLarge, Unreadable };

// The whole file, or a refusal when it is (or has grown) larger than `bound`.
Outcome readOne(const QString &path, qint64 bound, QByteArray &out)
{
    const QFileInfo info(path);
    // Only plain files are read: a named pipe would block the read until something
    // writes to it, and a device such as /dev/zero never ends.
    if (info.exists() && !info.isFile())
        return Outcome::Unreadable;
    if (info.exists() && info.size() > bound)
        return Outcome::TooLarge;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Outcome::Unreadable;
    const qint64 expected = file.size();
    if (expected > bound)
        return Outcome::TooLarge;
    // One buffer of the announced size; the read loop stops one byte past the bound.
    out = QByteArray();
    out.resize(expected);
    qint64 have = 0;
    while (have < expected) {
        const qint64 n = file.read(out.data() + have, expected - have);
        if (n < 0)
            return Outcome::Unreadable;
        if (n == 0)
            break;
        have += n;
    }
    out.truncate(have);
    // A file that grew since its size was read: take what follows, up to the bound.
    char probe[64 * 1024];
    for (;;) {
        const qint64 n = file.read(probe, sizeof probe);
        if (n < 0)
            return Outcome::Unreadable;
        if (n == 0)
            break;
        if (out.size() + n > bound) {
            out = QByteArray();
            return Outcome::TooLarge;
        }
        out.append(probe, n);
    }
    return Outcome::Read;
}

}  // namespace

QString Result::report() const
{
    QStringList lines;
    if (!tooLarge.isEmpty())
        lines << fillPlaceholders(L(QStringLiteral("%@ is too large to attach (over 1 GB)")),
                                  {tooLarge.join(QStringLiteral(", "))});
    if (!unreadable.isEmpty())
        lines << fillPlaceholders(L(QStringLiteral("%@ could not be read")), {unreadable.join(QStringLiteral(", "))});
    return lines.join(u'\n');
}

Result readNow(const QList<QUrl> &urls, qint64 bound)
{
    Result result;
    for (const QUrl &url : urls) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
        const QString name = lastPathComponent(path);
        QByteArray data;
        switch (readOne(path, bound, data)) {
        case Outcome::Read:
            result.files.append({name, std::move(data)});
            break;
        case Outcome::TooLarge:
            result.tooLarge.append(name);
            break;
        case Outcome::Unreadable:
            result.unreadable.append(name);
            break;
        }
    }
    return result;
}

QFuture<Result> read(const QList<QUrl> &urls, qint64 bound)
{
    return QtConcurrent::run([urls, bound] { return readNow(urls, bound); });
}

}  // namespace FileReading
