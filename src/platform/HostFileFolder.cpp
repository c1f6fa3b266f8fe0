#include "platform/HostFileFolder.h"

#include "util/Log.h"

#include <QDir>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace HostFileFolder {

namespace {

// A directory we made or found, checked without following a link.
bool privateDirectory(const QByteArray &path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

} // namespace

std::optional<QString> root()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty()) {
        qCWarning(lcVelloran) << "host files: no cache folder";
        return std::nullopt;
    }
    QDir().mkpath(cache);
    const QString path = cache + QStringLiteral("/ccfiles");
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcVelloran) << "host files: cannot create the private folder";
        return std::nullopt;
    }
    if (!privateDirectory(native)) {
        qCWarning(lcVelloran) << "host files: the private folder is not a private directory of this user";
        return std::nullopt;
    }
    return path;
}

std::optional<QString> newDownloadFolder()
{
    const auto base = root();
    if (!base)
        return std::nullopt;
    const QString path =
        *base + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QByteArray native = QFile::encodeName(path);
    // mkdir fails on anything already there, so the folder is ours alone.
    if (::mkdir(native.constData(), 0700) != 0 || !privateDirectory(native)) {
        qCWarning(lcVelloran) << "host files: cannot create a download folder";
        return std::nullopt;
    }
    return path;
}

QString safeName(const QString &name)
{
    QString out = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    out.remove(QChar(u'\0'));
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        return QStringLiteral("file");
    return out;
}

} // namespace HostFileFolder
