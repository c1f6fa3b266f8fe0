/*
 * Turns a text into a QR image and reads one back, leaving the encoding and recognition to the
 * function table from QrModule::api(). Going out, encode() fills a square of module bytes,
 * pairingQRImage() enlarges them to pixels, and the PNG, clipboard and file functions build on
 * that image. Coming in, file bytes are decoded to an image, which is then shrunk, flattened onto
 * white and turned grey for the reader. No state is kept between calls.
 */
#include "util/QrCode.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>
#include <QSaveFile>
#include <QtDebug>

#include "util/QrModule.h"

namespace {

// The code's modules of `text` (width × width, 1 for dark); none when empty,
// too long or without the QR module.
bool encode(const QString &text, QByteArray *modules, int *width)
{
    const QrModuleApi *qr = QrModule::api();
    return qr && qr->encode(text.toUtf8(), modules, width);
}

} // namespace

bool qrEncodable(const QString &text)
{
    QByteArray modules;
    int width = 0;
    return encode(text, &modules, &width);
}

QImage pairingQRImage(const QString &text)
{
    QByteArray code;
    int modules = 0;
    if (!encode(text, &code, &modules))
        return {};
    // The quiet zone counts on both sides: a code 21 modules wide gives (21 + 2 * 4) * 12 = 348
    // pixels.
    const int side = (modules + 2 * Qr::kQuietModules) * Qr::kModulePixels;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QRgb black = qRgb(0, 0, 0);
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x) {
            if (!code[y * modules + x])
                continue;
            const int px = (x + Qr::kQuietModules) * Qr::kModulePixels;
            const int py = (y + Qr::kQuietModules) * Qr::kModulePixels;
            for (int dy = 0; dy < Qr::kModulePixels; ++dy) {
                // Format_RGB32 holds one 32-bit QRgb per pixel, which makes this cast valid.
                // Module x = 0 fills pixels 48 to 59 of the line.
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(py + dy));
                std::fill(line + px, line + px + Qr::kModulePixels, black);
            }
        }
    return image;
}

QByteArray qrPngBytes(const QString &text)
{
    const QImage image = pairingQRImage(text);
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

bool copyQRImage(const QString &text)
{
    const QImage image = pairingQRImage(text);
    if (image.isNull())
        return false;
    // The clipboard takes ownership of this object in setMimeData(), so it is not deleted here.
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), qrPngBytes(text));
    mime->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(mime);
    return true;
}

QImage qrShareImage(const QString &text) { return pairingQRImage(text); }

bool saveQRImage(const QString &text, const QString &path)
{
    const QByteArray png = qrPngBytes(text);
    if (png.isEmpty())
        return false;
    // QSaveFile writes to a temporary file and replaces the target in commit(); after an earlier
    // failure, a file already at the path stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit()) {
        qWarning("[Velloran] Could not save the QR image: %s", qPrintable(file.errorString()));
        return false;
    }
    return true;
}

std::optional<QString> decodeQR(const QImage &input)
{
    if (input.isNull())
        return std::nullopt;
    QImage image = input;
    if (image.width() > Qr::kMaxReadSide || image.height() > Qr::kMaxReadSide)
        image = image.scaled(Qr::kMaxReadSide, Qr::kMaxReadSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Transparency reads as white.
    QImage gray;
    // Grey has no alpha channel, so a transparent background stored as black would merge with the
    // dark modules if converted directly.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, image);
        p.end();
        gray = flat.convertToFormat(QImage::Format_Grayscale8);
    } else {
        gray = image.convertToFormat(QImage::Format_Grayscale8);
    }
    const QrModuleApi *qr = QrModule::api();
    QString text;
    if (!qr || !qr->decode(gray, &text))
        return std::nullopt;
    return text;
}

std::optional<QString> decodeQR(const QByteArray &encodedImage)
{
    QBuffer buffer;
    buffer.setData(encodedImage);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A large photo is decoded at a reduced size straight away: halved until it fits,
    // which JPEG does while decoding.
    QSize size = reader.size();
    // The size is invalid when the format cannot tell it before decoding; the image is then read
    // in full and shrunk by the other overload. A 10000 × 6000 photo is halved twice, to 2500 ×
    // 1500.
    if (size.isValid() && (size.width() > Qr::kMaxReadSide || size.height() > Qr::kMaxReadSide)) {
        while (size.width() > Qr::kMaxReadSide || size.height() > Qr::kMaxReadSide)
            size /= 2;
        reader.setScaledSize(size);
    }
    QImage image;
    if (!reader.read(&image))
        return std::nullopt;
    return decodeQR(image);
}
