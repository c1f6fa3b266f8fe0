/*
 * Finds the folder anew on each call, creating it and setting its mode, and falls back to the
 * cache when the runtime folder is missing or cannot be made private.
 */
#include "VoiceFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {
bool makePrivateDir(const QString &dir)
{
    if (!QDir().mkpath(dir))
        return false;
    // Also applied to a folder that already existed, since `mkpath` succeeds for it and leaves its
    // mode alone.
    return QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
} // namespace

QString VoiceFolder::path()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) {
        const QString parent = QDir(runtime).filePath(QStringLiteral("velloran"));
        const QString dir = QDir(parent).filePath(QStringLiteral("voice"));
        if (makePrivateDir(parent) && makePrivateDir(dir))
            return dir;
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty())
        return {};
    const QString dir = QDir(cache).filePath(QStringLiteral("voice"));
    return makePrivateDir(dir) ? dir : QString();
}

bool VoiceFolder::createPrivateFile(const QString &path)
{
    QFile file(path);
    // NewOnly makes the check and the creation one step, so an existing file is never truncated.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}
