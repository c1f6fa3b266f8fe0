// QR codes of invite texts: made with libqrencode (8-bit mode over the UTF-8
// bytes, level M), a white quiet zone of 4 modules, 12 × 12 pixels per module;
// read with zxing-cpp (QR only, try-harder and rotation, UTF-8 fallback). Both
// libraries sit in the QR module (util/QrModule), loaded with the first code;
// without it no code is made (a null image) and none is read.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace Qr {
constexpr int kModulePixels = 12;
constexpr int kQuietModules = 4;
constexpr int kMaxReadSide = 4096;
} // namespace Qr

// Whether `text` has a code (not empty, not too long), without drawing it.
bool qrEncodable(const QString &text);
// The code of `text` as an image; a null image when the text is too long (or empty).
QImage pairingQRImage(const QString &text);
// The same image as PNG bytes; empty when there is no image.
QByteArray qrPngBytes(const QString &text);
// Puts the image on the clipboard ("image/png" bytes plus the image); false when there is none.
bool copyQRImage(const QString &text);
// The image to share.
QImage qrShareImage(const QString &text);
// Writes the PNG atomically; false (logged once) when there is no image or the write fails.
bool saveQRImage(const QString &text, const QString &path);

// The first non-empty QR text in an image, untrimmed; none when there is none.
std::optional<QString> decodeQR(const QImage &image);
std::optional<QString> decodeQR(const QByteArray &encodedImage);
