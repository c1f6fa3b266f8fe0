/*
 * Supplies the updater's folders and process control on Linux. privateFolder() caches what
 * makePrivateFolder() returns, which prefers the runtime folder and falls back to a new temporary
 * one. An empty string means that both failed.
 */
#include "LinuxUpdatePlatform.h"

#include "util/BuildInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Makes path (and missing parents) and leaves it a 0700 folder owned by us.
bool ensurePrivateDir(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    // Checked before chmod, which would follow a link. An existing folder of ours with wider
    // permissions is narrowed, not refused.
    if (lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    return chmod(p.constData(), 0700) == 0;
}
} // namespace

QString LinuxUpdatePlatform::bundlePath() const { return BuildInfo::runningBundlePath(); }

QString LinuxUpdatePlatform::applicationsRoot() const
{
    return QDir::homePath() + QStringLiteral("/Applications/");
}

QString LinuxUpdatePlatform::makePrivateFolder(const QString &runtimeDir, const QString &tempDir)
{
    if (!runtimeDir.isEmpty() && QFileInfo(runtimeDir).isDir()) {
        const QString dir = runtimeDir + QStringLiteral("/velloran/update");
        if (ensurePrivateDir(dir))
            return dir;
    }
    // mkdtemp writes the final name over the X characters, so it needs this writable buffer, and
    // the returned pointer points into it.
    QByteArray pattern = QFile::encodeName(tempDir + QStringLiteral("/velloran-update-XXXXXX"));
    if (char *made = mkdtemp(pattern.data())) {
        const QString dir = QFile::decodeName(made);
        if (chmod(made, 0700) == 0)
            return dir;
    }
    return {};
}

QString LinuxUpdatePlatform::privateFolder()
{
    // One folder per run: the mkdtemp fallback must not make a new one each time.
    if (m_private.isEmpty() || !QFileInfo(m_private).isDir())
        m_private = makePrivateFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath());
    // An empty result is not kept as an answer: the next call tries again, as it does when the
    // folder has since been deleted.
    return m_private;
}

QString LinuxUpdatePlatform::runningExecutable() const
{
    // canonicalFilePath() is empty when the file no longer exists, so the fallback can come back
    // empty too.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return exe.isEmpty() ? QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath() : exe;
}

bool LinuxUpdatePlatform::startDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

void LinuxUpdatePlatform::terminate()
{
    // Queued, so the caller's current work returns to the event loop before the application quits;
    // without an application object nothing happens.
    if (auto *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}
