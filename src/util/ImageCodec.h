// The one image decoder of the app: common formats through Qt's image plugins
// (orientation applied, decoded at a reduced size), HEIF/HEIC through libheif in the codec module
// (rotation and mirror applied), and JPEG encoding without metadata.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

namespace ImageCodec {

// Whether the bytes are an HEIF file by the brand of their "ftyp" box.
bool isHeif(const QByteArray &bytes);

// The upright image, scaled down (never up) so its longer side is at most
// `maxPixel` (0: full size). Transparency is composited onto white; a GIF gives
// its first frame. Nothing for bytes that are no image, or whose decoded
// pixels would exceed the allocation bound. Safe on any thread.
std::optional<QImage> decode(const QByteArray &bytes, int maxPixel = 0);

// The upright size read from the header only; nothing for bytes that are no
// image (or exceed the allocation bound). Cheap enough for the main thread.
std::optional<QSize> probe(const QByteArray &bytes);

// `decode` written as a JPEG with quality round(quality × 100), no metadata.
std::optional<QByteArray> encodeJPEG(const QByteArray &bytes, int maxPixel, double quality);

// The pixel bound of one decoded image (Qt's allocation limit, 4 bytes per pixel).
qint64 maxDecodedBytes();

}  // namespace ImageCodec
