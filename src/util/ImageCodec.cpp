/*
 * Turns encoded image bytes into opaque RGB32 pictures, tells their size without a full decode,
 * and writes them out again as JPEG. isHeif picks the path: HEIF bytes go to the codec module, the
 * rest to QImageReader. Both paths work under the limit of maxDecodedBytes and finish in onWhite,
 * and encodeJPEG builds on decode.
 */
#include "util/ImageCodec.h"

#include "util/CodecModule.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <cmath>
#include <memory>

namespace ImageCodec {

namespace {

// Both sides share one factor: 4000×3000 with maxPixel 1000 gives 0.25, so 1000×750. The floor of
// 1 keeps thin pictures valid: 5000×2 with maxPixel 100 would otherwise round its height, 0.04, to
// 0.
QSize boundedSize(QSize size, int maxPixel)
{
    const int longer = std::max(size.width(), size.height());
    if (maxPixel <= 0 || longer <= maxPixel)
        return size;
    const double f = double(maxPixel) / longer;
    return {std::max(1, int(std::lround(size.width() * f))), std::max(1, int(std::lround(size.height() * f)))};
}

// The product is taken in 64 bits, as 30000×30000×4 no longer fits an int.
bool withinBound(QSize size) { return qint64(size.width()) * size.height() * 4 <= maxDecodedBytes(); }

QImage onWhite(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, image);
    p.end();
    return out;
}

// HEIF pictures go through the codec module (libheif), loaded on the first one;
// without it they read as no image, as any unreadable file does.
std::optional<QImage> decodeHeif(const QByteArray &bytes, int maxPixel)
{
    const CodecModuleApi *codecs = CodecModule::api();
    QImage decoded;
    if (!codecs || !codecs->heifDecode(bytes.constData(), bytes.size(), maxDecodedBytes(), &decoded)
        || decoded.isNull())
        return std::nullopt;
    // The module is given no target size, so scaling comes after the full decode. The target
    // already holds the proportions, hence IgnoreAspectRatio.
    const QSize target = boundedSize(decoded.size(), maxPixel);
    if (target != decoded.size())
        decoded = decoded.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return onWhite(decoded);
}

}  // namespace

qint64 maxDecodedBytes() { return qint64(QImageReader::allocationLimit()) * 1024 * 1024; }

bool isHeif(const QByteArray &bytes)
{
    // Bytes 4 to 7 hold the box type and 8 to 11 the major brand, so 12 bytes are the least that
    // can be judged.
    if (bytes.size() < 12 || bytes.mid(4, 4) != "ftyp")
        return false;
    static const QList<QByteArray> brands{"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"};
    return brands.contains(bytes.mid(8, 4));
}

std::optional<QSize> probe(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    if (isHeif(bytes)) {
        const CodecModuleApi *codecs = CodecModule::api();
        QSize size;
        if (!codecs || !codecs->heifSize(bytes.constData(), bytes.size(), &size))
            return std::nullopt;
        if (size.width() <= 0 || size.height() <= 0 || !withinBound(size))
            return std::nullopt;
        return size;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return std::nullopt;
    QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0 || !withinBound(size))
        return std::nullopt;
    // size() reports the stored sides, so a quarter turn must swap them: 4000×3000 becomes
    // 3000×4000. The bit is also set for 270 degrees and the mirrored quarter turns, but not for a
    // half turn.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    return size;
}

std::optional<QImage> decode(const QByteArray &bytes, int maxPixel)
{
    if (bytes.isEmpty() || maxPixel < 0)
        return std::nullopt;
    if (isHeif(bytes))
        return decodeHeif(bytes, maxPixel);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The size is checked before read(), so an oversized picture is refused before its pixels are
    // decoded, even if the scaled result would be small.
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.width() <= 0 || stored.height() <= 0 || !withinBound(stored))
        return std::nullopt;
    // The scaled size applies to the stored pixels; the orientation is applied after.
    const QSize target = boundedSize(stored, maxPixel);
    if (target != stored)
        reader.setScaledSize(target);
    const QImage image = reader.read();  // the first frame of an animation
    if (image.isNull())
        return std::nullopt;
    return onWhite(image);
}

std::optional<QByteArray> encodeJPEG(const QByteArray &bytes, int maxPixel, double quality)
{
    // Here 0 is refused, while decode takes it as full size.
    if (maxPixel <= 0)
        return std::nullopt;
    const std::optional<QImage> image = decode(bytes, maxPixel);
    if (!image)
        return std::nullopt;
    // A view of the pixels without the decoder's text keys, so no metadata is written.
    const QImage bare(image->constBits(), image->width(), image->height(), image->bytesPerLine(), image->format());
    QByteArray out;
    QBuffer outBuffer(&out);
    outBuffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&outBuffer, "jpeg");
    // Rounding matters: 0.29 × 100 falls just below 29 in floating point and would be cut to 28.
    writer.setQuality(int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    // bare only borrows its pixels, so image must stay alive until this write is done.
    if (!writer.write(bare))
        return std::nullopt;
    return out;
}

}  // namespace ImageCodec
