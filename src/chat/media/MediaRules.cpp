/*
 * Decides how attachments are shown and where they lead. Plain functions in MediaKinds hold the
 * rules for kinds, chip texts, album cells and addresses, and depend on no store. The MediaRules
 * object wraps them for QML, turning enums into strings and cells into maps. It adds the two steps
 * that reach outside: resolving an address through the store and handing one to the app's opener.
 */
#include "MediaRules.h"

#include "StoreForeign.h"
#include "platform/ExternalOpener.h"
#include "util/Log.h"
#include "util/PathText.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace MediaKinds {

namespace {

QString chipText(const char *text)
{
    // The chip's texts are looked up in a context that ships no translations,
    // so they read as written in every language.
    return QCoreApplication::translate("MediaView", text);
}

} // namespace

Presentation presentation(const QString &kind)
{
    if (kind == QLatin1String("video"))
        return Presentation::Video;
    if (kind == QLatin1String("image"))
        return Presentation::Picture;
    return Presentation::File;
}

QString fileIcon(const QString &name)
{
    // The entries must be lower case because the extension is lowered before the search:
    // "Notes.ZIP" is looked up as "zip" and gives "doc.zipper". An extension found in no row, such
    // as "jpg", falls back to "doc", as does a name without one.
    static const QList<std::pair<QStringList, QString>> table = {
        {{"pdf"}, "doc.richtext"},
        {{"zip", "tar", "gz", "rar", "7z"}, "doc.zipper"},
        {{"svg", "webp", "bmp", "tiff"}, "photo"},
        {{"swift", "js", "ts", "py", "rs", "go", "json", "html", "css", "sh", "c", "cpp", "java"},
         "chevron.left.forwardslash.chevron.right"},
        {{"mp3", "wav", "m4a", "aac"}, "waveform"},
        {{"doc", "docx", "txt", "md", "rtf"}, "doc.text"},
        {{"xls", "xlsx", "csv"}, "tablecells"},
    };
    const QString ext = pathExtension(name).toLower();
    if (ext.isEmpty())
        return QStringLiteral("doc");
    for (const auto &[exts, symbol] : table)
        if (exts.contains(ext))
            return symbol;
    return QStringLiteral("doc");
}

QString chipSubtitle(const QString &name)
{
    const QString ext = pathExtension(name).toUpper();
    if (ext.isEmpty())
        return chipText("File");
    return chipText("%1 file").arg(ext);
}

QString chipName(const std::optional<QString> &name, const QString &url)
{
    if (name && !name->isEmpty())
        return *name;
    // The query and fragment are cut off first, so "/media/a.pdf?v=2" gives "a.pdf" and a slash
    // inside a query cannot be taken for a path separator.
    QString path = url;
    const qsizetype cut = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0)
        path.truncate(cut);
    return lastPathComponent(path);
}

QList<AlbumCell> albumCells(int n)
{
    // The square side is (260 - 3) / 2 = 128.5, so the second column starts at 131.5 and ends
    // exactly at 260.
    const double s = kAlbumSquare, g = kAlbumGap, w = kAlbumWidth;
    if (n < 2)
        return {};
    if (n == 2)
        return {{0, {0, 0, s, s}, 0}, {1, {s + g, 0, s, s}, 0}};
    // The first of three spans the full width at a height of 150. The two squares start at 153,
    // which makes the grid 281.5 high.
    if (n == 3)
        return {{0, {0, 0, w, 150}, 0}, {1, {0, 150 + g, s, s}, 0}, {2, {s + g, 150 + g, s, s}, 0}};
    // Four cells are the most an album gets. With seven items the fourth cell carries 7 - 4 = 3 as
    // its overflow, and with exactly four it carries 0.
    return {{0, {0, 0, s, s}, 0},
            {1, {s + g, 0, s, s}, 0},
            {2, {0, s + g, s, s}, 0},
            {3, {s + g, s + g, s, s}, n - 4}};
}

QSizeF albumSize(int n)
{
    // Uniting with a null rectangle gives the other one, so the size grows from the first cell.
    // Two items give 260 by 128.5, and fewer than two give an empty size.
    QRectF all;
    for (const AlbumCell &c : albumCells(n))
        all = all.united(c.rect);
    return all.size();
}

bool opensExternally(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

MediaInfo fromVariant(const QVariantMap &map)
{
    MediaInfo m;
    m.kind = map.value(QStringLiteral("kind")).toString();
    m.url = map.value(QStringLiteral("url")).toString();
    // A missing, null or non-numeric value stays unset instead of becoming 0, so an unknown
    // dimension can be told from a real one.
    const auto number = [&](const char *key) -> std::optional<qint64> {
        const QVariant v = map.value(QLatin1String(key));
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        return v.isValid() && !v.isNull() && ok ? std::optional<qint64>(n) : std::nullopt;
    };
    m.width = number("width");
    m.height = number("height");
    const QVariant name = map.value(QStringLiteral("name"));
    // A name that was not given stays unset, while an empty one is kept as an empty string.
    if (name.isValid() && !name.isNull())
        m.name = name.toString();
    return m;
}

} // namespace MediaKinds

MediaRules::MediaRules(QObject *parent) : QObject(parent) {}

QString MediaRules::presentation(const QString &kind) const
{
    switch (MediaKinds::presentation(kind)) {
    case MediaKinds::Presentation::Video: return QStringLiteral("video");
    case MediaKinds::Presentation::Picture: return QStringLiteral("picture");
    case MediaKinds::Presentation::File: break;
    }
    return QStringLiteral("file");
}

QString MediaRules::chipName(const QString &name, const QString &url) const
{
    // The string always arrives as a set optional here; an empty one still falls through to the
    // address, because the rule tests for emptiness too.
    return MediaKinds::chipName(name, url);
}

QVariantList MediaRules::albumCells(int n) const
{
    QVariantList out;
    for (const auto &c : MediaKinds::albumCells(n))
        out.append(QVariantMap{{QStringLiteral("index"), c.index},
                               {QStringLiteral("x"), c.rect.x()},
                               {QStringLiteral("y"), c.rect.y()},
                               {QStringLiteral("width"), c.rect.width()},
                               {QStringLiteral("height"), c.rect.height()},
                               {QStringLiteral("more"), c.more}});
    return out;
}

QString MediaRules::overflowText(int more) const
{
    return QCoreApplication::translate("AlbumView", "+%1").arg(more);
}

QUrl MediaRules::resolve(const QVariantMap &media) const
{
    return resolveUrl(media.value(QStringLiteral("url")).toString());
}

QUrl MediaRules::resolveUrl(const QString &urlText) const
{
    Store *store = StoreForeign::instance();
    // An empty URL is the answer for "no address", which hasAddress relies on.
    if (!store || urlText.isEmpty())
        return {};
    // Only the address is filled in, so the result cannot depend on the attachment's kind, size or
    // name.
    MediaInfo m;
    m.url = urlText;
    return store->mediaURL(m).value_or(QUrl());
}

bool MediaRules::openFile(const QUrl &url) const
{
    if (!MediaKinds::opensExternally(url)) {
        // Only the scheme is logged, which keeps the rest of the address out of the log.
        qCDebug(lcVelloran) << "file chip: not opening" << url.scheme() << "address";
        return false;
    }
    ExternalOpener *opener = ExternalOpener::shared();
    // The result is false as well when there is no shared opener.
    return opener && opener->open(url);
}
