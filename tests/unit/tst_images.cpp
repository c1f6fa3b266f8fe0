// Image sizes, avatar JPEGs and the clipboard of the offscreen platform.
#include "TestSupport.h"

#include "util/Util.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>
#include <QTest>

// Gives the image's bytes in the named format; a quality of -1 leaves the choice to the format's
// writer.
static QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return out;
}

// The left half is red and the right half blue, so a test can tell which way up a picture came
// out. The text travels into the encoded file, which lets avatarJpeg() check that the avatar drops
// it.
static QImage photo(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(40, 120, 200));
    p.fillRect(QRect(0, 0, w / 2, h), QColor(200, 60, 40));
    // The painter has to be finished before the image is changed and returned, as it must not
    // still be active on it.
    p.end();
    image.setText(QStringLiteral("Comment"), QStringLiteral("secret location"));
    return image;
}

// Works bit by bit without a table: the register starts as all ones and is inverted at the end,
// which is the form a PNG chunk checksum takes.
static quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (const char ch : data) {
        // Without the cast a negative char would sign-extend and disturb the upper 24 bits too.
        crc ^= quint8(ch);
        // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied only in the first case, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Bytes that cannot be read leave a null image of size 0x0, so a caller's size check fails instead
// of the helper.
static QImage decode(const QByteArray &bytes)
{
    QImage image;
    image.loadFromData(bytes);
    return image;
}

class TstImages : public QObject {
    Q_OBJECT
private slots:
    // An invalid QSize in the expected column means that no size may be found.
    void pixelSize_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("expected");
        QImage one(1, 1, QImage::Format_ARGB32);
        one.fill(Qt::red);
        QTest::newRow("1x1 png") << encoded(one, "PNG") << QSize(1, 1);
        QTest::newRow("wide jpeg") << encoded(photo(300, 100), "JPEG") << QSize(300, 100);
        // The size is the one in the file's header. makeAvatarJPEG() does apply the orientation
        // and turns the same fixture into 20x40.
        QTest::newRow("orientation 6 keeps stored size") << TestSupport::fixture("images/orientation6.jpg") << QSize(40, 20);
        QTest::newRow("text") << QByteArray("hello, not an image") << QSize();
        QTest::newRow("empty") << QByteArray() << QSize();
    }

    void pixelSize()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, expected);
        const std::optional<QSize> size = imagePixelSize(bytes);
        QCOMPARE(size.value_or(QSize()), expected);
        // The comparison above would also pass for an optional holding an invalid size; this one
        // tells that apart from an empty optional.
        QCOMPARE(size.has_value(), expected.isValid());
    }

    void avatarJpeg_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("maxPixel");
        QTest::addColumn<QSize>("expected");
        const QByteArray big = encoded(photo(4000, 3000), "JPEG", 90);
        // The longer side is brought to the limit: 4000 becomes 256, and 3000 * 256 / 4000 gives
        // 192.
        QTest::newRow("4000x3000 defaults") << big << 256 << QSize(256, 192);
        QTest::newRow("4000x3000 at 512") << big << 512 << QSize(512, 384);
        // Both sides are under 256 already, and a picture is not enlarged to reach the limit.
        QTest::newRow("small keeps size") << encoded(photo(100, 50), "PNG") << 256 << QSize(100, 50);
        // Here the height is the longer side, so the width becomes 300 * 256 / 1200 = 64.
        QTest::newRow("tall png") << encoded(photo(300, 1200), "PNG") << 256 << QSize(64, 256);
        QTest::newRow("text bytes") << QByteArray("just some text") << 256 << QSize();
        QTest::newRow("empty") << QByteArray() << 256 << QSize();
    }

    void avatarJpeg()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, maxPixel);
        QFETCH(QSize, expected);
        const std::optional<QByteArray> jpeg = makeAvatarJPEG(bytes, maxPixel);
        // Compared before the early return, so a row that expects nothing still fails if an avatar
        // comes back.
        QCOMPARE(jpeg.has_value(), expected.isValid());
        if (!jpeg)
            return;
        QVERIFY(jpeg->startsWith("\xff\xd8"));
        const QImage out = decode(*jpeg);
        QCOMPARE(out.size(), expected);
        // No EXIF (APP1) block and none of the source's text.
        QVERIFY(!jpeg->contains("Exif"));
        QVERIFY(!jpeg->contains("secret location"));
    }

    void avatarJpegQualityAndOrientation()
    {
        // A PNG source is lossless, so the two results differ only through the quality argument.
        const QByteArray src = encoded(photo(800, 600), "PNG");
        const QByteArray low = *makeAvatarJPEG(src, 256, 0.1);
        const QByteArray high = *makeAvatarJPEG(src, 256, 1.0);
        QVERIFY2(low.size() < high.size(), qPrintable(QStringLiteral("%1 vs %2").arg(low.size()).arg(high.size())));

        // Stored 40x20, left half red; orientation 6 turns it upright: 20x40, red on top.
        const std::optional<QByteArray> upright = makeAvatarJPEG(TestSupport::fixture("images/orientation6.jpg"));
        QVERIFY(upright);
        const QImage img = decode(*upright);
        QCOMPARE(img.size(), QSize(20, 40));
        // The colours meet at row 20 of 40. Rows 5 and 35 lie well away from it, where JPEG blurs
        // the edge, and the loose limits below allow for its colour error.
        const QColor top = img.pixelColor(10, 5), bottom = img.pixelColor(10, 35);
        QVERIFY2(top.red() > 150 && top.blue() < 100, qPrintable(top.name()));
        QVERIFY2(bottom.blue() > 150 && bottom.red() < 100, qPrintable(bottom.name()));
        QVERIFY(!upright->contains("Exif"));
    }

    void hostileImages()
    {
        // Truncated JPEG: nothing or an upright partial image, never a crash.
        const QByteArray full = encoded(photo(1200, 900), "JPEG", 90);
        const auto partial = makeAvatarJPEG(full.left(full.size() / 3));
        if (partial)
            QCOMPARE(decode(*partial).size(), QSize(256, 192));
        // A PNG header claiming 100000 x 100000 pixels is beyond the allocation limit.
        QByteArray huge = encoded(photo(10, 10), "PNG");
        // Width and height follow the 8-byte signature, the 4-byte chunk length and the 4-byte
        // type, so they start at byte 16 as two big-endian numbers; 0x000186a0 is 100000.
        huge.replace(16, 8, QByteArray::fromHex("000186a0000186a0"));
        // The checksum covers the type and the 13 header bytes, 17 from byte 12, and is stored
        // right after them at byte 29. It must match the new size, or the header would be refused
        // for its checksum and not for its size.
        const quint32 crc = crc32(huge.mid(12, 17));
        const char crcBytes[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
        huge.replace(29, 4, QByteArray(crcBytes, 4));
        // The size is still reported, since reading it needs only the header and no memory for the
        // pixels.
        QCOMPARE(imagePixelSize(huge).value_or(QSize()), QSize(100000, 100000));
        QVERIFY(!makeAvatarJPEG(huge));
        QVERIFY(!makeAvatarJPEG(encoded(photo(10, 10), "PNG"), 0));
    }

    void clipboardImages()
    {
        QClipboard *cb = QGuiApplication::clipboard();
        cb->clear();
        QVERIFY(!clipboardHasImage());
        QVERIFY(!clipboardImageData());

        cb->setText(QStringLiteral("only text"));
        QVERIFY(!clipboardHasImage());
        QVERIFY(!clipboardImageData());

        const QByteArray png = encoded(photo(8, 8), "PNG");
        const QByteArray tiff = encoded(photo(8, 8), "TIFF");
        // The TIFF is added first, so taking the first format offered would give the wrong bytes:
        // PNG is preferred whatever the order.
        auto *both = new QMimeData;
        both->setData(QStringLiteral("image/tiff"), tiff);
        both->setData(QStringLiteral("image/png"), png);
        // The clipboard takes ownership of the mime data, so the test does not delete it.
        cb->setMimeData(both);
        QVERIFY(clipboardHasImage());
        QCOMPARE(clipboardImageData().value_or(QByteArray()), png);

        auto *tiffOnly = new QMimeData;
        tiffOnly->setData(QStringLiteral("image/tiff"), tiff);
        cb->setMimeData(tiffOnly);
        QCOMPARE(clipboardImageData().value_or(QByteArray()), tiff);

        // An image set this way comes without encoded bytes to compare with, so the result is
        // decoded and its size checked.
        cb->setImage(photo(12, 7));
        QVERIFY(clipboardHasImage());
        const QImage back = decode(clipboardImageData().value_or(QByteArray()));
        QCOMPARE(back.size(), QSize(12, 7));

        copyToPasteboard(QStringLiteral("copied text"));
        QCOMPARE(cb->text(), QStringLiteral("copied text"));
        QVERIFY(!clipboardHasImage());
    }
};

QTEST_MAIN(TstImages)
#include "tst_images.moc"
