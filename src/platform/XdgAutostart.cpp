#include "platform/XdgAutostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString XdgAutostart::entryPath()
{
    // The XDG base directory rules: XDG_CONFIG_HOME counts only when set to an absolute path.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/velloran.desktop");
}

void XdgAutostart::unregisterSelf()
{
    const QString path = entryPath();
    const QFileInfo info(path);
    // A file or a link to one (the link goes, its target stays); never a folder.
    if (info.isSymLink() || info.isFile())
        QFile::remove(path);
}
