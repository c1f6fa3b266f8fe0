// The screen-grab program that system tests use for their pictures: it sees
// what is on the harness's X screen, whole or in part.
#include "ScreenGrab.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>

namespace {

// Puts a window filled with one known colour at a fixed place on the screen and checks that
// pictures taken of it have that colour at the matching pixels and the expected size. A second
// test starts the screen-grab program directly with unusable arguments and tells the kinds of
// failure apart by exit code.
class Swatch : public QRasterWindow {
public:
    QColor colour{0xd0, 0x20, 0x30};

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), colour); }
};

} // namespace

class TestScreenGrab : public QObject {
    Q_OBJECT

private slots:
    void grabsWhatIsOnScreen()
    {
        VELLORAN_REQUIRE_SYSTEM_ENV();
        Swatch swatch;
        swatch.setFlags(Qt::Window | Qt::FramelessWindowHint);
        swatch.setGeometry(100, 120, 200, 150);
        swatch.show();
        QVERIFY(QTest::qWaitForWindowExposed(&swatch));

        QImage whole;
        // An exposed window may not have its pixels on the screen yet, so the grab is repeated
        // until the colour shows. (200, 195) is the swatch's centre: 100 + 200 / 2 and 120 + 150 /
        // 2.
        QTRY_VERIFY_WITH_TIMEOUT(
            (whole = QImage(TestSupport::grabScreen(QStringLiteral("screen-grab-whole")))).pixelColor(200, 195)
                == swatch.colour,
            10000);
        QCOMPARE(whole.size(), QGuiApplication::primaryScreen()->geometry().size() * swatch.devicePixelRatio());

        // The area starts 10 px left of and above the swatch, so its pixel (25, 20) is screen
        // (115, 130), and its pixel (5, 5) is screen (95, 115).
        const QImage part(TestSupport::grabScreen(QStringLiteral("screen-grab-part"), QRect(90, 110, 40, 30)));
        QCOMPARE(part.size(), QSize(40, 30));
        QCOMPARE(part.pixelColor(25, 20), swatch.colour); // inside the swatch
        QVERIFY(part.pixelColor(5, 5) != swatch.colour);  // the screen beside it
    }

    void badArgumentsAreRefused()
    {
        VELLORAN_REQUIRE_SYSTEM_ENV();
        QProcess grab;
        grab.start(QStringLiteral(VELLORAN_SCREEN_GRAB), {QStringLiteral("/tmp/x.png"), QStringLiteral("a"),
                                                          QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("1")});
        QVERIFY(grab.waitForFinished(30000));
        QCOMPARE(grab.exitCode(), 2);
        // Well-formed arguments whose picture can't be written give 1, not the 2 of a malformed
        // number.
        grab.start(QStringLiteral(VELLORAN_SCREEN_GRAB), {QStringLiteral("/nonexistent/dir/x.png")});
        QVERIFY(grab.waitForFinished(30000));
        QCOMPARE(grab.exitCode(), 1);
    }
};

QTEST_MAIN(TestScreenGrab)
#include "tst_screen_grab.moc"
