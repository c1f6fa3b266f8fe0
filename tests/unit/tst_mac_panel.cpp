// The Mac panel's pure pieces: where the mirrored screen's picture sits, how a
// tap becomes a spot of it, the rescue card's labels, and frame decoding.
#include "TestSupport.h"

#include "RescueModel.h"
#include "ScreenControlController.h"
#include "ScreenGeometry.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTest>

#include <cmath>
#include <limits>

// Checks stateless geometry helpers, the rollback model and the frame decoder against fixed
// answers. Qt Test calls a slot ending in _data first and then runs its partner once for each row,
// which reads its columns by name with QFETCH, so a column name must match in both. The remaining
// slots are single runs that build their own inputs. The one setting that outlives a test is Qt's
// image allocation limit, which the frame test changes and puts back.
class TstMacPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fittedRect_data();
    void fittedRect();
    void tapFraction_data();
    void tapFraction();
    void aimFollowsTheRectangle();
    void windowPlacement_data();
    void windowPlacement();
    void rescueLabels_data();
    void rescueLabels();
    void rollbackOptionsInOrder();
    void framesThatDoNotDecode();
};

// The aspect is width divided by height. The picture takes the full height when the area is wider
// than the aspect and the full width otherwise, and what is left over is split evenly on both
// sides.
void TstMacPanel::fittedRect_data()
{
    QTest::addColumn<double>("w");
    QTest::addColumn<double>("h");
    QTest::addColumn<double>("aspect");
    QTest::addColumn<QRectF>("rect");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The height limits here: the width becomes 500 * 1.0 = 500, and the spare 500 is halved to
    // give x = 250.
    QTest::newRow("wider area: bands left and right") << 1000.0 << 500.0 << 1.0 << QRectF(250, 0, 500, 500);
    // The width limits here: the height is 1000 / 1.5, about 666.67, which leaves a band of about
    // 16.67 above and below.
    QTest::newRow("taller area: bands above and below") << 1000.0 << 700.0 << 1.5 << QRectF(0, (700 - 1000 / 1.5) / 2, 1000, 1000 / 1.5);
    QTest::newRow("equal proportions fill") << 800.0 << 400.0 << 2.0 << QRectF(0, 0, 800, 400);
    QTest::newRow("portrait frame pillar-boxed") << 1000.0 << 700.0 << 0.5 << QRectF(325, 0, 350, 700);
    // From here on the sizes or the aspect are unusable, and the answer is a null rectangle, not
    // one holding NaN or infinity.
    QTest::newRow("zero width") << 0.0 << 500.0 << 1.0 << QRectF();
    QTest::newRow("negative height") << 100.0 << -1.0 << 1.0 << QRectF();
    QTest::newRow("zero aspect") << 100.0 << 100.0 << 0.0 << QRectF();
    QTest::newRow("NaN aspect") << 100.0 << 100.0 << nan << QRectF();
    QTest::newRow("infinite aspect") << 100.0 << 100.0 << inf << QRectF();
}

void TstMacPanel::fittedRect()
{
    QFETCH(double, w);
    QFETCH(double, h);
    QFETCH(double, aspect);
    QFETCH(QRectF, rect);
    const QRectF got = ScreenGeometry::fittedRect(w, h, aspect);
    // Values such as 1000 / 1.5 are not exact in binary, hence the tolerance. A NaN in the result
    // also fails, since any comparison with NaN is false.
    QVERIFY2(std::abs(got.x() - rect.x()) < 1e-9 && std::abs(got.y() - rect.y()) < 1e-9
                 && std::abs(got.width() - rect.width()) < 1e-9 && std::abs(got.height() - rect.height()) < 1e-9,
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
}

void TstMacPanel::tapFraction_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<QPointF>("fraction");
    const QRectF r(0, 50, 1000, 600);
    QTest::newRow("centre") << QPointF(500, 350) << r << true << QPointF(0.5, 0.5);
    QTest::newRow("left and top edges count") << QPointF(0, 50) << r << true << QPointF(0, 0);
    // The range is half open: x = 1000 would give the fraction 1.0, so a returned fraction is at
    // least 0 and below 1.
    QTest::newRow("right edge is outside") << QPointF(1000, 300) << r << false << QPointF();
    QTest::newRow("bottom edge is outside") << QPointF(300, 650) << r << false << QPointF();
    QTest::newRow("just inside the bottom right") << QPointF(999.5, 649.5) << r << true
                                                  << QPointF(999.5 / 1000, 599.5 / 600);
    QTest::newRow("in the band above") << QPointF(500, 10) << r << false << QPointF();
    QTest::newRow("left of the picture") << QPointF(-1, 300) << r << false << QPointF();
    // The point equals the rectangle's origin, yet a zero width has no fraction to offer, so the
    // answer is empty.
    QTest::newRow("empty rectangle holds nothing") << QPointF(0, 0) << QRectF() << false << QPointF();
    // The picture's offset is taken off first: (412.5 - 325) / 350 = 0.25 and 350 / 700 = 0.5.
    QTest::newRow("quarter") << QPointF(325 + 87.5, 350) << QRectF(325, 0, 350, 700) << true << QPointF(0.25, 0.5);
}

