// "image://qr/<percent-encoded text>": the QR code of the text at 12 pixels per
// module with its white quiet zone; an empty image when the text is too long.
#pragma once

#include <QQuickImageProvider>

class QrImageProvider : public QQuickImageProvider {
public:
    QrImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The source URL that shows `text`.
    static QString sourceFor(const QString &text);
};
