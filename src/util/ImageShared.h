// Image sizes, avatar JPEGs and the clipboard's text and images.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

// Width and height as stored in the file (an orientation tag is not applied);
// nothing for bytes that are no image or a size that is not positive.
// Safe on any thread.
std::optional<QSize> imagePixelSize(const QByteArray &bytes);

// An upright JPEG whose longer side is at most maxPixel (never upscaled),
// decoded once at the reduced size, written with quality round(quality × 100)
// and no metadata. Nothing for bytes that cannot be decoded. Safe on any thread.
std::optional<QByteArray> makeAvatarJPEG(const QByteArray &bytes, int maxPixel = 256, double quality = 0.8);

// Whether the clipboard holds an image.
bool clipboardHasImage();
// The clipboard's "image/png" bytes, else its "image/tiff" bytes, else its
// image encoded as PNG; nothing when it holds no image.
std::optional<QByteArray> clipboardImageData();

// Puts text on the clipboard (the same function as Clipboard::copy).
void copyToPasteboard(const QString &text);