void TstMacPanel::tapFraction()
{
    QFETCH(QPointF, point);
    QFETCH(QRectF, rect);
    QFETCH(bool, inside);
    QFETCH(QPointF, fraction);
    const auto got = ScreenGeometry::tapFraction(point, rect);
    // A mismatch ends the test here, so the dereferences below run only when there is a value.
    // Rows outside the picture leave the fraction column at its default, and it is not compared.
    QCOMPARE(got.has_value(), inside);
    if (inside) {
        QVERIFY(std::abs(got->x() - fraction.x()) < 1e-12);
        QVERIFY(std::abs(got->y() - fraction.y()) < 1e-12);
    }
}

void TstMacPanel::aimFollowsTheRectangle()
{
    // The aim is kept as fractions: the same spot of the picture in any rectangle.
    const QRectF before = ScreenGeometry::fittedRect(1000, 700, 1200.0 / 800.0);
    // The picture sits at y = 16.67 and is 666.67 high, so the tap at (250, 200) becomes the
    // fractions (0.25, 0.275).
    const auto aim = ScreenGeometry::tapFraction(QPointF(250, 200), before);
    QVERIFY(aim);
    QCOMPARE(ScreenGeometry::aimPoint(*aim, before), QPointF(250, 200));
    // A portrait frame now fills 350 by 700 at x = 325, and the same fractions land on (412.5,
    // 192.5).
    const QRectF after = ScreenGeometry::fittedRect(1000, 700, 800.0 / 1600.0);
    const QPointF p = ScreenGeometry::aimPoint(*aim, after);
    QCOMPARE(p.x(), after.left() + aim->x() * after.width());
    QCOMPARE(p.y(), after.top() + aim->y() * after.height());
}

void TstMacPanel::windowPlacement_data()
{
    QTest::addColumn<QRect>("over");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("expected");
    const QRect screen(0, 0, 1280, 1024);
    // Margins run left, top, right, bottom. The expected rectangles exclude the frame, so the
    // lowest y for a height of 680 is 1024 - 1 - 680 = 343, and the highest is the area's top plus
    // 24.
    const QMargins frame(1, 24, 1, 1);
    // Room enough: centred on the owner.
    QTest::newRow("centred") << QRect(190, 200, 900, 700) << screen << frame << QRect(190, 210, 900, 680);
    // Owner low on the screen: moved up until the frame's bottom is on screen.
    QTest::newRow("owner low") << QRect(280, 524, 720, 460) << screen << frame << QRect(190, 343, 900, 680);
    // A panel at the top (available area below it) and an owner high up: below the panel.
    QTest::newRow("under a panel") << QRect(280, 0, 720, 460) << QRect(0, 32, 1280, 992) << frame
                                   << QRect(190, 56, 900, 680);
    // Owner at the right edge: moved left.
    QTest::newRow("owner right") << QRect(900, 200, 720, 460) << screen << frame << QRect(379, 90, 900, 680);
    // A small screen: shrunk to fit, never under the minimum.
    QTest::newRow("small screen") << QRect(0, 0, 720, 460) << QRect(0, 0, 800, 640) << frame << QRect(1, 24, 798, 615);
    // The room inside the frame is 638 by 455, below the minimum of 720 by 560. The minimum wins,
    // the top left corner stays in view, and the window runs over the right and bottom edges.
    QTest::newRow("tiny screen") << QRect(0, 0, 720, 460) << QRect(0, 0, 640, 480) << frame << QRect(1, 24, 720, 560);
    // No owner: centred in the room.
    QTest::newRow("no owner") << QRect() << screen << QMargins() << QRect(190, 172, 900, 680);
}

