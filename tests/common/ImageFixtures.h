// Small images made in the test: a JPEG of a given size with an EXIF
// orientation tag spliced in, and PNGs (opaque or transparent).
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QtEndian>

namespace ImageFixtures {

inline QByteArray encoded(const QImage &image, const char *format, int quality = 90)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return out;
}

// A w × h picture of one colour.
inline QImage filled(int w, int h, const QColor &color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A w × h picture: its top-left quarter red, the rest green.
inline QImage marked(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::green);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

// A JPEG of the w × h picture carrying EXIF orientation `orientation` (1-8).
inline QByteArray jpegWithOrientation(int w, int h, int orientation)
{
    QByteArray jpeg = encoded(marked(w, h), "JPEG", 80);
    QByteArray tiff("MM\0\x2a\0\0\0\x08", 8);          // big-endian header, IFD at 8
    tiff += QByteArray("\0\x01", 2);                   // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8); // orientation, SHORT, count 1
    tiff += char(0);
    tiff += char(orientation);
    tiff += QByteArray(2, '\0');
    tiff += QByteArray(4, '\0');                       // no next IFD
    QByteArray app1("\xFF\xE1", 2);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const quint16 len = quint16(payload.size() + 2);
    app1 += char(len >> 8);
    app1 += char(len & 0xff);
    app1 += payload;
    jpeg.insert(2, app1);  // right after SOI
    return jpeg;
}

}  // namespace ImageFixtures
