/*
 * Manages a private folder tree for downloaded copies. root() makes and verifies the base on every
 * call, and newDownloadFolder(), discard() and sweep() start with it, so a failed check stops them
 * before they touch a file. safeName() works on text alone and reduces a host file name to a
 * single path component. sweep() empties the whole root, so it has to run before the first
 * download of a run.
 */
#include "platform/HostFileFolder.h"

#include "util/InvisibleText.h"
#include "util/Log.h"

#include <QDir>
#include <QFileInfo>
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
    // lstat describes a link itself, so a link to a directory fails S_ISDIR. The mask covers group
    // and other bits: 0700 & 077 is 0 and passes, 0755 & 077 is 055 and fails.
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
    // EEXIST is accepted because the folder normally survives from an earlier run; its type, owner
    // and mode are therefore checked afterwards.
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

namespace {

// Control characters (C0, DEL, C1) and the Unicode line and paragraph separators.
bool unwanted(QChar c)
{
    return c.category() == QChar::Other_Control || c == QChar(0x2028) || c == QChar(0x2029);
}

// The longest start of `text` within `bytes` UTF-8 bytes, never splitting a character.
QString utf8Prefix(const QString &text, qsizetype bytes)
{
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // A surrogate pair is measured as one unit, so it is kept whole or dropped. With a limit
        // of 5 bytes, "a", a two-byte letter and a four-byte emoji add up to 1, 3 and 7, so the
        // emoji is left out.
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const qsizetype size = QStringView(text).mid(i, units).toUtf8().size();
        if (used + size > bytes)
            break;
        used += size;
        i += units;
    }
    return text.left(i);
}

} // namespace

QString safeName(const QString &name)
{
    // Without a slash lastIndexOf() gives -1 and the whole name is kept; a name ending in a slash
    // becomes empty and ends up as "file".
    QString out = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    out.removeIf(unwanted);
    out = InvisibleText::withoutHidden(out);
    // Tested after the stripping, since removing a hidden character between two dots can produce
    // "..".
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        return QStringLiteral("file");
    if (out.toUtf8().size() <= kMaxNameBytes)
        return out;
    // The extension stays when it is a short one after a stem.
    const qsizetype dot = out.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 starts no extension, so ".env" counts as all stem.
    QString extension = dot > 0 ? out.mid(dot) : QString();
    if (extension.toUtf8().size() > 32)
        extension.clear();
    const QString stem = extension.isEmpty() ? out : out.left(dot);
    // For 300 letters plus ".txt", the extension takes 4 bytes and the stem is cut to 196, which
    // gives 200.
    return utf8Prefix(stem, kMaxNameBytes - extension.toUtf8().size()) + extension;
}

void discard(const QString &copy)
{
    const auto base = root();
    if (!base || copy.isEmpty())
        return;
    const QFileInfo file(copy);
    const QString folder = file.absolutePath();
    // Only "<root>/<folder>/<name>": never anything outside the private root.
    if (QFileInfo(folder).absolutePath() != QFileInfo(*base).absoluteFilePath() || file.fileName().isEmpty())
        return;
    QFile::remove(copy);
    // rmdir only removes an empty folder, so one that still holds another file stays.
    QDir().rmdir(folder);
}

void sweep()
{
    const auto base = root();
    if (!base)
        return;
    const QFileInfoList left =
        QDir(*base).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : left) {
        // isDir() follows links, so the link test is needed to keep the recursive removal out of a
        // link's target.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
    if (!left.isEmpty())
        qCInfo(lcVelloran) << "host files: removed" << left.size() << "copies left by an earlier run";
}

} // namespace HostFileFolder
