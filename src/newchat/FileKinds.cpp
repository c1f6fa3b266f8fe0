/*
 * Maps a file name to a symbol name through a fixed extension table, and a byte count to a short
 * size label.
 */
#include "FileKinds.h"

#include <array>
#include <charconv>
#include <string_view>

namespace FileKinds {

namespace {

// Extensions are lower case and without the dot, because fileIcon() compares them exactly with the
// lower-cased end of the name.
struct Kind {
    std::initializer_list<std::string_view> extensions;
    const char *symbol;
};

const std::array<Kind, 7> &kinds()
{
    static const std::array<Kind, 7> table{{
        {{"swift", "rs", "c", "h", "cpp", "m", "mm", "java", "kt", "go", "rb", "py", "js", "jsx", "ts", "tsx",
          "php", "cs", "sh", "bash", "zsh", "pl"},
         "chevron.left.forwardslash.chevron.right"},
        {{"json", "yml", "yaml", "toml", "xml", "plist", "ini", "cfg", "conf", "lock"}, "doc.text.fill"},
        {{"md", "markdown", "txt", "rtf", "log"}, "doc.plaintext"},
        {{"png", "jpg", "jpeg", "gif", "heic", "webp", "svg", "ico", "bmp"}, "photo"},
        {{"pdf"}, "doc.richtext"},
        {{"zip", "gz", "tar", "tgz", "bz2", "7z", "rar"}, "archivebox"},
        {{"html", "htm", "css", "scss"}, "globe"},
    }};
    return table;
}

} // namespace

QString fileIcon(const QString &name)
{
    // The extension follows the last dot, unless that dot opens or ends the name.
    const qsizetype dot = name.lastIndexOf(u'.');
    // "a.tar.gz" is looked up as "gz"; ".env" and "name." skip the table.
    if (dot > 0 && dot < name.size() - 1) {
        const QByteArray ext = name.mid(dot + 1).toLower().toUtf8();
        // The view borrows the bytes of ext, which must outlive it.
        const std::string_view e(ext.constData(), size_t(ext.size()));
        for (const Kind &kind : kinds())
            for (const std::string_view candidate : kind.extensions)
                if (candidate == e)
                    return QLatin1String(kind.symbol);
    }
    return name.startsWith(u'.') ? QStringLiteral("gearshape") : QStringLiteral("doc");
}

QString sizeString(qint64 bytes)
{
    // Negative counts also end here and print as they are.
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    static const char *const units[] = {"KB", "MB", "GB"};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    // Stops at the last unit, so 5 * 1024^4 bytes read "5120 GB".
    while (value >= 1024.0 && unit < 2) {
        value /= 1024.0;
        ++unit;
    }
    // std::to_chars is locale-free and rounds the exact binary value ties-to-even, as
    // printf does in the C locale.
    char buf[64];
    // The precision is chosen before rounding: 1536 gives "1.5 KB" and 10240 gives "10 KB", but
    // 10200 (9.96) gives "10.0 KB". The largest qint64 needs 10 digits, well within buf.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, value < 10.0 ? 1 : 0);
    return QString::fromLatin1(buf, r.ptr - buf) + u' ' + QLatin1String(units[unit]);
}

QString saveLabel()
{
    return QStringLiteral("Save\u2026");
}

} // namespace FileKinds
