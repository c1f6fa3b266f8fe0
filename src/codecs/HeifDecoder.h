// HEIF/HEIC pictures read with libheif (the codec module's half of ImageCodec).
#pragma once

#include <QImage>
#include <QSize>

namespace HeifDecoder {
bool size(const char *data, qsizetype size, QSize *out);
bool decode(const char *data, qsizetype size, qint64 maxBytes, QImage *out);
} // namespace HeifDecoder
