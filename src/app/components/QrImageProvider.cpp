/*
 * Serves the QR image of a text carried in the image id; sourceFor() percent-encodes the text and
 * requestImage() decodes it, so the two must change together.
 */
#include "QrImageProvider.h"

#include "util/QrCode.h"

#include <QUrl>

QrImageProvider::QrImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage QrImageProvider::requestImage(const QString &id, QSize *size, const QSize &)
{
    // The module edges stay sharp: the view scales with smooth off.
    const QImage image = pairingQRImage(QUrl::fromPercentEncoding(id.toUtf8()));
    if (size)
        *size = image.size();
    return image;
}

QString QrImageProvider::sourceFor(const QString &text)
{
    if (text.isEmpty())
        return {};
    return QStringLiteral("image://qr/") + QString::fromLatin1(QUrl::toPercentEncoding(text));
}
