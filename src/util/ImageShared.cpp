/*
 * Reads stored image sizes, makes avatar JPEGs through ImageCodec, and exchanges images and text
 * with the clipboard. Both clipboard readers get their data from clipboardData and try PNG, then
 * TIFF, then a decoded image.
 */
#include "util/ImageShared.h"

#include "util/CrashReporter.h"
#include "util/ImageCodec.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>

#include <cmath>

// Asks Qt's reader alone and applies no allocation bound, so a size can come back for a picture
// that ImageCodec::decode refuses.
std::optional<QSize> imagePixelSize(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    return size;
}

std::optional<QByteArray> makeAvatarJPEG(const QByteArray &bytes, int maxPixel, double quality)
{
    return ImageCodec::encodeJPEG(bytes, maxPixel, quality);
}

namespace {
const QMimeData *clipboardData()
{
    // The clipboard needs a QGuiApplication; with a plain QCoreApplication, or none, the cast
    // gives null. The clipboard owns the returned data, so callers use it at once and never delete
    // it.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
    return QGuiApplication::clipboard()->mimeData();
}
} // namespace

bool clipboardHasImage()
{
    const QMimeData *data = clipboardData();
    if (!data)
        return false;
    // The offered formats are asked first, so a picture is converted only when neither is there.
    return data->hasFormat(QStringLiteral("image/png")) || data->hasFormat(QStringLiteral("image/tiff"))
        || (data->hasImage() && !qvariant_cast<QImage>(data->imageData()).isNull());
}

std::optional<QByteArray> clipboardImageData()
{
    const QMimeData *data = clipboardData();
    if (!data)
        return std::nullopt;
    for (const QString &type : {QStringLiteral("image/png"), QStringLiteral("image/tiff")}) {
        if (data->hasFormat(type)) {
            const QByteArray bytes = data->data(type);
            // An offered format with empty bytes falls through to the next source.
            if (!bytes.isEmpty())
                return bytes;
        }
    }
    if (!data->hasImage())
        return std::nullopt;
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull())
        return std::nullopt;
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return out;
}

void copyToPasteboard(const QString &text) { Clipboard::copy(text); }
