#include "util/ImageCodec.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <libheif/heif.h>

#include <cmath>
#include <memory>

namespace ImageCodec {

namespace {

QSize boundedSize(QSize size, int maxPixel)
{
    const int longer = std::max(size.width(), size.height());
    if (maxPixel <= 0 || longer <= maxPixel)
        return size;
    const double f = double(maxPixel) / longer;
    return {std::max(1, int(std::lround(size.width() * f))), std::max(1, int(std::lround(size.height() * f)))};
}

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

std::optional<QImage> decodeHeif(const QByteArray &bytes, int maxPixel)
{
    std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), heif_context_free);
    if (!ctx)
        return std::nullopt;
    if (heif_context_read_from_memory_without_copy(ctx.get(), bytes.constData(), size_t(bytes.size()), nullptr).code
        != heif_error_Ok)
        return std::nullopt;
    heif_image_handle *rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &rawHandle).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle,
                                                                                   heif_image_handle_release);
    const QSize stored(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    if (stored.width() <= 0 || stored.height() <= 0 || !withinBound(stored))
        return std::nullopt;
    // The decoder applies the file's rotation and mirror by default.
    heif_image *rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
        != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, heif_image_release);
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0)
        return std::nullopt;
    QImage decoded = QImage(plane, w, h, stride, QImage::Format_RGBA8888).copy();
    if (decoded.isNull())
        return std::nullopt;
    const QSize target = boundedSize(decoded.size(), maxPixel);
    if (target != decoded.size())
        decoded = decoded.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return onWhite(decoded);
}

}  // namespace

qint64 maxDecodedBytes() { return qint64(QImageReader::allocationLimit()) * 1024 * 1024; }

bool isHeif(const QByteArray &bytes)
{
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
        std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), heif_context_free);
        heif_image_handle *handle = nullptr;
        if (!ctx
            || heif_context_read_from_memory_without_copy(ctx.get(), bytes.constData(), size_t(bytes.size()), nullptr)
                       .code
                != heif_error_Ok
            || heif_context_get_primary_image_handle(ctx.get(), &handle).code != heif_error_Ok)
            return std::nullopt;
        const QSize size(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle));
        heif_image_handle_release(handle);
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
    writer.setQuality(int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    if (!writer.write(bare))
        return std::nullopt;
    return out;
}

}  // namespace ImageCodec