void TstMacPanel::windowPlacement()
{
    QFETCH(QRect, over);
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QRect, expected);
    // The preferred size comes first and the minimum second; both are the same for all rows.
    const QRect got = ScreenGeometry::windowPlacement(QSize(900, 680), QSize(720, 560), over, available, frame);
    QCOMPARE(got, expected);
}

// The minus is U+2212, not the ASCII hyphen, so a label typed with a plain hyphen fails. One step
// has its own wording, while the title treats 0 like 1.
void TstMacPanel::rescueLabels_data()
{
    QTest::addColumn<int>("steps");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("title");
    QTest::newRow("1") << 1 << QStringLiteral("Previous version (\u22121)") << QStringLiteral("Roll back to the previous version?");
    QTest::newRow("2") << 2 << QStringLiteral("Go back \u22122") << QStringLiteral("Roll back \u22122?");
    QTest::newRow("3") << 3 << QStringLiteral("Go back \u22123") << QStringLiteral("Roll back \u22123?");
    QTest::newRow("5") << 5 << QStringLiteral("Go back \u22125") << QStringLiteral("Roll back \u22125?");
    // No choice pending: the dialog speaks of one version.
    QTest::newRow("none") << 0 << QStringLiteral("Go back \u22120") << QStringLiteral("Roll back to the previous version?");
}

void TstMacPanel::rescueLabels()
{
    QFETCH(int, steps);
    QFETCH(QString, option);
    QFETCH(QString, title);
    QCOMPARE(RescueModel::optionLabel(steps), option);
    QCOMPARE(RescueModel::dialogTitle(steps), title);
}

void TstMacPanel::rollbackOptionsInOrder()
{
    RescueModel model;
    QCOMPARE(model.rollbackOptions(),
             QStringList({QStringLiteral("Previous version (\u22121)"), QStringLiteral("Go back \u22122"),
                          QStringLiteral("Go back \u22123"), QStringLiteral("Go back \u22124"), QStringLiteral("Go back \u22125")}));
    // Confirming with nothing chosen rolls back one version; choosing sets the title.
    model.askRollback(4);
    QCOMPARE(model.rollbackConfirmSteps(), 4);
    QCOMPARE(model.rollbackDialogTitle(), QStringLiteral("Roll back \u22124?"));
    // Cancelling brings the pending count back to 0. Without it the 4 from above would still be
    // pending when the next request is checked.
    model.cancelRollback();
    QCOMPARE(model.rollbackConfirmSteps(), 0);
    // Six is past the five options offered. It is ignored, not cut down to 5, so nothing is
    // pending.
    model.askRollback(6);
    QCOMPARE(model.rollbackConfirmSteps(), 0);
}

void TstMacPanel::framesThatDoNotDecode()
{
    QImage img(64, 32, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    QVERIFY(img.save(&buf, "PNG"));
    // A good frame goes first, which shows that the null results below come from the input and not
    // from a missing PNG reader.
    QCOMPARE(ScreenControlController::decodeFrame(png).size(), QSize(64, 32));
    QVERIFY(ScreenControlController::decodeFrame(QByteArray(101, 'g')).isNull());
    QVERIFY(ScreenControlController::decodeFrame({}).isNull());
    // A frame whose pixels exceed Qt's allocation limit is refused, not allocated.
    QImage big(1200, 1000, QImage::Format_RGB32);
    big.fill(Qt::blue);
    QByteArray bigPng;
    QBuffer bigBuf(&bigPng);
    bigBuf.open(QIODevice::WriteOnly);
    QVERIFY(big.save(&bigBuf, "PNG"));
    // The limit is global to the process, so the old value is kept for restoring.
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(2);  // MB; the frame needs 4.8
    // The result is stored and not checked at once: a failing QVERIFY returns from the function,
    // which would leave the 2 MB limit in place for whatever decodes next.
    const bool refused = ScreenControlController::decodeFrame(bigPng).isNull();
    QImageReader::setAllocationLimit(limit);
    QVERIFY(refused);
    // The same bytes decode once the limit is back, so the refusal came from the size and not from
    // the data.
    QCOMPARE(ScreenControlController::decodeFrame(bigPng).size(), QSize(1200, 1000));
}

QTEST_GUILESS_MAIN(TstMacPanel)
#include "tst_mac_panel.moc"
