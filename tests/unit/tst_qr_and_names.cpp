// QR codes made and read back, and the name field's capitalisation.
#include "models/Blanks.h"
#include "util/QrCode.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class TstQrAndNames : public QObject {
    Q_OBJECT
private slots:
    void capitalized_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("spaces") << "   " << "   ";
        QTest::newRow("two spaces") << "ann  lee" << "Ann  Lee";
        QTest::newRow("inner capital") << "mcDonald" << "McDonald";
        QTest::newRow("sharp s") << "ßa" << "SSa";
        QTest::newRow("emoji") << "🙂 ok" << "🙂 Ok";
        QTest::newRow("tab is no separator") << "a\tb" << "A\tb";
        QTest::newRow("combining mark kept with its letter") << "e\u0301x" << "E\u0301x";
    }
    void capitalized()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(capitalizedWords(in), out);
    }

    void roundTrip()
    {
        const QString text = QStringLiteral("inv-ü✓@https://srv.example:8391");
        const QImage image = pairingQRImage(text);
        QVERIFY(!image.isNull());
        QCOMPARE(image.width(), image.height());
        QCOMPARE(image.width() % Qr::kModulePixels, 0);
        // The quiet zone is white, the first module black (a finder pattern).
        QCOMPARE(image.pixel(4 * 12 - 1, 4 * 12 - 1), qRgb(255, 255, 255));
        QCOMPARE(image.pixel(4 * 12, 4 * 12), qRgb(0, 0, 0));
        QCOMPARE(decodeQR(image), std::optional<QString>(text));
        QCOMPARE(decodeQR(qrPngBytes(text)), std::optional<QString>(text));

        QTemporaryDir dir;
        const QString path = dir.filePath("invite-qr.png");
        QVERIFY(saveQRImage(text, path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(decodeQR(f.readAll()), std::optional<QString>(text));

        // Spaces survive; a line break too.
        QCOMPARE(decodeQR(pairingQRImage(" pad ")), std::optional<QString>(" pad "));
        QCOMPARE(decodeQR(pairingQRImage("k@h\n")), std::optional<QString>("k@h\n"));
    }

    void tooLongOrNothing()
    {
        QVERIFY(pairingQRImage(QString(3000, QLatin1Char('x'))).isNull());
        QVERIFY(qrPngBytes(QString(3000, QLatin1Char('x'))).isEmpty());
        QTemporaryDir dir;
        QVERIFY(!saveQRImage(QString(3000, QLatin1Char('x')), dir.filePath("x.png")));
        QVERIFY(!QFile::exists(dir.filePath("x.png")));
        QVERIFY(pairingQRImage(QString()).isNull());

        QImage blank(400, 300, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QCOMPARE(decodeQR(blank), std::nullopt);
        QCOMPARE(decodeQR(QByteArray("not an image")), std::nullopt);
    }

    void readsScreenshotsAndTransparency()
    {
        // A code on a transparent background.
        const QImage code = pairingQRImage("t@x");
        QImage clear(code.size(), QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        for (int y = 0; y < code.height(); ++y)
            for (int x = 0; x < code.width(); ++x)
                if (code.pixel(x, y) == qRgb(0, 0, 0))
                    clear.setPixel(x, y, qRgba(0, 0, 0, 255));
        QCOMPARE(decodeQR(clear), std::optional<QString>("t@x"));

        // A screenshot with the code somewhere in it, and a huge photo scaled down first.
        QImage shot(1920, 1080, QImage::Format_RGB32);
        shot.fill(QColor(40, 40, 60));
        {
            QPainter p(&shot);
            p.drawImage(700, 200, pairingQRImage("s@x"));
        }
        QCOMPARE(decodeQR(shot), std::optional<QString>("s@x"));
        QImage big(6000, 4000, QImage::Format_RGB32);
        big.fill(Qt::white);
        {
            QPainter p(&big);
            p.drawImage(QRect(1000, 500, 2400, 2400), pairingQRImage("b@x"));
        }
        QCOMPARE(decodeQR(big), std::optional<QString>("b@x"));

        // Two codes: the first found wins, and it is one of them.
        QImage two(1200, 600, QImage::Format_RGB32);
        two.fill(Qt::white);
        {
            QPainter p(&two);
            p.drawImage(0, 0, pairingQRImage("one"));
            p.drawImage(600, 0, pairingQRImage("two"));
        }
        const auto read = decodeQR(two);
        QVERIFY(read == QStringLiteral("one") || read == QStringLiteral("two"));
    }
};

QTEST_MAIN(TstQrAndNames)
#include "tst_qr_and_names.moc"
