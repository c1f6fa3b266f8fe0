/*
 * Derives a sender's colour and initials from the name alone and builds the device and version
 * texts the app reports.
 */
#include "util/Util.h"

#include <QTextBoundaryFinder>

#ifndef APP_VERSION
#define APP_VERSION ""
#endif
#ifndef VELLORAN_BUILD_NUMBER
#define VELLORAN_BUILD_NUMBER ""
#endif

const QList<QColor> &senderPalette()
{
    // senderColor() picks by index, so a changed order or length gives existing senders other
    // colours.
    static const QList<QColor> palette = {
        QColor::fromRgbF(0.85f, 0.45f, 0.45f), // soft red
        QColor::fromRgbF(0.88f, 0.62f, 0.35f), // orange
        QColor::fromRgbF(0.42f, 0.65f, 0.85f), // blue
        QColor::fromRgbF(0.48f, 0.72f, 0.55f), // green
        QColor::fromRgbF(0.65f, 0.55f, 0.82f), // violet
        QColor::fromRgbF(0.45f, 0.70f, 0.72f), // teal
    };
    return palette;
}

QColor senderColor(const QString &name)
{
    // djb2 over the UTF-8 bytes, wrapping modulo 2^64: the same colour on every device.
    quint64 h = 5381;
    // The cast keeps bytes above 127 positive where char is signed; without it, accented names
    // would hash differently between platforms.
    for (const char byte : name.toUtf8())
        h = h * 33 + quint8(byte);
    const QList<QColor> &palette = senderPalette();
    // The name "a" gives 5381 * 33 + 97 = 177670, and 177670 % 6 = 4, so violet.
    return palette[qsizetype(h % quint64(palette.size()))];
}

QString avatarInitials(const QString &name)
{
    QString initials;
    int taken = 0;
    for (const QString &piece : name.split(QChar(u' '), Qt::SkipEmptyParts)) {
        if (taken == 2)
            break;
        // Cutting by grapheme keeps an emoji or a letter with combining marks whole, where one
        // QChar could be half a surrogate pair.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, piece);
        const qsizetype end = graphemes.toNextBoundary();
        initials += piece.left(end > 0 ? end : 1);
        ++taken;
    }
    if (initials.isEmpty())
        return QStringLiteral("?");
    return initials.toUpper();
}

QString clientDeviceName() { return QStringLiteral("Mac"); }

QString clientAppVersionFrom(const QString &version, const QString &build)
{
    // Each part falls back by itself: version "1.2" with an empty build gives "1.2 (?)".
    const QString v = version.isEmpty() ? QStringLiteral("?") : version;
    const QString b = build.isEmpty() ? QStringLiteral("?") : build;
    return v + QStringLiteral(" (") + b + QLatin1Char(')');
}

QString clientAppVersion()
{
    return clientAppVersionFrom(QStringLiteral(APP_VERSION), QStringLiteral(VELLORAN_BUILD_NUMBER));
}
