/*
 * Answers questions about a picked file from its name or byte count alone, without opening it. The
 * name lookups lower-case the extension first, so case makes no difference, and each has a
 * fallback for an extension it does not know or that is missing.
 */
#include "chat/compose/AttachmentRules.h"

#include "util/PathText.h"

#include <QLocale>

#include <cmath>

namespace AttachmentRules {

PickSort sortPicked(const QString &name)
{
    const QString ext = pathExtension(name).toLower();
    if (ext == u"mp4" || ext == u"mov")
        return {PickKind::Video, ext};
    if (ext == u"m4v")
        return {PickKind::Video, QStringLiteral("mp4")};
    static const QStringList images{"jpg", "jpeg", "png", "heic", "gif"};
    if (images.contains(ext))
        return {PickKind::Image, {}};
    return {PickKind::File, {}};
}

QString uploadExtension(const QString &name)
{
    const QString ext = pathExtension(name).toLower();
    return ext.isEmpty() ? QStringLiteral("bin") : ext;
}

QString fileIcon(const QString &name)
{
    struct Row {
        QStringList exts;
        const char *symbol;
    };
    // Built once, on the first call. Rows are tried in order and the first that lists the
    // extension wins.
    static const QList<Row> table{
        {{"svg", "png", "jpg", "jpeg", "gif", "heic", "webp"}, "photo"},
        {{"pdf"}, "doc.richtext"},
        {{"zip", "tar", "gz"}, "doc.zipper"},
        {{"swift", "js", "ts", "py", "rs", "go", "json", "html", "css", "sh"},
         "chevron.left.forwardslash.chevron.right"},
        {{"mp4", "mov", "m4v"}, "film"},
        {{"mp3", "wav", "m4a"}, "waveform"},
    };
    const QString ext = pathExtension(name).toLower();
    for (const Row &row : table)
        if (row.exts.contains(ext))
            return QString::fromLatin1(row.symbol);
    return QStringLiteral("doc");
}

QString sizeString(qint64 bytes)
{
    const QLocale locale;
    // A negative count is shown as "0 bytes".
    if (bytes < 0)
        bytes = 0;
    if (bytes < 1000)
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(locale.toString(bytes));
    // The unit is the largest whose rounded figure stays under 1000.
    const double kb = std::round(double(bytes) / 1e3);
    // 999,600 bytes round to 1000 KB, which fails this test and comes out as "1.0 MB".
    if (kb < 1000)
        return QStringLiteral("%1 KB").arg(locale.toString(qint64(kb)));
    // Rounds to tenths before the comparison, as the text will: 999,960,000 bytes give 1000.0 here
    // and so are written as "1.00 GB".
    const double mb = std::round(double(bytes) / 1e5) / 10;
    if (mb < 1000)
        return QStringLiteral("%1 MB").arg(locale.toString(mb, 'f', 1));
    return QStringLiteral("%1 GB").arg(locale.toString(double(bytes) / 1e9, 'f', 2));
}

}  // namespace AttachmentRules
