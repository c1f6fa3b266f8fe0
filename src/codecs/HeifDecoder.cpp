/*
 * Reads the primary picture of an in-memory HEIF file, either its size alone or its pixels as a
 * QImage. Both entry points allocate a context of their own, let primary() parse the caller's
 * bytes and read through the handle it returns, so nothing is kept between calls. They return
 * false on failure.
 */
#include "HeifDecoder.h"

#include <libheif/heif.h>

#include <memory>

namespace HeifDecoder {

namespace {

using Context = std::unique_ptr<heif_context, decltype(&heif_context_free)>;
using Handle = std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)>;

// The primary image's handle; null when the bytes are no readable HEIF file.
// The context reads the bytes in place, so they outlive it.
Handle primary(const Context &ctx, const char *data, qsizetype size)
{
    Handle none(nullptr, heif_image_handle_release);
    // The size is tested before the cast, since a negative length would turn into a huge size_t.
    if (!ctx || size <= 0
        || heif_context_read_from_memory_without_copy(ctx.get(), data, size_t(size), nullptr).code != heif_error_Ok)
        return none;
    heif_image_handle *raw = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &raw).code != heif_error_Ok)
        return none;
    return Handle(raw, heif_image_handle_release);
}

} // namespace

bool size(const char *data, qsizetype size, QSize *out)
{
    Context ctx(heif_context_alloc(), heif_context_free);
    const Handle handle = primary(ctx, data, size);
    if (!handle)
        return false;
    *out = QSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    return true;
}

bool decode(const char *data, qsizetype size, qint64 maxBytes, QImage *out)
{
    Context ctx(heif_context_alloc(), heif_context_free);
    const Handle handle = primary(ctx, data, size);
    if (!handle)
        return false;
    const QSize stored(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    // Runs before decoding, so an oversized picture costs no pixel memory. RGBA takes 4 bytes a
    // pixel: 4000 x 3000 needs 48,000,000. Widening the first factor to qint64 keeps the product
    // from overflowing int.
    if (stored.width() <= 0 || stored.height() <= 0 || qint64(stored.width()) * stored.height() * 4 > maxBytes)
        return false;
    // The decoder applies the file's rotation and mirror by default.
    heif_image *rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
        != heif_error_Ok)
        return false;
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, heif_image_release);
    int stride = 0;
    // The plane belongs to `image`, and its rows may be padded, hence the stride. The QImage built
    // on it only borrows the memory; copy() detaches it before `image` is released.
    const uint8_t *plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0)
        return false;
    *out = QImage(plane, w, h, stride, QImage::Format_RGBA8888).copy();
    return !out->isNull();
}

} // namespace HeifDecoder
